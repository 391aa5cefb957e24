/*
 * Folds the supplies found in one folder into a single charge figure and an AC flag. A missing or
 * malformed attribute file counts as an absent value and does not fail the whole reading.
 * ReadAttribute gives the first line of a file, and ReadNumber accepts that line only if nothing
 * follows the digits.
 */
#include "platform/system/linux/PowerSupply.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

namespace orv {
namespace {

std::optional<std::string> ReadAttribute(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

std::optional<long> ReadNumber(const std::filesystem::path& file) {
  auto text = ReadAttribute(file);
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  const long value = std::strtol(text->c_str(), &end, 10);
  // Trailing text voids the number: "85" gives 85, while "85%" gives nothing.
  if (*end != '\0') return std::nullopt;
  return value;
}

}  // namespace

std::filesystem::path PowerSupplyFolder() {
  if (const char* dir = std::getenv("ORV_POWER_SUPPLY_DIR"); dir != nullptr && dir[0] != '\0') {
    return dir;
  }
  return "/sys/class/power_supply";
}

std::optional<PowerStatus> ReadPowerStatus(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return std::nullopt;
  long capacitySum = 0;
  int batteries = 0;
  bool anyAcSupply = false;
  bool acOnline = false;
  bool discharging = false;
  for (const auto& entry : entries) {
    const auto supply = entry.path();
    const auto type = ReadAttribute(supply / "type");
    if (!type) continue;
    if (*type == "Mains" || *type == "USB") {
      anyAcSupply = true;
      acOnline = acOnline || ReadNumber(supply / "online").value_or(0) == 1;
    } else if (*type == "Battery") {
      // A battery without a "present" file is taken as present.
      if (ReadNumber(supply / "present").value_or(1) == 0) continue;
      if (ReadAttribute(supply / "status").value_or("") == "Discharging") discharging = true;
      const auto capacity = ReadNumber(supply / "capacity");
      // Such a battery stays out of the mean, but its discharging state has already counted.
      if (!capacity || *capacity < 0) continue;
      capacitySum += std::min(*capacity, 100L);
      ++batteries;
    }
  }
  PowerStatus status;
  // Each figure lies within 0 to 100, so the mean fits in a byte. The division drops the fraction:
  // 80 and 45 give 125 / 2 = 62.
  if (batteries > 0) status.batteryLifePercent = static_cast<std::uint8_t>(capacitySum / batteries);
  status.acOnline = anyAcSupply ? acOnline : !discharging;
  return status;
}

}  // namespace orv
