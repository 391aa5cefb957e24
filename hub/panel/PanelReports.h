#pragma once
// The values the hub sends to the panel and the fillers of its output
// reports. Each filler gets the whole cleared report (byte 0 the report ID)
// and sets the command code in byte 1 and the payload from byte 2.
#include <cstdint>
#include <optional>
#include <span>

#include "common/PanelPage.h"
#include "common/PanelProtocol.h"
#include "platform/clock/Clock.h"
#include "platform/system/SystemEvents.h"

namespace orv::panel {

// Levels of the panel's bar displays; values are compared as signed numbers,
// so a negative value gives the lowest level.
std::uint8_t FanLevel(std::int32_t rpm);
std::uint8_t TemperatureLevel(std::int32_t temperature);

struct BatteryReading {
  std::uint8_t level = 0;  // 0, 12, 25, 50, 75 or 100
  bool low = false;
};
// `percent` is the stored battery-life percentage (0..100, 255 unknown);
// nullopt when the power status could not be read.
BatteryReading BatteryFromPercent(std::optional<std::int32_t> percent);

// CMD_CPU payload: mode code, whole gigahertz, tenths of a gigahertz.
struct CpuPayload {
  std::uint8_t modeCode = 0;
  std::uint8_t gigahertz = 0;
  std::uint8_t tenths = 0;
};
CpuPayload CpuPayloadFor(std::int32_t mode, std::int32_t megahertz);

void FillTime(std::span<std::uint8_t> report, const LocalTime& time);
void FillCpu(std::span<std::uint8_t> report, std::int32_t mode, std::int32_t megahertz);
void FillBattery(std::span<std::uint8_t> report, BatteryReading battery);
void FillFan(std::span<std::uint8_t> report, std::int32_t rpm);
void FillTemperature(std::span<std::uint8_t> report, std::int32_t temperature);
void FillMailIndicator(std::span<std::uint8_t> report, bool mailWaiting);
void FillDisplayPower(std::span<std::uint8_t> report, bool on);
void FillShowScreen(std::span<std::uint8_t> report, std::uint8_t screenCode);
void FillBootloader(std::span<std::uint8_t> report);
void FillFirmwareQuery(std::span<std::uint8_t> report);
void FillAnimationBegin(std::span<std::uint8_t> report);
void FillPageBegin(std::span<std::uint8_t> report);
// Page data report k (0..15): page bytes 64k .. 64k + 63 in report bytes 1..64.
void FillPageData(std::span<std::uint8_t> report, const PanelPage& page, int k);

}  // namespace orv::panel
