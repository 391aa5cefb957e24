/*
 * Receives window messages and turns them into panel, BIOS, audio and power actions on the window
 * thread. WindowProc tries the registered messages, then the fixed numbers, and then runs
 * DefaultProcessing, which routes commands, timers, close and destroy. SendCommand runs a command
 * before it returns, while PostCommand queues it for a later turn of the loop. The START command
 * registers the messages and sets up the services, then posts INIT_CONNECTION, which resume events
 * and the reconnect timer post as well. Destroying the window runs OnDestroy, which needs the
 * panel, BIOS and key trap parts still alive.
 */
#include "hub/CMainFrame.h"

#include <cstdio>

#include "hub/LogFile.h"
#include "platform/debug/Debug.h"

namespace orv {
namespace {

constexpr const char* kCategory = "orv.hub";
constexpr const char* kWindowTitle = "OrvAvCtrl";
// Counts the first try as well, so a panel that never connects costs five waits.
constexpr int kConnectAttempts = 6;
constexpr Clock::Duration kConnectRetryWait{3000};
constexpr UINT kReconnectDelayMs = 1000;
constexpr UINT WM_PAINT = 0x000F;

// Atomic because worker threads read it through Instance while the frame's constructor and
// destructor change it.
std::atomic<CMainFrame*> g_frame{nullptr};

UINT LowWord(WPARAM value) { return static_cast<UINT>(value & 0xFFFF); }

template <typename... Args>
std::string Format(const char* format, Args... args) {
  char text[512];
  // Longer output is cut to 511 characters plus the terminating zero.
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

}  // namespace

CMainFrame::CMainFrame(Platform& platform)
    : bios(platform.com, platform.wmi, platform.windows),
      platform_(platform),
      settings_(platform.registry) {
  CreatePanelLink();
  LoadPanelPictures();
  LoadKeyTrap();
  window_ = platform_.windows.CreateWindow(kClassHub, "", *this);
  if (window_) {
    hwnd_ = window_->Handle();
    // Power, time and device-node events reach every top-level window.
    systemEvents = platform_.system.WatchSystemEvents(hwnd_);
  }
  // Published last, so that Instance gives worker threads a frame whose constructor has done its
  // work.
  g_frame.store(this);
}

CMainFrame::~CMainFrame() {
  // Goes first because OnDestroy still closes the BIOS listener, reports to the panel and removes
  // the key trap hooks.
  DestroyWindow();
  UnloadKeyTrap();
  ReleaseBiosService();
  ReleasePanel();
  CMainFrame* self = this;
  // Clears the pointer only if it still names this frame, so a newer frame stays registered.
  g_frame.compare_exchange_strong(self, nullptr);
}

CMainFrame* CMainFrame::Instance() { return g_frame.load(); }

void CMainFrame::DestroyWindow() {
  // window_ is emptied before the destruction below, so a nested or second call returns here.
  if (!window_) return;
  // The window stays reachable by its handle while WM_DESTROY is handled.
  std::unique_ptr<Window> window = std::move(window_);
  systemEvents.reset();
  window.reset();
  hwnd_ = kNoWindow;
}

void CMainFrame::SendCommand(UINT id) { platform_.windows.SendMessage(hwnd_, WM_COMMAND, id, 0); }

void CMainFrame::PostCommand(UINT id) { platform_.windows.PostMessage(hwnd_, WM_COMMAND, id, 0); }

void CMainFrame::WriteLogLine(std::string_view text) {
  // The orv:: prefix selects the free function, which the member of the same name would otherwise
  // hide.
  orv::WriteLogLine(platform_.processes.WindowsFolder(), text);
}

void CMainFrame::WriteLogEntry(std::string_view text) {
  WriteLogLine(text);
  WriteLogLine(FormatLogTime(platform_.clock.LocalNow()));
}

// ---- Window procedure -------------------------------------------------------

LRESULT CMainFrame::WindowProc(HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Registered messages first, then the fixed numbers; every message then
  // goes on to the normal processing, whose result the sender gets.
  if (!HandleRegisteredMessage(msg, wParam, lParam)) HandleFixedMessage(msg, wParam, lParam);
  // Runs even when a handler above took the message, and gives 0 in every case.
  return DefaultProcessing(msg, wParam, lParam);
}

bool CMainFrame::HandleRegisteredMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == 0) return false;  // identifiers are 0 until START registers them
  if (msg == msgMailWatch) {
    if (lParam == 1) {
      // Set before the command is sent, because the command runs synchronously and must find the
      // new mail state.
      mailPending = 1;
      SendCommand(cmd::ANIMATION);
      SetMailIndicator();
      ShowCurrentPage();
    } else {
      mailPending = 0;
      SetMailIndicator();
    }
    return true;
  }
  if (msg == msgApp) {
    OnApplicationWindow(static_cast<HWND>(wParam));
    return true;
  }
  if (msg == msgWmpEvent) {
    OnPlayerEvent(lParam);
    return true;
  }
  return false;
}

