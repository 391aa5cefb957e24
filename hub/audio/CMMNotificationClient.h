#pragma once
// The hub's endpoint notification sink. Called on the sound server's thread,
// it only posts WM_AUDIO_ENDPOINT_EVENT (wParam 0, lParam the event code) to
// the hub's window; all handling runs on the window thread.
#include "common/Messages.h"
#include "platform/audio/AudioSystem.h"
#include "platform/window/WindowSystem.h"

namespace orv {

class CMMNotificationClient final : public AudioEndpointNotificationClient {
 public:
  CMMNotificationClient(WindowSystem& windows, HWND hubWindow)
      : windows_(windows), hubWindow_(hubWindow) {}

  void OnEndpointEvent(AudioEndpointEvent event, std::string_view) override {
    windows_.PostMessage(hubWindow_, WM_AUDIO_ENDPOINT_EVENT, 0, static_cast<LPARAM>(event));
  }

 private:
  WindowSystem& windows_;
  HWND hubWindow_;
};

}  // namespace orv
