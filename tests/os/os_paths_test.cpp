/*
 * Checks the helpers that join, split and normalise paths, and the parser for chunk names, strings
 * such as ":::chunk1000:20*pic.png?..." that describe a stretch of bytes in a file or in memory.
 * Tables of inputs run through one function at a time and are compared with the expected text. The
 * other checks pin down refusals, where the caller's buffer or pointer must come back as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "os/os_paths.h"

namespace ov {
namespace {

TEST(AddPart, JoinsWithOneSeparator) {
  const struct {
    const char* path;
    const char* name;
    const char* joined;
  } cases[] = {
      {"dir/", "x", "dir/x"}, {"", "x", "x"}, {"dir", "x", "dir/x"},
      {"dir\\", "x", "dir\\x"}, {"/", "a/b", "/a/b"},
  };
  for (const auto& c : cases) {
    char buffer[kPathBufferSize];
    // AddPart joins in place, so each case works on its own copy of the path.
    std::strcpy(buffer, c.path);
    EXPECT_EQ(AddPart(buffer, c.name, sizeof buffer), 1);
    EXPECT_STREQ(buffer, c.joined);
  }
}

TEST(AddPart, RefusesWhatDoesNotFitAndLeavesTheBuffer) {
  char buffer[8] = "abc";
  EXPECT_EQ(AddPart(buffer, "defg", sizeof buffer), 0);  // "abc/defg" needs 9
  EXPECT_STREQ(buffer, "abc");
  // "abc/de" and its terminator take 7 of the 8 bytes.
  EXPECT_EQ(AddPart(buffer, "de", sizeof buffer), 1);
  EXPECT_STREQ(buffer, "abc/de");
  char full[4] = {'a', 'b', 'c', 'd'};  // no terminator inside the size
  EXPECT_EQ(AddPart(full, "x", sizeof full), 0);
}

// A chunk name yields the text between '*' and '?', even when slashes follow the '?'. "dir/" has
// an empty last part, while "/" yields itself.
TEST(GetFilePart, PlainPathsAndChunkNames) {
  const struct {
    const char* path;
    const char* part;
  } cases[] = {
      {"a/b\\c", "c"},
      {"vol:file", "file"},
      {"x", "x"},
      {"/", "/"},
      {"dir/", ""},
      {"/a/b/pic.png", "pic.png"},
      {":::chunk1000:20*gfx/pic.png?/apps/game.ova", "pic.png"},
      {":::chunkS7:5*text.txt?1a2b3c", "text.txt"},
  };
  for (const auto& c : cases) EXPECT_STREQ(GetFilePart(c.path), c.part) << c.path;
}

TEST(OSNormalizePath, TurnsBackslashesOnlyWhereSafe) {
  char buffer[kPathBufferSize];
  EXPECT_STREQ(OSNormalizePath("a\\b\\c.txt", buffer), "a/b/c.txt");
  const char* chunk = ":::chunk1:2*a\\b?c\\d";
  // Compares pointers, not text: the chunk name must come back as passed, its backslashes kept.
  EXPECT_EQ(OSNormalizePath(chunk, buffer), chunk);
  // The input pointer is expected here too, so callers must use the returned pointer and not
  // assume that the result is in the buffer.
  std::string long_path(1500, '\\');
  EXPECT_EQ(OSNormalizePath(long_path.c_str(), buffer), long_path.c_str());
}

TEST(ParseChunkName, BothForms) {
  ChunkName file;
  ASSERT_TRUE(ParseChunkName(":::chunk1000:20*pic.png?/apps/game.ova", &file));
  EXPECT_FALSE(file.in_memory);
  EXPECT_EQ(file.offset, 1000u);
  EXPECT_EQ(file.size, 20u);
  EXPECT_EQ(file.stored_name, "pic.png");
  EXPECT_EQ(file.applet_path, "/apps/game.ova");
  EXPECT_EQ(file.extension, ".png");
  EXPECT_EQ(file.address, 0u);
  EXPECT_EQ(file.reference, -1);

  ChunkName memory;
  ASSERT_TRUE(ParseChunkName(":::chunkS7:5*text.txt?1a2b3c", &memory));
  EXPECT_TRUE(memory.in_memory);
  EXPECT_EQ(memory.offset, 0u);
  EXPECT_EQ(memory.size, 5u);
  EXPECT_EQ(memory.stored_name, "text.txt");
  EXPECT_EQ(memory.applet_path, "");
  // The digits after '?' are read as hexadecimal.
  EXPECT_EQ(memory.address, 0x1A2B3Cu);
  EXPECT_EQ(memory.reference, 7);

  ChunkName big;
  // The offset needs more than 32 bits, and the size is above the signed 32-bit limit of
  // 2147483647.
  ASSERT_TRUE(ParseChunkName(":::chunk5000000000:3000000000*x?/a", &big));
  EXPECT_EQ(big.offset, 5000000000u);
  EXPECT_EQ(big.size, 3000000000u);

  EXPECT_FALSE(ParseChunkName("pic.png", &file));
  EXPECT_EQ(IsChunkName(":::chunkS1:2*x?0"), 1);
  EXPECT_EQ(IsChunkName("::chunk"), 0);
  EXPECT_EQ(IsChunkName(nullptr), 0);
}

TEST(ParseChunkName, Extensions) {
  const struct {
    const char* stored;
    const char* extension;
  } cases[] = {
      {"noext", ""}, {"a.b", ".b"}, {"a.", ""}, {"", ""}, {"x.tar.gz", ".gz"}, {".", ""},
      {"dir.d/file", ".d/file"},
  };
  // The last dot starts the extension, even with a slash after it: "dir.d/file" gives ".d/file". A
  // dot at the very end gives none.
  for (const auto& c : cases) {
    ChunkName chunk;
    ASSERT_TRUE(ParseChunkName(std::string(":::chunk0:1*") + c.stored + "?/a", &chunk));
    EXPECT_EQ(chunk.extension, c.extension) << c.stored;
  }
}

}  // namespace
}  // namespace ov
