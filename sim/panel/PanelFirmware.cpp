/*
 * Turns output reports into panel state and draws that state for a given moment.
 * HandleOutputReport filters each report and passes it either to Apply as a command or, while a
 * page is being collected, to TakePageData as picture bytes. No timer runs here: the clock and the
 * animation are worked out from stored start times and the `now` passed in. Render picks what to
 * show from the state, the uploaded frames and the upload phase.
 */
#include "sim/panel/PanelFirmware.h"

#include <cstdio>

#include "platform/debug/Debug.h"
#include "sim/panel/PanelScreens.h"

namespace orv {
namespace {

// Fan and temperature levels run from 0 to 62; DrawLevelBar treats 62 as a full bar, so the two
// limits belong together.
bool IsLevel(std::uint8_t value) { return value <= 62; }

}  // namespace

PanelFirmware::PanelFirmware() = default;

// The ignored count survives as well as the identity. `page_` needs no clearing, because
// CMD_PAGE_BEGIN clears it before any data arrives.
void PanelFirmware::Reset() {
  state_ = PanelState{};
  upload_ = Upload::Idle;
  pageReports_ = 0;
  frames_.clear();
  playStart_.reset();
}

PanelInputReport PanelFirmware::ButtonReport(std::uint8_t code) {
  PanelInputReport report{};
  report[0] = EVT_BUTTON;
  report[1] = code;
  return report;
}

PanelInputReport PanelFirmware::FirmwareReport(std::uint16_t checksum, std::uint16_t version) {
  PanelInputReport report{};
  report[0] = EVT_FIRMWARE;
  report[1] = static_cast<std::uint8_t>(checksum >> 8);
  report[2] = static_cast<std::uint8_t>(checksum & 0xFF);
  report[3] = static_cast<std::uint8_t>(version >> 8);
  report[4] = static_cast<std::uint8_t>(version & 0xFF);
  return report;
}

void PanelFirmware::SetFirmwareIdentity(std::uint16_t checksum, std::uint16_t version) {
  checksum_ = checksum;
  version_ = version;
}

std::optional<PanelInputReport> PanelFirmware::HandleOutputReport(
    std::span<const std::uint8_t> report, PanelTime now) {
  std::optional<PanelInputReport> answer;
  std::string why;
  // The length is tested first, so an empty span is never indexed and the code below can rely on
  // all 65 bytes.
  if (report.size() != kPanelReportLength || report[0] != kPanelReportId) {
    why = "not a 65-byte report with report ID 0";
  } else if (state_.bootloader) {
    // Nothing but Reset leaves this state, since every later report is refused here before Apply
    // sees it.
    why = "in the firmware loader";
  } else if (upload_ == Upload::CollectingPage) {
    // After CMD_PAGE_BEGIN the next 16 reports are page data, whatever byte 1 holds.
    TakePageData(report, now);
    return std::nullopt;
  } else if (Apply(report, now, answer, why)) {
    return answer;
  }
  ++ignored_;
  char line[96];
  std::snprintf(line, sizeof line, "report %02X ignored: %s\n", report.size() > 1 ? report[1] : 0,
                why.c_str());
  DebugLine("orv.panelsim", line);
  return std::nullopt;
}

// Byte 1 is the command and its payload starts at byte 2. Each case checks its payload before the
// first assignment, so a refused report leaves the state untouched. A `break` leads to the shared
// "payload out of range" reason; cases with a reason of their own return directly.
bool PanelFirmware::Apply(std::span<const std::uint8_t> r, PanelTime now,
                          std::optional<PanelInputReport>& answer, std::string& why) {
  switch (r[1]) {
    case CMD_BOOTLOADER:
      if (!std::equal(kBootloaderWord.begin(), kBootloaderWord.end(), r.begin() + 2)) {
        why = "wrong confirmation word";
        return false;
      }
      state_.bootloader = true;
      return true;
    case CMD_SET_TIME:
      if (r[2] > 23 || r[3] > 59 || r[4] > 59 || r[5] > 6 || r[6] < 1 || r[6] > 12 || r[7] < 1 ||
          r[7] > 31) {
        why = "time out of range";
        return false;
      }
      state_.clock = PanelClock{r[2], r[3], r[4], r[5], r[6], r[7]};
      state_.clockSetAt = now;
      return true;
    case CMD_TEMPERATURE:
      if (!IsLevel(r[2])) break;
      state_.temperatureLevel = r[2];
      return true;
    case CMD_FAN:
      if (!IsLevel(r[2])) break;
      state_.fanLevel = r[2];
      return true;
    case CMD_MAIL_INDICATOR:
      if (r[2] != kMailIndicatorOn && r[2] != kMailIndicatorOff) break;
      state_.mail = r[2] == kMailIndicatorOn;
      return true;
    case CMD_BATTERY:
      if (r[2] > 100 || (r[3] != 0 && r[3] != kBatteryLowMarker)) break;
      state_.batteryLevel = r[2];
      state_.batteryLow = r[3] == kBatteryLowMarker;
      return true;
    case CMD_CPU:
      // The mode codes fall as the index rises (0xA3, 0xA2, 0xA1), so entry 2 is the lower bound
      // and entry 0 the upper. Zero is accepted too. Tenths must be one decimal digit, or the
      // speed would print wrongly.
      if ((r[2] != 0 && (r[2] < kCpuModeCode[2] || r[2] > kCpuModeCode[0])) || r[4] > 9) break;
      state_.cpuModeCode = r[2];
      state_.cpuGhz = r[3];
      state_.cpuTenths = r[4];
      return true;
    case CMD_AUDIO_LEVELS:
      std::copy_n(r.begin() + 2, kAudioBandCount, state_.audioLevels.begin());
      return true;
    case CMD_SHOW_SCREEN:
      if (r[2] < kScreenHubEnded || r[2] > kScreenAudioLevels) break;
      state_.screen = r[2];
      return true;
    case CMD_ANIMATION_BEGIN:
      if (r[2] != kAnimationBeginMarker) break;
      // The old frames go at once, so Render falls back to the selected screen until the first new
      // page is complete.
      frames_.clear();
      playStart_.reset();
      upload_ = Upload::AnimationOpen;
      return true;
    case CMD_PAGE_BEGIN:
      // The upload stays open after each finished page, so one begin command can be followed by
      // many pages.
      if (upload_ != Upload::AnimationOpen) {
        why = "page without animation";
        return false;
      }
      page_.Clear();
      pageReports_ = 0;
      upload_ = Upload::CollectingPage;
      return true;
    case CMD_DISPLAY_POWER:
      if (r[2] != kDisplayOff && r[2] != kDisplayOn) break;
      state_.displayOn = r[2] == kDisplayOn;
      return true;
    case CMD_FIRMWARE_QUERY:
      if (r[2] != kFirmwareQueryMarker) break;
      answer = FirmwareReport(checksum_, version_);
      return true;
    default:
      why = "unknown command";
      return false;
  }
  why = "payload out of range";
  return false;
}

// Appends nothing until the last chunk is in. Then the whole page is copied to `frames_` and the
// phase returns to AnimationOpen, so the next report is read as a command again.
void PanelFirmware::TakePageData(std::span<const std::uint8_t> report, PanelTime now) {
  auto chunk = page_.ReportChunk(pageReports_);
  std::copy_n(report.begin() + 1, kPageDataPerReport, chunk.begin());
  if (++pageReports_ < kPageDataReports) return;
  frames_.push_back(page_);
  upload_ = Upload::AnimationOpen;
  // Playback starts with the first complete frame; later frames join the run.
  if (!playStart_) playStart_ = now;
}

bool PanelFirmware::AnimationPlaying(PanelTime now) const {
  if (!playStart_ || frames_.empty()) return false;
  const auto end = *playStart_ + kFrameTime * static_cast<int>(frames_.size());
  // Three frames play for 360 ms. Past that, a page still being collected keeps the animation on,
  // so the last frame is held instead of the screen flashing up between frames.
  return now < end || upload_ == Upload::CollectingPage;
}

std::optional<PanelClock> PanelFirmware::ClockAt(PanelTime now) const {
  if (!state_.clock) return std::nullopt;
  // No year is known, so February has 29 days.
  static constexpr int kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  PanelClock clock = *state_.clock;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::seconds>(now - state_.clockSetAt).count();
  // 23:59:50 on 31 December plus 15 elapsed seconds gives 86405: one day and 5 seconds, so
  // 00:00:05 on 1 January.
  long long seconds = clock.hour * 3600LL + clock.minute * 60 + clock.second + elapsed;
  long long days = seconds / 86400;
  seconds %= 86400;
  clock.hour = static_cast<int>(seconds / 3600);
  clock.minute = static_cast<int>(seconds / 60 % 60);
  clock.second = static_cast<int>(seconds % 60);
  // The hub resets the date at every refresh; a plain calendar walk will do.
  for (; days > 0; --days) {
    clock.dayOfWeek = (clock.dayOfWeek + 1) % 7;
    if (++clock.day > kDaysInMonth[clock.month - 1]) {
      clock.day = 1;
      clock.month = clock.month % 12 + 1;
    }
  }
  return clock;
}

// The order is the priority: the loader screen shows even with the display off, and a dark display
// hides a running animation.
PanelPage PanelFirmware::Render(PanelTime now) const {
  if (state_.bootloader) return RenderLoaderScreen();
  if (!state_.displayOn) return PanelPage{};
  if (AnimationPlaying(now)) {
    // 250 ms after the start gives index 2. The cap below is needed when playback has run past the
    // frames received so far.
    const auto index = (now - *playStart_) / kFrameTime;
    const auto last = static_cast<long long>(frames_.size()) - 1;
    return frames_[static_cast<std::size_t>(std::min<long long>(index, last))];
  }
  return RenderScreen(state_.screen, now);
}

PanelPage PanelFirmware::RenderScreen(std::uint8_t screen, PanelTime now) const {
  // The qualified name reaches the free function; a plain RenderScreen would find this member.
  return orv::RenderScreen(screen, state_, ClockAt(now));
}

}  // namespace orv
