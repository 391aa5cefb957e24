/*
 * Turns screen-saver events of a private X connection into posted power messages. Open creates the
 * watch only after it has a connection with the extension; the constructor then subscribes, posts
 * the current state, drains early events and hands the descriptor to the poll loop. From there
 * OnReadable runs on the loop's thread, until the connection is lost or the destructor takes the
 * descriptor out.
 */
#include "platform/system/linux/ScreenSaverWatch.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <cstdlib>

#include "platform/debug/Debug.h"

namespace orv {

std::unique_ptr<ScreenSaverWatch> ScreenSaverWatch::Open(std::shared_ptr<PollLoop> loop,
                                                         WindowSystem& windows, HWND target) {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || name[0] == '\0') {
    DebugLine("orv.system", "no X display; display power is not watched");
    return nullptr;
  }
  Display* display = XOpenDisplay(name);
  if (display == nullptr) {
    DebugLine("orv.system",
              std::string("cannot open the X display ") + name + "; display power is not watched");
    return nullptr;
  }
  int eventBase = 0;
  int errorBase = 0;
  if (!XScreenSaverQueryExtension(display, &eventBase, &errorBase)) {
    DebugLine("orv.system",
              "the X display has no screen-saver extension; display power is "
              "not watched");
    XCloseDisplay(display);
    return nullptr;
  }
  // The constructor is private, so make_unique could not call it.
  return std::unique_ptr<ScreenSaverWatch>(
      new ScreenSaverWatch(std::move(loop), windows, target, display, eventBase));
}

ScreenSaverWatch::ScreenSaverWatch(std::shared_ptr<PollLoop> loop, WindowSystem& windows,
                                   HWND target, Display* display, int eventBase)
    : loop_(std::move(loop)),
      windows_(windows),
      target_(target),
      display_(display),
      eventBase_(eventBase) {
  // A lost X connection must end this watch, not the program (Xlib's default
  // is to exit).
  XSetIOErrorExitHandler(display_, &ScreenSaverWatch::OnConnectionLost, this);
  const ::Window root = DefaultRootWindow(display_);
  // Subscribing comes before the query: a change between the two then still arrives as an event,
  // where the other order would miss it.
  XScreenSaverSelectInput(display_, root, ScreenSaverNotifyMask);
  bool on = true;
  if (XScreenSaverInfo* info = XScreenSaverAllocInfo()) {
    // Any state but ScreenSaverOn, a disabled saver included, counts as display on, and so does a
    // failed query.
    if (XScreenSaverQueryInfo(display_, root, info)) on = info->state != ScreenSaverOn;
    XFree(info);
  }
  Post(on);
  fd_ = ConnectionNumber(display_);
  // Events read during the set-up are in Xlib's queue already.
  OnReadable();
  loop_->Add(fd_, POLLIN, [this](short) { OnReadable(); });
}

ScreenSaverWatch::~ScreenSaverWatch() {
  // Remove has to come first, as it waits for a running OnReadable, which still uses the display
  // that is closed next.
  if (fd_ >= 0) loop_->Remove(fd_);
  XCloseDisplay(display_);
}

void ScreenSaverWatch::OnConnectionLost(Display*, void* self) {
  static_cast<ScreenSaverWatch*>(self)->lost_ = true;
}

void ScreenSaverWatch::Post(bool displayOn) {
  windows_.PostMessage(target_, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, displayOn ? 1 : 0);
}

void ScreenSaverWatch::OnReadable() {
  // Xlib may read several events from the socket at once. One left in its queue would not make the
  // descriptor readable again, so the queue is emptied here.
  while (!lost_ && XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    // The extension's event numbers start at a base the server assigns, so the type is compared
    // relative to it.
    if (event.type != eventBase_ + ScreenSaverNotify) continue;
    const auto& notify = reinterpret_cast<const XScreenSaverNotifyEvent&>(event);
    if (notify.state == ScreenSaverOn) {
      DebugLine("orv.system", "display off (screen saver on)");
      Post(false);
    } else if (notify.state == ScreenSaverOff) {
      DebugLine("orv.system", "display on (screen saver off)");
      Post(true);
    }
  }
  if (lost_ && fd_ >= 0) {
    DebugLine("orv.system", "X connection lost; display power is no longer watched");
    // Within the loop's callback Remove returns without waiting. The -1 afterwards keeps the
    // destructor from removing the descriptor a second time.
    loop_->Remove(fd_);
    fd_ = -1;
  }
}

}  // namespace orv
