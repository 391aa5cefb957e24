/*
 * Runs a thread that polls for changes to hidraw nodes and the simulator folder and posts a
 * device-change message to the target window. Start opens the requested sources and gives up only
 * if none opens; the constructor then takes them over and launches the thread. The destructor
 * signals stop_ and joins the thread before the sources are released.
 */
#include "platform/hid/linux/HidDeviceWatcher.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>

#include <cerrno>
#include <vector>

#include "platform/debug/Debug.h"
#include "platform/hid/linux/VhidSocket.h"
#include "platform/linux/UdevEventSource.h"

namespace orv {

struct HidDeviceWatcher::Sources {
  struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
  };
  // Declared before the monitor, so that it is released after it.
  std::unique_ptr<udev, UdevDeleter> context;
  std::unique_ptr<udev_monitor, UdevDeleter> monitor;
  UniqueFd inotify;

  bool OpenUdev() {
    context.reset(udev_new());
    if (!context) return false;
    // The filter has to be in place before receiving is enabled. On failure the monitor is
    // dropped, because Run takes a non-null one as a source to poll.
    monitor.reset(udev_monitor_new_from_netlink(context.get(), UdevEventSource()));
    if (!monitor ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor.get()) < 0) {
      monitor.reset();
      return false;
    }
    return true;
  }

  bool OpenFolder() {
    auto folder = vhid::Folder();
    if (!folder || !vhid::EnsureFolder(*folder)) return false;
    // Non-blocking, because Run reads until nothing is left; a blocking read would hang there and
    // miss the stop signal.
    inotify.Reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify) return false;
    // Sockets are created by bind and removed by unlink; renames count too.
    if (::inotify_add_watch(inotify.Get(), folder->c_str(),
                            IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO) < 0) {
      inotify.Reset();
      return false;
    }
    return true;
  }
};

std::unique_ptr<HidDeviceWatcher> HidDeviceWatcher::Start(WindowSystem& windows, HWND target,
                                                          unsigned sources) {
  auto opened = std::make_unique<Sources>();
  bool any = false;
  if ((sources & kUdevHidraw) != 0) {
    if (opened->OpenUdev()) {
      any = true;
    } else {
      DebugLine("orv.hid", "udev monitor unavailable \n");
    }
  }
  if ((sources & kSimulatorFolder) != 0) {
    if (opened->OpenFolder()) {
      any = true;
    } else {
      DebugLine("orv.hid", "simulator folder cannot be watched \n");
    }
  }
  if (!any) return nullptr;
  return std::unique_ptr<HidDeviceWatcher>(
      new HidDeviceWatcher(windows, target, std::move(opened)));
}

// The class declares thread_ last, so the other members are ready when Run starts. The thread uses
// windows by reference, so it must outlive the watcher.
HidDeviceWatcher::HidDeviceWatcher(WindowSystem& windows, HWND target,
                                   std::unique_ptr<Sources> sources)
    : windows_(windows),
      target_(target),
      sources_(std::move(sources)),
      stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      thread_([this] { Run(); }) {}

HidDeviceWatcher::~HidDeviceWatcher() {
  // An eventfd takes 8-byte writes. Run never reads the value back, so stop_ stays readable and is
  // noticed even if the thread is busy now.
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(stop_.Get(), &one, sizeof one);
  if (thread_.joinable()) thread_.join();
}

void HidDeviceWatcher::Run() {
  const int udevFd = sources_->monitor ? udev_monitor_get_fd(sources_->monitor.get()) : -1;
  std::vector<pollfd> entries = {
      {stop_.Get(), POLLIN, 0}, {udevFd, POLLIN, 0}, {sources_->inotify.Get(), POLLIN, 0}};
  while (true) {
    // poll() skips entries with a negative fd.
    int ready = ::poll(entries.data(), entries.size(), -1);
    if (ready < 0 && errno == EINTR) continue;
    // Stop is checked before the sources, so changes arriving together with it are not posted.
    if (ready < 0 || (entries[0].revents & POLLIN)) return;
    bool changed = false;
    if (entries[1].revents & POLLIN) {
      // Drain every queued udev event; each is a node change.
      while (udev_device* device = udev_monitor_receive_device(sources_->monitor.get())) {
        udev_device_unref(device);
        changed = true;
      }
    }
    if (entries[2].revents & POLLIN) {
      // The events are not parsed, only their arrival counts; the buffer must still hold one with
      // the longest file name, or read fails.
      alignas(inotify_event) char buffer[4096];
      while (::read(sources_->inotify.Get(), buffer, sizeof buffer) > 0) changed = true;
    }
    // Changes drained in one pass give one message. It names no device, so the receiver has to
    // enumerate again.
    if (changed) windows_.PostMessage(target_, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  }
}

}  // namespace orv
