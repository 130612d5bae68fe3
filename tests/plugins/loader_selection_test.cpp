#include "plugin_test_support.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"

namespace ov::test {
namespace {

struct AllowCase {
  const char* loaders;
  const char* name;
  int plugin_flag;
  int allowed;
};

TEST(LoaderStrings, WhichLoadersAStringAdmits) {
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
  PluginInfo* quiet = FindLoadedPluginByModuleName("OVT_IMAGEQUIET");
  ASSERT_NE(quiet, nullptr);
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
  EXPECT_EQ(plain->default_list_mark, 0u);

  // From now on the quiet plugin serves only where a string names it.
  EXPECT_EQ(MayOfferToPlugin(nullptr, plain), 1);
  EXPECT_EQ(MayOfferToPlugin(nullptr, quiet), 0);
  EXPECT_EQ(MayOfferToPlugin("plugin", quiet), 0);
  EXPECT_EQ(MayOfferToPlugin("ovt_imagequiet", quiet), 1);
  EXPECT_EQ(MayOfferToPlugin("inbuilt", plain), 0);
  plain->disabled = 1;
  EXPECT_EQ(MayOfferToPlugin(nullptr, plain), 0);
}

TEST_F(LoaderSelectionTest, DisabledPluginIsNotAppended) {
  Install("ovt_imagequiet");
  ASSERT_EQ(Scan(), 0);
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
  constexpr int64_t kSize = int64_t{5} << 30;
  EXPECT_EQ(FileSize64(file), kSize);
  int64_t at = kSize - 3;
  ASSERT_GE(FileSeek64(file, at, SEEK_BEGINNING), 0);
  uint8_t bytes[8] = {};
  EXPECT_EQ(FileRead(file, bytes, sizeof bytes), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(bytes[i], (at + i) % 251);
  FileClose(file);
  // A loader string that leaves the adapter out keeps it out.
  EXPECT_EQ(FileOpen("ovmem:big", FILEMODE_READ | FILEMODE_ADAPTERS, "inbuilt"), nullptr);
  SetFileLayerPluginServices(DefaultFileLayerPluginServices());
}

}  // namespace
}  // namespace ov::test
