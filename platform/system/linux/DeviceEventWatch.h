#pragma once
// Device events from the udev monitor: a device node that comes or goes
// posts WM_DEVICECHANGE DBT_DEVNODES_CHANGED; a change of a power supply
// (AC plugged, battery level) posts WM_POWERBROADCAST
// PBT_APMPOWERSTATUSCHANGE.
#include <memory>
#include <string_view>

#include "common/Win32Types.h"
#include "platform/system/linux/PollLoop.h"
#include "platform/window/WindowSystem.h"

struct udev;
struct udev_monitor;

namespace orv {

struct DeviceEventMessages {
  bool devNodesChanged = false;
  bool powerStatusChanged = false;
};

// What one udev event means to the suite.
DeviceEventMessages ClassifyDeviceEvent(std::string_view action, std::string_view subsystem,
                                        bool hasDeviceNode);

class DeviceEventWatch {
 public:
  DeviceEventWatch(std::shared_ptr<PollLoop> loop, WindowSystem& windows, HWND target);
  ~DeviceEventWatch();
  DeviceEventWatch(const DeviceEventWatch&) = delete;
  DeviceEventWatch& operator=(const DeviceEventWatch&) = delete;

  bool Active() const { return fd_ >= 0; }

 private:
  void OnReadable();

  std::shared_ptr<PollLoop> loop_;
  WindowSystem& windows_;
  HWND target_;
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  int fd_ = -1;
};

}  // namespace orv