void CMainFrame::HandleFixedMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_TIMECHANGE:
      SendCommand(cmd::GET_TIME);
      break;
    case WM_POWERBROADCAST:
      OnPowerBroadcast(wParam, lParam);
      break;
    case WM_DEVICECHANGE:
      OnDeviceChange(wParam);
      break;
    case WM_PANEL_BUTTON:
      OnPanelButtonMessage(lParam);
      break;
    case WM_PANEL_FIRMWARE:
      OnPanelFirmwareMessage(wParam, lParam);
      break;
    case WM_AUDIO_ENDPOINT_EVENT:
      DebugLine(kCategory, Format("WM_AUDIO_ENDPOINT_EVENT %lld", static_cast<long long>(lParam)));
      if (lParam == 0) {
        LookUpAudioDeviceIndex();
      } else if (lParam == 2) {
        captureRestart.store(1, std::memory_order_relaxed);
      } else if (lParam == 3 || lParam == 4) {
        audioDeviceChanged = 1;
        ReleaseDriverControls();
      }
      break;
    case WM_BIOS_BUTTON:
      OnBiosButton(lParam);
      break;
    case WM_PCM_PARSER_DELAY:
      OnPcmParserDelay(lParam);
      break;
    case WM_AUDIO_DRIVER_EVENT:
      if (wParam == 11) ReleaseDriverControls();
      break;
    default:
      break;
  }
}

LRESULT CMainFrame::DefaultProcessing(UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_COMMAND:
      // The high word is ignored: 0x00010005 runs command 5.
      OnCommand(LowWord(wParam));
      return 0;
    case WM_TIMER:
      OnTimer(static_cast<UINT_PTR>(wParam));
      return 0;
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_PAINT:
      return 0;  // nothing is drawn
    default:
      return 0;
  }
}

void CMainFrame::OnCommand(UINT id) {
  switch (id) {
    case cmd::START:
      OnStart();
      break;
    case cmd::INIT_CONNECTION:
      OnInitConnection();
      break;
    case cmd::WRITE:
      OnHidWrite();
      break;
    case cmd::MAIL_ANIMATION_FLAGGED:
      OnAnimationFlagged();
      break;
    case cmd::BOOTLOADER_MODE:
      OnBootloaderMode();
      break;
    case cmd::FIRMWARE_VERSION:
      OnFirmwareVersion();
      break;
    case cmd::LOOP_CYCLE:
      OnLoopCycle();
      break;
    case cmd::ANIMATION:
      OnAnimation();
      break;
    case cmd::GET_CPU_SPEED:
      OnGetCpuSpeed();
      break;
    case cmd::GET_BATTERY_CAPACITY:
      OnGetBatteryCapacity();
      break;
    case cmd::GET_FAN_SPEED:
      OnGetFanSpeed();
      break;
    case cmd::GET_TEMPERATURE:
      OnGetTemperature();
      break;
    case cmd::GET_TIME:
      OnGetTime();
      break;
    case cmd::SHOW_TIME:
      OnShowTime();
      break;
    case cmd::SHOW_CPU:
      OnShowCpu();
      break;
    case cmd::SHOW_FAN_AND_TEMPERATURE:
      OnShowFanAndTemperature();
      break;
    case cmd::SHOW_EQ:
      OnShowEq();
      break;
    case cmd::CHANGE_SYN_CYCLE:
      OnChangeSynCycle();
      break;
    case cmd::CPU_ANIMATION:
      OnCpuAnimation();
      break;
    case cmd::SHOW_MSGBOX:
      showMessageBoxes = 1;
      break;
    case cmd::START_CAPTURE_MP_PCM:
      OnStartCapture();
      break;
    case cmd::STOP_CAPTURE_MP_PCM:
      OnStopCapture();
      break;
    case cmd::LOG_MP_STATUS:
      mpStatusLog = 1;
      break;
    case cmd::APP_EXIT:
      OnClose();
      break;
    default:
      DebugLine(kCategory, Format("command %u has no handler", id));
      break;
  }
}

