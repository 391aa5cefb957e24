#include "sim/bios/BiosSimulator.h"

#include <cstdio>
#include <cstdlib>

namespace orv {
namespace {

constexpr const char* kClassDW = "OrvButtonMethodDW";
constexpr const char* kClassDWSi = "OrvButtonMethodDWSi";
constexpr const char* kInstanceName = "ACPI\\pnp0c14\\0_0";

std::vector<WmiObject::Property> Uint32s(std::initializer_list<const char*> names) {
  std::vector<WmiObject::Property> properties;
  for (const char* name : names) properties.push_back({name, CimType::Uint32, std::monostate{}});
  return properties;
}

WmiObject InstanceClass(const char* name, std::vector<WmiObject::Property> in,
                        std::vector<WmiObject::Property> out) {
  return WmiObject(name,
                   {{"InstanceName", CimType::String, std::monostate{}},
                    {"Active", CimType::Boolean, std::monostate{}}},
                   {{"ExecINT", std::move(in), std::move(out)}});
}

std::uint32_t Input(const WmiObject& in, const char* name) {
  WmiValue value;
  if (Failed(in.Get(name, value))) return 0;
  return static_cast<std::uint32_t>(WmiValueAsInt32(value).value_or(0));
}

}  // namespace

WmiObject BiosSimulator::MethodClassDW() {
  return InstanceClass(kClassDW, Uint32s({"InEAX", "InEBX", "InECX", "InEDX"}),
                       Uint32s({"OutEAX", "OutEBX", "OutECX", "OutEDX", "CFlag"}));
}

WmiObject BiosSimulator::MethodClassDWSi() {
  return InstanceClass(
      kClassDWSi, Uint32s({"InEAX", "InEBX", "InECX", "InEDX", "InESI", "InEDI"}),
      Uint32s({"OutEAX", "OutEBX", "OutECX", "OutEDX", "OutESI", "OutEDI", "CFlag"}));
}

WmiObject BiosSimulator::ButtonEventClass() {
  return WmiObject("OrvButtonEvent",
                   {{"InstanceName", CimType::String, std::monostate{}},
                    {"Active", CimType::Boolean, std::monostate{}},
                    {"Param", CimType::Uint32, std::monostate{}}},
                   {}, true);
}

WmiObject BiosSimulator::ButtonEvent(std::uint32_t param) {
  return WmiObject("OrvButtonEvent",
                   {{"InstanceName", CimType::String, std::string(kInstanceName)},
                    {"Active", CimType::Boolean, true},
                    {"Param", CimType::Uint32, param}},
                   {}, true);
}

std::vector<WmiObject> BiosSimulator::Classes() {
  std::vector<WmiObject> classes;
  if (withDW_) classes.push_back(MethodClassDW());
  if (withDWSi_) classes.push_back(MethodClassDWSi());
  classes.push_back(ButtonEventClass());
  return classes;
}

SimRegisters BiosSimulator::Answer(const SimRegisters& in) {
  std::lock_guard lock(mutex_);
  SimRegisters out = in;
  out.cflag = 0;
  bool known = in.ax == 0x9611;
  if (known) {
    switch (in.bx) {
      case 0x2B:
        if (in.cx == 0x10) {
          out.dx = (values_.temperature & 0xFF) != 0 ? 1 : 0;
        } else if (in.cx == 0x20) {
          out.dx = values_.temperature;
        } else if (in.cx == 0x11) {
          out.dx = (values_.fanCount & 0xFF) != 0 ? 1 : 0;
        } else if (in.cx == 0x21) {
          out.dx = values_.fanCount;
        } else {
          known = false;
        }
        break;
      case 0x335:
        out.cx = values_.cpuMhz;
        break;
      case 0x135:
        out.cx = values_.cpuMode;
        break;
      case 0x235:
        if (in.cx <= 2) {
          values_.cpuMode = in.cx;
        } else {
          known = false;
        }
        break;
      default:
        known = false;
    }
  }
  if (!known) {
    out = in;
    out.cflag = 1;
  }
  return out;
}

HRESULT BiosSimulator::ExecMethod(const WmiObjectPath& path, std::string_view method,
                                  const WmiObject& in, WmiObject& out) {
  const bool six = EqualsNoCase(path.className, kClassDWSi);
  if ((!six && !EqualsNoCase(path.className, kClassDW)) || (six ? !withDWSi_ : !withDW_)) {
    return WBEM_E_NOT_FOUND;
  }
  if (!EqualsNoCase(path.keyName, "InstanceName") || path.keyValue != kInstanceName) {
    return WBEM_E_NOT_FOUND;
  }
  if (!EqualsNoCase(method, "ExecINT")) return WBEM_E_INVALID_METHOD;
  SimRegisters regs{Input(in, "InEAX"), Input(in, "InEBX"),           Input(in, "InECX"),
                    Input(in, "InEDX"), six ? Input(in, "InESI") : 0, six ? Input(in, "InEDI") : 0};
  {
    char line[160];
    if (six) {
      std::snprintf(line, sizeof line, "%s ax=%08X bx=%08X cx=%08X dx=%08X si=%08X di=%08X",
                    kClassDWSi, regs.ax, regs.bx, regs.cx, regs.dx, regs.si, regs.di);
    } else {
      std::snprintf(line, sizeof line, "%s ax=%08X bx=%08X cx=%08X dx=%08X", kClassDW, regs.ax,
                    regs.bx, regs.cx, regs.dx);
    }
    std::lock_guard lock(mutex_);
    calls_.emplace_back(line);
  }
  const SimRegisters result = Answer(regs);
  out.Put("OutEAX", result.ax);
  out.Put("OutEBX", result.bx);
  out.Put("OutECX", result.cx);
  out.Put("OutEDX", result.dx);
  if (six) {
    out.Put("OutESI", result.si);
    out.Put("OutEDI", result.di);
  }
  if (fault_ != SimFault::MissingOutput) out.Put("CFlag", result.cflag);
  if (fault_ == SimFault::WrongType) {
    std::vector<WmiObject::Property> properties = out.Properties();
    for (auto& property : properties) {
      if (property.name == "OutEDX") {
        property.type = CimType::String;
        property.value = std::string("0x") + std::to_string(result.dx);
      }
    }
    out = WmiObject(out.ClassName(), std::move(properties));
  }
  if (fault_ == SimFault::ExitMidCall) std::_Exit(70);  // gone before answering
  return WBEM_S_NO_ERROR;
}

bool BiosSimulator::Set(std::string_view name, std::uint32_t value) {
  std::lock_guard lock(mutex_);
  if (name == "temperature") {
    values_.temperature = value;
  } else if (name == "fan-count") {
    values_.fanCount = value;
  } else if (name == "cpu-mhz") {
    values_.cpuMhz = value;
  } else if (name == "cpu-mode") {
    values_.cpuMode = value;
  } else {
    return false;
  }
  return true;
}

BiosSimulator::Values BiosSimulator::Current() const {
  std::lock_guard lock(mutex_);
  return values_;
}

std::vector<std::string> BiosSimulator::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace orv
