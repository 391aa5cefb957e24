#pragma once
// The WMI provider backend of the BIOS namespace on a real notebook: answers
// the BIOS function 0x9611 from the kernel's interfaces, through the same
// classes and protocol as the simulated BIOS.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/wmi/BiosWmiClasses.h"
#include "platform/wmi/Wmi.h"
#include "platformbios/HardwareSensors.h"
#include "platformbios/PlatformBiosSettings.h"
#include "platformbios/PlatformProfile.h"

namespace orv {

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
  PlatformBiosSettings settings_;
  HardwareSensors sensors_;
  PlatformProfile profile_;
};

}  // namespace orv
