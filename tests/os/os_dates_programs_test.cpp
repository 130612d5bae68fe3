/*
 * Checks the os layer's date conversion, environment access, argument splitting and program
 * starts, mostly through tables of inputs and expected results. The date tests hold a LocalTime
 * for as long as they convert, because the results depend on the process's time zone. The program
 * tests share a fixture whose scripts write their arguments and error text to files, so a test
 * reads back what the started program really received. Environment and working directory belong to
 * the whole process, so these tests can't run side by side in threads.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>
#include <string>

#include "os/os_dates.h"
#include "os/os_memory.h"
#include "os/os_programs.h"
#include "os_test_support.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

// Fixes the time zone (and the locale the date texts use) for one test.
class LocalTime {
 public:
  // Members are initialised before the body runs, so tzset() already sees the new TZ value.
  explicit LocalTime(const char* zone) : tz_("TZ", zone), lang_("LANG", "C"), all_("LC_ALL", "C") { tzset(); }
  ~LocalTime() { tzset(); }

 private:
  test::ScopedEnv tz_;
  test::ScopedEnv lang_;
  // LC_ALL outranks LANG, so setting LANG alone would leave the date texts to the caller's locale.
  test::ScopedEnv all_;
};

TEST(OSDates, DateRecordsAndSecondsInLocalTime) {
  const struct {
    const char* zone;
    // Fields run from seconds up to the year, and months count from 0: {9, 8, 7, 5, 2, 2024} is
    // 07:08:09 on 5 March.
    DateRecord date;
    // Expected seconds are UTC. 07:08:09 in the CET zone is 06:08:09 UTC, hence 3600 less; in July
    // the zone is two hours ahead, hence 7200 less.
    int64_t seconds;
  } cases[] = {
      {"UTC0", {9, 8, 7, 5, 2, 2024}, 1709622489},
      {"CET-1CEST,M3.5.0,M10.5.0/3", {9, 8, 7, 5, 2, 2024}, 1709622489 - 3600},
      {"CET-1CEST,M3.5.0,M10.5.0/3", {0, 0, 12, 1, 6, 2024}, 1719835200 - 7200},  // summer time
      {"UTC0", {0, 0, 0, 4, 10, 2002}, 1036368000},
      {"UTC0", {0, 0, 0, 1, 0, 1970}, 0},
  };
  for (const auto& c : cases) {
    LocalTime zone(c.zone);
    // The filler -7 is no expected result, so a write to slot 0 instead of slot 1 shows up.
    int64_t times[3] = {-7, -7, -7};
    ASSERT_EQ(OSDateToTime(&c.date, times, 1), 1);
    EXPECT_EQ(times[1], c.seconds) << c.zone;
    EXPECT_EQ(times[0], -7) << "only the given slot is written";
    DateRecord back{};
    // Converting back must give the same record, which also proves that summer time is undone
    // correctly.
    OSTimeToDate(times, &back, 1);
    EXPECT_EQ(std::memcmp(&back, &c.date, sizeof back), 0) << c.zone << " " << back.year << "-" << back.month;
  }
}

TEST(OSDates, DateTexts) {
  LocalTime zone("UTC0");
  DateRecord date{9, 8, 7, 5, 2, 2024};  // Tuesday, 5 March 2024 07:08:09
  int64_t when[1];
  ASSERT_EQ(OSDateToTime(&date, when, 0), 1);
  const struct {
    int kind;
    const char* first;
    const char* second;
  } cases[] = {
      {DATESTRING_NUMBERS, "03-05-24", "07:08:09"},
      {DATESTRING_TIME, "07:08:09", "-"},
      {DATESTRING_LOCALE_DATE, "03/05/24", "-"},
      {DATESTRING_WEEKDAY, "Tuesday", "-"},
      {7, "-", "-"},
  };
  for (const auto& c : cases) {
    // An expected "-" means the call left that buffer as it was; kind 7 touches neither.
    char first[kDateTextSize] = "-";
    char second[kDateTextSize] = "-";
    OSGetDateStringAt(c.kind, when[0], first, second);
    EXPECT_STREQ(first, c.first) << c.kind;
    EXPECT_STREQ(second, c.second) << c.kind;
  }
  char now[kDateTextSize] = "";
  // The time kind fills only the first text, so the second may be null. The clock is running, so
  // just the length of "HH:MM:SS" is checked.
  OSGetDateString(DATESTRING_TIME, now, nullptr);
  EXPECT_EQ(std::strlen(now), 8u);
}

TEST(OSEnvironment, GetSetUnset) {
  test::ScopedEnv keep("ORVELLA_TEST_VALUE", nullptr);
  EXPECT_EQ(OSGetEnv("ORVELLA_TEST_VALUE"), nullptr);
  ASSERT_EQ(OSSetEnv("ORVELLA_TEST_VALUE", "one"), 0);
  ASSERT_EQ(OSSetEnv("ORVELLA_TEST_VALUE", "two"), 0);
  // The value comes back as a block the caller owns and must release with OSFree.
  char* value = OSGetEnv("ORVELLA_TEST_VALUE");
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "two");
  OSFree(value);
  EXPECT_EQ(OSUnsetEnv("ORVELLA_TEST_VALUE"), 0);
  EXPECT_EQ(OSGetEnv("ORVELLA_TEST_VALUE"), nullptr);
  // A name containing '=' can't be stored, and each call reports that with its own error code.
  EXPECT_EQ(OSSetEnv("BAD=NAME", "x"), ERR_SETENV);
  EXPECT_EQ(OSUnsetEnv("BAD=NAME"), ERR_UNSETENV);
}

TEST(OSExecute, SplitsArgumentTexts) {
  const struct {
    // An unquoted > takes the next word as the output file wherever it stands, while a quoted ">"
    // is an ordinary argument and "" is kept as an empty one.
    const char* text;
    int32_t error;
    std::vector<std::string> arguments;
    std::string output;
  } cases[] = {
      {"a \"b c\" >log.txt", 0, {"a", "b c"}, "log.txt"},
      {"  x   y  ", 0, {"x", "y"}, ""},
      {"> out.txt a", 0, {"a"}, "out.txt"},
      {"\"\" \">\"", 0, {"", ">"}, ""},
      {"a \"open", ERR_WRONGUSAGE, {}, ""},
      {"a >", ERR_WRONGUSAGE, {}, ""},
      {"", 0, {}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments;
    std::string output;
    EXPECT_EQ(OSSplitArguments(c.text, &arguments, &output), c.error) << c.text;
    if (c.error == 0) {
      EXPECT_EQ(arguments, c.arguments) << c.text;
      EXPECT_EQ(output, c.output) << c.text;
    }
  }
  std::string many;
  // 127 arguments are the most that is accepted; the "y" added below is the 128th and turns the
  // result into an error.
  for (int i = 0; i < 127; ++i) many += "x ";
  std::vector<std::string> arguments;
  std::string output;
  EXPECT_EQ(OSSplitArguments(many.c_str(), &arguments, &output), 0);
  many += "y";
  EXPECT_EQ(OSSplitArguments(many.c_str(), &arguments, &output), ERR_WRONGUSAGE);
}

// A directory on PATH with fake programs that record how they were called.
class FakePrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    AddScript("xdg-open", "printf '%s\\n' \"$@\" > \"$FAKE_LOG\"");
    // One line goes to standard error, so tests can tell whether both streams reach the output
    // file.
    AddScript("tool", "printf '%s\\n' \"$@\"; echo oops >&2");
    // The fake directory comes first so that its xdg-open is found before an installed one.
    path_.emplace("PATH", (dir_.path() + ":" + std::getenv("PATH")).c_str());
    log_.emplace("FAKE_LOG", (dir_ / "xdg.log").c_str());
  }
  void AddScript(const std::string& name, const std::string& body) {
    std::string path = dir_ / name;
    test::WriteFile(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
  }
  // Programs started without waiting finish on their own time.
  std::string WaitForFile(const std::string& path, const std::string& ending) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string content;
    // Polls until the expected ending appears, since the file may exist while still half written.
    // After ten seconds it returns what is there, and the caller's comparison fails with that
    // text.
    while (std::chrono::steady_clock::now() < until) {
      content = test::ReadWhole(path);
      if (content.size() >= ending.size() && content.ends_with(ending)) break;
      usleep(10000);
    }
    return content;
  }

  // Declared first, so it is destroyed last and outlives the PATH entry that points into it.
  test::TempDir dir_;
  std::optional<test::ScopedEnv> path_;
  std::optional<test::ScopedEnv> log_;
};

TEST_F(FakePrograms, DocumentsOpenWithXdgOpen) {
  const struct {
    std::string program;
    int do_not_wait;
  } cases[] = {
      {"photo.jpg", 0},
      {dir_ / "my photo; rm -rf x.jpg", 0},
      {dir_ / "with $(space) and 'quote'.pdf", 1},
  };
  for (const auto& c : cases) {
    // A log left by the previous case would end in a newline too and satisfy the wait at once.
    unlink((dir_ / "xdg.log").c_str());
    ASSERT_EQ(OSExecute(c.program.c_str(), "ignored args", c.do_not_wait), 0);
    EXPECT_EQ(WaitForFile(dir_ / "xdg.log", "\n"), c.program + "\n") << "one argument, taken literally";
  }
}

TEST_F(FakePrograms, DirectStartWithOutputFile) {
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  ASSERT_EQ(OSExecute("tool", "a \"b c\" >log.txt", 1), 0);
  EXPECT_EQ(WaitForFile(dir_ / "log.txt", "oops\n"), "a\nb c\noops\n");
  EXPECT_EQ(OSExecute("tool", "a \"b", 1), ERR_WRONGUSAGE);
  // Waiting starts run the command line through the shell.
  ASSERT_EQ(OSExecute("tool", "x y > shell.txt 2>&1", 0), 0);
  // No polling is needed here, because the call returned after the program had finished.
  EXPECT_EQ(test::ReadWhole(dir_ / "shell.txt"), "x\ny\noops\n");
  // Leaves the temporary directory before the fixture goes, so later tests don't start in a
  // removed one.
  ASSERT_EQ(chdir("/"), 0);
}

TEST_F(FakePrograms, FailedExecEndsWithStatus127) {
  const struct {
    std::vector<std::string> argv;
    std::string output;
    // 127 stands for a program that can't be found and also for an output file that can't be
    // opened; otherwise the program's own status comes through.
    int status;
  } cases[] = {
      {{"no-such-program-anywhere"}, "", 127},
      {{"tool", "z"}, dir_ / "no/such/dir/out", 127},
      {{"sh", "-c", "exit 3"}, "", 3},
      {{"tool", "z"}, dir_ / "out", 0},
  };
  for (const auto& c : cases) {
    int status = -1;
    ASSERT_GT(OSSpawnProgram(c.argv, c.output, true, &status), 0);
    // The status is in the raw form of waitpid, so it must be tested and decoded with the wait
    // macros.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.argv[0];
  }
  EXPECT_EQ(test::ReadWhole(dir_ / "out"), "z\noops\n");
}

}  // namespace
}  // namespace ov
