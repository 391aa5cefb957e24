/*
 * Translates readings and states into the bytes of the panel's output reports. Most fillers first
 * reduce their value to a level or code and then pass it to Command, which places the command code
 * and payload through the bounds-checked Set. Page data bypasses Command, because its bytes start
 * right after the report ID. Fillers write only the bytes they use and rely on the report having
 * been cleared.
 */
#include "hub/panel/PanelReports.h"

#include <algorithm>

namespace orv::panel {
namespace {

// The five steps of the panel's fan and temperature bars.
std::uint8_t BarLevel(std::int32_t value, const std::int32_t (&limits)[4]) {
  // The limits must ascend, and each is the first value of the next step: 2399 rpm gives 15, 2400
  // gives 31, and 3200 or more gives 62.
  static constexpr std::uint8_t kLevels[5] = {0, 15, 31, 48, 62};
  for (int i = 0; i < 4; ++i) {
    if (value < limits[i]) return kLevels[i];
  }
  return kLevels[4];
}

// Bytes beyond the end are dropped, so a short report loses payload instead of being overrun.
void Set(std::span<std::uint8_t> report, std::size_t index, std::uint8_t value) {
  if (index < report.size()) report[index] = value;
}

void Command(std::span<std::uint8_t> report, std::uint8_t code,
             std::initializer_list<std::uint8_t> payload = {}) {
  Set(report, 1, code);
  std::size_t index = 2;
  for (std::uint8_t byte : payload) Set(report, index++, byte);
}

}  // namespace

std::uint8_t FanLevel(std::int32_t rpm) { return BarLevel(rpm, {2000, 2400, 2800, 3200}); }

std::uint8_t TemperatureLevel(std::int32_t temperature) {
  return BarLevel(temperature, {60, 70, 80, 90});
}

BatteryReading BatteryFromPercent(std::optional<std::int32_t> percent) {
  // The unknown marker 255 has to be caught before the ranges below, which would take it for a
  // full battery.
  if (!percent || *percent == 255) return {};
  const std::int32_t p = *percent;
  BatteryReading reading;
  // The low mark is independent of the level: 8 and 9 percent both give level 12, but only 8 is
  // marked low.
  reading.low = p <= 8;
  if (p < 20) {
    reading.level = 12;
  } else if (p < 40) {
    reading.level = 25;
  } else if (p < 60) {
    reading.level = 50;
  } else if (p < 80) {
    reading.level = 75;
  } else {
    reading.level = 100;
  }
  return reading;
}

CpuPayload CpuPayloadFor(std::int32_t mode, std::int32_t megahertz) {
  CpuPayload payload;
  payload.modeCode = mode >= 0 && mode <= 2 ? kCpuModeCode[mode] : 0;
  // Both divisions cut off: 2850 MHz gives 2 and 8, shown as 2.8 rather than 2.9.
  payload.gigahertz = static_cast<std::uint8_t>(megahertz / 1000);
  payload.tenths = static_cast<std::uint8_t>((megahertz % 1000) / 100);
  return payload;
}

void FillTime(std::span<std::uint8_t> report, const LocalTime& time) {
  Command(report, CMD_SET_TIME,
          {static_cast<std::uint8_t>(time.hour), static_cast<std::uint8_t>(time.minute),
           static_cast<std::uint8_t>(time.second), static_cast<std::uint8_t>(time.dayOfWeek),
           static_cast<std::uint8_t>(time.month), static_cast<std::uint8_t>(time.day)});
}

void FillCpu(std::span<std::uint8_t> report, std::int32_t mode, std::int32_t megahertz) {
  const CpuPayload payload = CpuPayloadFor(mode, megahertz);
  Command(report, CMD_CPU, {payload.modeCode, payload.gigahertz, payload.tenths});
}

void FillBattery(std::span<std::uint8_t> report, BatteryReading battery) {
  Command(report, CMD_BATTERY, {battery.level, battery.low ? kBatteryLowMarker : std::uint8_t{0}});
}

void FillFan(std::span<std::uint8_t> report, std::int32_t rpm) {
  Command(report, CMD_FAN, {FanLevel(rpm)});
}

void FillTemperature(std::span<std::uint8_t> report, std::int32_t temperature) {
  Command(report, CMD_TEMPERATURE, {TemperatureLevel(temperature)});
}

void FillMailIndicator(std::span<std::uint8_t> report, bool mailWaiting) {
  Command(report, CMD_MAIL_INDICATOR, {mailWaiting ? kMailIndicatorOn : kMailIndicatorOff});
}

void FillDisplayPower(std::span<std::uint8_t> report, bool on) {
  Command(report, CMD_DISPLAY_POWER, {on ? kDisplayOn : kDisplayOff});
}

void FillShowScreen(std::span<std::uint8_t> report, std::uint8_t screenCode) {
  Command(report, CMD_SHOW_SCREEN, {screenCode});
}

void FillBootloader(std::span<std::uint8_t> report) {
  Command(report, CMD_BOOTLOADER);
  // The word follows the command code from byte 2, where other commands have their payload.
  for (std::size_t i = 0; i < kBootloaderWord.size(); ++i) Set(report, 2 + i, kBootloaderWord[i]);
}

void FillFirmwareQuery(std::span<std::uint8_t> report) {
  Command(report, CMD_FIRMWARE_QUERY, {kFirmwareQueryMarker});
}

void FillAnimationBegin(std::span<std::uint8_t> report) {
  Command(report, CMD_ANIMATION_BEGIN, {kAnimationBeginMarker});
}

void FillPageBegin(std::span<std::uint8_t> report) { Command(report, CMD_PAGE_BEGIN); }

void FillPageData(std::span<std::uint8_t> report, const PanelPage& page, int k) {
  const auto chunk = page.ReportChunk(k);
  // A 65-byte report has room for 64 bytes, one whole chunk; a shorter one takes only the start of
  // the chunk. There is no command code here, as the panel knows page data by its position after
  // the page's begin report.
  const std::size_t room = report.size() > 1 ? report.size() - 1 : 0;
  std::copy_n(chunk.begin(), std::min(room, chunk.size()), report.begin() + 1);
}

}  // namespace orv::panel
