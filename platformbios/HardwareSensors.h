#pragma once
// The CPU temperature, fan speed and CPU clock as the kernel reports them
// (hwmon, thermal zones, cpufreq, /proc/cpuinfo). Every reading is made at
// the moment of the call; nothing is cached.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platformbios/PlatformBiosSettings.h"

namespace orv {

struct PlatformRoots {
  std::filesystem::path sysfs = "/sys";
  std::filesystem::path proc = "/proc";
};
// $ORV_SYSFS_ROOT and $ORV_PROC_ROOT where set (tests point them at fixture
// trees), else /sys and /proc.
PlatformRoots PlatformRootsFromEnvironment();

class HardwareSensors {
 public:
  HardwareSensors(PlatformRoots roots, const PlatformBiosSettings& settings);

  // Whole degrees Celsius, rounded; nullopt when unreadable or out of range.
  std::optional<std::uint32_t> CpuTemperatureCelsius() const;
  // A fan input exists (the named one, or any).
  bool HasFan() const;
  // The first fanN_input above 0, or 0 when all read 0; nullopt: none readable.
  std::optional<std::uint32_t> FanRpm() const;
  // The highest current clock of the online CPUs.
  std::optional<std::uint32_t> CpuMhz() const;

 private:
  PlatformRoots roots_;
  std::optional<SensorChoice> temperatureChoice_;
  std::optional<SensorChoice> fanChoice_;
  bool temperatureNamed_ = false;  // a sensor was named, even a malformed one
  bool fanNamed_ = false;
};

}  // namespace orv
