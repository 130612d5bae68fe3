/*
 * Checks the function tables handed to plugins by calling through them as a plugin would. Api()
 * supplies the shared record, PluginEntry turns one numbered slot of a table into a typed function
 * pointer, and the test calls that pointer with good and bad input. The slot carries no signature,
 * so the type written in each test has to agree with the host function behind it. The picture test
 * reads files from a folder beside the source folder and is skipped when that folder is absent.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>

#include "graphics/codecs/image_loader.h"
#include "plugin_test_support.h"
#include "plugins/plugin_loader.h"
#include "os/os_memory.h"
#include "vm/vm.h"

namespace ov::test {
namespace {

const PluginAPI* Api() { return GetPluginAPI(); }

TEST(PluginApi, RecordCarriesVersionAndEveryTable) {
  const PluginAPI* api = Api();
  EXPECT_EQ(api->version, 6u);
  EXPECT_EQ(api->revision, 0u);
  struct Table {
    const PluginFunction* entries;
    int count;
  };
  // Each table is paired with its own count by hand, so a table added to the record is checked
  // only once it has a row here.
  const Table tables[] = {{api->c_runtime, CRT_COUNT}, {api->system, SYS_COUNT},    {api->file, FILE_COUNT},
                          {api->graphics, GFX_COUNT},  {api->audio, AUDIO_COUNT},   {api->requester, REQ_COUNT},
                          {api->font, FONT_COUNT},     {api->freetype, FT_COUNT},   {api->script, SCR_COUNT},
                          {api->zlib, ZLIB_COUNT},     {api->jpeg, JPEG_COUNT},     {api->plugin_list, PLIST_COUNT},
                          {api->utility, UTIL_COUNT}};
  for (const Table& t : tables) {
    // A fatal check, because the loop below would read through the null table.
    ASSERT_NE(t.entries, nullptr);
    for (int i = 0; i < t.count; ++i) EXPECT_NE(t.entries[i], nullptr) << "slot " << i;
  }
  // The loop above follows whatever the counts say and can't notice a slot added or dropped. These
  // fixed numbers can: an extra slot in the middle moves all later ones, and a plugin that uses
  // the old index would call the wrong function.
  EXPECT_EQ(CRT_COUNT, 51);
  EXPECT_EQ(SYS_COUNT, 46);
  EXPECT_EQ(FILE_COUNT, 33);
  EXPECT_EQ(GFX_COUNT, 29);
  EXPECT_EQ(FT_COUNT, 38);
  EXPECT_EQ(SCR_COUNT, 78);
  EXPECT_EQ(ZLIB_COUNT, 13);
  EXPECT_EQ(JPEG_COUNT, 25);
  // Spot checks of the slot order.
  EXPECT_EQ(api->script[SCR_GetTop], reinterpret_cast<PluginFunction>(&VMGetTop));
  EXPECT_EQ(api->script[SCR_SetGCThreshold], reinterpret_cast<PluginFunction>(&VMSetGCThreshold));
  EXPECT_EQ(api->c_runtime[CRT_malloc], reinterpret_cast<PluginFunction>(&::malloc));
  EXPECT_EQ(api->c_runtime[CRT_remove], reinterpret_cast<PluginFunction>(&::remove));
}

TEST(PluginApi, Checksums) {
  auto crc = PluginEntry<uint32_t (*)(const uint8_t*, int32_t)>(Api()->utility, UTIL_CRC32);
  const uint8_t digits[] = "123456789";
  // The length of 9 leaves out the terminating zero of the array. With no bytes to read, the
  // function answers 0xFFFFFFFF, not the 0 of a standard CRC-32, and a negative length counts as
  // empty.
  EXPECT_EQ(crc(digits, 9), 0xCBF43926u);
  EXPECT_EQ(crc(digits, 0), 0xFFFFFFFFu);
  EXPECT_EQ(crc(digits, -5), 0xFFFFFFFFu);

  auto md5 = PluginEntry<void (*)(const uint8_t*, int32_t, char*)>(Api()->utility, UTIL_MD5Hex);
  char out[40];
  // The filler shows that a length of 0 leaves the buffer untouched. It also proves that the 32
  // hex digits get their own terminator, since no zero byte is there beforehand.
  std::memset(out, 'x', sizeof out);
  md5(reinterpret_cast<const uint8_t*>("abc"), 0, out);
  EXPECT_EQ(out[0], 'x');
  md5(reinterpret_cast<const uint8_t*>("abc"), 3, out);
  EXPECT_STREQ(out, "900150983cd24fb0d6963f7d28e17f72");

  auto encode = PluginEntry<void (*)(const uint8_t*, int32_t, char*, int32_t*)>(Api()->utility, UTIL_Base64Encode);
  auto decode = PluginEntry<int32_t (*)(const char*, int32_t, uint8_t*, int32_t*)>(Api()->utility, UTIL_Base64Decode);
  char text[16];
  int32_t length = 0;
  encode(reinterpret_cast<const uint8_t*>("hello"), 5, text, &length);
  EXPECT_STREQ(text, "aGVsbG8=");
  uint8_t bytes[16];
  // The encoded length goes in by value before the same variable receives the decoded size, so one
  // variable can serve for both.
  ASSERT_EQ(decode(text, length, bytes, &length), 1);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(std::memcmp(bytes, "hello", 5), 0);
  // The character @ is outside the Base64 alphabet, which makes the decoder answer 0.
  EXPECT_EQ(decode("@@@@", 4, bytes, &length), 0);
}

TEST(PluginApi, StatOfADirectoryGivesAttributesAndSize) {
  // Must be a writable array, because mkdtemp replaces the six X characters in place.
  char name[] = "/tmp/ovt_stat.XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  // mkdtemp creates the folder with mode 0700. Setting 0755 gives the attribute check below a
  // fixed mode that doesn't depend on the umask.
  ASSERT_EQ(chmod(name, 0755), 0);
  auto stat_path = PluginEntry<int (*)(const char*, PluginStat*)>(Api()->c_runtime, CRT_StatPath);
  PluginStat st{};
  ASSERT_EQ(stat_path(name, &st), 0);
  // The terms are distinct powers of two, so the sum equals the flags joined with OR, 0x25A0B, and
  // one missing or extra flag fails the test.
  EXPECT_EQ(st.attributes, 0x20000u + 1 + 2 + 8 + 512 + 2048 + 4096 + 16384);
  EXPECT_EQ(stat_path(name, nullptr), -1);
  EXPECT_EQ(stat_path("/nonexistent/ovt", &st), -1);
  rmdir(name);
}

TEST(PluginApi, TimeConversionsRoundTrip) {
  auto gm = PluginEntry<PluginTime* (*)(const time_t*)>(Api()->c_runtime, CRT_GmTime);
  auto format = PluginEntry<size_t (*)(char*, size_t, const char*, const PluginTime*)>(Api()->c_runtime, CRT_StrFTime);
  // 1970 has 365 days, so this is midnight UTC on 1 January 1971. Years count from 1900 and months
  // from 0, hence 71 and 0 below.
  time_t when = 86400 * 365;
  PluginTime* t = gm(&when);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->year, 71);
  EXPECT_EQ(t->mon, 0);
  EXPECT_EQ(t->mday, 1);
  char text[32];
  ASSERT_GT(format(text, sizeof text, "%Y-%m-%d", t), 0u);
  EXPECT_STREQ(text, "1971-01-01");
  EXPECT_EQ(format(text, sizeof text, "%Y", nullptr), 0u);
}

TEST(PluginApi, CharacterMapsAndPluginWords) {
  auto lower = PluginEntry<char* (*)(char*)>(Api()->c_runtime, CRT_StrToLower);
  char text[] = "MiXeD";
  EXPECT_STREQ(lower(text), "mixed");
  auto to_upper = PluginEntry<int (*)(int)>(Api()->c_runtime, CRT_ToUpperChar);
  // 'a' + 256 is 0x161, whose low byte 0x61 is 'a' again.
  EXPECT_EQ(to_upper('a' + 256), 'A');  // only the low 8 bits count

  // A zeroed record is enough here: these entries work on the PluginInfo they are given, and no
  // plugin has to be loaded.
  PluginInfo info{};
  PluginEntry<void (*)(PluginInfo*, uintptr_t)>(Api()->plugin_list, PLIST_SetPluginWord)(&info, 12345);
  EXPECT_EQ(PluginEntry<uintptr_t (*)(const PluginInfo*)>(Api()->plugin_list, PLIST_GetPluginWord)(&info), 12345u);
  PluginEntry<void (*)(PluginInfo*, uint32_t)>(Api()->plugin_list, PLIST_SetPluginDisabled)(&info, 1);
  EXPECT_EQ(info.disabled, 1u);
}

TEST(PluginApi, FileTypesAreCopiedIntoTheRecord) {
  PluginInfo info{};
  auto add = PluginEntry<int32_t (*)(PluginInfo*, int32_t, const char*, const char*, const char*, uint32_t, uint32_t)>(
      Api()->system, SYS_AddPluginFileType);
  std::string name = "Test image";
  ASSERT_EQ(add(&info, 1, name.c_str(), nullptr, "tst|tes", 7, 0), 1);
  ASSERT_EQ(add(&info, 1, "Second", "image/x-second", "sec", 9, 1), 1);
  // Changing the caller's string after the call would show in the record if only the pointer had
  // been kept.
  name = "changed";
  ASSERT_NE(info.file_types, nullptr);
  EXPECT_STREQ(info.file_types->name, "Test image");
  EXPECT_EQ(info.file_types->mimetype, nullptr);
  // The first call passed 7 as format id but 0 as its last argument, so the id stays 0. The second
  // passed 9 with a last argument of 1, and the 9 is stored.
  EXPECT_EQ(info.file_types->formatid, 0u);
  ASSERT_NE(info.file_types->next, nullptr);
  EXPECT_STREQ(info.file_types->next->mimetype, "image/x-second");
  EXPECT_EQ(info.file_types->next->formatid, 9u);
  for (PluginFileType* t = info.file_types; t != nullptr;) {
    // The link has to be read before OSFree releases the node that holds it.
    PluginFileType* next = t->next;
    OSFree(t);
    t = next;
  }
}

}  // namespace
}  // namespace ov::test

namespace ov::test {
namespace {

TEST(PluginApi, PicturesComeBackAsRGBAWords) {
  const char* root = std::getenv("ORVELLA_SOURCE_DIR");
  const std::string folder = std::string(root ? root : ".") + "/../shared/testdata/pngsuite/png/";
  if (!std::filesystem::exists(folder)) GTEST_SKIP() << "no test pictures at " << folder;
  auto size = PluginEntry<int32_t (*)(const char*, int32_t*, int32_t*, int32_t*)>(Api()->graphics, GFX_GetImageSize);
  auto load = PluginEntry<LoadedImage* (*)(const char*, uintptr_t, int32_t*, int32_t*, int32_t*)>(
      Api()->graphics, GFX_LoadImageRGBA);
  auto pixels_of = PluginEntry<uint32_t* (*)(const LoadedImage*)>(Api()->graphics, GFX_GetImagePixels);
  auto free_image = PluginEntry<void (*)(LoadedImage*)>(Api()->graphics, GFX_FreeImage);
  struct Case {
    const char* file;
    int32_t alpha;
  };
  // The first picture has no alpha channel and the second has one, so both values of the flag are
  // covered.
  for (Case c : {Case{"basn2c08.png", 0}, Case{"basn6a08.png", 1}}) {
    SCOPED_TRACE(c.file);
    std::string path = folder + c.file;
    int32_t w = 0, h = 0, a = -1;
    ASSERT_EQ(size(path.c_str(), &w, &h, &a), 1);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 32);
    LoadedImage* image = load(path.c_str(), 0, &w, &h, &a);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(a, c.alpha);
    uint32_t* pixels = pixels_of(image);
    ASSERT_NE(pixels, nullptr);
    if (c.alpha == 0) {
      // Alpha is the low byte of each word, and a picture without alpha must come back fully
      // opaque.
      for (int i = 0; i < w * h; ++i) ASSERT_EQ(pixels[i] & 0xFF, 0xFFu) << i;
    }
    free_image(image);
  }
  int32_t w = 0, h = 0, a = 0;
  // A missing file is reported by the return value alone: 0 from the size query and null from the
  // loader.
  EXPECT_EQ(size((folder + "missing.png").c_str(), &w, &h, &a), 0);
  EXPECT_EQ(load((folder + "missing.png").c_str(), 0, &w, &h, &a), nullptr);
}

}  // namespace
}  // namespace ov::test
