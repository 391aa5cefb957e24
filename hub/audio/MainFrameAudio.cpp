// Audio area of the main frame: audio endpoints and codec, the player state
// and the EQ capture, the audio driver's controls and the display mode.
#include "hub/CMainFrame.h"

namespace orv {

void CMainFrame::CreateEndpointNotifications() {
  // Filled by the audio work.
}

void CMainFrame::LookUpAudioDeviceIndex() {
  // Filled by the audio work.
}

void CMainFrame::CreateDriverControl() {
  // Filled by the audio work: detect the codec, create the driver controls.
}

void CMainFrame::RegisterPlayerPlugin() {
  // Filled by the audio work.
}

void CMainFrame::PlayerStateAction(LPARAM /*state*/) {
  // Filled by the audio work.
}

void CMainFrame::OnPlayerEvent(LPARAM /*state*/) {
  // Filled by the audio work.
}

LRESULT CMainFrame::OnApplicationWindow(HWND /*window*/) {
  // Filled by the audio work.
  return 1;
}

void CMainFrame::OnStartCapture() {
  // Filled by the audio work.
}

void CMainFrame::OnStopCapture() {
  // Filled by the audio work.
}

void CMainFrame::DispatchAudioButton(DWORD /*buttonId*/) {
  // Filled by the audio work: equaliser presets and the Dolby key.
}

void CMainFrame::ReleaseDriverControls() {
  // Filled by the audio work.
}

void CMainFrame::SwitchDisplayMode() {
  // Filled by the audio work: the display-mode profiles.
}

void CMainFrame::UnregisterEndpointNotifications() {
  // Filled by the audio work.
}

void CMainFrame::ReleaseDriverControlObject() {
  // Filled by the audio work.
}

}  // namespace orv
