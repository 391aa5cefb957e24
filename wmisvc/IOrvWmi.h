#pragma once
// The BIOS-call interface: x86 register values in, the BIOS's registers and
// carry flag out. A dual interface: also reachable through IDispatch.
#include "platform/com/Dispatch.h"
#include "wmisvc/OrvWmiIdentity.h"

namespace orv {

inline constexpr DISPID DISPID_INT15 = 1;
inline constexpr DISPID DISPID_NEWINT15 = 2;

class IOrvWmi : public IDispatch {
 public:
  static inline const Guid kIid = orvwmi::kIid;
  // Every pointer is in/out except cflag (out). S_OK: the BIOS method ran;
  // S_FALSE: no usable method class, outputs untouched; failures as given.
  virtual HRESULT Int15(DWORD* ax, DWORD* bx, DWORD* cx, DWORD* dx, DWORD* cflag) = 0;
  virtual HRESULT NewInt15(DWORD* ax, DWORD* bx, DWORD* cx, DWORD* dx, DWORD* si, DWORD* di,
                           DWORD* cflag) = 0;
};

// The type information of IOrvWmi (index 0) and of its class.
TypeDescription OrvWmiInterfaceDescription();
TypeDescription OrvWmiClassDescription();

// IDispatch::Invoke of IOrvWmi on `target`: checks the argument count and
// kinds, calls the method and writes the registers back into by-reference
// arguments.
HRESULT InvokeOrvWmi(IOrvWmi& target, DISPID id, std::uint16_t flags, DispParams& params,
                     Variant* result, std::uint32_t* argError);

}  // namespace orv
