/*
 * Draws each panel screen onto a fresh page from the state and the clock reading it is given.
 * RenderScreen picks the drawing function by screen code, and the helpers above it share the
 * status bar, level bar and number formatting. Nothing is kept between calls, so the same input
 * gives the same picture.
 */
#include "sim/panel/PanelScreens.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "sim/panel/PanelFont.h"

namespace orv {
namespace {

constexpr const char* kDays[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

void DrawEnvelope(PanelPage& page, int x, int y) {
  DrawRect(page, x, y, 11, 7);
  // The flap: a V from the top corners to the middle.
  for (int i = 0; i < 5; ++i) {
    // The strokes start at columns 1 and 9 and meet at column 5 when `i` is 4. The rows drop by 0,
    // 0, 1, 2, 3, which stays inside the 7-dot box.
    page.SetDot(x + 1 + i, y + 1 + i * 3 / 4);
    page.SetDot(x + 9 - i, y + 1 + i * 3 / 4);
  }
}

void DrawBattery(PanelPage& page, int x, int y, const PanelState& state) {
  DrawRect(page, x, y, 15, 7);
  FillRect(page, x + 15, y + 2, 2, 3);
  // The outline leaves 11 dots for the charge: 100 fills them all, 50 gives 5, and levels below 10
  // round down to none.
  FillRect(page, x + 2, y + 2, state.batteryLevel * 11 / 100, 3);
  if (state.batteryLow) DrawText(page, x - TextWidth("LOW") - 3, y, "LOW");
}

// Mail indicator at the top left, battery at the top right.
void DrawStatusBar(PanelPage& page, const PanelState& state) {
  if (state.mail) DrawEnvelope(page, 0, 0);
  // 17 is the 15-dot outline plus the 2-dot terminal, so the battery ends at the right edge.
  DrawBattery(page, kPanelWidth - 17, 0, state);
}

void DrawLevelBar(PanelPage& page, int y, const char* label, std::uint8_t level) {
  DrawText(page, 2, y + 1, label);
  DrawRect(page, 32, y, 94, 9);
  // Level 62 fills all 90 dots and 31 fills 45. The cap keeps a larger value from running over the
  // outline.
  FillRect(page, 34, y + 2, std::min<int>(level, 62) * 90 / 62, 5);
}

std::string TwoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

void DrawClock(PanelPage& page, const PanelState& state, const std::optional<PanelClock>& clock) {
  DrawStatusBar(page, state);
  if (!clock) {
    DrawTextCentered(page, 18, "--:--:--", 2);
    return;
  }
  DrawTextCentered(
      page, 18,
      TwoDigits(clock->hour) + ":" + TwoDigits(clock->minute) + ":" + TwoDigits(clock->second), 2);
  // The remainders keep both indexes inside their tables. Months count from 1, so 1 maps to entry
  // 0 and 12 to entry 11.
  const std::string date = std::string(kDays[clock->dayOfWeek % 7]) + " " +
                           std::to_string(clock->day) + " " + kMonths[(clock->month + 11) % 12];
  DrawTextCentered(page, 44, date);
}

void DrawFanAndTemperature(PanelPage& page, const PanelState& state) {
  DrawStatusBar(page, state);
  DrawLevelBar(page, 18, "FAN", state.fanLevel);
  DrawLevelBar(page, 40, "TEMP", state.temperatureLevel);
}

void DrawCpu(PanelPage& page, const PanelState& state) {
  DrawStatusBar(page, state);
  DrawText(page, 0, 10, "CPU");
  std::string speed = "-.- GHZ";
  // Zero in both fields counts as no reading and leaves the dashes; 3 and 4 print as "3.4 GHZ".
  if (state.cpuGhz != 0 || state.cpuTenths != 0) {
    speed = std::to_string(state.cpuGhz) + "." + std::to_string(state.cpuTenths) + " GHZ";
  }
  DrawTextCentered(page, 22, speed, 2);
  // Mode codes 0xA3, 0xA2, 0xA1 are modes 0, 1, 2; three marks, one per mode.
  int mode = -1;
  for (int i = 0; i < 3; ++i) {
    if (state.cpuModeCode == kCpuModeCode[i]) mode = i;
  }
  DrawText(page, 24, 48, mode < 0 ? "MODE -" : "MODE " + std::to_string(mode));
  for (int i = 0; i < 3; ++i) {
    if (i == mode) {
      FillRect(page, 72 + i * 12, 48, 8, 7);
    } else {
      DrawRect(page, 72 + i * 12, 48, 8, 7);
    }
  }
}

void DrawAudioLevels(PanelPage& page, const PanelState& state) {
  FillRect(page, 0, kPanelHeight - 1, kPanelWidth, 1);
  for (std::size_t band = 0; band < state.audioLevels.size(); ++band) {
    // Bars stand on the baseline in the bottom row. The cap of 60 leaves the top three rows free,
    // whatever byte the hub sent.
    const int height = std::min<int>(state.audioLevels[band], kPanelHeight - 4);
    FillRect(page, 5 + static_cast<int>(band) * 12, kPanelHeight - 1 - height, 9, height);
  }
}

void DrawHubEnded(PanelPage& page, const std::optional<PanelClock>& clock) {
  DrawTextCentered(page, 12, "ORVKEYCENTER");
  DrawTextCentered(page, 28, "NOT RUNNING");
  // Hours and minutes only, and no line at all until the clock has been set.
  if (clock) DrawTextCentered(page, 48, TwoDigits(clock->hour) + ":" + TwoDigits(clock->minute));
}

}  // namespace

PanelPage RenderScreen(std::uint8_t screen, const PanelState& state,
                       const std::optional<PanelClock>& clock) {
  PanelPage page;
  switch (screen) {
    case kScreenClock:
      DrawClock(page, state, clock);
      break;
    case kScreenFanTemperature:
      DrawFanAndTemperature(page, state);
      break;
    case kScreenCpu:
      DrawCpu(page, state);
      break;
    case kScreenAudioLevels:
      DrawAudioLevels(page, state);
      break;
    default:
      DrawHubEnded(page, clock);
      break;
  }
  return page;
}

PanelPage RenderLoaderScreen() {
  PanelPage page;
  DrawTextCentered(page, 20, "FIRMWARE LOADER");
  DrawTextCentered(page, 36, "WAITING");
  return page;
}

}  // namespace orv
