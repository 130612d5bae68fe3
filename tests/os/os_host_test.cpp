/*
 * Covers what the os layer takes from its host: language and country from LANG, temporary file
 * names, the standard button sets of requesters and calls that do nothing on this platform. The
 * temporary folder is a process-wide setting, so the test that changes it sets it to /tmp at the
 * end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "os/os_host.h"
#include "os/os_paths.h"
#include "os_test_support.h"

namespace ov {
namespace {

TEST(OSHost, LanguageAndCountryFromLang) {
  const struct {
    const char* lang;
    int language;
    int country;
  } cases[] = {
      {"de_AT.UTF-8", 1, 34}, {"C", kLanguageUnknown, kCountryUnknown},
      {"en_GB", 0, 0},        {"en_UK", 0, 0},
      {"en_US.UTF-8", 0, 1},  {"pt_BR", 6, 5},
      {"DE_de", kLanguageUnknown, kCountryUnknown},  // case matters
      {"xx_US", kLanguageUnknown, 1},
      {"ru", 17, kCountryUnknown},
      {nullptr, kLanguageUnknown, kCountryUnknown},
  };
  for (const auto& c : cases) {
    test::ScopedEnv lang("LANG", c.lang);
    EXPECT_EQ(OSGetSystemLanguage(), c.language) << (c.lang ? c.lang : "(unset)");
    EXPECT_EQ(OSGetSystemCountry(), c.country) << (c.lang ? c.lang : "(unset)");
  }
}

TEST(OSHost, TempFileNamesAreUniqueEmptyFilesInTheTempFolder) {
  test::TempDir dir;
  ASSERT_TRUE(OSSetTempDir(dir.path().c_str()));
  char first[kPathBufferSize];
  char second[kPathBufferSize];
  // The call creates the file as well as naming it, which keeps the second name from matching the
  // first.
  ASSERT_EQ(OSTempFileName(first), 0);
  ASSERT_EQ(OSTempFileName(second), 0);
  EXPECT_STRNE(first, second);
  std::string prefix = dir.path() + "/orvella.";
  EXPECT_EQ(std::string(first).rfind(prefix, 0), 0u) << first;
  struct stat status {};
  ASSERT_EQ(stat(first, &status), 0);
  EXPECT_EQ(status.st_size, 0);
  EXPECT_FALSE(OSSetTempDir(std::string(2000, 'x').c_str()));
  // A missing folder is accepted here; the failure comes only when a file is to be created in it.
  ASSERT_TRUE(OSSetTempDir((dir / "missing").c_str()));
  EXPECT_EQ(OSTempFileName(first), -1);
  ASSERT_TRUE(OSSetTempDir("/tmp"));
}

TEST(OSHost, StandardRequesterButtons) {
  const struct {
    const char* text;
    int set;
    bool replaced;
  } cases[] = {
      {"OK", 3, true},         {"ok|cancel", 0, true},     {"Yes|No", 1, true},
      {"YES|NO|CANCEL", 2, true}, {"Retry|Abort", -1, false}, {"OK|", -1, false},
  };
  for (const auto& c : cases) {
    const char* text = c.text;
    int set = -1;
    // A known set, matched as a whole and regardless of case, nulls the text and stores its
    // number. Otherwise both stay unchanged, as with "OK|".
    OSRequesterButtons(&text, &set);
    EXPECT_EQ(set, c.set) << c.text;
    EXPECT_EQ(text == nullptr, c.replaced) << c.text;
  }
}

TEST(OSHost, PlatformStubs) {
  EXPECT_EQ(OSOpenConsole(), 0);
  OSCloseConsole();
  OSFlushDisplayInput(nullptr);
  EXPECT_EQ(CallForeignFunction(reinterpret_cast<void*>(&OSOpenConsole), 2, 1, 2), 0);
}

}  // namespace
}  // namespace ov
