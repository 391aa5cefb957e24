// Fuzz target of the display-profile file: any text applies over the
// built-in profiles without a crash; every setting stays within the ranges
// RandR's gamma ramps take, and the four built-in profiles stay findable.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "tools/displayprofiles/DisplayProfiles.h"

namespace {

void CheckSetting(const orv::display::OutputSetting& setting) {
  for (double gamma : {setting.red, setting.green, setting.blue}) {
    if (!std::isfinite(gamma) || gamma < orv::display::kMinGamma ||
        gamma > orv::display::kMaxGamma) {
      std::abort();
    }
  }
  if (!std::isfinite(setting.brightness) || setting.brightness < orv::display::kMinBrightness ||
      setting.brightness > orv::display::kMaxBrightness) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto profiles = orv::display::DisplayProfiles::BuiltIn();
  std::vector<std::string> diagnostics;
  profiles.Apply(text, "fuzz.conf", diagnostics);
  for (const auto& profile : profiles.All()) {
    CheckSetting(profile.all);
    for (const auto& [output, setting] : profile.outputs) CheckSetting(setting);
  }
  for (const char* name : {"BramloUnitapDisplayNormalMode", "BramloUnitapDisplayPictureMode",
                           "BramloUnitapDisplayMovieMode", "BramloUnitapDisplayGameMode"}) {
    if (!profiles.Find(name)) std::abort();
  }
  return 0;
}
