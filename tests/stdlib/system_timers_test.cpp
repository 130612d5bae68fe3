// Timers, waits, dates and the script's catalog.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "system_test_support.h"

namespace ov::test {
namespace {

// Checks waits, timers, date texts, date comparison and catalog fallbacks through commands called
// by name. Tests of waiting install RecordSleep as the sleep service, so the requested
// milliseconds land in g_sleeps and no time passes; the fixture's TearDown puts the default
// services back. Timer readings still follow real time, so they are compared with tolerances.
// Timer reads a timer and OnTimer runs a command on one, and both clear the stack through Call.
class SystemTimersTest : public SystemGroupTest {
 protected:
  // Uses EXPECT because the ASSERT macros need a function that returns void; a failed call is
  // reported and the test goes on.
  double Timer(int id) {
    EXPECT_EQ(Call("GetTimer", [&] { VMPushNumber(L, id); return 1; }), 0);
    return NumberAt(-1);
  }
  // The timer's number goes first and the extra values follow in order.
  int32_t OnTimer(const char* command, int id, std::vector<double> more = {}) {
    return Call(command, [&] {
      VMPushNumber(L, id);
      for (double v : more) VMPushNumber(L, v);
      return 1 + static_cast<int>(more.size());
    });
  }
};

// Shared by the tests, so a test that reads it clears it first.
std::vector<int32_t> g_sleeps;
int32_t RecordSleep(VMState*, int32_t milliseconds) {
  g_sleeps.push_back(milliseconds);
  return 0;
}

TEST_F(SystemTimersTest, WaitConvertsUnits) {
  SystemServices s{};
  s.sleep = RecordSleep;
  InstallSystemServices(s);
  g_sleeps.clear();
  struct Case {
    double time;
    int unit;  // -1: left out
  } cases[] = {{50, -1}, {2, 0}, {250, 1}, {3, 2}, {0, -1}, {-4, 0}, {7, 99}};
  // Left out or 2, the unit is ticks of 20 ms: 50 become 1000 and 3 become 60. Unit 0 is seconds,
  // 1 is milliseconds, and the unknown 99 also counts as milliseconds. Zero and negative times
  // request no sleep, so seven calls record five entries.
  for (const Case& c : cases) {
    ASSERT_EQ(Call("Wait", [&] {
                VMPushNumber(L, c.time);
                if (c.unit < 0) return 1;
                VMPushNumber(L, c.unit);
                return 2;
              }),
              0);
  }
  EXPECT_EQ(g_sleeps, (std::vector<int32_t>{1000, 2000, 250, 60, 7}));
}

TEST_F(SystemTimersTest, ResetPauseAndResume) {
  ASSERT_EQ(OnTimer("StartTimer", 1), 0);
  // ResetTimer sets the reading, so the timer goes on from 5000 and not from zero.
  ASSERT_EQ(OnTimer("ResetTimer", 1, {5000}), 0);
  EXPECT_NEAR(Timer(1), 5000, 50);
  ASSERT_EQ(OnTimer("PauseTimer", 1), 0);
  const double paused = Timer(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  ASSERT_EQ(OnTimer("PauseTimer", 1), 0);  // a second pause changes nothing
  EXPECT_EQ(Timer(1), paused);
  SystemServices s{};
  s.sleep = RecordSleep;
  InstallSystemServices(s);
  // Waiting on a paused timer is refused, since its reading does not advance.
  EXPECT_EQ(OnTimer("WaitTimer", 1, {1000}), ERR_WRONGUSAGE);
  ASSERT_EQ(OnTimer("ResumeTimer", 1), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  const double resumed = Timer(1);
  // About 60 ms have run since the resume. Had the 120 ms pause counted, the reading would be at
  // least 180 above the paused one, well past the upper limit.
  EXPECT_GE(resumed, paused + 55);
  EXPECT_LT(resumed, paused + 110);  // the pause is not counted
}

TEST_F(SystemTimersTest, WaitTimerWaitsTheRestAndRestarts) {
  SystemServices s{};
  s.sleep = RecordSleep;
  InstallSystemServices(s);
  g_sleeps.clear();
  ASSERT_EQ(OnTimer("StartTimer", 2), 0);
  ASSERT_EQ(OnTimer("ResetTimer", 2, {300}), 0);
  ASSERT_EQ(OnTimer("WaitTimer", 2, {1000}), 0);
  ASSERT_EQ(g_sleeps.size(), 1u);
  // The timer already stands at 300, so 700 of the 1000 ms remain; the tolerance covers the time
  // between the calls.
  EXPECT_NEAR(g_sleeps[0], 700, 30);
  EXPECT_LT(Timer(2), 50);  // restarted
  ASSERT_EQ(OnTimer("ResetTimer", 2, {400}), 0);
  // The extra 0 turns the restart off. The recorder returns at once, so the reading stays just
  // above 400.
  ASSERT_EQ(OnTimer("WaitTimer", 2, {1000, 0}), 0);
  EXPECT_GE(Timer(2), 400);  // left running on
  // The reading is already past 100, so no third sleep is recorded.
  ASSERT_EQ(OnTimer("WaitTimer", 2, {100}), 0);
  EXPECT_EQ(g_sleeps.size(), 2u);  // nothing left to wait for
}

// A real wait through the operating-system timer, with tolerance.
TEST_F(SystemTimersTest, RealWaitTakesAboutTheTime) {
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Call("Wait", [&] { VMPushNumber(L, 5); return 1; }), 0);  // 5 ticks
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // Five ticks of 20 ms are 100 ms. The lower limit leaves room for timer rounding, the upper one
  // for a busy machine.
  EXPECT_GE(ms, 95);
  EXPECT_LT(ms, 1000);
}

TEST_F(SystemTimersTest, TimerIdentifiers) {
  // A nil identifier makes StartTimer choose one itself and answer it as a light userdata.
  ASSERT_EQ(Call("StartTimer", [&] { VMPushNil(L); return 1; }), 0);
  ASSERT_EQ(VMGetType(L, -1), VT_LIGHTUSERDATA);
  void* automatic = VMToUserdata(L, -1);
  ASSERT_EQ(Call("GetObjectType", [&] { VMPushLightUserdata(L, automatic); return 1; }), 0);
  // 53 is the object type of timers, used again below to address timer 3.
  EXPECT_EQ(NumberAt(-1), 53);
  ASSERT_EQ(Call("StopTimer", [&] { VMPushLightUserdata(L, automatic); return 1; }), 0);
  EXPECT_EQ(Call("StopTimer", [&] { VMPushLightUserdata(L, automatic); return 1; }), ERR_FINDARRAY);
  // An unknown number gives a different error from an unknown pointer and is kept as the error's
  // argument.
  EXPECT_EQ(OnTimer("GetTimer", 9), ERR_FINDTIMER);
  EXPECT_EQ(GetErrorArgumentNumber(), 9);
  // Restarting a numbered timer keeps one record and drops its data.
  ASSERT_EQ(OnTimer("StartTimer", 3), 0);
  ASSERT_EQ(Call("SetObjectData", [&] {
              VMPushNumber(L, 53);
              VMPushNumber(L, 3);
              VMPushString(L, "Key");
              VMPushNumber(L, 42);
              return 4;
            }),
            0);
  // Keys ignore case: data stored under Key is found as KEY.
  ASSERT_EQ(Call("GetObjectData", [&] { VMPushNumber(L, 53); VMPushNumber(L, 3); VMPushString(L, "KEY"); return 3; }), 0);
  EXPECT_EQ(NumberAt(-1), 42);
  ASSERT_EQ(OnTimer("StartTimer", 3), 0);
  EXPECT_EQ(Call("GetObjectData", [&] { VMPushNumber(L, 53); VMPushNumber(L, 3); VMPushString(L, "key"); return 3; }),
            ERR_FINDOBJECTDATA);
  // The automatic timer was stopped above, so timer 3 is the one object left despite its two
  // starts.
  ASSERT_EQ(Call("GetObjects", [&] { VMPushNumber(L, 53); return 1; }), 0);
  EXPECT_EQ(NumberAt(-1), 1);
}

TEST_F(SystemTimersTest, CompareDates) {
  struct Case {
    const char* a;
    const char* b;
    int date_only;
    int32_t code;
    double result;
  } cases[] = {
      {"05-Mar-2024", "04-Apr-2024", 1, 0, 2},
      {"05-Mar-2024", "04-Apr-2024", 0, ERR_INVALIDDATE, 0},
      {"05-mar-2024 07:08:09", "05-MAR-2024 07:08:09", 0, 0, 0},
      {"05-Mar-2024 07:08:10", "05-Mar-2024 07:08:09", 0, 0, 1},
      {"05-Mar-2025 00:00:00", "31-Dec-2024 23:59:59", 0, 0, 1},
      {"01-Jan-2024 10:00:00", "01-Jan-2024 09:59:59", 1, ERR_INVALIDDATE, 0},
      {"05-Xyz-2024", "05-Mar-2024", 1, ERR_INVALIDDATE, 0},
      {"31-Dec-2023", "01-Jan-2024", 1, 0, 2},
  };
  // The result is 0 for equal dates, 1 when the first is later and 2 when the second is. Times
  // must be absent with date_only and present without it. The first pair shows that months go by
  // calendar order: March precedes April although its day number and its letters sort higher.
  for (const Case& c : cases) {
    const int32_t code = Call("CompareDates", [&] {
      VMPushString(L, c.a);
      VMPushString(L, c.b);
      VMPushNumber(L, c.date_only);
      return 3;
    });
    EXPECT_EQ(code, c.code) << c.a << " / " << c.b;
    if (code == 0) {
      EXPECT_EQ(NumberAt(-1), c.result) << c.a << " / " << c.b;
    }
  }
}

TEST_F(SystemTimersTest, DateAndTimeTexts) {
  char full[64];
  // Eleven characters of date, a space and eight of time make 20; the terminator is not counted.
  EXPECT_EQ(FormatCurrentDate(full, sizeof full), 20u);
  EXPECT_TRUE(std::regex_match(full, std::regex(
      R"(\d\d-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-20\d\d \d\d:\d\d:\d\d)")))
      << full;
  ASSERT_EQ(Call("GetDate", [&] { VMPushNumber(L, 1); return 1; }), 0);
  EXPECT_EQ(StringAt(-1).size(), 20u);
  ASSERT_EQ(Call("GetTime"), 0);
  EXPECT_TRUE(std::regex_match(StringAt(-1), std::regex(R"(\d\d:\d\d)"))) << StringAt(-1);
  ASSERT_EQ(Call("GetTime", [&] { VMPushNumber(L, 1); return 1; }), 0);
  EXPECT_TRUE(std::regex_match(StringAt(-1), std::regex(R"(\d\d:\d\d:\d\d)"))) << StringAt(-1);
  // Selector 0 is the year, 1 the month and 3 the time as one number, where 23:59:59 reads 235959
  // and so stays below 240000. An unknown selector answers 0.
  ASSERT_EQ(Call("GetDateNum", [&] { VMPushNumber(L, 0); return 1; }), 0);
  EXPECT_GE(NumberAt(-1), 2024);
  ASSERT_EQ(Call("GetDateNum", [&] { VMPushNumber(L, 1); return 1; }), 0);
  EXPECT_GE(NumberAt(-1), 1);
  EXPECT_LE(NumberAt(-1), 12);
  ASSERT_EQ(Call("GetDateNum", [&] { VMPushNumber(L, 3); return 1; }), 0);
  EXPECT_LT(NumberAt(-1), 240000);
  ASSERT_EQ(Call("GetDateNum", [&] { VMPushNumber(L, 9); return 1; }), 0);
  EXPECT_EQ(NumberAt(-1), 0);
  ASSERT_EQ(Call("GetWeekday"), 0);
  EXPECT_FALSE(StringAt(-1).empty());
}

TEST_F(SystemTimersTest, CatalogStringsFallBack) {
  // The default text must come back before any catalog is opened, after opening one that does not
  // exist, which is itself no error, and after closing.
  auto lookup = [&] {
    EXPECT_EQ(Call("GetCatalogString", [&] { VMPushNumber(L, 3); VMPushString(L, "x"); return 2; }), 0);
    return StringAt(-1);
  };
  EXPECT_EQ(lookup(), "x");
  ASSERT_EQ(Call("OpenCatalog", [&] { VMPushString(L, "no_such.catalog"); return 1; }), 0);
  EXPECT_EQ(lookup(), "x");
  ASSERT_EQ(Call("CloseCatalog"), 0);
  EXPECT_EQ(lookup(), "x");
}

}  // namespace
}  // namespace ov::test
