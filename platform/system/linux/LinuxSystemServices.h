#pragma once
// System events on Linux, delivered as the Windows messages the suite
// expects, through the window facility: logind suspend/resume (with a delay
// inhibitor), system clock changes (timerfd), device-node and power-supply
// changes (udev), and display power (X screen saver). All sources share one
// worker thread that sleeps in poll() until something happens. A source that
// is not available (no system bus, no logind, no display) is skipped with a
// debug line ("orv.system").
#include <memory>

#include "platform/system/SystemEvents.h"
#include "platform/window/WindowSystem.h"

namespace orv {

class PollLoop;

class LinuxSystemServices final : public SystemServices {
 public:
  explicit LinuxSystemServices(WindowSystem& windows);
  ~LinuxSystemServices() override;

  std::unique_ptr<SystemEventSource> WatchSystemEvents(HWND target) override;
  std::unique_ptr<DisplayPowerNotification> RegisterDisplayPowerNotification(HWND target) override;
  // From /sys/class/power_supply ($ORV_POWER_SUPPLY_DIR in tests).
  std::optional<PowerStatus> GetPowerStatus() override;

 private:
  std::shared_ptr<PollLoop> Loop();

  WindowSystem& windows_;
  std::shared_ptr<PollLoop> loop_;  // started on first use; sources share it
};

std::unique_ptr<SystemServices> MakeLinuxSystemServices(WindowSystem& windows);

}  // namespace orv
