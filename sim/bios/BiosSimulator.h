#pragma once
// The simulated BIOS: serves the WMI classes "OrvButtonMethodDW",
// "OrvButtonMethodDWSi" (either may be left out) and "OrvButtonEvent", and
// answers the BIOS function 0x9611 from settable values. Records every call.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/wmi/BiosWmiClasses.h"
#include "platform/wmi/Wmi.h"

namespace orv {

using SimRegisters = biosclasses::BiosRegisters;

// Misbehaviours for tests of the callers' error handling.
enum class SimFault {
  None,
  MissingOutput,  // "CFlag" left out of the answer
  WrongType,      // "OutEDX" answered as text
  ExitMidCall,    // the process ends while a call is open
};

class BiosSimulator final : public WmiProviderBackend {
 public:
  struct Values {
    std::uint32_t temperature = 0x2D;  // the whole dx of the temperature answer
    std::uint32_t fanCount = 0x80;     // the whole dx of the tachometer answer
    std::uint32_t cpuMhz = 1600;
    std::uint32_t cpuMode = 1;
  };

  BiosSimulator(bool withDW, bool withDWSi) : withDW_(withDW), withDWSi_(withDWSi) {}

  std::vector<WmiObject> Classes() override;
  HRESULT ExecMethod(const WmiObjectPath& path, std::string_view method, const WmiObject& in,
                     WmiObject& out) override;

  // The BIOS function itself: registers in, registers and carry flag out.
  SimRegisters Answer(const SimRegisters& in);

  // "temperature", "fan-count", "cpu-mhz", "cpu-mode"; false for another name.
  bool Set(std::string_view name, std::uint32_t value);
  Values Current() const;
  // One line per ExecINT call, registers in hex.
  std::vector<std::string> Calls() const;
  void SetFault(SimFault fault) { fault_ = fault; }
  SimFault Fault() const { return fault_; }

 private:
  void RecordCall(const SimRegisters& regs, bool six);

  mutable std::mutex mutex_;
  bool withDW_;
  bool withDWSi_;
  Values values_;
  std::vector<std::string> calls_;
  SimFault fault_ = SimFault::None;
};

}  // namespace orv
