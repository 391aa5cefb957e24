#pragma once
// Tells a window about HID device nodes that come and go, as Windows does
// with WM_DEVICECHANGE / DBT_DEVNODES_CHANGED: hidraw nodes announced by udev
// and simulated devices appearing in or leaving the simulator folder.
#include <memory>
#include <thread>

#include "common/Win32Types.h"
#include "platform/hid/linux/UniqueFd.h"
#include "platform/window/WindowSystem.h"

namespace orv {

class HidDeviceWatcher {
 public:
  enum Source : unsigned {
    kUdevHidraw = 1,       // leave out where another watcher reports udev already
    kSimulatorFolder = 2,  // the vhid folder
  };

  // Starts the watching thread; null when none of the sources can be watched.
  static std::unique_ptr<HidDeviceWatcher> Start(WindowSystem& windows, HWND target,
                                                 unsigned sources = kUdevHidraw | kSimulatorFolder);
  // Stops and joins the thread.
  ~HidDeviceWatcher();

  HidDeviceWatcher(const HidDeviceWatcher&) = delete;
  HidDeviceWatcher& operator=(const HidDeviceWatcher&) = delete;

 private:
  struct Sources;
  HidDeviceWatcher(WindowSystem& windows, HWND target, std::unique_ptr<Sources> sources);
  void Run();

  WindowSystem& windows_;
  HWND target_;
  std::unique_ptr<Sources> sources_;
  UniqueFd stop_;
  std::thread thread_;
};

}  // namespace orv
