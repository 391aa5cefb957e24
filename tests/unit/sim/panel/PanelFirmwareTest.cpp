/*
 * Feeds output reports to the simulated panel firmware and checks its state, its answers and the
 * page it renders. A report is either a command, recognised by the byte after the report number,
 * or page data when a page has been begun and isn't full yet. Refused reports raise a counter and
 * leave the state alone. Time is passed in with the calls that need it, so clock and animation
 * tests move it forward without waiting.
 */
#include <gtest/gtest.h>

#include <functional>

#include "sim/panel/PanelFirmware.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using Report = std::vector<std::uint8_t>;

// Index 0 is the report number and stays 0, so Out({CMD_FAN, 15}) gives 0, CMD_FAN, 15 and then
// zeros up to the full length. The bytes must fit in kPanelReportLength - 1, as the copy doesn't
// check.
Report Out(std::initializer_list<std::uint8_t> bytes) {
  Report report(kPanelReportLength, 0);
  std::copy(bytes.begin(), bytes.end(), report.begin() + 1);
  return report;
}

// Well away from a default PanelTime, so a time that was never set can't pass for this one.
const PanelTime kT0 = PanelTime{} + 1000h;

TEST(PanelFirmware, ReportsSetTheValues) {
  struct Case {
    Report report;
    std::function<void(const PanelState&)> check;
  };
  const Case cases[] = {
      {Out({CMD_TEMPERATURE, 48}), [](auto& s) { EXPECT_EQ(s.temperatureLevel, 48); }},
      {Out({CMD_FAN, 15}), [](auto& s) { EXPECT_EQ(s.fanLevel, 15); }},
      {Out({CMD_MAIL_INDICATOR, 0xFF}), [](auto& s) { EXPECT_TRUE(s.mail); }},
      {Out({CMD_BATTERY, 12, 0x55}),
       [](auto& s) {
         EXPECT_EQ(s.batteryLevel, 12);
         EXPECT_TRUE(s.batteryLow);
       }},
      {Out({CMD_CPU, 0xA2, 2, 5}),
       [](auto& s) {
         EXPECT_EQ(s.cpuModeCode, 0xA2);
         EXPECT_EQ(s.cpuGhz, 2);
         EXPECT_EQ(s.cpuTenths, 5);
       }},
      {Out({CMD_AUDIO_LEVELS, 1, 2, 3, 4, 5, 6, 7, 8, 9, 50}),
       [](auto& s) {
         EXPECT_EQ(s.audioLevels[0], 1);
         EXPECT_EQ(s.audioLevels[9], 50);
       }},
      {Out({CMD_SHOW_SCREEN, '4'}), [](auto& s) { EXPECT_EQ(s.screen, '4'); }},
      {Out({CMD_DISPLAY_POWER, 0xAE}), [](auto& s) { EXPECT_FALSE(s.displayOn); }},
      {Out({CMD_SET_TIME, 23, 59, 58, 6, 12, 31}),
       [](auto& s) {
         EXPECT_EQ(s.clock, (PanelClock{23, 59, 58, 6, 12, 31}));
       }},
  };
  for (const Case& c : cases) {
    PanelFirmware firmware;
    // The setting commands have no answer to send back, so the result is empty. A new firmware per
    // case keeps one command's effect out of the next check.
    EXPECT_FALSE(firmware.HandleOutputReport(c.report, kT0));
    c.check(firmware.State());
    EXPECT_EQ(firmware.Ignored(), 0);
  }
}

