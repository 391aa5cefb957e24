/*
 * Reports jumps of the system clock to a window through a timerfd. The constructor arms the timer
 * and hands its descriptor to the poll loop; when the clock is set, the read in OnReadable fails
 * with ECANCELED, WM_TIMECHANGE is posted and the timer is armed again.
 */
#include "platform/system/linux/ClockChangeWatch.h"

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/debug/Debug.h"

namespace orv {

ClockChangeWatch::ClockChangeWatch(std::shared_ptr<PollLoop> loop, WindowSystem& windows,
                                   HWND target)
    : loop_(std::move(loop)), windows_(windows), target_(target) {
  fd_ = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
  if (fd_ < 0 || !Arm()) {
    DebugLine("orv.system", "no timerfd; system time changes are not watched");
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return;
  }
  loop_->Add(fd_, POLLIN, [this](short) { OnReadable(); });
}

ClockChangeWatch::~ClockChangeWatch() {
  if (fd_ < 0) return;
  // Removed before closing, because the descriptor number may be reused once it is closed.
  loop_->Remove(fd_);
  close(fd_);
}

bool ClockChangeWatch::Arm() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  itimerspec spec{};
  // About a century ahead: the timer never fires, it is only cancelled.
  spec.it_value.tv_sec = now.tv_sec + 100LL * 365 * 24 * 3600;
  return timerfd_settime(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) == 0;
}

void ClockChangeWatch::OnReadable() {
  std::uint64_t expirations = 0;
  const ssize_t n = read(fd_, &expirations, sizeof expirations);
  if (n < 0 && errno == ECANCELED) {
    DebugLine("orv.system", "the system time was set");
    windows_.PostMessage(target_, WM_TIMECHANGE, 0, 0);
  }
  if (n < 0 && errno == EAGAIN) return;
  // The expiry is absolute, so it is computed afresh from the clock's new time.
  Arm();
}

}  // namespace orv
