#pragma once
// Clock facility: the one source of time, local time and blocking waits, so
// that tests can run long waits on a fake clock in no time.
#include <chrono>
#include <cstdint>

namespace orv {

struct LocalTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int dayOfWeek = 0;  // 0 = Sunday
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

class Clock {
 public:
  using Duration = std::chrono::milliseconds;
  using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

  virtual ~Clock() = default;
  // Monotonic time.
  virtual TimePoint Now() = 0;
  virtual LocalTime LocalNow() = 0;
  // Blocks the calling thread.
  virtual void Sleep(Duration duration) = 0;
};

}  // namespace orv
