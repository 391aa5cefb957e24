#include "platformbios/PlatformBios.h"

namespace orv {

using namespace biosclasses;

PlatformBios::PlatformBios(PlatformRoots roots, PlatformBiosSettings settings)
    : settings_(std::move(settings)), sensors_(roots, settings_), profile_(roots, settings_) {}

std::vector<WmiObject> PlatformBios::Classes() {
  return {MethodClassDW(), MethodClassDWSi(), ButtonEventClass()};
}

HRESULT PlatformBios::ExecMethod(const WmiObjectPath& path, std::string_view method,
                                 const WmiObject& in, WmiObject& out) {
  return ExecBiosMethod(path, method, in, out, {},
                        [this](const BiosRegisters& regs, bool) { return Answer(regs); });
}

BiosRegisters PlatformBios::Answer(const BiosRegisters& in) { return FailureRegisters(in); }

}  // namespace orv
