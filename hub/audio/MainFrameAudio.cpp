// Audio area of the main frame: audio endpoints and codec, the player state
// and the EQ capture, the audio driver's controls and the display mode.
#include <strings.h>

#include <algorithm>
#include <vector>

#include "hub/CMainFrame.h"
#include "hub/panel/HidCtrl.h"

namespace orv {
namespace {

constexpr std::size_t kMaxClassName = 260;
constexpr Clock::Duration kPlayerWindowWait{5000};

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
  std::string defaultId;
  if (audioEnumerator->GetDefaultRenderEndpoint(defaultId) < 0) return 0;
  std::vector<AudioEndpoint> endpoints;
  if (audioEnumerator->EnumActiveEndpoints(endpoints) < 0) return 0;
  for (std::size_t i = 0; i < endpoints.size(); ++i) {
    if (SameText(endpoints[i].id, defaultId)) return static_cast<int32_t>(i);
  }
  return 0;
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
  // Filled by the audio work: detect the codec, create the driver controls.
}

// Unregisters and registers the player plug-in again, so the plug-in host
// reloads the copy of this installation. Both commands are waited for; one
// that cannot start is skipped and exit codes are not looked at.
void CMainFrame::RegisterPlayerPlugin() {
  const std::string plugin = "\"" + installFolder + "\\OrvEQBkgd.dll\"";
  for (const std::string& commandLine :
       {"RegSvr32.exe /s /u " + plugin, "RegSvr32.exe /s " + plugin}) {
    platform_.processes.Start(commandLine, StartOptions{.hidden = true, .wait = true});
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

void CMainFrame::DispatchAudioButton(DWORD /*buttonId*/) {
  // Filled by the audio work: equaliser presets and the Dolby key.
}

void CMainFrame::ReleaseDriverControls() {
  // Filled by the audio work.
}

void CMainFrame::ReleaseDriverControlObject() {
  // Filled by the audio work.
}

}  // namespace orv
