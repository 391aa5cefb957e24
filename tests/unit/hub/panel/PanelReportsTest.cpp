// Bytes and levels of the panel's data reports.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "hub/panel/PanelReports.h"

namespace orv::panel {
namespace {

using Report = std::array<std::uint8_t, 65>;

// Report bytes 1.. as a vector, trailing zeros cut, for short comparisons.
std::vector<int> Bytes(const Report& report) {
  std::vector<int> bytes(report.begin() + 1, report.end());
  while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
  return bytes;
}

template <typename Fill>
Report Build(Fill fill) {
  Report report{};
  fill(std::span<std::uint8_t>(report));
  return report;
}

TEST(PanelReportsTest, CpuCarriesModeCodeWholeGigahertzAndTenths) {
  struct Case {
    int mode;
    int megahertz;
    std::vector<int> bytes;
  };
  const Case cases[] = {
      {1, 2534, {0x95, 0xA2, 2, 5}}, {0, 2000, {0x95, 0xA3, 2}}, {2, 1000, {0x95, 0xA1, 1}},
      {0, 999, {0x95, 0xA3, 0, 9}},  {2, 0, {0x95, 0xA1}},       {3, 1800, {0x95, 0, 1, 8}},
      {-1, 1800, {0x95, 0, 1, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.megahertz);
    EXPECT_EQ(Bytes(Build([&](auto r) { FillCpu(r, c.mode, c.megahertz); })), c.bytes);
  }
}

TEST(PanelReportsTest, BatteryLevelAndLowMarker) {
  struct Case {
    std::optional<int> percent;
    std::vector<int> bytes;
  };
  const Case cases[] = {
      {0, {0x94, 12, 0x55}}, {8, {0x94, 12, 0x55}}, {9, {0x94, 12}},  {19, {0x94, 12}},
      {20, {0x94, 25}},      {40, {0x94, 50}},      {60, {0x94, 75}}, {79, {0x94, 75}},
      {80, {0x94, 100}},     {100, {0x94, 100}},    {255, {0x94}},    {std::nullopt, {0x94}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent.value_or(-1));
    EXPECT_EQ(Bytes(Build([&](auto r) { FillBattery(r, BatteryFromPercent(c.percent)); })),
              c.bytes);
  }
}

TEST(PanelReportsTest, FanAndTemperatureBarsStepAtTheirLimits) {
  struct Case {
    int value;
    int level;
  };
  const Case fan[] = {{-5, 0},    {1999, 0},  {2000, 15}, {2399, 15}, {2400, 31},
                      {2800, 48}, {3199, 48}, {3200, 62}, {9000, 62}};
  for (const Case& c : fan) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Bytes(Build([&](auto r) { FillFan(r, c.value); })),
              (c.level ? std::vector<int>{0x96, c.level} : std::vector<int>{0x96}));
  }
  const Case temperature[] = {{-40, 0}, {59, 0}, {60, 15}, {70, 31}, {80, 48}, {89, 48}, {90, 62}};
  for (const Case& c : temperature) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Bytes(Build([&](auto r) { FillTemperature(r, c.value); })),
              (c.level ? std::vector<int>{0x92, c.level} : std::vector<int>{0x92}));
  }
}

TEST(PanelReportsTest, TimeCarriesClockWeekdayMonthAndDay) {
  LocalTime time{2022, 12, 31, 6, 23, 59, 58, 999};
  EXPECT_EQ(Bytes(Build([&](auto r) { FillTime(r, time); })),
            (std::vector<int>{0x91, 23, 59, 58, 6, 12, 31}));
}

TEST(PanelReportsTest, FixedCommands) {
  EXPECT_EQ(Bytes(Build([](auto r) { FillMailIndicator(r, true); })),
            (std::vector<int>{0x93, 0xFF}));
  EXPECT_EQ(Bytes(Build([](auto r) { FillMailIndicator(r, false); })), (std::vector<int>{0x93}));
  EXPECT_EQ(Bytes(Build([](auto r) { FillDisplayPower(r, false); })),
            (std::vector<int>{0x9E, 0xAE}));
  EXPECT_EQ(Bytes(Build([](auto r) { FillDisplayPower(r, true); })),
            (std::vector<int>{0x9E, 0xAF}));
  EXPECT_EQ(Bytes(Build([](auto r) { FillShowScreen(r, '4'); })), (std::vector<int>{0x99, '4'}));
  EXPECT_EQ(Bytes(Build([](auto r) { FillFirmwareQuery(r); })), (std::vector<int>{0x9F, 0x66}));
  EXPECT_EQ(Bytes(Build([](auto r) { FillAnimationBegin(r); })), (std::vector<int>{0x9B, 0xF2}));
  EXPECT_EQ(Bytes(Build([](auto r) { FillPageBegin(r); })), (std::vector<int>{0x9A}));
  std::vector<int> bootloader{0x90};
  for (std::uint8_t byte : kBootloaderWord) bootloader.push_back(byte);
  EXPECT_EQ(Bytes(Build([](auto r) { FillBootloader(r); })), bootloader);
}

}  // namespace
}  // namespace orv::panel
