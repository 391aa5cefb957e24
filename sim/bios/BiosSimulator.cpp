/*
 * Plays a BIOS whose answers come from a few stored values. ExecMethod hands the WMI call to
 * ExecBiosMethod with a callback that first records the registers and then lets Answer compute the
 * result; a configured fault is applied to the finished output afterwards. Set changes the same
 * values that Answer reads, and the BIOS call for the CPU mode writes one of them too, so the
 * mutex guards both the values and the call list.
 */
#include "sim/bios/BiosSimulator.h"

#include <cstdio>
#include <cstdlib>

namespace orv {

using namespace biosclasses;

std::vector<WmiObject> BiosSimulator::Classes() {
  std::vector<WmiObject> classes;
  if (withDW_) classes.push_back(MethodClassDW());
  if (withDWSi_) classes.push_back(MethodClassDWSi());
  classes.push_back(ButtonEventClass());
  return classes;
}

SimRegisters BiosSimulator::Answer(const SimRegisters& in) {
  std::lock_guard lock(mutex_);
  // Starting from a copy means registers that a function does not set come back as they went in.
  SimRegisters out = in;
  out.cflag = 0;
  bool known = in.ax == 0x9611;
  if (known) {
    switch (in.bx) {
      case 0x2B:
        if (in.cx == 0x10) {
          // Only the low byte decides this yes-or-no answer, while 0x20 returns the whole value:
          // 0x2D gives 1 here, 0x100 gives 0.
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
        // A mode above 2 is answered as a failure and leaves the stored mode unchanged.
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
  return known ? out : FailureRegisters(in);
}

HRESULT BiosSimulator::ExecMethod(const WmiObjectPath& path, std::string_view method,
                                  const WmiObject& in, WmiObject& out) {
  // Kept outside the callback because the WrongType fault needs the dx value after the call has
  // been converted to WMI output.
  std::uint32_t answeredDx = 0;
  const HRESULT hr = ExecBiosMethod(path, method, in, out, {withDW_, withDWSi_},
                                    [&](const SimRegisters& regs, bool six) {
                                      RecordCall(regs, six);
                                      const SimRegisters result = Answer(regs);
                                      answeredDx = result.dx;
                                      return result;
                                    });
  // Faults change successful calls only; a failed call returns its own error.
  if (Failed(hr)) return hr;
  if (fault_ == SimFault::MissingOutput) out.Put("CFlag", std::monostate{});
  if (fault_ == SimFault::WrongType) {
    // The property's type changes along with its value, so the object is rebuilt from an edited
    // property list under the same class name.
    std::vector<WmiObject::Property> properties = out.Properties();
    for (auto& property : properties) {
      if (property.name == "OutEDX") {
        property.type = CimType::String;
        property.value = std::string("0x") + std::to_string(answeredDx);
      }
    }
    out = WmiObject(out.ClassName(), std::move(properties));
  }
  // By now the call is recorded and a mode change stored, but both vanish with the process. _Exit
  // runs no destructors or exit handlers, so nothing gets an orderly shutdown.
  if (fault_ == SimFault::ExitMidCall) std::_Exit(70);  // gone before answering
  return WBEM_S_NO_ERROR;
}

// Takes the mutex itself, as Answer does. The mutex is not recursive, so the two must run one
// after the other and never inside a section that holds it.
void BiosSimulator::RecordCall(const SimRegisters& regs, bool six) {
  char line[160];
  if (six) {
    std::snprintf(line, sizeof line, "%s ax=%08X bx=%08X cx=%08X dx=%08X si=%08X di=%08X",
                  kClassDWSi.data(), regs.ax, regs.bx, regs.cx, regs.dx, regs.si, regs.di);
  } else {
    std::snprintf(line, sizeof line, "%s ax=%08X bx=%08X cx=%08X dx=%08X", kClassDW.data(), regs.ax,
                  regs.bx, regs.cx, regs.dx);
  }
  std::lock_guard lock(mutex_);
  calls_.emplace_back(line);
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

// Returns a copy made under the lock, so the caller can walk it while new calls are being
// recorded.
std::vector<std::string> BiosSimulator::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace orv
