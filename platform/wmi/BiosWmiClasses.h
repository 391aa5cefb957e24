#pragma once
// The WMI classes through which the notebook's BIOS is reached, shared by
// every provider of the BIOS namespace (the simulator and the platform
// provider), so that they all speak one protocol: the method classes
// "OrvButtonMethodDW" (four registers) and "OrvButtonMethodDWSi" (six), each
// with the method "ExecINT", and the event class "OrvButtonEvent".
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/wmi/Wmi.h"
#include "platform/wmi/WmiObject.h"

namespace orv::biosclasses {

inline constexpr std::string_view kClassDW = "OrvButtonMethodDW";
inline constexpr std::string_view kClassDWSi = "OrvButtonMethodDWSi";
inline constexpr std::string_view kEventClass = "OrvButtonEvent";
inline constexpr std::string_view kMethod = "ExecINT";
// The one instance of every BIOS class.
inline constexpr std::string_view kInstanceName = "ACPI\\pnp0c14\\0_0";

struct BiosRegisters {
  std::uint32_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
  std::uint32_t cflag = 0;
  bool operator==(const BiosRegisters&) const = default;
};

// The failure answer of the BIOS: the registers as they came in, carry set.
BiosRegisters FailureRegisters(const BiosRegisters& in);

WmiObject MethodClassDW();
WmiObject MethodClassDWSi();
WmiObject ButtonEventClass();
// One button event with its "Param".
WmiObject ButtonEvent(std::uint32_t param);

// Which of the two method classes a provider serves.
struct ServedMethodClasses {
  bool dw = true;
  bool dwsi = true;
};

// The register call behind ExecINT. `sixRegisters` tells which class was
// called (si and di are 0 for "OrvButtonMethodDW").
using RegisterCall = std::function<BiosRegisters(const BiosRegisters& in, bool sixRegisters)>;

// The whole ExecMethod of a BIOS provider: checks class, instance and method
// (WBEM_E_NOT_FOUND, WBEM_E_INVALID_METHOD), reads the input registers
// (an empty or missing one is 0), makes the call and puts every output
// register and "CFlag" into `out`.
HRESULT ExecBiosMethod(const WmiObjectPath& path, std::string_view method, const WmiObject& in,
                       WmiObject& out, ServedMethodClasses served, const RegisterCall& call);

}  // namespace orv::biosclasses
