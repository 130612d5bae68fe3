// Plugins are called through C, which nothing may unwind into: the entries
// of the plugin API work in the caller's memory, or answer their failure
// when memory runs out in the player's own code.
#include <cstring>
#include <string>

#include "os/os_files.h"
#include "plugin_test_support.h"
#include "plugins/plugin_loader.h"
#include "runtime/error_codes.h"
#include "support/failing_allocations.h"

namespace ov::test {
namespace {

// A count of 0 failures means that there was no allocation to fail, so neither entry asked for
// memory.
TEST(PluginApiOutOfMemory, ChecksumsAndBase64NeedNoMemoryOfTheirOwn) {
  auto md5 = PluginEntry<void (*)(const uint8_t*, int32_t, char*)>(GetPluginAPI()->utility, UTIL_MD5Hex);
  auto encode = PluginEntry<void (*)(const uint8_t*, int32_t, char*, int32_t*)>(GetPluginAPI()->utility, UTIL_Base64Encode);
  // An MD5 digest is 32 hex digits, plus one byte for the closing zero.
  char digest[33] = {}, text[16] = {};
  int32_t length = 0;
  const int64_t failures = ForEachFailingAllocation(
      [&] {
        md5(reinterpret_cast<const uint8_t*>("abc"), 3, digest);
        encode(reinterpret_cast<const uint8_t*>("hello"), 5, text, &length);
      },
      [] {});
  EXPECT_EQ(failures, 0);
  EXPECT_STREQ(digest, "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_STREQ(text, "aGVsbG8=");
  // Five bytes make two groups of four characters, the second padded with one equals sign.
  EXPECT_EQ(length, 8);
  auto decode = PluginEntry<int32_t (*)(const char*, int32_t, uint8_t*, int32_t*)>(GetPluginAPI()->utility, UTIL_Base64Decode);
  // Longer than a text that needs no memory of its own.
  const std::string words = "aGVsbG8gd29ybGQsIGhlbGxvIHdvcmxk";
  uint8_t bytes[32] = {};
  int32_t decoded = 0;
  // Each run with a failed allocation has to answer 0; the closing run, where none fails, leaves
  // decoded at 1. The 32 characters decode to 24 bytes, which fit the 32-byte buffer.
  EXPECT_GT(ForEachFailingAllocation([&] { decoded = decode(words.c_str(), int32_t(words.size()), bytes, &length); },
                                     [&] { EXPECT_EQ(decoded, 0); }),
            0);
  EXPECT_EQ(decoded, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), size_t(length)), "hello world, hello world");
}

TEST(PluginApiOutOfMemory, LinkedFileNamesAndSavesAnswerTheirFailure) {
  // Parts longer than texts that need no memory of their own.
  const char* name = ":::chunk100:10*pictures/background.png?/tmp/applets/the_game.ova";
  auto split = PluginEntry<int32_t (*)(const char*, char*, int32_t, int64_t*, int64_t*)>(GetPluginAPI()->file,
                                                                                        FILE_SplitChunkName);
  char path[64] = {};
  int32_t got = 0;
  int64_t offset = 0, size = 0;
  // The empty second callback leaves the answer of a failing run unchecked: what counts is that
  // the call returns, and that the last run is right.
  EXPECT_GT(ForEachFailingAllocation([&] { got = split(name, path, sizeof path, &offset, &size); }, [] {}), 0);
  EXPECT_EQ(got, 1);
  EXPECT_EQ(offset, 100);
  EXPECT_STREQ(path, "/tmp/applets/the_game.ova");

  char folder[] = "/tmp/ovt_api_memory.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string target = std::string(folder) + "/saved.bin";
  auto save = PluginEntry<int32_t (*)(const char*, const void*, long, int64_t, long, int64_t, int32_t)>(
      GetPluginAPI()->file, FILE_SaveData);
  static const char kData[] = "bytes of a plugin";
  int32_t code = 0;
  EXPECT_GT(ForEachFailingAllocation([&] { code = save(target.c_str(), kData, 0, -1, 0, sizeof kData, 0); },
                                     [&] {
                                       // The buffer belongs to the caller, so a failed save must
                                       // not leave it registered as a memory file: the entry would
                                       // outlive the call and point at memory the caller is free
                                       // to reuse.
                                       EXPECT_NE(code, 0);
                                       EXPECT_FALSE(OSIsRegisteredMemoryFile(reinterpret_cast<uint64_t>(kData),
                                                                             sizeof kData));
                                     }),
            0);
  EXPECT_EQ(code, 0);
  // The file goes first, because rmdir removes only empty folders.
  std::remove(target.c_str());
  rmdir(folder);
}

}  // namespace
}  // namespace ov::test
