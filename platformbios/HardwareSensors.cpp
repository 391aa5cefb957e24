#include "platformbios/HardwareSensors.h"

namespace orv {

PlatformRoots PlatformRootsFromEnvironment() { return {}; }
HardwareSensors::HardwareSensors(PlatformRoots roots, const PlatformBiosSettings&)
    : roots_(std::move(roots)) {}
std::optional<std::uint32_t> HardwareSensors::CpuTemperatureCelsius() const { return std::nullopt; }
bool HardwareSensors::HasFan() const { return false; }
std::optional<std::uint32_t> HardwareSensors::FanRpm() const { return std::nullopt; }
std::optional<std::uint32_t> HardwareSensors::CpuMhz() const { return std::nullopt; }

}  // namespace orv
