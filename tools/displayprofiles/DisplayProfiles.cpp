/*
 * Keeps a list of named profiles, changes it from configuration text and turns a setting into
 * 16-bit gamma ramps. Apply goes through the text line by line, and the last [profile] header
 * decides which profile the settings below it change. A bad line adds a diagnostic and the rest of
 * the text is still read. Profile names and keys are compared without case, output names exactly.
 * FindProfileFile only locates the file; reading it and passing its text to Apply is left to the
 * caller.
 */
#include "tools/displayprofiles/DisplayProfiles.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace orv::display {
namespace {

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The whole trimmed text must be one number, so "0.9x" and empty text fail. from_chars ignores the
// locale but accepts "inf" and "nan", hence the isfinite test.
std::optional<double> ParseNumber(std::string_view text) {
  text = Trim(text);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// "r:g:b" or one value for all three channels.
std::optional<OutputSetting> ParseGamma(std::string_view text, OutputSetting setting) {
  std::vector<double> values;
  while (true) {
    const auto colon = text.find(':');
    // Without a colon, find gives npos and substr takes all that is left. A trailing colon, as in
    // "0.9:", leaves empty text for the next round, which is refused.
    const auto value = ParseNumber(text.substr(0, colon));
    if (!value || *value < kMinGamma || *value > kMaxGamma) return std::nullopt;
    values.push_back(*value);
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
  }
  if (values.size() == 1) values.assign(3, values[0]);
  // One value was spread to three above, so this turns away two values or more than three.
  if (values.size() != 3) return std::nullopt;
  setting.red = values[0];
  setting.green = values[1];
  setting.blue = values[2];
  return setting;
}

}  // namespace

// An output's own entry replaces the common setting as a whole; the two are not merged here. The
// reference points into this profile and lasts no longer than it does.
const OutputSetting& DisplayProfile::For(const std::string& output) const {
  const auto it = outputs.find(output);
  return it == outputs.end() ? all : it->second;
}

DisplayProfiles DisplayProfiles::BuiltIn() {
  DisplayProfiles profiles;
  // Normal leaves the picture as the display shows it; picture lifts the
  // mid-tones a little for photos; movie is warmer and dimmer, as in a
  // cinema; game brightens dark scenes.
  profiles.profiles_ = {
      {"BramloUnitapDisplayNormalMode", {1.0, 1.0, 1.0, 1.0}, {}},
      {"BramloUnitapDisplayPictureMode", {1.1, 1.1, 1.05, 1.0}, {}},
      {"BramloUnitapDisplayMovieMode", {0.9, 0.88, 0.85, 0.9}, {}},
      {"BramloUnitapDisplayGameMode", {1.25, 1.25, 1.25, 1.0}, {}},
  };
  return profiles;
}

const DisplayProfile* DisplayProfiles::Find(std::string_view name) const {
  for (const auto& profile : profiles_) {
    if (SameText(profile.name, name)) return &profile;
  }
  return nullptr;
}

// Adding may move the vector's storage, so references and pointers to profiles obtained earlier
// must not be used afterwards. Apply keeps to this by taking a new section pointer at each header.
// A new profile starts neutral, with every value 1.0.
DisplayProfile& DisplayProfiles::FindOrAdd(std::string_view name) {
  for (auto& profile : profiles_) {
    if (SameText(profile.name, name)) return profile;
  }
  profiles_.push_back({std::string(name), {}, {}});
  return profiles_.back();
}

void DisplayProfiles::Apply(std::string_view text, std::string_view fileName,
                            std::vector<std::string>& diagnostics) {
  DisplayProfile* section = nullptr;
  std::istringstream lines{std::string(text)};
  int number = 0;
  for (std::string raw; std::getline(lines, raw);) {
    ++number;
    const auto complain = [&](std::string_view why) {
      diagnostics.push_back(std::string(fileName) + ":" + std::to_string(number) + ": " +
                            std::string(why));
    };
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::string_view name = line.back() == ']' ? Trim(line.substr(1, line.size() - 2)) : "";
      if (name.empty()) {
        complain("not a profile name in brackets");
        // Settings below a broken header must not land in the profile before it. With no section,
        // each of them gets its own diagnostic until a good header comes.
        section = nullptr;
      } else {
        section = &FindOrAdd(name);
      }
      continue;
    }
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) {
      complain("expected KEY = VALUE");
      continue;
    }
    if (!section) {
      complain("a setting outside a [profile]");
      continue;
    }
    std::string_view key = Trim(line.substr(0, equals));
    const std::string_view value = Trim(line.substr(equals + 1));
    OutputSetting* target = &section->all;
    // The last dot splits the key, so an output name may hold dots itself: "DP-1.2.Gamma" is Gamma
    // for output "DP-1.2".
    if (const auto dot = key.rfind('.'); dot != std::string_view::npos) {
      const std::string output(Trim(key.substr(0, dot)));
      if (output.empty()) {
        complain("an output name is missing before '.'");
        continue;
      }
      key = key.substr(dot + 1);
      // An output seen for the first time starts as a copy of the profile's common setting as it
      // stands at this line; an existing entry is kept. With Brightness = 0.9 above it,
      // "HDMI-1.Gamma = 1.2" gives HDMI-1 both values, while common settings further down no
      // longer reach it.
      auto [it, added] = section->outputs.try_emplace(output, section->all);
      target = &it->second;
    }
    if (SameText(key, "Gamma")) {
      // ParseGamma works on a copy of the target, so the brightness is carried over and a value
      // that fails changes nothing.
      if (const auto parsed = ParseGamma(value, *target)) {
        *target = *parsed;
      } else {
        complain("Gamma must be one value or red:green:blue, each 0.1 .. 10");
      }
    } else if (SameText(key, "Brightness")) {
      const auto parsed = ParseNumber(value);
      if (parsed && *parsed >= kMinBrightness && *parsed <= kMaxBrightness) {
        target->brightness = *parsed;
      } else {
        complain("Brightness must be a number 0.1 .. 1.0");
      }
    } else {
      complain("unknown setting \"" + std::string(key) + "\" (Gamma or Brightness)");
    }
  }
}

