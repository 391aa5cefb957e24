#pragma once
// The real clock: monotonic time from the steady clock, local time from the
// system clock and time zone, sleeps that block the calling thread.
#include <memory>

#include "platform/clock/Clock.h"

namespace orv {

class SystemClock final : public Clock {
 public:
  TimePoint Now() override;
  LocalTime LocalNow() override;
  void Sleep(Duration duration) override;
};

std::unique_ptr<Clock> MakeLinuxClock();

}  // namespace orv
