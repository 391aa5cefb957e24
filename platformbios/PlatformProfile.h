#pragma once
// The CPU modes 0..2 mapped onto the kernel's ACPI platform profile
// (firmware/acpi/platform_profile and its _choices).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platformbios/HardwareSensors.h"
#include "platformbios/PlatformBiosSettings.h"

namespace orv {

class PlatformProfile {
 public:
  PlatformProfile(PlatformRoots roots, const PlatformBiosSettings& settings);

  // The mode whose profile list holds the current profile (the first match).
  std::optional<std::uint32_t> CurrentMode() const;
  // False (and nothing written) when the machine cannot honour it.
  bool SetMode(std::uint32_t mode);

 private:
  std::filesystem::path ProfileFile() const;

  PlatformRoots roots_;
  std::array<std::vector<std::string>, kCpuModeCount> modeProfiles_;
};

}  // namespace orv
