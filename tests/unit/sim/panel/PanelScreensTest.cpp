// Draws every screen of the simulated panel and one animation frame, checks
// that they differ as they should, and leaves them as PNG files for people to
// look at (build/artifacts/panel/).
#include <gtest/gtest.h>

#include <filesystem>

#include "sim/panel/PanelFirmware.h"
#include "sim/panel/PanelFont.h"
#include "sim/panel/PanelImage.h"
#include "sim/panel/PanelScreens.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// Out({}) gives a report of zeros with the right length, which the page data loop below fills from
// index 1.
std::vector<std::uint8_t> Out(std::initializer_list<std::uint8_t> bytes) {
  std::vector<std::uint8_t> report(kPanelReportLength, 0);
  std::copy(bytes.begin(), bytes.end(), report.begin() + 1);
  return report;
}

TEST(PanelScreens, EveryScreenDrawnAndSavedAsPng) {
  // The two strings are joined at compile time, so ORV_ARTIFACT_DIR must be defined as a string
  // literal.
  const std::filesystem::path dir = ORV_ARTIFACT_DIR "/panel";
  std::filesystem::create_directories(dir);
  const PanelTime t0 = PanelTime{} + 1000h;
  PanelFirmware firmware;
  // Gives each screen real values to draw. Everything is sent at t0, so the clock stands at
  // exactly 21:47:05 in the pictures.
  for (const auto& report : {Out({CMD_SET_TIME, 21, 47, 5, 6, 12, 31}), Out({CMD_CPU, 0xA2, 2, 5}),
                             Out({CMD_BATTERY, 75, 0}), Out({CMD_FAN, 31}),
                             Out({CMD_TEMPERATURE, 48}), Out({CMD_MAIL_INDICATOR, 0xFF}),
                             Out({CMD_AUDIO_LEVELS, 10, 25, 40, 50, 44, 33, 28, 20, 12, 5})}) {
    firmware.HandleOutputReport(report, t0);
  }
  struct Shot {
    const char* name;
    PanelPage page;
  };
  // RenderScreen takes the screen as an argument, so no "show screen" command is needed between
  // the shots.
  std::vector<Shot> shots = {
      {"screen0-hub-ended", firmware.RenderScreen('0', t0)},
      {"screen1-clock", firmware.RenderScreen('1', t0)},
      {"screen2-fan-temperature", firmware.RenderScreen('2', t0)},
      {"screen3-cpu", firmware.RenderScreen('3', t0)},
      {"screen4-audio-levels", firmware.RenderScreen('4', t0)},
      {"firmware-loader", RenderLoaderScreen()},
  };
  PanelPage frame;
  DrawTextCentered(frame, 28, "FRAME 1");
  DrawRect(frame, 0, 0, kPanelWidth, kPanelHeight);
  // The drawn frame goes through the real upload path, and Render must return it dot for dot once
  // its single page is complete.
  firmware.HandleOutputReport(Out({CMD_ANIMATION_BEGIN, 0xF2}), t0);
  firmware.HandleOutputReport(Out({CMD_PAGE_BEGIN}), t0);
  for (int k = 0; k < kPageDataReports; ++k) {
    auto report = Out({});
    std::copy(frame.ReportChunk(k).begin(), frame.ReportChunk(k).end(), report.begin() + 1);
    firmware.HandleOutputReport(report, t0);
  }
  shots.push_back({"animation-frame", firmware.Render(t0)});
  EXPECT_EQ(shots.back().page, frame);

  for (std::size_t i = 0; i < shots.size(); ++i) {
    EXPECT_NE(shots[i].page, PanelPage{}) << shots[i].name;
    // Compares each shot with those before it, so every pair is checked once: 21 comparisons for
    // the seven shots.
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(shots[i].page, shots[j].page) << shots[i].name;
    const auto file = dir / (std::string(shots[i].name) + ".png");
    EXPECT_TRUE(WritePanelPng(shots[i].page, file.string())) << file;
    // file_size throws if the file doesn't exist, so a failed write also ends the test here.
    EXPECT_GT(std::filesystem::file_size(file), 100u);
  }
  // The clock shows the time it keeps.
  EXPECT_NE(firmware.RenderScreen('1', t0), firmware.RenderScreen('1', t0 + 1s));
}

TEST(PanelScreens, BrailleViewHasOneCellPerTwoByFourDots) {
  PanelPage page;
  page.SetDot(0, 0);
  page.SetDot(1, 3);
  const std::string text = RenderBraille(page);
  // Second line starts with the frame's side, then U+2881 (dots 1 and 8).
  const auto line = text.substr(text.find('\n') + 1);
  // Both characters take three bytes in UTF-8, hence six. The dots at (0, 0) and (1, 3) are
  // Braille dots 1 and 8, bits 0x01 and 0x80, which added to U+2800 give U+2881.
  EXPECT_EQ(line.substr(0, 6), "\u2502\u2881");
  // 16 rows of cells, each four dots high, plus the frame's top and bottom lines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 18);
}

}  // namespace
}  // namespace orv