void CMainFrame::OnTimer(UINT_PTR id) {
  if (id == TIMER_SYNC) {
    if (monitorOff == 0) RefreshPanelData();
  } else if (id == TIMER_RECONNECT) {
    // A window timer repeats until it is killed, so it is stopped here to give one reconnection
    // per arming.
    if (reconnectTimerId != 0) {
      platform_.windows.KillTimer(hwnd_, reconnectTimerId);
      reconnectTimerId = 0;
    }
    // Posted, because connecting can block for several waits and the timer handler should finish
    // first.
    PostCommand(cmd::INIT_CONNECTION);
  }
}

void CMainFrame::OnPowerBroadcast(WPARAM event, LPARAM data) {
  switch (event) {
    case PBT_APMSUSPEND:
      // Without a connected panel, neither the player action nor the display switch is carried
      // out.
      if (panelConnected == 1) {
        PlayerStateAction(0);
        SetPanelDisplayPower(false);
      }
      break;
    // All three resume events lead to a reconnection; posting it keeps the blocking waits out of
    // the broadcast.
    case PBT_APMRESUMECRITICAL:
    case PBT_APMRESUMESUSPEND:
    case PBT_APMRESUMEAUTOMATIC:
      PostCommand(cmd::INIT_CONNECTION);
      break;
    case PBT_APMPOWERSTATUSCHANGE:
      SendCommand(cmd::GET_BATTERY_CAPACITY);
      break;
    case PBT_POWERSETTINGCHANGE:
      OnDisplayPowerSetting(data);
      break;
    default:
      break;
  }
}

void CMainFrame::OnDisplayPowerSetting(LPARAM data) {
  // The first notification after registering reports the current state.
  if (skipFirstPowerSetting == 1) {
    skipFirstPowerSetting = 0;
    return;
  }
  // The platform delivers the setting's first data word itself in lParam.
  if (static_cast<DWORD>(data) == 0) {
    monitorOff = 1;
  } else {
    // Any nonzero value counts as on. TIMER_SYNC skips its refresh while monitorOff is 1, so the
    // panel data is brought up to date here instead of at the next tick.
    monitorOff = 0;
    SetMailIndicator();
    RefreshPanelData();
    ShowCurrentPage();
  }
  SetPanelDisplayPower(monitorOff != 1);
}

void CMainFrame::OnDeviceChange(WPARAM event) {
  if (event != DBT_DEVNODES_CHANGED) return;
  // Re-arming restarts the wait: a burst gives one reconnection after the last.
  reconnectTimerId = platform_.windows.SetTimer(hwnd_, TIMER_RECONNECT, kReconnectDelayMs);
}

void CMainFrame::OnPanelButtonMessage(LPARAM code) {
  if (showMessageBoxes == 1) {
    platform_.boxes.Show(kNoWindow, Format("ID: 0x%X", static_cast<unsigned>(code)), "HID");
  }
  DispatchPanelButton(static_cast<DWORD>(code));
}

void CMainFrame::OnPanelFirmwareMessage(WPARAM checksum, LPARAM version) {
  if (showMessageBoxes != 1) return;
  // Picks one byte out of a packed value: version 0x0102 is shown as 1.2 and checksum 0x0A05 as
  // A.5, since %X adds no leading zero.
  const auto byte = [](std::uint64_t value, int shift) {
    return static_cast<unsigned>((value >> shift) & 0xFF);
  };
  const auto v = static_cast<std::uint64_t>(version);
  platform_.boxes.Show(
      hwnd_,
      Format("Checksum: %X.%X (hex)\nFirmware version: %d.%d (decimal)", byte(checksum, 8),
             byte(checksum, 0), static_cast<int>(byte(v, 8)), static_cast<int>(byte(v, 0))),
      "HID");
}

