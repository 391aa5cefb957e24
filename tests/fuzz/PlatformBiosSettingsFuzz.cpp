// Fuzz target of the platform BIOS provider's settings file: any text is
// parsed without a crash, every diagnostic names a line of the text, and
// what is loaded stays within bounds (modes 0..2 with valid names, key codes
// that evdev can report, button IDs above 0).
#include <linux/input-event-codes.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platformbios/PlatformBiosSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> diagnostics;
  const auto settings = orv::ParsePlatformBiosSettings(text, diagnostics);
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  for (const std::string& diagnostic : diagnostics) {
    if (!diagnostic.starts_with("line ")) std::abort();
    const std::size_t number = std::strtoul(diagnostic.c_str() + 5, nullptr, 10);
    if (number == 0 || number > lines) std::abort();
  }
  for (const auto& [code, button] : settings.keys) {
    if (code == 0 || code > KEY_MAX || button == 0) std::abort();
  }
  for (const auto& profiles : settings.modeProfiles) {
    if (profiles.empty()) std::abort();
    for (const auto& name : profiles) {
      if (name.empty() || name.find_first_of(" \t\r\n/") != std::string::npos) std::abort();
    }
  }
  if (!settings.temperatureSensor.empty() &&
      !orv::ParseSensorChoice(settings.temperatureSensor, "temp")) {
    std::abort();
  }
  if (!settings.fanInput.empty() && !orv::ParseSensorChoice(settings.fanInput, "fan")) std::abort();
  return 0;
}
