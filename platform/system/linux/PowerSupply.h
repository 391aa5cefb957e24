#pragma once
// The power status from the kernel's power-supply class
// (/sys/class/power_supply, one folder per supply with "type", "online",
// "capacity", "status" and "present" files).
#include <filesystem>
#include <optional>

#include "platform/system/SystemEvents.h"

namespace orv {

// $ORV_POWER_SUPPLY_DIR when set (tests), else /sys/class/power_supply.
std::filesystem::path PowerSupplyFolder();

// Battery percent: the mean capacity of the present batteries, 255 when no
// battery gives a figure. On AC: a "Mains" or "USB" supply is online; with no
// such supply, on AC unless a battery is discharging (a desktop has neither).
// nullopt when the folder cannot be read.
std::optional<PowerStatus> ReadPowerStatus(const std::filesystem::path& folder);

}  // namespace orv
