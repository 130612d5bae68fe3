/*
 * Checks how loader strings, default lists and the marks on a plugin decide together who is
 * offered a file. The first tests pass plain values to the string functions and list functions;
 * the fixture tests install plugins, scan the folder, and then look at the lists or open files
 * through an adapter. Install has to come before Scan, and the file layer asks plugins only after
 * InstallFileLayerPluginServices. Lists and services are global, so what a test puts in has to
 * come out again.
 */
#include "plugin_test_support.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"

#include <fstream>
#include <string>

namespace ov::test {
namespace {

// plugin_flag says that the name belongs to a plugin, which lets the word "plugin" admit it
// whatever it is called.
struct AllowCase {
  const char* loaders;
  const char* name;
  int plugin_flag;
  int allowed;
};

TEST(LoaderStrings, WhichLoadersAStringAdmits) {
  // An entry admits names that begin with it, case aside: "jpeg" admits jpegturbo, but "jpegturbo"
  // does not admit jpeg. An empty entry, as in "png||gif", admits everything. The word "default"
  // does so only as the whole string; in "default|png" it is an entry like others and jpeg stays
  // out.
  const AllowCase cases[] = {
      {nullptr, "inbuilt", 0, 1},
      {"", "native", 0, 1},
      {"default", "jpeg", 0, 1},
      {"DEFAULT", "plugin", 1, 1},
      {"jpeg", "jpeg", 0, 1},
      {"jpeg", "jpegturbo", 0, 1},
      {"jpegturbo", "jpeg", 0, 0},
      {"JPEG", "JpegTurbo", 0, 1},
      {"plug", "anything", 1, 1},
      {"plugin", "anything", 1, 1},
      {"plugin", "anything", 0, 0},
      {"plugin", "pluginx", 0, 1},
      {"png||gif", "anything", 0, 1},
      {"|png", "anything", 0, 1},
      {"png|", "anything", 0, 1},
      {"inbuilt|native", "inbuilt", 0, 1},
      {"inbuilt|native", "native", 0, 1},
      {"inbuilt|native", "jpeg", 1, 0},
      {"Inbuilt", "inbuilt", 0, 1},
      {"inbuiltx", "inbuilt", 0, 0},
      {"inbuiltx|inbuilt", "inbuilt", 0, 1},
      {"mynative|native", "native", 0, 1},
      {"native", "plugin", 0, 0},
      {"default|png", "jpeg", 0, 0},
      {"default|png", "png", 0, 1},
      {"default|png", "inbuilt", 0, 0},
  };
  for (const AllowCase& c : cases) {
    SCOPED_TRACE(std::string(c.loaders ? c.loaders : "(none)") + " / " + c.name);
    EXPECT_EQ(IsLoaderAllowed(c.loaders, c.name, c.plugin_flag), c.allowed);
  }
}

// The general word "plugin" does not count as naming a loader. It matches pluginjpeg only because
// that name begins with it.
TEST(LoaderStrings, NamedExplicitlyNeedsTheNameItself) {
  EXPECT_EQ(IsLoaderNamedExplicitly(nullptr, "jpeg"), 0);
  EXPECT_EQ(IsLoaderNamedExplicitly("default", "jpeg"), 0);
  EXPECT_EQ(IsLoaderNamedExplicitly("jpeg", "jpegturbo"), 1);
  EXPECT_EQ(IsLoaderNamedExplicitly("plugin", "jpeg"), 0);
  EXPECT_EQ(IsLoaderNamedExplicitly("plugin", "pluginjpeg"), 1);
}

TEST(LoaderStrings, LoaderNames) {
  EXPECT_STREQ(GetImageLoaderName(nullptr), "inbuilt");
  EXPECT_STREQ(GetImageLoaderName(kNativeLoader), "native");
  PluginInfo info{};
  info.modulename = "jpegturbo";
  EXPECT_STREQ(GetImageLoaderName(&info), "jpegturbo");
}

TEST(DefaultLists, OnlyTheSixKindsHaveLists) {
  PluginInfo info{};
  EXPECT_EQ(AddAdapterPlugin(&info, PLUGINCAPS_LIBRARY), ERR_WRONGUSAGE);
  EXPECT_EQ(GetDefaultLoaderList(PLUGINCAPS_LIBRARY), nullptr);
  for (uint32_t bit : {PLUGINCAPS_IMAGE, PLUGINCAPS_ANIM, PLUGINCAPS_SOUND, PLUGINCAPS_VIDEO, PLUGINCAPS_FILEADAPTER,
                       PLUGINCAPS_DIRADAPTER}) {
    ASSERT_EQ(AddAdapterPlugin(&info, bit), 0);
    ASSERT_EQ(AddAdapterPlugin(&info, bit), 0);  // no look for an existing node
    ASSERT_NE(GetDefaultLoaderList(bit), nullptr);
    EXPECT_NE(GetDefaultLoaderList(bit)->next, nullptr);
    // One call takes out both nodes. One left behind would point at info after the test has
    // returned.
    RemoveFromLoaderList(&info, bit);
    EXPECT_EQ(GetDefaultLoaderList(bit), nullptr);
  }
}

using LoaderSelectionTest = PluginFolder;

TEST_F(LoaderSelectionTest, NamingAQuietPluginAppendsItOnceAndMarksIt) {
  Install("ovt_image");
  Install("ovt_imagequiet");
  ASSERT_EQ(Scan(), 0);
  PluginInfo* plain = FindLoadedPluginByModuleName("ovt_image");
  // The upper-case spelling finds the plugin, so the lookup ignores case.
  PluginInfo* quiet = FindLoadedPluginByModuleName("OVT_IMAGEQUIET");
  ASSERT_NE(quiet, nullptr);
  // The repeated name adds one node, and the entries that match no loaded plugin add none. The
  // later calls find the plugin already listed or lacking the capability, so the list ends as
  // plain, then quiet.
  ApplyDefaultLoaders("ovt_imagequiet|ovt_imagequiet|inbuilt|nosuchplugin", PLUGINCAPS_IMAGE);
  ApplyDefaultLoaders("ovt_imagequiet", PLUGINCAPS_IMAGE);
  ApplyDefaultLoaders("ovt_imagequiet", PLUGINCAPS_ANIM);  // lacks the capability: ignored
  AdapterNode* list = GetDefaultLoaderList(PLUGINCAPS_IMAGE);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->info, plain);
  ASSERT_NE(list->next, nullptr);
  EXPECT_EQ(list->next->info, quiet);
  EXPECT_EQ(list->next->next, nullptr);
  EXPECT_EQ(GetDefaultLoaderList(PLUGINCAPS_ANIM), nullptr);
  EXPECT_EQ(quiet->default_list_mark, 1u);
  // The mark is set only on a plugin that a string put into the list, not on one that got there by
  // the scan.
  EXPECT_EQ(plain->default_list_mark, 0u);

