// Panel area of the main frame: the panel link, its reports, the display
// pages and animations, and the button actions of the panel.
#include <cstdio>
#include <span>

#include "common/ButtonIds.h"
#include "common/PanelProtocol.h"
#include "common/RegistryNames.h"
#include "hub/CMainFrame.h"
#include "hub/panel/PageUpload.h"
#include "hub/panel/PanelPictures.h"
#include "hub/panel/PanelReports.h"
#include "platform/debug/Debug.h"

namespace orv {

struct PanelPictureSet {
  std::array<QImage, kPanelPictureCount> pictures;
};

// Defined here because PanelPictureSet is a complete type only in this file; delete needs that to
// run the destructors of the images.
void PanelPictureSetDeleter::operator()(PanelPictureSet* pictures) const { delete pictures; }

namespace {

constexpr const char* kCategory = "orv.hub";
// BuildDisplayPages uses one index for both pictures and pages, so the two counts must stay equal.
static_assert(kPanelPageCount == kPanelPictureCount);

// The result holds at most 1023 characters; snprintf cuts the rest and still ends the text with a
// null. The arguments reach a C variadic function, so a std::string has to be passed as c_str().
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char text[1024];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

}  // namespace

// ---- Link and connection ----------------------------------------------------

void CMainFrame::CreatePanelLink() {
  if (platform_.hid) hidCtrl = std::make_unique<HidCtrl>(*platform_.hid, platform_.windows);
}

// A found path implies that platform_.hid is set, so hidCtrl exists as long as CreatePanelLink ran
// first. The stored presence tells whether the interface was found; whether it could be opened is
// kept in panelConnected (1 or 0).
void CMainFrame::ConnectPanel() {
  const std::optional<std::string> path =
      platform_.hid ? FindPanelInterface(*platform_.hid, kPanelHardwareId) : std::nullopt;
  if (path) {
    panelConnected = hidCtrl->Open(hwnd_, *path);
    settings_.WritePanelPresence(1);
  } else {
    // A panel that has vanished keeps its link and flag: its writes simply
    // fail until the device-change reconnection finds it again, and the
    // window thread is not held up by six retries after every unplug.
    settings_.WritePanelPresence(0);
  }
}

void CMainFrame::ReleasePanel() {
  // The window is gone: a worker's next send fails and it ends.
  ++loopGeneration_;
  animationLoopCount.store(0);
  // The workers read members of the frame through `this`, so they have to end before the frame
  // goes. Destroying a std::thread that is still joinable terminates the program, hence the join
  // before clear().
  for (std::thread& worker : loopWorkers_) {
    if (worker.joinable()) worker.join();
  }
  loopWorkers_.clear();
  hidCtrl.reset();
}

// Without a connected panel the report is dropped silently. Send's result is ignored too, so a
// failed report is not repeated here.
void CMainFrame::SendPanelReport(const ReportFiller& fill) {
  if (panelConnected == 1 && hidCtrl) hidCtrl->Send(fill);
}

// ---- Pictures and pages -----------------------------------------------------

void CMainFrame::LoadPanelPictures() {
  panelPictures.reset(new PanelPictureSet);
  for (std::size_t i = 0; i < kPanelPictureCount; ++i) {
    // A missing picture leaves a null image in its slot. It is only logged, and BuildDisplayPages
    // later turns it into a page without lit dots, so the numbering of the other pages does not
    // shift.
    panelPictures->pictures[i] = LoadPanelPicture(kPanelPictureIds[i]);
    if (panelPictures->pictures[i].isNull()) {
      DebugLine(kCategory, Format("panel picture %d is missing", kPanelPictureIds[i]));
    }
  }
}

void CMainFrame::BuildDisplayPages() {
  // Without loaded pictures the pages keep what they hold.
  if (!panelPictures) return;
  for (std::size_t i = 0; i < kPanelPictureCount; ++i) {
    BitmapToPage(panelPictures->pictures[i], displayPages[i]);
  }
}

// Sends pages first .. first + count - 1 on the calling thread and returns after the last report;
// the range must lie within displayPages, as 13 + 5 = 18 does for the CPU animation. With 16 data
// reports per page, that animation takes 1 + 5 * 17 = 86 reports. A flagged upload also sleeps
// kFlaggedUploadPause before it returns.
void CMainFrame::UploadPages(std::size_t first, std::size_t count, bool flagged) {
  if (panelConnected != 1 || !hidCtrl) return;
  SendPageSequence(*hidCtrl, std::span<const PanelPage>(displayPages).subspan(first, count),
                   flagged ? &animationBusy : nullptr, platform_.clock);
}

// The unflagged form leaves animationBusy untouched and skips the closing pause.
void CMainFrame::OnAnimation() { UploadPages(kMailFirstPage, kMailPageCount, false); }

void CMainFrame::OnAnimationFlagged() { UploadPages(kMailFirstPage, kMailPageCount, true); }

void CMainFrame::OnCpuAnimation() { UploadPages(kCpuFirstPage, kCpuPageCount, true); }

void CMainFrame::OnLoopCycle() {
  if (panelConnected != 1) return;
  // Setting the count to zero and raising the generation before the dialog opens ends a loop that
  // is still running. Cancel then leaves the count at zero, so this command also serves to stop a
  // loop.
  animationLoopCount.store(0);
  const std::uint32_t generation = ++loopGeneration_;
  if (!panelDialogs) return;
  const std::optional<std::uint32_t> count = panelDialogs->AskLoopCount();
  if (!count) return;
  // The count is set before the worker starts, since the worker reads it on each pass. An older
  // worker would see the new count as well, but its generation no longer matches, so it ends
  // instead of running beside the new one. A count of 0 ends the new worker at once.
  animationLoopCount.store(*count);
  // The worker hands each repetition to the window thread and waits for it,
  // so the uploads follow each other without overlapping.
  loopWorkers_.emplace_back([this, generation, hwnd = hwnd_, &windows = platform_.windows] {
    for (std::uint32_t i = 0; loopGeneration_.load() == generation && i < animationLoopCount.load();
         ++i) {
      if (!windows.SendMessage(hwnd, WM_COMMAND, cmd::ANIMATION, 0)) break;
    }
  });
}

// ---- Reports ----------------------------------------------------------------

void CMainFrame::SendScreenReport(std::uint8_t screen) {
  SendPanelReport([screen](std::span<std::uint8_t> r) { panel::FillShowScreen(r, screen); });
}

void CMainFrame::OnShowTime() { SendScreenReport(kScreenClock); }
void CMainFrame::OnShowCpu() { SendScreenReport(kScreenCpu); }
void CMainFrame::OnShowFanAndTemperature() { SendScreenReport(kScreenFanTemperature); }
void CMainFrame::OnShowEq() { SendScreenReport(kScreenAudioLevels); }

void CMainFrame::RefreshPanelData() {
  SendCommand(cmd::CHANGE_SYN_CYCLE);
  SendCommand(cmd::GET_TIME);
  SendCommand(cmd::GET_CPU_SPEED);
  SendCommand(cmd::GET_BATTERY_CAPACITY);
  SendCommand(cmd::GET_FAN_SPEED);
  SendCommand(cmd::GET_TEMPERATURE);
}

// Asks for the page that screenSetting selects. The setting is read afresh on each call, so a
// caller that changes it must store the new value first.
void CMainFrame::ShowCurrentPage() {
  switch (screenSetting.load(std::memory_order_relaxed)) {
    case 0:
      SendCommand(cmd::SHOW_CPU);
      break;
    case 1:
      SendCommand(cmd::SHOW_FAN_AND_TEMPERATURE);
      break;
    case 2:
      SendCommand(cmd::SHOW_TIME);
      break;
    case 3:
      SendCommand(cmd::SHOW_EQ);
      break;
    default:
      break;  // no page until the screen button steps the setting
  }
}

void CMainFrame::SetMailIndicator() {
  // Only the value 1 counts as waiting mail. The report is sent in the other case too, which
  // switches the indicator off.
  const bool waiting = mailPending == 1;
  SendPanelReport([waiting](std::span<std::uint8_t> r) { panel::FillMailIndicator(r, waiting); });
}

void CMainFrame::SetPanelDisplayPower(bool on) {
  SendPanelReport([on](std::span<std::uint8_t> r) { panel::FillDisplayPower(r, on); });
}

void CMainFrame::OnChangeSynCycle() {
  // The period is used as stored; the window system clamps it as Windows does.
  platform_.windows.SetTimer(hwnd_, TIMER_SYNC, settings_.ReadSyncPeriod());
}

void CMainFrame::OnBootloaderMode() { SendPanelReport(panel::FillBootloader); }

void CMainFrame::OnFirmwareVersion() { SendPanelReport(panel::FillFirmwareQuery); }

void CMainFrame::OnHidWrite() {
  // The raw-report dialog writes through the link whether or not the panel
  // is marked connected.
  if (panelDialogs && hidCtrl) panelDialogs->ShowHidWrite(*hidCtrl);
}

void CMainFrame::OnGetTime() {
  const LocalTime now = platform_.clock.LocalNow();
  // The reference to `now` may be captured because Send runs the filler before it returns.
  SendPanelReport([&now](std::span<std::uint8_t> r) { panel::FillTime(r, now); });
}

void CMainFrame::OnGetCpuSpeed() {
  int32_t mode = 0;
  // ReadCpuSpeed returns the speed and hands back the mode through its argument. A mode outside
  // 0..2 becomes 0 before it is stored, so the setting and the panel report carry the same value.
  cpuSpeed = ReadCpuSpeed(mode);
  cpuMode = mode >= 0 && mode <= 2 ? mode : 0;
  settings_.WriteCpuMode(static_cast<DWORD>(cpuMode));
  if (showMessageBoxes == 1) {
    platform_.boxes.Show(hwnd_, Format("CPU Speed: %dMHz", cpuSpeed), "Information");
  }
  SendPanelReport([this](std::span<std::uint8_t> r) { panel::FillCpu(r, cpuMode, cpuSpeed); });
}

void CMainFrame::OnGetBatteryCapacity() {
  const std::optional<PowerStatus> status = platform_.system.GetPowerStatus();
  // When the status cannot be read, batteryPercent keeps its last value, but the panel gets an
  // empty reading (level 0, not low) rather than a stale level.
  if (status) batteryPercent = status->batteryLifePercent;
  const panel::BatteryReading battery =
      status ? panel::BatteryFromPercent(batteryPercent) : panel::BatteryReading{};
  SendPanelReport([battery](std::span<std::uint8_t> r) { panel::FillBattery(r, battery); });
}

void CMainFrame::OnGetFanSpeed() {
  fanSpeed = ReadFanSpeed();
  if (showMessageBoxes == 1) {
    platform_.boxes.Show(hwnd_, Format("Fan Speed: %dRPM", fanSpeed), "Information");
  }
  // The report goes out after the message box call has returned, and the filler takes the value
  // from the member set above.
  SendPanelReport([this](std::span<std::uint8_t> r) { panel::FillFan(r, fanSpeed); });
}

void CMainFrame::OnGetTemperature() {
  temperature = ReadTemperature();
  if (showMessageBoxes == 1) {
    platform_.boxes.Show(hwnd_, Format("Temperature: %d%%", temperature), "Information");
  }
  SendPanelReport([this](std::span<std::uint8_t> r) { panel::FillTemperature(r, temperature); });
}

// ---- Panel buttons ----------------------------------------------------------

void CMainFrame::DispatchPanelButton(DWORD buttonId) {
  switch (buttonId) {
    case button::kCpuMode2:
    case button::kCpuMode1:
    case button::kCpuMode0:
      // The mode is the distance of the button ID below kCpuMode0, so kCpuMode0 itself gives 0.
      // Renumbering these IDs changes the modes.
      SetCpuMode(button::kCpuMode0 - buttonId);
      // The current page is requested last, so that it follows the animation and the new speed.
      SendCommand(cmd::CPU_ANIMATION);
      SendCommand(cmd::GET_CPU_SPEED);
      ShowCurrentPage();
      break;
    case button::kScreen: {
      // Compared as unsigned, so a hand-edited value out of range starts over.
      auto next = static_cast<DWORD>(screenSetting.load(std::memory_order_relaxed)) + 1;
      // A setting of 3 steps to 4 and wraps to 0; -5 becomes a huge unsigned number and also ends
      // at 0.
      if (next >= 4) next = 0;
      // Stored before ShowCurrentPage, which reads the setting to choose the page.
      screenSetting.store(static_cast<int32_t>(next), std::memory_order_relaxed);
      ShowCurrentPage();
      settings_.WriteScreenSetting(next);
      break;
    }
    case button::kUser1:
    case button::kUser2:
    case button::kUser3:
      LaunchUserButton(buttonId);
      break;
    case button::kWake:
      // Waking sends the panel its whole state again: mail indicator, readings and page, with the
      // display power report as the last step.
      SetMailIndicator();
      RefreshPanelData();
      ShowCurrentPage();
      SetPanelDisplayPower(true);
      break;
    default:
      break;
  }
}

// Builds the command line for a user button from its stored option. An empty result means there is
// nothing to start: an unknown option, or a registry value that cannot be read.
std::string CMainFrame::UserButtonCommand(DWORD buttonId) {
  const ButtonConfig config = settings_.ReadButtonConfig(buttonId);
  switch (config.funcOption) {
    case 0:
      if (auto folder = ReadString(platform_.registry, Hive::LocalMachine, reg::kMediaPlayerKey,
                                   reg::kMediaPlayerDir)) {
        return "\"" + *folder + "\\wmplayer.exe\"";
      }
      return {};
    case 1:
      if (auto path = ReadString(platform_.registry, Hive::LocalMachine, reg::kIexploreKey, "")) {
        return "\"" + *path + "\"";
      }
      return {};
    case 2:
      // A configured path is used as stored, while the other commands get their quotes here.
      // Without one, OrvBtCfg.exe is started with the button ID in upper-case hexadecimal, so ID
      // 0x1A gives BtnID:1A.
      if (config.appPath) return *config.appPath;
      return Format("\"%s\\OrvBtCfg.exe\" BtnID:%X", installFolder.c_str(), buttonId);
    default:
      return {};
  }
}

void CMainFrame::LaunchUserButton(DWORD buttonId) {
  const std::string command = UserButtonCommand(buttonId);
  if (command.empty()) return;
  // The test is for the presence of a result, not its value: a returned 0 counts as started.
  if (!StartCommandLine(command, StartOptions{})) {
    DebugLine(kCategory, Format("could not start %s", command.c_str()));
  }
}

bool CMainFrame::FitsCommandLine(std::string_view commandLine) {
  const std::size_t length = CommandLineCharacters(commandLine);
  // A line of exactly kMaxCommandLineChars still passes. The message below is joined from strings
  // instead of using Format, whose buffer would cut a long command line.
  if (length <= kMaxCommandLineChars) return true;
  DebugLine(kCategory, "a command line of " + std::to_string(length) +
                           " characters is too long to start: " + std::string(commandLine));
  return false;
}

std::optional<int> CMainFrame::StartCommandLine(std::string_view commandLine,
                                                StartOptions options) {
  if (!FitsCommandLine(commandLine)) return std::nullopt;
  return platform_.processes.Start(commandLine, options);
}

// Applies the same length check as StartCommandLine, so nullopt can also mean that no process
// start was tried.
std::optional<int> CMainFrame::StartCommandLineAndWait(std::string_view commandLine,
                                                       WaitLimit limit) {
  if (!FitsCommandLine(commandLine)) return std::nullopt;
  return platform_.processes.StartAndWait(commandLine, true, limit);
}

}  // namespace orv
