/*
 * Listens to a udev monitor and turns its events into window messages. The poll loop calls
 * OnReadable when the monitor has data; each event is reduced to its action, its subsystem and
 * whether it has a device node, and ClassifyDeviceEvent decides which messages to post. If the
 * monitor cannot be set up, the object stays inactive with fd_ at -1.
 */
#include "platform/system/linux/DeviceEventWatch.h"

#include <libudev.h>

#include "platform/debug/Debug.h"
#include "platform/linux/UdevEventSource.h"

namespace orv {

DeviceEventMessages ClassifyDeviceEvent(std::string_view action, std::string_view subsystem,
                                        bool hasDeviceNode) {
  DeviceEventMessages messages;
  // The flags are independent: "add" with a node in another subsystem sets only this one, "change"
  // in power_supply only the next.
  messages.devNodesChanged = hasDeviceNode && (action == "add" || action == "remove");
  messages.powerStatusChanged = subsystem == "power_supply";
  return messages;
}

DeviceEventWatch::DeviceEventWatch(std::shared_ptr<PollLoop> loop, WindowSystem& windows,
                                   HWND target)
    : loop_(std::move(loop)), windows_(windows), target_(target) {
  udev_ = udev_new();
  if (udev_) monitor_ = udev_monitor_new_from_netlink(udev_, UdevEventSource());
  if (!monitor_ || udev_monitor_enable_receiving(monitor_) < 0) {
    DebugLine("orv.system", "no udev monitor; device and power-supply changes are not watched");
    if (monitor_) udev_monitor_unref(monitor_);
    if (udev_) udev_unref(udev_);
    monitor_ = nullptr;
    udev_ = nullptr;
    return;
  }
  fd_ = udev_monitor_get_fd(monitor_);
  loop_->Add(fd_, POLLIN, [this](short) { OnReadable(); });
}

DeviceEventWatch::~DeviceEventWatch() {
  // The monitor owns the descriptor and closes it with its last reference, so the loop lets go
  // first.
  if (fd_ >= 0) loop_->Remove(fd_);
  if (monitor_) udev_monitor_unref(monitor_);
  if (udev_) udev_unref(udev_);
}

void DeviceEventWatch::OnReadable() {
  // The monitor socket does not block: drain what is there.
  while (udev_device* device = udev_monitor_receive_device(monitor_)) {
    const char* action = udev_device_get_action(device);
    const char* subsystem = udev_device_get_subsystem(device);
    // The strings belong to the device, so they are used before the unref; null becomes an empty
    // string because a string_view cannot be built from null.
    const DeviceEventMessages messages =
        ClassifyDeviceEvent(action ? action : "", subsystem ? subsystem : "",
                            udev_device_get_devnode(device) != nullptr);
    udev_device_unref(device);
    if (messages.devNodesChanged) {
      windows_.PostMessage(target_, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    }
    if (messages.powerStatusChanged) {
      windows_.PostMessage(target_, WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE, 0);
    }
  }
}

}  // namespace orv
