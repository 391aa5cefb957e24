/*
 * Moves a stored time by hand: Sleep records its duration, then uses Advance like any other
 * caller.
 */
#include "platform/clock/fake/FakeClock.h"

namespace orv {

Clock::TimePoint FakeClock::Now() {
  std::lock_guard lock(mutex_);
  return now_;
}

LocalTime FakeClock::LocalNow() { return localTime_; }

void FakeClock::Sleep(Duration duration) {
  {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(duration);
  }
  Advance(duration);
}

void FakeClock::Advance(Duration duration) {
  {
    std::lock_guard lock(mutex_);
    now_ += duration;
  }
  // Runs after now_ is updated, so listeners read the new time.
  for (auto& listener : listeners_) listener();
}

}  // namespace orv
