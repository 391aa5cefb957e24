#include <gtest/gtest.h>
#include <time.h>

#include "platform/clock/linux/SystemClock.h"

namespace orv {
namespace {

TEST(SystemClock, LocalTimeIsTheCalendarTimeOfNow) {
  setenv("TZ", "UTC", 1);
  tzset();
  auto clock = MakeLinuxClock();
  const time_t before = time(nullptr);
  const LocalTime now = clock->LocalNow();
  tm expected{};
  gmtime_r(&before, &expected);
  // The seconds may tick between the two readings; the date parts cannot
  // differ unless the test runs across midnight.
  EXPECT_EQ(now.year, expected.tm_year + 1900);
  EXPECT_EQ(now.month, expected.tm_mon + 1);
  EXPECT_EQ(now.day, expected.tm_mday);
  EXPECT_EQ(now.dayOfWeek, expected.tm_wday);
  EXPECT_GE(now.millisecond, 0);
  EXPECT_LT(now.millisecond, 1000);
  unsetenv("TZ");
}

TEST(SystemClock, SleepBlocksAtLeastItsDuration) {
  SystemClock clock;
  const auto start = clock.Now();
  clock.Sleep(std::chrono::milliseconds(20));
  EXPECT_GE(clock.Now() - start, std::chrono::milliseconds(20));
}

}  // namespace
}  // namespace orv
