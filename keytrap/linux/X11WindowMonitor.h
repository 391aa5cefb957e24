#pragma once
// The window monitor on X11 (under Wayland: the XWayland windows), on a
// connection and thread of its own. With a window manager that keeps
// _NET_CLIENT_LIST, its clients are the top-level windows and
// _NET_ACTIVE_WINDOW tells the activation; without one, the mapped children
// of the root that carry WM_CLASS are, and the input focus tells it.

#include "keytrap/KeyTrapLibrary.h"
#include "keytrap/linux/SourceThread.h"

namespace orv::keytrap {

class X11WindowMonitor final : public WindowMonitorSource {
 public:
  X11WindowMonitor() = default;
  ~X11WindowMonitor() override = default;
  X11WindowMonitor(const X11WindowMonitor&) = delete;
  X11WindowMonitor& operator=(const X11WindowMonitor&) = delete;

  // False without an X display.
  bool Start(ShellHandler onEvent, std::function<bool()> installed) override;
  void Stop() override;

 private:
  class Session;
  SourceThread thread_;
};

}  // namespace orv::keytrap
