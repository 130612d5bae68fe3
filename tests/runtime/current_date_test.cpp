#include "runtime/current_date.h"

#include <gtest/gtest.h>

#include <ctime>

namespace ov {
namespace {

// Compares with the C library's own local time of the same moment; retried
// when a second boundary falls between the two readings.
TEST(CurrentDate, MatchesTheLocalTimeOfNow) {
  // The reads around the call use the clock the call reads: time() reads a
  // coarser one that can still show the last second a few milliseconds
  // into the next.
  const auto seconds_now = [] {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::time_t>(now.tv_sec);
  };
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::time_t before = seconds_now();
    DateRecord date{};
    ASSERT_EQ(GetCurrentDate(&date), 1);
    if (seconds_now() != before) continue;
    std::tm local{};
    localtime_r(&before, &local);
    EXPECT_EQ(date.seconds, local.tm_sec);
    EXPECT_EQ(date.minutes, local.tm_min);
    EXPECT_EQ(date.hours, local.tm_hour);
    EXPECT_EQ(date.day, local.tm_mday);
    EXPECT_EQ(date.month, local.tm_mon);  // 0 to 11
    EXPECT_EQ(date.year, local.tm_year + 1900);
    return;
  }
  FAIL() << "clock kept crossing second boundaries";
}

TEST(CurrentDate, StartupDateIsTakenOnce) {
  RecordStartupDate();
  DateRecord first = GetStartupDate();
  EXPECT_GE(first.year, 2000);
  EXPECT_GE(first.day, 1);
  const DateRecord& again = GetStartupDate();
  EXPECT_EQ(again.seconds, first.seconds);
  EXPECT_EQ(again.year, first.year);
}

}  // namespace
}  // namespace ov