std::vector<std::uint16_t> GammaRamp(int size, double gamma, double brightness) {
  // A negative size would become a huge number as size_t. It is taken as 0, and the result is an
  // empty ramp.
  std::vector<std::uint16_t> ramp(static_cast<std::size_t>(std::max(size, 0)));
  for (int i = 0; i < size; ++i) {
    // A single entry would divide by zero, so it gets the top position. For size 3, gamma 2 and
    // brightness 1, the positions 0, 0.5 and 1 give 0, 46340 and 65535.
    const double position = size > 1 ? static_cast<double>(i) / (size - 1) : 1.0;
    const double value = std::pow(position, 1.0 / gamma) * brightness * 65535.0;
    ramp[static_cast<std::size_t>(i)] =
        static_cast<std::uint16_t>(std::clamp(std::lround(value), 0L, 65535L));
  }
  return ramp;
}

GammaTable BuildGammaTable(const OutputSetting& setting, int size) {
  return {GammaRamp(size, setting.red, setting.brightness),
          GammaRamp(size, setting.green, setting.brightness),
          GammaRamp(size, setting.blue, setting.brightness)};
}

std::optional<std::filesystem::path> FindProfileFile() {
  const std::filesystem::path relative = "OrvKeyCenter/DisplayProfiles.conf";
  std::vector<std::filesystem::path> folders;
  // A variable that is set but empty counts as unset. HOME is looked at only when XDG_CONFIG_HOME
  // gives nothing.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) {
    folders.emplace_back(config);
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    folders.emplace_back(std::filesystem::path(home) / ".config");
  }
  const char* dirs = std::getenv("XDG_CONFIG_DIRS");
  std::string_view rest = dirs && *dirs ? dirs : "/etc/xdg";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    // Empty entries are dropped: "/a::/b" gives /a and /b.
    if (const auto folder = rest.substr(0, colon); !folder.empty()) folders.emplace_back(folder);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  for (const auto& folder : folders) {
    std::error_code error;
    // The first file found wins, and files are not combined. With the error_code overload, a
    // folder that cannot be examined is passed over instead of throwing.
    if (std::filesystem::is_regular_file(folder / relative, error)) return folder / relative;
  }
  return std::nullopt;
}

}  // namespace orv::display
