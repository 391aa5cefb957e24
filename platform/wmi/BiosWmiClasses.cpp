/*
 * Builds the WMI class and event objects of the BIOS interface and turns an ExecINT call into a
 * register call. ExecBiosMethod checks the request, gathers the inputs into BiosRegisters, runs
 * the callback it was given and writes the result back as output properties. The property names in
 * the method signatures must match those read and written there.
 */
#include "platform/wmi/BiosWmiClasses.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace orv::biosclasses {
namespace {

// The monostate values leave the properties empty: they describe a parameter's name and type, not
// a value.
std::vector<WmiObject::Property> Uint32s(std::initializer_list<const char*> names) {
  std::vector<WmiObject::Property> properties;
  for (const char* name : names) properties.push_back({name, CimType::Uint32, std::monostate{}});
  return properties;
}

WmiObject InstanceClass(std::string_view name, std::vector<WmiObject::Property> in,
                        std::vector<WmiObject::Property> out) {
  return WmiObject(std::string(name),
                   {{"InstanceName", CimType::String, std::monostate{}},
                    {"Active", CimType::Boolean, std::monostate{}}},
                   {{std::string(kMethod), std::move(in), std::move(out)}});
}

// Zero stands in for a property that is missing, empty or not convertible. The cast wraps negative
// numbers, so -1 arrives as 0xFFFFFFFF.
std::uint32_t Input(const WmiObject& in, const char* name) {
  WmiValue value;
  if (Failed(in.Get(name, value))) return 0;
  return static_cast<std::uint32_t>(WmiValueAsInt32(value).value_or(0));
}

}  // namespace

// Only the carry flag differs from the input, so a caller that ignores CFlag sees its own
// registers come back.
BiosRegisters FailureRegisters(const BiosRegisters& in) {
  BiosRegisters out = in;
  out.cflag = 1;
  return out;
}

WmiObject MethodClassDW() {
  return InstanceClass(kClassDW, Uint32s({"InEAX", "InEBX", "InECX", "InEDX"}),
                       Uint32s({"OutEAX", "OutEBX", "OutECX", "OutEDX", "CFlag"}));
}

WmiObject MethodClassDWSi() {
  return InstanceClass(
      kClassDWSi, Uint32s({"InEAX", "InEBX", "InECX", "InEDX", "InESI", "InEDI"}),
      Uint32s({"OutEAX", "OutEBX", "OutECX", "OutEDX", "OutESI", "OutEDI", "CFlag"}));
}

WmiObject ButtonEventClass() {
  return WmiObject(std::string(kEventClass),
                   {{"InstanceName", CimType::String, std::monostate{}},
                    {"Active", CimType::Boolean, std::monostate{}},
                    {"Param", CimType::Uint32, std::monostate{}}},
                   {}, true);
}

// Has the same three properties as ButtonEventClass, here filled in; the two lists have to stay in
// step.
WmiObject ButtonEvent(std::uint32_t param) {
  return WmiObject(std::string(kEventClass),
                   {{"InstanceName", CimType::String, std::string(kInstanceName)},
                    {"Active", CimType::Boolean, true},
                    {"Param", CimType::Uint32, param}},
                   {}, true);
}

HRESULT ExecBiosMethod(const WmiObjectPath& path, std::string_view method, const WmiObject& in,
                       WmiObject& out, ServedMethodClasses served, const RegisterCall& call) {
  const bool six = EqualsNoCase(path.className, kClassDWSi);
  // A known class that this provider does not serve gets the same answer as an unknown one.
  if ((!six && !EqualsNoCase(path.className, kClassDW)) || (six ? !served.dwsi : !served.dw)) {
    return WBEM_E_NOT_FOUND;
  }
  // The key's name is matched without regard to case, but its value must match exactly.
  if (!EqualsNoCase(path.keyName, "InstanceName") || path.keyValue != kInstanceName) {
    return WBEM_E_NOT_FOUND;
  }
  if (!EqualsNoCase(method, kMethod)) return WBEM_E_INVALID_METHOD;
  // The order follows the fields ax, bx, cx, dx, si, di; cflag is left at its default 0. For the
  // four-register class si and di are 0 even if the caller supplied InESI or InEDI.
  const BiosRegisters regs{Input(in, "InEAX"),           Input(in, "InEBX"),
                           Input(in, "InECX"),           Input(in, "InEDX"),
                           six ? Input(in, "InESI") : 0, six ? Input(in, "InEDI") : 0};
  const BiosRegisters result = call(regs, six);
  out.Put("OutEAX", result.ax);
  out.Put("OutEBX", result.bx);
  out.Put("OutECX", result.cx);
  out.Put("OutEDX", result.dx);
  // The four-register class declares no OutESI or OutEDI, so they are written for the six-register
  // class only.
  if (six) {
    out.Put("OutESI", result.si);
    out.Put("OutEDI", result.di);
  }
  out.Put("CFlag", result.cflag);
  // Success here means the call was made. A failure reported by the BIOS travels in CFlag, so
  // callers must check both; on the earlier error returns `out` is left untouched.
  return WBEM_S_NO_ERROR;
}

}  // namespace orv::biosclasses
