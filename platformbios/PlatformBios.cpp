/*
 * Answers BIOS register calls from the sensor and platform profile readings. ExecMethod leaves the
 * WMI side to ExecBiosMethod and gives it Answer as the callback; Answer checks ax, and
 * AnswerReading picks the reading by bx, and for sensors also by cx. A missing reading or an
 * unknown function travels up as nullopt, which Answer turns into the failure registers.
 */
#include "platformbios/PlatformBios.h"

#include <algorithm>
#include <optional>

namespace orv {

using namespace biosclasses;

namespace {

constexpr std::uint32_t kBiosFunction = 0x9611;
constexpr std::uint32_t kSensorFunction = 0x2B;
constexpr std::uint32_t kTemperatureCheck = 0x10;
constexpr std::uint32_t kTemperature = 0x20;
constexpr std::uint32_t kFanCheck = 0x11;
constexpr std::uint32_t kFanCount = 0x21;
constexpr std::uint32_t kCpuSpeedFunction = 0x335;
constexpr std::uint32_t kGetCpuModeFunction = 0x135;
constexpr std::uint32_t kSetCpuModeFunction = 0x235;
// The hub computes RPM = 491520 / count.
constexpr std::uint64_t kFanCountDividend = 0x78000;

}  // namespace

// The parameter is moved from first, so the sensors and the profile are built from the member
// settings_, which is declared ahead of them.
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

std::optional<BiosRegisters> PlatformBios::AnswerReading(const BiosRegisters& in) {
  // The reply starts as a copy of the request, so registers a case does not set go back unchanged.
  BiosRegisters out = in;
  out.cflag = 0;
  switch (in.bx) {
    case kSensorFunction:
      switch (in.cx) {
        case kTemperatureCheck:
          // A check succeeds with 0 when there is no reading, while the reading itself then fails.
          out.dx = sensors_.CpuTemperatureCelsius() ? 1 : 0;
          return out;
        case kTemperature: {
          const auto celsius = sensors_.CpuTemperatureCelsius();
          if (!celsius) return std::nullopt;
          out.dx = *celsius;
          return out;
        }
        case kFanCheck:
          out.dx = sensors_.HasFan() ? 1 : 0;
          return out;
        case kFanCount: {
          const auto rpm = sensors_.FanRpm();
          if (!rpm) return std::nullopt;
          out.dx = FanCountFromRpm(*rpm);
          return out;
        }
        default:
          return std::nullopt;
      }
    case kCpuSpeedFunction: {
      const auto mhz = sensors_.CpuMhz();
      if (!mhz) return std::nullopt;
      out.cx = *mhz;
      return out;
    }
    case kGetCpuModeFunction: {
      const auto mode = profile_.CurrentMode();
      if (!mode) return std::nullopt;
      out.cx = *mode;
      return out;
    }
    case kSetCpuModeFunction:
      if (!profile_.SetMode(in.cx)) return std::nullopt;
      return out;
    default:
      return std::nullopt;
  }
}

BiosRegisters PlatformBios::Answer(const BiosRegisters& in) {
  if (in.ax != kBiosFunction) return FailureRegisters(in);
  return AnswerReading(in).value_or(FailureRegisters(in));
}

std::uint32_t FanCountFromRpm(std::uint32_t rpm) {
  if (rpm == 0) return 0;  // the fan stands: the hub shows 0 RPM for count 0
  // Adding half the divisor rounds to the nearest count: 3000 RPM gives 493020 / 3000 = 164, which
  // the hub shows as about 2997. A slow fan hits the upper limit: 1000 RPM gives 492, kept at 254,
  // shown as about 1935.
  const std::uint64_t count = (kFanCountDividend + rpm / 2) / rpm;
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(count, 1, 0xFE));
}

}  // namespace orv
