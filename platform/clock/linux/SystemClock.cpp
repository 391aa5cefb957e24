/*
 * Takes elapsed time from the steady clock and calendar time from the realtime clock, so setting
 * the system date shifts LocalNow but leaves Now unaffected.
 */
#include "platform/clock/linux/SystemClock.h"

#include <time.h>

#include <thread>

namespace orv {

Clock::TimePoint SystemClock::Now() {
  return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

LocalTime SystemClock::LocalNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  localtime_r(&now.tv_sec, &parts);
  // tm counts years from 1900 and months from 0: 126 and 11 become 2026 and 12.
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1,
                   parts.tm_mday,        parts.tm_wday,
                   parts.tm_hour,        parts.tm_min,
                   parts.tm_sec,         static_cast<int>(now.tv_nsec / 1000000)};
}

void SystemClock::Sleep(Duration duration) {
  if (duration > Duration::zero()) std::this_thread::sleep_for(duration);
}

std::unique_ptr<Clock> MakeLinuxClock() { return std::make_unique<SystemClock>(); }

}  // namespace orv
