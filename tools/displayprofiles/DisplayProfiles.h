#pragma once
// Named display profiles: gamma per colour channel and brightness, for all
// outputs or for one output by name, which is what gamma ramps can do. Four profiles are built in
// (normal, picture, movie, game); a profile file changes them or adds others:
//
//   [BramloUnitapDisplayMovieMode]
//   Gamma = 0.9:0.88:0.85        red:green:blue as `xrandr --gamma` takes it
//   Brightness = 0.9             the top of the ramp, 0.1 .. 1.0
//   HDMI-1.Brightness = 0.8      for one output only (names as the desktop
//                                reports them: xrandr, GNOME, sway)
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::display {

struct OutputSetting {
  double red = 1.0;  // gamma of each channel; 1.0 leaves it as it is
  double green = 1.0;
  double blue = 1.0;
  double brightness = 1.0;

  bool operator==(const OutputSetting&) const = default;
};

struct DisplayProfile {
  std::string name;
  OutputSetting all;
  std::map<std::string, OutputSetting> outputs;  // by output name

  const OutputSetting& For(const std::string& output) const;
  bool operator==(const DisplayProfile&) const = default;
};

class DisplayProfiles {
 public:
  // The four profiles the hub asks for, with settings that suit them.
  static DisplayProfiles BuiltIn();

  // Applies a profile file over these profiles. A line that does not parse,
  // or a value out of range, is skipped with a diagnostic "NAME:LINE: why".
  void Apply(std::string_view text, std::string_view fileName,
             std::vector<std::string>& diagnostics);

  // By name, compared without case; null when there is none.
  const DisplayProfile* Find(std::string_view name) const;
  const std::vector<DisplayProfile>& All() const { return profiles_; }

 private:
  DisplayProfile& FindOrAdd(std::string_view name);

  std::vector<DisplayProfile> profiles_;
};

inline constexpr double kMinGamma = 0.1;
inline constexpr double kMaxGamma = 10.0;
inline constexpr double kMinBrightness = 0.1;
inline constexpr double kMaxBrightness = 1.0;

// A gamma ramp of `size` entries as xrandr builds it: entry i is
// (i / (size - 1)) ^ (1 / gamma) * brightness of the full 16-bit range.
std::vector<std::uint16_t> GammaRamp(int size, double gamma, double brightness);

// The three ramps of one output. Every way of reaching the screen (RandR,
// GNOME, wlroots compositors) loads what this builds, so a profile looks the
// same whichever desktop shows it.
struct GammaTable {
  std::vector<std::uint16_t> red;
  std::vector<std::uint16_t> green;
  std::vector<std::uint16_t> blue;

  bool operator==(const GammaTable&) const = default;
};

GammaTable BuildGammaTable(const OutputSetting& setting, int size);

// The profile file: "OrvKeyCenter/DisplayProfiles.conf" in $XDG_CONFIG_HOME
// (default ~/.config), else in each folder of $XDG_CONFIG_DIRS (default
// /etc/xdg); nullopt when there is none.
std::optional<std::filesystem::path> FindProfileFile();

}  // namespace orv::display
