#pragma once
// The WMI provider backend of the BIOS namespace on a real notebook: answers
// the BIOS function 0x9611 from the kernel's interfaces, through the same
// classes and protocol as the simulated BIOS.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/wmi/BiosWmiClasses.h"
#include "platform/wmi/Wmi.h"
#include "platformbios/HardwareSensors.h"
#include "platformbios/PlatformBiosSettings.h"
#include "platformbios/PlatformProfile.h"

namespace orv {

// The tachometer count the hub turns back into RPM (491520 / count): 0 for
// a fan that stands, else kept within 1..0xFE (0xFF means "no reading").
std::uint32_t FanCountFromRpm(std::uint32_t rpm);

class PlatformBios final : public WmiProviderBackend {
 public:
  PlatformBios(PlatformRoots roots, PlatformBiosSettings settings);

  // Both method classes and the event class, as the simulator serves them.
  std::vector<WmiObject> Classes() override;
  HRESULT ExecMethod(const WmiObjectPath& path, std::string_view method, const WmiObject& in,
                     WmiObject& out) override;
  // The register call itself.
  biosclasses::BiosRegisters Answer(const biosclasses::BiosRegisters& in);
  const PlatformBiosSettings& Settings() const { return settings_; }

 private:
  // The answer of a known function; nullopt for the failure registers.
  std::optional<biosclasses::BiosRegisters> AnswerReading(const biosclasses::BiosRegisters& in);

  PlatformBiosSettings settings_;
  HardwareSensors sensors_;
  PlatformProfile profile_;
};

}  // namespace orv