TEST(PanelFirmware, GarbageChangesNothing) {
  // One byte short of the full length; the command in it would otherwise be valid.
  Report shortReport = Out({CMD_FAN, 15});
  shortReport.pop_back();
  Report numbered = Out({CMD_FAN, 15});
  numbered[0] = 1;
  // Many values sit just past a limit: battery 101, CPU tenths 10, hour 24, weekday 7, month 13,
  // screen '5'. Others are flag bytes that match no accepted code, such as 0x01 for mail, where
  // 0xFF is accepted.
  const Report cases[] = {
      shortReport,
      numbered,
      Out({0x97, 1}),
      Out({0x00}),
      Out({CMD_FAN, 63}),
      Out({CMD_MAIL_INDICATOR, 0x01}),
      Out({CMD_BATTERY, 101}),
      Out({CMD_BATTERY, 50, 0x56}),
      Out({CMD_CPU, 0xA4, 2, 0}),
      Out({CMD_CPU, 0xA1, 2, 10}),
      Out({CMD_SET_TIME, 24, 0, 0, 0, 1, 1}),
      Out({CMD_SET_TIME, 12, 0, 0, 7, 1, 1}),
      Out({CMD_SET_TIME, 12, 0, 0, 0, 13, 1}),
      Out({CMD_SHOW_SCREEN, '5'}),
      Out({CMD_DISPLAY_POWER, 0x00}),
      Out({CMD_ANIMATION_BEGIN, 0x00}),
      Out({CMD_PAGE_BEGIN}),  // no animation begun
      Out({CMD_FIRMWARE_QUERY, 0x65}),
      Out({CMD_BOOTLOADER, 'W', 'R', 'O', 'N', 'G', 'W', 'O', 'R', 'D', '!'}),
  };
  PanelFirmware firmware;
  const PanelState before = firmware.State();
  int n = 0;
  for (const Report& report : cases) {
    EXPECT_FALSE(firmware.HandleOutputReport(report, kT0)) << n;
    EXPECT_EQ(firmware.State(), before) << n;
    // n is the case's index in the messages above and becomes the number of reports sent so far
    // here. The macro evaluates its arguments once, so the increment is sound.
    EXPECT_EQ(firmware.Ignored(), ++n);
  }
  EXPECT_TRUE(firmware.Frames().empty());
}

TEST(PanelFirmware, AnswersTheFirmwareQuery) {
  PanelFirmware firmware;
  firmware.SetFirmwareIdentity(0x1234, 0x0105);
  auto answer = firmware.HandleOutputReport(Out({CMD_FIRMWARE_QUERY, 0x66}), kT0);
  ASSERT_TRUE(answer);
  // The identity follows the 'b' with the high byte first: 0x1234 is sent as 0x12, 0x34 and 0x0105
  // as 0x01, 0x05.
  EXPECT_EQ((std::vector<std::uint8_t>(answer->begin(), answer->begin() + 6)),
            (std::vector<std::uint8_t>{'b', 0x12, 0x34, 0x01, 0x05, 0}));
}

TEST(PanelFirmware, BootloaderWordLeavesNormalOperationUntilReset) {
  PanelFirmware firmware;
  Report report = Out({CMD_BOOTLOADER});
  // The word starts at index 2, after the report number and the command byte.
  std::copy(kBootloaderWord.begin(), kBootloaderWord.end(), report.begin() + 2);
  firmware.HandleOutputReport(report, kT0);
  EXPECT_TRUE(firmware.State().bootloader);
  // A valid fan command has no effect in this state; the same report works again after Reset().
  firmware.HandleOutputReport(Out({CMD_FAN, 15}), kT0);
  EXPECT_EQ(firmware.State().fanLevel, 0);
  firmware.Reset();
  firmware.HandleOutputReport(Out({CMD_FAN, 15}), kT0);
  EXPECT_EQ(firmware.State().fanLevel, 15);
}

TEST(PanelFirmware, ClockRunsOnAcrossMidnightAndMonth) {
  PanelFirmware firmware;
  EXPECT_FALSE(firmware.ClockAt(kT0));
  firmware.HandleOutputReport(Out({CMD_SET_TIME, 23, 59, 58, 6, 12, 31}), kT0);
  // Part seconds are dropped: 23:59:58 plus 1.5 s shows as 23:59:59.
  EXPECT_EQ(firmware.ClockAt(kT0 + 1500ms), (PanelClock{23, 59, 59, 6, 12, 31}));
  // Three seconds carry through every field: the weekday goes from 6 to 0 and 12/31 becomes 1/1.
  EXPECT_EQ(firmware.ClockAt(kT0 + 3s), (PanelClock{0, 0, 1, 0, 1, 1}));
}

// A page with a distinct pattern per frame, and the 1 + 17 reports per page
// of an animation upload.
PanelPage Frame(int n) {
  PanelPage page;
  // Frame n has n + 1 dots in a row of its own; frame 2 has them at x = 0, 9 and 18 in row 9.
  for (int x = 0; x <= n; ++x) page.SetDot(x * 9, n * 4 + 1);
  // A value late in the page shows whether its tail arrived, except in frame 0, where it is 0
  // anyway.
  page.bytes[1023] = static_cast<std::uint8_t>(n);
  // Data that would read as "show the clock" if taken for a command.
  page.bytes[64] = CMD_SHOW_SCREEN;
  page.bytes[65] = '1';
  return page;
}

