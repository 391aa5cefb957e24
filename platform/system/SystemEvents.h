#pragma once
// System facility: power, time and device events delivered to a window as the
// Windows messages the suite expects, and the power status.
#include <cstdint>
#include <memory>
#include <optional>

#include "common/Win32Types.h"

namespace orv {

// Delivers, by PostMessage to the target window:
//   WM_POWERBROADCAST PBT_APMSUSPEND before sleep (sleep waits until the
//     message has been handled), PBT_APMRESUMESUSPEND after;
//   WM_POWERBROADCAST PBT_APMPOWERSTATUSCHANGE on AC/battery changes;
//   WM_TIMECHANGE when the system clock is set;
//   WM_DEVICECHANGE DBT_DEVNODES_CHANGED when device nodes come or go.
// Display power (PBT_POWERSETTINGCHANGE) is registered separately, because
// the hub asks for it at a later step; its lParam carries the setting's data
// word itself (0 = display off) since no pointer can cross to the receiver.
class SystemEventSource {
 public:
  virtual ~SystemEventSource() = default;
};

struct PowerStatus {
  std::uint8_t batteryLifePercent = 255;  // 0..100, 255 when unknown
  bool acOnline = false;
};

class DisplayPowerNotification {
 public:
  virtual ~DisplayPowerNotification() = default;
};

class SystemServices {
 public:
  virtual ~SystemServices() = default;
  virtual std::unique_ptr<SystemEventSource> WatchSystemEvents(HWND target) = 0;
  // Null when display power cannot be watched (no display).
  virtual std::unique_ptr<DisplayPowerNotification> RegisterDisplayPowerNotification(
      HWND target) = 0;
  // nullopt when the power status cannot be read.
  virtual std::optional<PowerStatus> GetPowerStatus() = 0;
};

}  // namespace orv
