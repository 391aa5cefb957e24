#include "platformbios/PlatformBiosSettings.h"

namespace orv {

std::optional<SensorChoice> ParseSensorChoice(std::string_view, std::string_view) {
  return std::nullopt;
}
PlatformBiosSettings DefaultPlatformBiosSettings() { return {}; }
PlatformBiosSettings ParsePlatformBiosSettings(std::string_view, std::vector<std::string>&) {
  return DefaultPlatformBiosSettings();
}
PlatformBiosSettings LoadPlatformBiosSettings(const std::filesystem::path&,
                                              std::vector<std::string>&) {
  return DefaultPlatformBiosSettings();
}
std::filesystem::path DefaultPlatformBiosSettingsFile() {
  return std::filesystem::path(ORV_MACHINE_HIVE_DIR) / "OrvPlatformBios.conf";
}

}  // namespace orv
