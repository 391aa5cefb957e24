#include <gtest/gtest.h>
#include <time.h>

#include "platform/clock/linux/SystemClock.h"

namespace orv {
namespace {

// The panel's clock shows local time: the zone's offset, with its half and
// three-quarter hours, moves the hour, the minute and possibly the day.
TEST(SystemClock, LocalTimeIsTheCalendarTimeOfNowInTheTimeZone) {
  const struct {
    const char* zone;
    time_t offsetSeconds;
  } zones[] = {{"UTC0", 0}, {"<+0530>-5:30", 5 * 3600 + 1800}, {"<-0345>3:45", -(3 * 3600 + 2700)}};
  auto clock = MakeLinuxClock();
  for (const auto& z : zones) {
    SCOPED_TRACE(z.zone);
    setenv("TZ", z.zone, 1);
    tzset();
    // Read until no minute boundary fell between the readings.
    for (int attempt = 0; attempt < 5; ++attempt) {
      const time_t before = time(nullptr);
      const LocalTime now = clock->LocalNow();
      const time_t after = time(nullptr);
      if (before / 60 != after / 60) continue;
      const time_t shifted = before + z.offsetSeconds;
      tm expected{};
      gmtime_r(&shifted, &expected);
      EXPECT_EQ(now.year, expected.tm_year + 1900);
      EXPECT_EQ(now.month, expected.tm_mon + 1);
      EXPECT_EQ(now.day, expected.tm_mday);
      EXPECT_EQ(now.dayOfWeek, expected.tm_wday);
      EXPECT_EQ(now.hour, expected.tm_hour);
      EXPECT_EQ(now.minute, expected.tm_min);
      EXPECT_GE(now.millisecond, 0);
      EXPECT_LT(now.millisecond, 1000);
      break;
    }
  }
  unsetenv("TZ");
  tzset();
}

TEST(SystemClock, SleepBlocksAtLeastItsDuration) {
  SystemClock clock;
  const auto start = clock.Now();
  clock.Sleep(std::chrono::milliseconds(20));
  EXPECT_GE(clock.Now() - start, std::chrono::milliseconds(20));
}

}  // namespace
}  // namespace orv
