#include "runtime/text_utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "os/os_memory.h"
#include "runtime/console.h"

namespace ov {
namespace {

TEST(TextUtils, EscapePercent) {
  struct {
    const char* in;
    const char* out;  // null: no new text
  } cases[] = {
      {"100%", "100%%"}, {"%", "%%"}, {"%d%s", "%%d%%s"}, {"a%%b", "a%%%%b"},
      {"no percent", nullptr}, {"", nullptr}, {nullptr, nullptr},
  };
  for (auto& k : cases) {
    char* out = EscapePercent(k.in);
    if (!k.out) {
      EXPECT_EQ(out, nullptr) << (k.in ? k.in : "(null)");
    } else {
      ASSERT_NE(out, nullptr);
      EXPECT_STREQ(out, k.out);
    }
    OSFree(out);
  }
}

TEST(TextUtils, FindFilePart) {
  struct {
    const char* path;
    size_t offset;  // where the directory part ends
  } cases[] = {
      {"/usr/bin/prog", 8},  // the slash before prog
      {"prog", 0},
      {"vol:file", 4},       // the f of file
      {"/c", 1},             // leading slashes are skipped
      {"///", 3},
      {"", 0},
      {"a\\b\\c", 3},
      {"dev:dir/x", 7},      // the slash comes later than the colon
      {"dir/dev:x", 8},      // the colon comes later than the slash
      {"a/b/", 3},
  };
  for (auto& k : cases) {
    EXPECT_EQ(FindFilePart(k.path) - k.path, static_cast<ptrdiff_t>(k.offset)) << k.path;
    std::string copy = k.path;
    EXPECT_EQ(FindFilePart(copy.data()) - copy.data(), static_cast<ptrdiff_t>(k.offset));
  }
  // Writing a zero there leaves the directory.
  char path[] = "/usr/bin/prog";
  *FindFilePart(path) = '\0';
  EXPECT_STREQ(path, "/usr/bin");
}

TEST(TextUtils, FindFirstSetBit) {
  struct {
    uint32_t word;
    int index;
  } cases[] = {{0x50, 4}, {0, -1}, {1, 0}, {0x80000000u, 31}, {0xFFFFFFFFu, 0}, {0x20, 5}, {0x00010000, 16}};
  for (auto& k : cases) EXPECT_EQ(FindFirstSetBit(k.word), k.index) << k.word;
  static_assert(FindFirstSetBit(0x50) == 4);
}

TEST(Console, PrintFWritesToStandardOutput) {
  testing::internal::CaptureStdout();
  int n = PrintF("Loading %s...", "brush.png");
  n += PrintF("%s %d\n", "done", 7);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Loading brush.png...done 7\n");
  EXPECT_EQ(n, 27);
}

}  // namespace
}  // namespace ov
