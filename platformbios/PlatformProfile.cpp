#include "platformbios/PlatformProfile.h"

namespace orv {

PlatformProfile::PlatformProfile(PlatformRoots roots, const PlatformBiosSettings& settings)
    : roots_(std::move(roots)), modeProfiles_(settings.modeProfiles) {}
std::optional<std::uint32_t> PlatformProfile::CurrentMode() const { return std::nullopt; }
bool PlatformProfile::SetMode(std::uint32_t) { return false; }

}  // namespace orv
