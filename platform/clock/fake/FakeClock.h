#pragma once
#include <functional>
#include <mutex>
#include <vector>

#include "platform/clock/Clock.h"

namespace orv {

// A clock that only moves when told to. Sleep advances it at once, so a
// blocking wait of 15 s takes no real time; listeners (the fake window
// system's timers) see every advance.
class FakeClock final : public Clock {
 public:
  TimePoint Now() override;
  LocalTime LocalNow() override;
  void Sleep(Duration duration) override;

  void Advance(Duration duration);
  void SetLocalTime(const LocalTime& time) { localTime_ = time; }
  // Every Sleep call, in order.
  const std::vector<Duration>& Sleeps() const { return sleeps_; }
  void OnAdvance(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }

 private:
  std::recursive_mutex mutex_;
  TimePoint now_{};
  LocalTime localTime_{2026, 12, 16, 3, 9, 30, 0, 0};
  std::vector<Duration> sleeps_;
  std::vector<std::function<void()>> listeners_;
};

}  // namespace orv
