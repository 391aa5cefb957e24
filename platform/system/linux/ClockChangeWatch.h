#pragma once
// WM_TIMECHANGE when the system clock is set: a timerfd on CLOCK_REALTIME,
// armed far in the future with TFD_TIMER_CANCEL_ON_SET, is cancelled by the
// kernel whenever the clock jumps.
#include <memory>

#include "common/Win32Types.h"
#include "platform/system/linux/PollLoop.h"
#include "platform/window/WindowSystem.h"

namespace orv {

class ClockChangeWatch {
 public:
  ClockChangeWatch(std::shared_ptr<PollLoop> loop, WindowSystem& windows, HWND target);
  ~ClockChangeWatch();
  ClockChangeWatch(const ClockChangeWatch&) = delete;
  ClockChangeWatch& operator=(const ClockChangeWatch&) = delete;

  bool Active() const { return fd_ >= 0; }

 private:
  bool Arm();
  void OnReadable();

  std::shared_ptr<PollLoop> loop_;
  WindowSystem& windows_;
  HWND target_;
  int fd_ = -1;
};

}  // namespace orv
