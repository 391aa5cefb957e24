#pragma once
// Display power from the X screen saver: the display counts as off while the
// screen saver is on (blanked) and as on otherwise. The watch posts
// WM_POWERBROADCAST PBT_POWERSETTINGCHANGE with lParam 1 (on) or 0 (off) at
// once with the current state, as Windows reports the current state on
// registration, and then at each change. Screen-saver events arrive on the X
// connection, which the poll loop watches; nothing is polled.
#include <memory>

#include "common/Win32Types.h"
#include "platform/system/SystemEvents.h"
#include "platform/system/linux/PollLoop.h"
#include "platform/window/WindowSystem.h"

struct _XDisplay;

namespace orv {

class ScreenSaverWatch final : public DisplayPowerNotification {
 public:
  // Null when no X display is reachable ($DISPLAY) or it has no screen-saver
  // extension.
  static std::unique_ptr<ScreenSaverWatch> Open(std::shared_ptr<PollLoop> loop,
                                                WindowSystem& windows, HWND target);
  ~ScreenSaverWatch() override;

 private:
  ScreenSaverWatch(std::shared_ptr<PollLoop> loop, WindowSystem& windows, HWND target,
                   _XDisplay* display, int eventBase);
  void OnReadable();
  void Post(bool displayOn);
  static void OnConnectionLost(_XDisplay* display, void* self);

  std::shared_ptr<PollLoop> loop_;
  WindowSystem& windows_;
  HWND target_;
  _XDisplay* display_;
  int eventBase_;
  int fd_ = -1;
  bool lost_ = false;
};

}  // namespace orv
