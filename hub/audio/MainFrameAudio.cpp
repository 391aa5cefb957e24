// Audio area of the main frame: audio endpoints and codec, the player state
// and the EQ capture, the audio driver's controls and the display mode.
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "common/ButtonIds.h"
#include "hub/CMainFrame.h"
#include "hub/audio/AudioDriverClient.h"
#include "hub/panel/HidCtrl.h"
#include "platform/debug/Debug.h"

namespace orv {
namespace {

constexpr std::size_t kMaxClassName = 260;
constexpr Clock::Duration kPlayerWindowWait{5000};
constexpr std::string_view kCategory = "orv.hub.audio";
constexpr std::chrono::milliseconds kRegistrationWaitLimit{30000};

std::string CompanionCommandLine(const std::string& installFolder, DWORD buttonId) {
  char id[16];
  std::snprintf(id, sizeof id, "%X", static_cast<unsigned>(buttonId));
  return "\"" + installFolder + "\\OrvRetkCtrl.exe\" BtnID:" + id;
}

// The OSD mode the EQ buttons show: 0x7B..0x7E are 1..4, 0x7F is 0; none for
// the Dolby button.
std::optional<LPARAM> OsdModeOfButton(DWORD buttonId) {
  if (buttonId >= button::kJazz && buttonId <= button::kClassical) {
    return static_cast<LPARAM>(buttonId - button::kJazz + 1);
  }
  if (buttonId == button::kEqOff) return 0;
  return std::nullopt;
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// ---- Endpoints --------------------------------------------------------------

void CMainFrame::CreateEndpointNotifications() {
  if (!platform_.audio) return;
  audioEnumerator = platform_.audio->CreateEnumerator();
  if (!audioEnumerator) return;
  notificationClient = std::make_unique<CMMNotificationClient>(platform_.windows, hwnd_);
  audioEnumerator->RegisterEndpointNotificationCallback(notificationClient.get());
}

void CMainFrame::LookUpAudioDeviceIndex() { audioDeviceIndex = AudioDeviceIndexLookup(); }

// The position of the default render endpoint among all active endpoints,
// render and capture; 0 when unknown or after an endpoint came or went.
int32_t CMainFrame::AudioDeviceIndexLookup() {
  if (audioDeviceChanged == 1 || !audioEnumerator) return 0;
  return DefaultEndpointIndex(audioEnumerator.get());
}

void CMainFrame::UnregisterEndpointNotifications() {
  // The capture threads use the panel link and the frame's flags: they end
  // before either goes.
  if (eqCapture) eqCapture->Shutdown();
  if (!audioEnumerator) return;
  if (notificationClient) {
    audioEnumerator->UnregisterEndpointNotificationCallback(notificationClient.get());
  }
  audioEnumerator.reset();
}

void CMainFrame::CreateDriverControl() {
  if (!DetectVendorCodec(platform_.audio)) {
    DebugLine(kCategory, "no vendor HD-audio codec on its own driver: no driver controls");
    return;
  }
  DriverControls controls;
  const bool ready = SetUpDriverControls(platform_.com, controls, [this](IAudioDriverControl& c) {
                       c.RegisterNotification(hwnd_, WM_AUDIO_DRIVER_EVENT);
                     }) == DriverSetUp::kReady;
  driverControl = std::move(controls.control);
  effectSwitch = std::move(controls.effectSwitch);
  eqPreset = std::move(controls.eqPreset);
  DebugLine(kCategory, ready ? "driver controls ready" : "driver controls not available");
}

// Unregisters and registers the player plug-in again, so the plug-in host
// reloads the copy of this installation. Both commands are waited for on the
// window thread; one that cannot start is skipped and exit codes are not
// looked at. A registration that hangs (a bus or display that does not
// answer) would freeze the hub: it is ended at the wait limit, with a line in
// the log, and START goes on.
void CMainFrame::RegisterPlayerPlugin() {
  const std::string plugin = "\"" + installFolder + "\\OrvEQBkgd.dll\"";
  for (const std::string& commandLine :
       {"RegSvr32.exe /s /u " + plugin, "RegSvr32.exe /s " + plugin}) {
    const auto result = StartCommandLineAndWait(commandLine, WaitLimit(kRegistrationWaitLimit));
    if (result == kEndedAtWaitLimit) {
      const std::string line =
          commandLine + " did not end within " +
          std::to_string(
              std::chrono::duration_cast<std::chrono::seconds>(kRegistrationWaitLimit).count()) +
          " s and was ended";
      DebugLine(kCategory, line);
      WriteLogEntry(line);
    }
  }
}

// ---- Player state and the EQ capture -------------------------------------------

EqCapture& CMainFrame::Capture() {
  if (!eqCapture) {
    eqCapture = std::make_unique<EqCapture>(
        EqCapture::Flags{captureRunning, captureRestart, pollPeriod, screenSetting, animationBusy,
                         panelConnected},
        platform_.clock, [this](const BarLevels& heights) { SendAudioLevels(heights); });
  }
  return *eqCapture;
}

void CMainFrame::SendAudioLevels(const BarLevels& heights) {
  SendPanelReport([&](std::span<std::uint8_t> report) {
    report[1] = CMD_AUDIO_LEVELS;
    std::copy(heights.begin(), heights.end(), report.begin() + 2);
  });
}

void CMainFrame::StartCaptureThread() {
  // A thread that cannot be created leaves the flag at 1; the next stop
  // clears it.
  Capture().StartThread(audioEnumerator);
}

void CMainFrame::PlayerStateAction(LPARAM state) {
  if (state == 1) {
    if (captureRunning.load(std::memory_order_relaxed) == 0) {
      captureRunning.store(1, std::memory_order_relaxed);
      StartCaptureThread();
    }
  } else if (state == 0) {
    captureRunning.store(0, std::memory_order_relaxed);
    Capture().Stop(panelConnected == 1);
  }
}

void CMainFrame::OnPlayerEvent(LPARAM state) {
  if (mpStatusLog == 1) {
    WriteLogEntry(state == 0 ? "MP is stop/paused" : state == 1 ? "MP is playing" : "");
  }
  if (panelConnected == 1) PlayerStateAction(state);
}

LRESULT CMainFrame::OnApplicationWindow(HWND window) {
  std::string name = platform_.windows.GetClassName(window).value_or("");
  if (name.size() >= kMaxClassName) name.resize(kMaxClassName - 1);
  if (SameText(name, kClassPlayer)) {
    // The player's main window counts as a play event five seconds later.
    platform_.clock.Sleep(kPlayerWindowWait);
    platform_.windows.PostMessage(hwnd_, msgWmpEvent, 0, 1);
  }
  return 1;
}

void CMainFrame::OnStartCapture() {
  if (mpStatusLog == 1) WriteLogEntry("Manually START capture PCM");
  if (captureRunning.load(std::memory_order_relaxed) == 0) {
    captureRunning.store(1, std::memory_order_relaxed);
    StartCaptureThread();
  }
}

void CMainFrame::OnStopCapture() {
  if (mpStatusLog == 1) WriteLogEntry("Manually STOP capture PCM");
  captureRunning.store(0, std::memory_order_relaxed);
  Capture().Stop(panelConnected == 1);
}

// ---- Driver controls and the display mode -------------------------------------

int CMainFrame::DispatchAudioButton(DWORD buttonId) {
  const auto osdMode = OsdModeOfButton(buttonId);
  if (isWow64 == 1) {
    // The companion does the driver part in its own process.
    StartCommandLine(CompanionCommandLine(installFolder, buttonId),
                     StartOptions{.hidden = true, .wait = false});
    if (osdMode) PostEqOsd(*osdMode);
    return 0;
  }
  if (audioDeviceChanged == 1 || !driverControl) return 0;
  DriverControls controls{driverControl, effectSwitch, eqPreset};
  if (const std::int32_t preset = PresetOfButton(buttonId); preset >= 0) {
    PostEqOsd(*osdMode);
    return ApplyEqPreset(controls, audioDeviceIndex, preset);
  }
  if (buttonId == button::kEqOff) {
    PostEqOsd(0);
    return SwitchEffectOff(controls, audioDeviceIndex);
  }
  if (buttonId == button::kDolby) {
    StartDolbyControlCenter(platform_.registry, platform_.processes);
    return 1;
  }
  return 0;
}

void CMainFrame::PostEqOsd(LPARAM mode) {
  const HWND osd = platform_.windows.FindWindow(kClassOsd);
  if (osd != kNoWindow) platform_.windows.PostMessage(osd, msgEqOsd, 0, mode);
}

void CMainFrame::ReleaseDriverControls() {
  if (driverControl) DebugLine(kCategory, "driver controls released");
  driverControl.Reset();
  effectSwitch.Reset();
  eqPreset.Reset();
}

void CMainFrame::ReleaseDriverControlObject() { ReleaseDriverControls(); }

}  // namespace orv