std::vector<Report> Upload(int frames) {
  std::vector<Report> reports = {Out({CMD_ANIMATION_BEGIN, 0xF2})};
  for (int n = 0; n < frames; ++n) {
    reports.push_back(Out({CMD_PAGE_BEGIN}));
    const PanelPage page = Frame(n);
    for (int k = 0; k < kPageDataReports; ++k) {
      Report data(kPanelReportLength, 0);
      // begin() and end() come from two separate calls, so ReportChunk has to return a view of the
      // page's bytes and not a new copy each time.
      std::copy(page.ReportChunk(k).begin(), page.ReportChunk(k).end(), data.begin() + 1);
      reports.push_back(data);
    }
  }
  return reports;
}

TEST(PanelFirmware, UploadOf222ReportsGives13FramesPlayedAtItsOwnPace) {
  PanelFirmware firmware;
  // Screen 3 is chosen first so that a data byte taken for the "show screen 1" command would be
  // noticed below.
  firmware.HandleOutputReport(Out({CMD_SHOW_SCREEN, '3'}), kT0);
  const auto reports = Upload(13);
  // One start report, then 13 pages of one begin report and 16 data reports: 1 + 13 * 17 = 222.
  ASSERT_EQ(reports.size(), 222u);
  for (const Report& report : reports) {
    EXPECT_FALSE(firmware.HandleOutputReport(report, kT0));
  }
  EXPECT_EQ(firmware.Ignored(), 0);
  ASSERT_EQ(firmware.Frames().size(), 13u);
  for (int n = 0; n < 13; ++n) EXPECT_EQ(firmware.Frames()[n], Frame(n)) << n;

  // Page data whose first byte looks like a command is still page data.
  EXPECT_EQ(firmware.State().screen, '3');
  const auto step = PanelFirmware::kFrameTime;
  // The whole upload arrives at kT0, so frame n is shown from n steps after it: 5.5 steps fall in
  // frame 5 and 1 ms before step 13 is still frame 12. At step 13 the animation is over and the
  // chosen screen returns.
  EXPECT_EQ(firmware.Render(kT0), Frame(0));
  EXPECT_EQ(firmware.Render(kT0 + 5 * step + step / 2), Frame(5));
  EXPECT_EQ(firmware.Render(kT0 + 13 * step - 1ms), Frame(12));
  EXPECT_FALSE(firmware.AnimationPlaying(kT0 + 13 * step));
  EXPECT_EQ(firmware.Render(kT0 + 13 * step), firmware.RenderScreen('3', kT0 + 13 * step));
}

TEST(PanelFirmware, CommandsBetweenPagesAndANewUpload) {
  PanelFirmware firmware;
  auto reports = Upload(5);
  // An audio level report between two pages is a command, not data.
  reports.insert(reports.begin() + 1 + 17, Out({CMD_AUDIO_LEVELS, 9}));
  for (const Report& report : reports) firmware.HandleOutputReport(report, kT0);
  EXPECT_EQ(firmware.Frames().size(), 5u);
  EXPECT_EQ(firmware.State().audioLevels[0], 9);
  // A new animation replaces the old one.
  for (const Report& report : Upload(2)) firmware.HandleOutputReport(report, kT0 + 10s);
  EXPECT_EQ(firmware.Frames().size(), 2u);
  EXPECT_TRUE(firmware.AnimationPlaying(kT0 + 10s));
}

TEST(PanelFirmware, DisplayOffIsDark) {
  PanelFirmware firmware;
  firmware.HandleOutputReport(Out({CMD_SHOW_SCREEN, '1'}), kT0);
  // The clock screen has to be lit first, or the dark page below would prove nothing.
  EXPECT_NE(firmware.Render(kT0), PanelPage{});
  firmware.HandleOutputReport(Out({CMD_DISPLAY_POWER, 0xAE}), kT0);
  EXPECT_EQ(firmware.Render(kT0), PanelPage{});
}

}  // namespace
}  // namespace orv
