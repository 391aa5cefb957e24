#pragma once
#include <optional>

#include "platform/system/SystemEvents.h"

namespace orv {

// System events in tests are posted by the test itself; this fake only
// records the registrations and answers a settable power status.
class FakeSystemServices final : public SystemServices {
 public:
  std::unique_ptr<SystemEventSource> WatchSystemEvents(HWND target) override {
    watchedWindow = target;
    return std::make_unique<SystemEventSource>();
  }
  std::unique_ptr<DisplayPowerNotification> RegisterDisplayPowerNotification(
      HWND target) override {
    displayPowerWindow = target;
    if (!displayPowerAvailable) return nullptr;
    return std::make_unique<DisplayPowerNotification>();
  }
  std::optional<PowerStatus> GetPowerStatus() override { return powerStatus; }

  HWND watchedWindow = kNoWindow;
  HWND displayPowerWindow = kNoWindow;
  bool displayPowerAvailable = true;
  std::optional<PowerStatus> powerStatus = PowerStatus{};
};

}  // namespace orv