  // From now on the quiet plugin serves only where a string names it.
  EXPECT_EQ(MayOfferToPlugin(nullptr, plain), 1);
  EXPECT_EQ(MayOfferToPlugin(nullptr, quiet), 0);
  // Once marked, the plugin needs its own name in the string; the general word is not enough.
  EXPECT_EQ(MayOfferToPlugin("plugin", quiet), 0);
  EXPECT_EQ(MayOfferToPlugin("ovt_imagequiet", quiet), 1);
  EXPECT_EQ(MayOfferToPlugin("inbuilt", plain), 0);
  plain->disabled = 1;
  EXPECT_EQ(MayOfferToPlugin(nullptr, plain), 0);
}

TEST_F(LoaderSelectionTest, DisabledPluginIsNotAppended) {
  Install("ovt_imagequiet");
  ASSERT_EQ(Scan(), 0);
  // Just one plugin is installed, so the first node is the quiet one.
  PluginInfo* quiet = GetPluginInfo(FirstPluginNode()->handle);
  quiet->disabled = 1;
  ApplyDefaultLoaders("ovt_imagequiet", PLUGINCAPS_IMAGE);
  EXPECT_EQ(GetDefaultLoaderList(PLUGINCAPS_IMAGE), nullptr);
  EXPECT_EQ(quiet->default_list_mark, 0u);
}

TEST_F(LoaderSelectionTest, FileAdapterServesTheFileLayerWithSixtyFourBitOffsets) {
  Install("ovt_fileadapter");
  ASSERT_EQ(Scan(), 0);
  InstallFileLayerPluginServices();
  FileHandle* file = FileOpen("ovmem:big", FILEMODE_READ | FILEMODE_ADAPTERS, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(GetFileAdapterName(file), "ovt_fileadapter");
  // 5 GiB, more than 32 bits can count, so an offset cut short anywhere on the way would give a
  // wrong size or wrong bytes.
  constexpr int64_t kSize = int64_t{5} << 30;
  EXPECT_EQ(FileSize64(file), kSize);
  int64_t at = kSize - 3;
  ASSERT_GE(FileSeek64(file, at, SEEK_BEGINNING), 0);
  uint8_t bytes[8] = {};
  // Eight bytes are requested three bytes before the end, so the read stops at 3.
  EXPECT_EQ(FileRead(file, bytes, sizeof bytes), 3);
  // The adapter serves offset modulo 251 as its content, so the bytes prove where the read took
  // place.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(bytes[i], (at + i) % 251);
  FileClose(file);
  // A loader string that leaves the adapter out keeps it out.
  EXPECT_EQ(FileOpen("ovmem:big", FILEMODE_READ | FILEMODE_ADAPTERS, "inbuilt"), nullptr);
  // The plugins behind the installed services go with the fixture, so the default ones are put
  // back.
  SetFileLayerPluginServices(DefaultFileLayerPluginServices());
}

// A file adapter that asks for linked files through SetAdapterFlags gets
// them: the flag lands in its own record's word and nowhere else.
TEST_F(LoaderSelectionTest, AdapterFlagsOpenLinkedFilesToTheAdapter) {
  Install("ovt_chunks");
  Install("ovt_fileadapter");
  ASSERT_EQ(Scan(), 0);
  InstallFileLayerPluginServices();
  for (PluginNode* node = FirstPluginNode(); node != nullptr; node = node->next) {
    ASSERT_NE(node->handle, nullptr) << node->name;
    const PluginInfo* info = GetPluginInfo(node->handle);
    SCOPED_TRACE(info->modulename);
    // Both plugins are file adapters, but only ovt_chunks asks for linked files, so its word alone
    // may be 1.
    const bool asks = std::string(info->modulename) == "ovt_chunks";
    EXPECT_EQ(info->file_adapter_flags, asks ? 1u : 0u);
    EXPECT_EQ(info->requester_flags | info->timer_flags | info->audio_flags | info->display_flags, 0u);
    EXPECT_EQ(info->display_caps | info->display_format | info->blit_caps, 0u);
    for (uint32_t word : info->extension_words) EXPECT_EQ(word, 0u);
    EXPECT_EQ(info->default_list_mark, 0u);
  }
  const std::string host = folder_ + "/applet.bin";
  {
    // The enclosing block closes the stream, so the ten bytes are in the file before it is opened
    // below.
    std::ofstream out(host, std::ios::binary);
    out << "0123456789";
  }
  const std::string linked = ":::chunk2:5*linked.txt?" + host;
  FileHandle* file = FileOpen(linked.c_str(), FILEMODE_READ | FILEMODE_ADAPTERS, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(GetFileAdapterName(file), "ovt_chunks");
  char text[64] = {};
  // Reading one byte less than the buffer holds keeps a closing zero for the string comparison.
  EXPECT_GT(FileRead(file, text, sizeof text - 1), 0);
  // The adapter answers with a text of its own, built from the inner name and size, which cannot
  // be mistaken for bytes of the host file.
  EXPECT_STREQ(text, "adapter served linked.txt of 5 bytes");
  FileClose(file);
  // Left out by the loader string, the inbuilt layer serves the window.
  file = FileOpen(linked.c_str(), FILEMODE_READ | FILEMODE_ADAPTERS, "inbuilt");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(GetFileAdapterName(file), nullptr);
  char window[8] = {};
  // The window starts at offset 2 and is 5 bytes long, so a request for 8 stops at its end and
  // yields 23456, not the rest of the file.
  EXPECT_EQ(FileRead(file, window, sizeof window), 5);
  EXPECT_STREQ(window, "23456");
  FileClose(file);
  SetFileLayerPluginServices(DefaultFileLayerPluginServices());
}

}  // namespace
}  // namespace ov::test
