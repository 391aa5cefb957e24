#pragma once
// Suspend and resume from logind on the system bus. A "delay" sleep
// inhibitor is held while awake, so that logind waits (up to its
// InhibitDelayMaxSec) until the target window has handled
// WM_POWERBROADCAST PBT_APMSUSPEND; the inhibitor is then released and sleep
// goes on. After resume PBT_APMRESUMESUSPEND is posted and the inhibitor is
// taken again. Without a system bus or logind the watch does nothing.
#include <systemd/sd-bus.h>

#include <chrono>
#include <memory>

#include "common/Win32Types.h"
#include "platform/system/linux/PollLoop.h"
#include "platform/window/WindowSystem.h"

namespace orv {

class LogindSleepWatch {
 public:
  // How long sleep waits for the window to handle PBT_APMSUSPEND; logind's
  // own delay limit is 5 s by default.
  static constexpr std::chrono::milliseconds kSuspendAnswerTimeout{4000};

  LogindSleepWatch(std::shared_ptr<PollLoop> loop, WindowSystem& windows, HWND target);
  ~LogindSleepWatch();
  LogindSleepWatch(const LogindSleepWatch&) = delete;
  LogindSleepWatch& operator=(const LogindSleepWatch&) = delete;

  bool Active() const { return bus_ != nullptr; }
  bool HoldsInhibitor() const { return inhibitor_ >= 0; }

 private:
  static int OnPrepareForSleep(sd_bus_message* message, void* self, sd_bus_error* error);
  bool TakeInhibitor();
  void ReleaseInhibitor();
  void OnReadable();

  std::shared_ptr<PollLoop> loop_;
  WindowSystem& windows_;
  HWND target_;
  sd_bus* bus_ = nullptr;
  sd_bus_slot* slot_ = nullptr;
  int busFd_ = -1;
  int inhibitor_ = -1;
  // Set by the signal handler, acted on once sd-bus is done dispatching.
  int pendingSleep_ = -1;  // -1 none, 1 going to sleep, 0 resumed
};

}  // namespace orv
