/*
 * Maps CPU modes to the kernel's platform profile names and back, using the per-mode name lists
 * copied from the settings. Reading looks for the current profile in those lists; switching looks
 * for a mode's names among the offered choices. Nothing is cached, so each call reads sysfs anew.
 */
#include "platformbios/PlatformProfile.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platformbios/SysfsValue.h"

namespace orv {
namespace {

// The profiles offered by "platform_profile_choices", a blank-separated list.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  constexpr std::string_view kBlanks = " \t\n";
  while (true) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) break;
    text.remove_prefix(first);
    // The last word has no blank after it; clamping npos to the size keeps remove_prefix within
    // the text.
    const auto end = std::min(text.find_first_of(kBlanks), text.size());
    words.emplace_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return words;
}

}  // namespace

PlatformProfile::PlatformProfile(PlatformRoots roots, const PlatformBiosSettings& settings)
    : roots_(std::move(roots)), modeProfiles_(settings.modeProfiles) {}

std::filesystem::path PlatformProfile::ProfileFile() const {
  return roots_.sysfs / "firmware/acpi/platform_profile";
}

std::optional<std::uint32_t> PlatformProfile::CurrentMode() const {
  const auto text = sysfs::ReadText(ProfileFile());
  if (!text) return std::nullopt;
  const auto words = Words(*text);
  if (words.size() != 1) return std::nullopt;
  // Modes are tried upwards, so a name listed under modes 1 and 2 reads back as 1.
  for (std::uint32_t mode = 0; mode < modeProfiles_.size(); ++mode) {
    const auto& names = modeProfiles_[mode];
    if (std::find(names.begin(), names.end(), words.front()) != names.end()) return mode;
  }
  return std::nullopt;
}

bool PlatformProfile::SetMode(std::uint32_t mode) {
  if (mode >= modeProfiles_.size()) return false;
  const auto choicesText = sysfs::ReadText(roots_.sysfs / "firmware/acpi/platform_profile_choices");
  if (!choicesText) return false;
  const auto choices = Words(*choicesText);
  // The settings' order decides, not the kernel's: with "low-power quiet cool" and the choices
  // "cool quiet", quiet is written. A failed write ends the attempt without trying cool.
  for (const std::string& name : modeProfiles_[mode]) {
    if (std::find(choices.begin(), choices.end(), name) != choices.end()) {
      return sysfs::WriteExisting(ProfileFile(), name);
    }
  }
  return false;
}

}  // namespace orv
