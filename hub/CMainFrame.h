#pragma once
// The hub's hidden main frame: the one dispatch point of OrvAvCtrl. Every
// event reaches it as a window message and is handled on the window thread.
//
// The member functions are defined in files by area:
//   hub/CMainFrame.cpp            state, START, Init Connection, the window
//                                 procedure, timers, power/device events, teardown
//   hub/MainFrameKeyTrap.cpp      the KeyTrap binding
//   hub/panel/MainFramePanel.cpp  panel link, reports, pages, button actions
//   hub/bios/MainFrameBios.cpp    WMI connection, BIOS calls, button listener
//   hub/audio/MainFrameAudio.cpp  capture, player state, endpoints, driver
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/Messages.h"
#include "common/PanelPage.h"
#include "hub/HubSettings.h"
#include "hub/KeyTrapBinding.h"
#include "hub/audio/AudioDriverInterfaces.h"
#include "hub/audio/CMMNotificationClient.h"
#include "hub/audio/EqCapture.h"
#include "hub/bios/BiosLink.h"
#include "hub/panel/HidCtrl.h"
#include "hub/panel/PanelDialogs.h"
#include "platform/Platform.h"

namespace orv {

// The panel pictures live in the panel area, which alone knows their type.
struct PanelPictureSet;
struct PanelPictureSetDeleter {
  void operator()(PanelPictureSet* pictures) const;
};
inline constexpr std::size_t kPanelPageCount = 18;

class CMainFrame final : public MessageHandler {
 public:
  explicit CMainFrame(Platform& platform);
  ~CMainFrame() override;
  CMainFrame(const CMainFrame&) = delete;
  CMainFrame& operator=(const CMainFrame&) = delete;

  // The frame of this process, reachable from the hub's worker threads
  // (which only post messages to its window). Null when there is none.
  static CMainFrame* Instance();

  // False when the window could not be created.
  bool IsCreated() const { return window_ != nullptr; }
  HWND Handle() const { return hwnd_; }
  Window* FrameWindow() { return window_.get(); }
  // Destroys the window (WM_DESTROY and the teardown run now).
  void DestroyWindow();

  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;

  // ---- Frame operations shared by several areas --------------------------
  void RefreshPanelData();
  void ShowCurrentPage();
  void SetMailIndicator();
  void SetPanelDisplayPower(bool on);
  void DispatchPanelButton(DWORD buttonId);
  void LaunchUserButton(DWORD buttonId);
  // 1 when the action completed, 0 when it stopped early.
  int DispatchAudioButton(DWORD buttonId);
  void ReleaseDriverControls();
  // Appends one line to the hub's log.
  void WriteLogLine(std::string_view text);
  // The text line, then the local time line "YYYY\MM\DD  hh:mm:ss".
  void WriteLogEntry(std::string_view text);

  // Sends the command to the frame's own window (synchronously) / posts it.
  void SendCommand(UINT id);
  void PostCommand(UINT id);

  // ---- Frame state: owned by the window thread ----------------------------
  // Flags hold 0 or 1 and count as set when they equal 1. Values that worker
  // threads read without a lock are relaxed atomics (one store, one load).
  std::atomic<int32_t> panelConnected{0};  // read by the capture thread
  std::atomic<int32_t> screenSetting{0};   // 0 CPU, 1 fan+temp, 2 time, 3 EQ
  int32_t mailPending = 0;
  int32_t monitorOff = 0;
  int32_t skipFirstPowerSetting = 0;
  UINT_PTR reconnectTimerId = 0;
  int32_t showMessageBoxes = 0;
  int32_t mpStatusLog = 0;
  std::atomic<int32_t> pollPeriod{20};  // ms the capture thread sleeps between reads
  std::atomic<int32_t> captureRunning{0};
  std::atomic<int32_t> captureRestart{0};
  std::atomic<int32_t> animationBusy{0};
  int32_t audioDeviceChanged = 0;
  int32_t audioDeviceIndex = 0;
  std::string installFolder;
  int32_t isWow64 = 0;
  // Registered message identifiers.
  UINT msgMailWatch = 0;
  UINT msgEqOsd = 0;
  UINT msgWmpEvent = 0;
  UINT msgApp = 0;  // "WM_ORV_APP", replaced by the window monitor's message
  std::unique_ptr<DisplayPowerNotification> displayPowerNotification;
  std::unique_ptr<SystemEventSource> systemEvents;

  // ---- BIOS (hub/bios) ----------------------------------------------------
  // biosAvailable, int15Available, newInt15Available, the WMI services, the
  // service object and the button listener.
  BiosLink bios;

  // ---- Panel (hub/panel) --------------------------------------------------
  // The one link to the panel; null when the platform has no HID facility.
  std::unique_ptr<HidCtrl> hidCtrl;
  // The 18 built-in pictures, loaded with the frame, and their pages, built
  // by START (zero until then).
  std::unique_ptr<PanelPictureSet, PanelPictureSetDeleter> panelPictures;
  std::array<PanelPage, kPanelPageCount> displayPages{};
  // Last values sent to the panel.
  int32_t batteryPercent = 0;
  int32_t cpuSpeed = 0;  // MHz
  int32_t fanSpeed = 0;  // RPM
  int32_t temperature = 0;
  int32_t cpuMode = 0;
  // Repetitions of "LOOP CYCLE?"; its worker reads it before each one.
  std::atomic<uint32_t> animationLoopCount{0};
  // The "HID Write" and "Animation Loop?" dialogs; none in tests unless set.
  std::unique_ptr<PanelDialogs> panelDialogs;