void CMainFrame::OnBiosButton(LPARAM buttonId) {
  DebugLine(kCategory, Format("WM_BIOS_BUTTON 0x%llX", static_cast<unsigned long long>(buttonId)));
  // Both bounds are included, so six identifiers go to the audio actions; other values except 0x8C
  // are only logged.
  if (buttonId >= 0x7A && buttonId <= 0x7F) {
    DispatchAudioButton(static_cast<DWORD>(buttonId));
  } else if (buttonId == 0x8C) {
    SwitchDisplayMode();
  }
}

void CMainFrame::OnPcmParserDelay(LPARAM milliseconds) {
  // Stored as sent, without a range check; the capture thread takes it from
  // its next sleep on.
  const auto period = static_cast<int32_t>(static_cast<DWORD>(milliseconds));
  // Relaxed order is enough, since the capture thread needs only this one number.
  pollPeriod.store(period, std::memory_order_relaxed);
  if (mpStatusLog == 1) WriteLogEntry(Format("PCM parser delay changed to: %d", period));
}

void CMainFrame::OnClose() {
  // Ends the message loop; the application then destroys the frame, whose
  // WM_DESTROY runs the teardown.
  platform_.windows.PostQuitMessage(0);
}

// ---- START and Init Connection ---------------------------------------------

void CMainFrame::OnStart() {
  // The window is created without a title, so it can be found by kWindowTitle only from START on.
  if (window_) window_->SetTitle(kWindowTitle);

  auto& windows = platform_.windows;
  // START itself arrives as WM_COMMAND, a fixed number, so it works before these identifiers
  // exist.
  msgMailWatch = windows.RegisterWindowMessage(kMsgOrvMailWatch);
  msgEqOsd = windows.RegisterWindowMessage(kMsgOrvEqOsd);
  msgWmpEvent = windows.RegisterWindowMessage(kMsgOrvWmpEvent);
  msgApp = windows.RegisterWindowMessage(kMsgOrvApp);

  displayPowerNotification = platform_.system.RegisterDisplayPowerNotification(hwnd_);
  // The flag is set only with a live registration, as only then does an initial report come that
  // has to be skipped.
  if (displayPowerNotification) skipFirstPowerSetting = 1;

  installFolder = settings_.ReadInstallFolder();
  if (installFolder.empty()) {
    // The suite's programs are started from this folder; without it their
    // command lines name the root folder.
    DebugLine(kCategory, "InstallDir is missing under HKEY_LOCAL_MACHINE\\Software\\OrvKeyCenter");
  }
  if (!CreateLogFolder(platform_.processes.WindowsFolder())) {
    DebugLine(kCategory,
              "the log folder cannot be created under " + platform_.processes.WindowsFolder());
  }

  bios.Start(hwnd_);
  BuildDisplayPages();
  // Must follow the registrations above: the window monitor puts its own message into msgApp, and
  // registering later would overwrite it.
  InstallWindowMonitor();
  isWow64 = platform_.processes.IsWow64() ? 1 : 0;

  CreateEndpointNotifications();
  LookUpAudioDeviceIndex();
  CreateDriverControl();
  RegisterPlayerPlugin();

  // Posted, so START returns before the connection attempts begin to block the window thread.
  PostCommand(cmd::INIT_CONNECTION);
}

void CMainFrame::OnInitConnection() {
  // The waits block the window thread; messages queue up meanwhile.
  ConnectPanel();
  // Makes up to five more tries, each after a wait, and stops as soon as panelConnected is 1.
  for (int attempt = 1; attempt < kConnectAttempts && panelConnected != 1; ++attempt) {
    platform_.clock.Sleep(kConnectRetryWait);
    ConnectPanel();
  }
  // Read on every connection rather than once, so a changed setting is in place before the page is
  // shown. The steps from here on run whether or not the panel connected.
  screenSetting.store(static_cast<int32_t>(settings_.ReadScreenSetting()),
                      std::memory_order_relaxed);
  SetMailIndicator();
  RefreshPanelData();
  ShowCurrentPage();
}

// ---- Teardown ---------------------------------------------------------------

void CMainFrame::OnDestroy() {
  // hwnd_ is still valid during these steps, because DestroyWindow clears it only after WM_DESTROY
  // has been handled.
  CloseBiosListener();
  // The argument is the character code 0x30, not the number 0.
  if (panelConnected == 1) SendScreenReport('0');
  UnregisterEndpointNotifications();
  RemoveKeyTrapHooks();
  ReleaseDriverControlObject();
  displayPowerNotification.reset();
}

}  // namespace orv
