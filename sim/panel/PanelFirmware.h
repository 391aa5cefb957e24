#pragma once
// The front panel's firmware: it takes the hub's output reports, keeps the
// values they carry (clock, CPU, battery, fan, temperature, mail, display
// power, audio levels, selected screen), collects uploaded animations and
// plays them at its own pace, answers the firmware query, and draws its
// 128 x 64 screen from all of that.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/PanelPage.h"
#include "common/PanelProtocol.h"

namespace orv {

using PanelTime = std::chrono::steady_clock::time_point;
// An input report as the panel sends it: 64 bytes, no report ID.
using PanelInputReport = std::array<std::uint8_t, kPanelPayloadLength>;

struct PanelClock {
  int hour = 0, minute = 0, second = 0;
  int dayOfWeek = 0;  // 0 = Sunday
  int month = 1, day = 1;

  friend bool operator==(const PanelClock&, const PanelClock&) = default;
};

struct PanelState {
  std::optional<PanelClock> clock;  // as last set; runs on from `clockSetAt`
  PanelTime clockSetAt{};
  std::uint8_t cpuModeCode = 0;  // 0xA3, 0xA2, 0xA1 or 0
  std::uint8_t cpuGhz = 0, cpuTenths = 0;
  std::uint8_t batteryLevel = 0;
  bool batteryLow = false;
  std::uint8_t fanLevel = 0, temperatureLevel = 0;
  bool mail = false;
  bool displayOn = true;
  std::array<std::uint8_t, kAudioBandCount> audioLevels{};
  std::uint8_t screen = kScreenHubEnded;
  bool bootloader = false;  // left normal operation for the firmware loader

  friend bool operator==(const PanelState&, const PanelState&) = default;
};

class PanelFirmware {
 public:
  // Frames play at this pace; the screen returns one frame time after the last.
  static constexpr std::chrono::milliseconds kFrameTime{120};

  PanelFirmware();

  // Handles one output report (report ID first). Returns the input report to
  // send back, if the report asks for one. Malformed reports change nothing
  // and leave a debug line; `Ignored()` counts them.
  std::optional<PanelInputReport> HandleOutputReport(std::span<const std::uint8_t> report,
                                                     PanelTime now);
  // Power-on state (after being plugged in again); the firmware identity stays.
  void Reset();

  static PanelInputReport ButtonReport(std::uint8_t code);
  static PanelInputReport FirmwareReport(std::uint16_t checksum, std::uint16_t version);
  // What the firmware answers to CMD_FIRMWARE_QUERY.
  void SetFirmwareIdentity(std::uint16_t checksum, std::uint16_t version);

  const PanelState& State() const { return state_; }
  // Complete frames of the last animation upload.
  const std::vector<PanelPage>& Frames() const { return frames_; }
  bool AnimationPlaying(PanelTime now) const;
  // The clock as it reads at `now`; nullopt until the hub has set it.
  std::optional<PanelClock> ClockAt(PanelTime now) const;
  // The screen as the panel shows it at `now`.
  PanelPage Render(PanelTime now) const;
  // A given screen ('0'..'4') drawn from the current values, whatever is shown.
  PanelPage RenderScreen(std::uint8_t screen, PanelTime now) const;

  int Ignored() const { return ignored_; }

 private:
  enum class Upload { Idle, AnimationOpen, CollectingPage };

  bool Apply(std::span<const std::uint8_t> report, PanelTime now,
             std::optional<PanelInputReport>& answer, std::string& why);
  void TakePageData(std::span<const std::uint8_t> report, PanelTime now);

  PanelState state_;
  std::uint16_t checksum_ = 0x1234;
  std::uint16_t version_ = 0x0105;
  Upload upload_ = Upload::Idle;
  PanelPage page_;
  int pageReports_ = 0;
  std::vector<PanelPage> frames_;
  std::optional<PanelTime> playStart_;
  int ignored_ = 0;
};

}  // namespace orv