  // ---- Audio (hub/audio) --------------------------------------------------
  // The sound server's endpoint enumerator; null without one. Shared with
  // the capture threads, which keep it while they run.
  std::shared_ptr<AudioEndpointEnumerator> audioEnumerator;
  std::unique_ptr<CMMNotificationClient> notificationClient;
  // The EQ capture threads (created on first use); declared after the state
  // and the panel link it uses, so it ends first.
  std::unique_ptr<EqCapture> eqCapture;
  // The audio driver's control object and its effect-switch and EQ-preset
  // interfaces; each null when not held.
  ComPtr<IAudioDriverControl> driverControl;
  ComPtr<IAudioEffectSwitch> effectSwitch;
  ComPtr<IAudioEqPreset> eqPreset;

  // ---- KeyTrap binding (hub/MainFrameKeyTrap.cpp) -------------------------
  KeyTrapBinding keyTrap;

 private:
  // Window procedure parts (CMainFrame.cpp).
  bool HandleRegisteredMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  void HandleFixedMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam);
  void OnCommand(UINT id);
  void OnTimer(UINT_PTR id);
  void OnPowerBroadcast(WPARAM event, LPARAM data);
  void OnDisplayPowerSetting(LPARAM data);
  void OnDeviceChange(WPARAM event);
  void OnPanelButtonMessage(LPARAM code);
  void OnPanelFirmwareMessage(WPARAM checksum, LPARAM version);
  void OnBiosButton(LPARAM buttonId);
  void OnPcmParserDelay(LPARAM milliseconds);
  void OnStart();
  void OnInitConnection();
  void OnDestroy();
  void OnClose();

  // KeyTrap binding (MainFrameKeyTrap.cpp).
  void LoadKeyTrap();
  void InstallWindowMonitor();
  void RemoveKeyTrapHooks();
  void UnloadKeyTrap();

  // Panel (panel/MainFramePanel.cpp).
  void CreatePanelLink();
  void LoadPanelPictures();
  void BuildDisplayPages();
  void ConnectPanel();
  void SendScreenReport(std::uint8_t screen);
  void ReleasePanel();
  void OnHidWrite();
  void OnBootloaderMode();
  void OnFirmwareVersion();
  void OnAnimationFlagged();
  void OnLoopCycle();
  void OnAnimation();
  void OnCpuAnimation();
  void OnGetCpuSpeed();
  void OnGetBatteryCapacity();
  void OnGetFanSpeed();
  void OnGetTemperature();
  void OnGetTime();
  void OnShowTime();
  void OnShowCpu();
  void OnShowFanAndTemperature();
  void OnShowEq();
  void OnChangeSynCycle();
  // Sends one report over the link when the panel is connected.
  void SendPanelReport(const ReportFiller& fill);
  void UploadPages(std::size_t first, std::size_t count, bool flagged);
  std::string UserButtonCommand(DWORD buttonId);
  // Start and StartAndWait for a command line the hub built: one longer than
  // kMaxCommandLineChars characters is not started and gives nullopt.
  std::optional<int> StartCommandLine(std::string_view commandLine, StartOptions options);
  std::optional<int> StartCommandLineAndWait(std::string_view commandLine, WaitLimit limit);
  bool FitsCommandLine(std::string_view commandLine);

  // BIOS (bios/MainFrameBios.cpp).
  void CloseBiosListener();
  void ReleaseBiosService();
  int BiosCall(BiosRegisters& registers);
  int SetCpuMode(DWORD mode);
  int32_t ReadTemperature();
  int32_t ReadFanSpeed();
  // The CPU speed in MHz; mode gets 0, 1 or 2 (0 when unknown).
  int32_t ReadCpuSpeed(int32_t& mode);

  // Audio (audio/MainFrameAudio.cpp).
  void CreateEndpointNotifications();
  void LookUpAudioDeviceIndex();
  void CreateDriverControl();
  void RegisterPlayerPlugin();
  void PlayerStateAction(LPARAM state);
  void OnPlayerEvent(LPARAM state);
  LRESULT OnApplicationWindow(HWND window);
  void OnStartCapture();
  void OnStopCapture();
  void SwitchDisplayMode();
  void UnregisterEndpointNotifications();
  void ReleaseDriverControlObject();
  void PostEqOsd(LPARAM mode);
  int32_t AudioDeviceIndexLookup();
  EqCapture& Capture();
  void StartCaptureThread();
  void SendAudioLevels(const BarLevels& heights);

  Platform& platform_;
  HubSettings settings_;
  // Workers of "LOOP CYCLE?"; joined when the frame is destroyed. Each
  // runs only while the loop generation is its own, so a new question ends
  // an older loop instead of letting it take up the new count as well.
  std::vector<std::thread> loopWorkers_;
  std::atomic<uint32_t> loopGeneration_{0};
  std::unique_ptr<Window> window_;
  HWND hwnd_ = kNoWindow;
};

}  // namespace orv
