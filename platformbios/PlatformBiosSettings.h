#pragma once
// The settings of the platform BIOS provider: which sensor and fan to read
// (automatic by default), which platform profiles make up each CPU mode and
// which evdev key codes raise which BIOS button. Read from an INI-like file:
//
//   [sensors]
//   temperature = coretemp:temp1     hwmon device name ":" tempN, or thermal:<zone type>
//   fan = thinkpad:fan1              hwmon device name ":" fanN
//   [modes]
//   2 = low-power quiet cool         mode = platform profiles in preference order
//   [keys]
//   KEY_PROG1 = 0x7A                 key name or code = button ID
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// A sensor named in the settings.
struct SensorChoice {
  enum class Kind { Hwmon, ThermalZone };
  Kind kind = Kind::Hwmon;
  std::string device;  // the hwmon "name", or the thermal zone "type"
  std::string input;   // "temp1", "fan2" ... (hwmon only)
};
// "coretemp:temp1" or "thermal:acpitz"; `inputPrefix` is "temp" or "fan"
// (a thermal zone only for "temp"). nullopt for any other form.
std::optional<SensorChoice> ParseSensorChoice(std::string_view text, std::string_view inputPrefix);

inline constexpr std::size_t kCpuModeCount = 3;

struct PlatformBiosSettings {
  std::string temperatureSensor;  // empty: automatic order; else a SensorChoice text
  std::string fanInput;           // empty: automatic; else a SensorChoice text
  // Per CPU mode 0..2, platform-profile names in preference order.
  std::array<std::vector<std::string>, kCpuModeCount> modeProfiles;
  std::map<unsigned, std::uint32_t> keys;  // evdev key code -> button ID
  bool operator==(const PlatformBiosSettings&) const = default;
};

PlatformBiosSettings DefaultPlatformBiosSettings();
// Parses the settings file text; every bad line adds one diagnostic naming its
// line number ("line 7: unknown key name KEY_FOO"), the rest is still loaded.
PlatformBiosSettings ParsePlatformBiosSettings(std::string_view text,
                                               std::vector<std::string>& diagnostics);
// Missing file: the defaults (no diagnostic). Unreadable or oversized file:
// the defaults plus a diagnostic.
PlatformBiosSettings LoadPlatformBiosSettings(const std::filesystem::path& file,
                                              std::vector<std::string>& diagnostics);
// $ORV_PLATFORM_BIOS_CONF when set, else OrvPlatformBios.conf in the machine
// settings folder.
std::filesystem::path DefaultPlatformBiosSettingsFile();

inline constexpr std::size_t kMaxPlatformBiosSettingsBytes = 64 * 1024;

}  // namespace orv
