/*
 * Tests the loading of single plugin files without the plugin list or a VM. Each test places a
 * built plugin in a temporary folder, passes its path to LoadPluginLibrary and checks the error
 * code, the capabilities, the handle and the default loader list. The test plugins leave 4242 as
 * the error number when their ClosePlugin runs, so clearing that number first shows whether it was
 * called. Handles that were obtained are given back with UnloadPluginLibrary.
 */
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "plugin_test_support.h"
#include "plugins/plugin_loader.h"
#include "runtime/error_codes.h"

namespace ov::test {
namespace {

using PluginLoaderTest = PluginFolder;

// The plugin is built under one name and installed under another where the file name itself is the
// reason for the refusal.
struct LoadFailure {
  const char* built;
  const char* file;
  int32_t code;
  const char* text;
  bool closed;  // ClosePlugin ran while the load was undone
};

TEST_F(PluginLoaderTest, RefusedPluginsLeaveNothingOpenAndSayWhy) {
  // The expected text depends on the reason: the missing symbol, the file name, the interface
  // version asked for, or the type value.
  const LoadFailure cases[] = {
      {"ovt_missing", "ovt_missing.ovp", ERR_PLUGINSYMBOL, "TransformImage", true},
      {"ovt_wrongname", "ovt_wrongname.ovp", ERR_LOADPLUGIN, "ovt_wrongname.ovp", true},
      {"ovt_reserved", "native.ovp", ERR_LOADPLUGIN, "native.ovp", true},
      {"ovt_newer", "ovt_newer.ovp", ERR_NEWOVPLUGIN, "6.1", true},
      {"ovt_none", "ovt_none.ovp", ERR_PLUGINTYPE, "0", true},
      {"ovt_noext", "ovt_noext.ovp", ERR_PLUGINSYMBOL, "GetExtensions", true},
      {"ovt_refuse", "ovt_refuse.ovp", ERR_LOADPLUGIN, "ovt_refuse.ovp", false},
      {"ovt_noclose", "ovt_noclose.ovp", ERR_LOADPLUGIN, "ovt_noclose.ovp", false},
  };
  for (const LoadFailure& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = Install(c.built, c.file);
    SetErrorNumber(0);
    // An unlikely start value, which shows that a failed load leaves the caller's variable alone.
    uint32_t caps = 77;
    PluginHandle* handle = nullptr;
    EXPECT_EQ(LoadPluginLibrary(path.c_str(), &caps, &handle), c.code);
    EXPECT_STREQ(GetErrorArgumentText(), c.text);
    // The last two cases expect 0, so the number cleared above must still be untouched.
    EXPECT_EQ(GetErrorArgumentNumber(), c.closed ? 4242 : 0);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(caps, 77u);
    // A refused loader plugin leaves no trace in the default lists.
    EXPECT_EQ(GetDefaultLoaderList(PLUGINCAPS_IMAGE), nullptr);
  }
}

TEST_F(PluginLoaderTest, FileThatIsNoSharedObjectGivesTheLoadersReason) {
  std::string path = folder_ + "/broken.ovp";
  std::ofstream(path) << "not a shared object";
  PluginHandle* handle = nullptr;
  EXPECT_EQ(LoadPluginLibrary(path.c_str(), nullptr, &handle), ERR_DLOPEN);
  // The text comes from the dynamic loader, so only the file name is looked for and not the full
  // wording.
  EXPECT_NE(std::strstr(GetErrorArgumentText(), "broken.ovp"), nullptr);
}

TEST_F(PluginLoaderTest, UnderscoreFileSkipsTheReservedNames) {
  // "_native.ovp" with the module name Native: the name after "_" matches.
  std::string path = Install("ovt_reserved", "_native.ovp");
  uint32_t caps = 0;
  PluginHandle* handle = nullptr;
  // The same plugin installed as native.ovp is refused in the table above. Only the underscore
  // makes the difference.
  ASSERT_EQ(LoadPluginLibrary(path.c_str(), &caps, &handle), 0);
  EXPECT_EQ(caps, uint32_t{PLUGINCAPS_REQUIRE});
  PluginInfo* info = GetPluginInfo(handle);
  EXPECT_STREQ(info->modulename, "Native");
  EXPECT_EQ(info->version, 2);
  // InitPlugin was handed the absolute path of the file.
  EXPECT_STREQ(info->description, path.c_str());
  EXPECT_NE(PluginExport(info, 0x1d8), nullptr);
  SetErrorNumber(0);
  // The handle goes last, because info is still read up to this point.
  UnloadPluginLibrary(handle);
  EXPECT_EQ(GetErrorArgumentNumber(), 4242);
}

TEST_F(PluginLoaderTest, OnlyAbsolutePathsReachTheDynamicLoader) {
  Install("ovt_image");
  char previous[1024];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(folder_.c_str()), 0);
  // Relative names are made absolute against the current folder ...
  for (const char* name : {"ovt_image.ovp", "./ovt_image.ovp"}) {
    SCOPED_TRACE(name);
    PluginHandle* handle = nullptr;
    ASSERT_EQ(LoadPluginLibrary(name, nullptr, &handle), 0);
    ASSERT_NE(handle, nullptr);
    UnloadPluginLibrary(handle);
  }
  // ... so a library that only the loader's own search would find is not.
  for (const char* name : {"libc.so.6", ""}) {
    SCOPED_TRACE(name);
    PluginHandle* handle = nullptr;
    // The empty name is tried as well, because a dynamic loader may take it for the main program
    // and answer with a valid handle.
    EXPECT_EQ(LoadPluginLibrary(name, nullptr, &handle), ERR_DLOPEN);
    EXPECT_EQ(handle, nullptr);
  }
  // The working directory belongs to the whole process, so later tests would run in the wrong
  // folder without this.
  ASSERT_EQ(chdir(previous), 0);
}

TEST_F(PluginLoaderTest, ExtensionWordsDecideTheDefaultImageList) {
  uint32_t caps = 0;
  PluginHandle* plain = nullptr;
  PluginHandle* quiet = nullptr;
  ASSERT_EQ(LoadPluginLibrary(Install("ovt_image").c_str(), &caps, &plain), 0);
  ASSERT_EQ(LoadPluginLibrary(Install("ovt_imagequiet").c_str(), &caps, &quiet), 0);
  // This word set to 1 keeps the plugin out of the default image list, though it loads normally.
  EXPECT_EQ(GetPluginInfo(quiet)->extension_words[2], 1u);
  AdapterNode* list = GetDefaultLoaderList(PLUGINCAPS_IMAGE);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->info, GetPluginInfo(plain));
  // Both plugins are loaded by now, so a list of one entry proves that the quiet one was left out.
  EXPECT_EQ(list->next, nullptr);
  RemoveFromLoaderList(GetPluginInfo(plain), PLUGINCAPS_IMAGE);
  EXPECT_EQ(GetDefaultLoaderList(PLUGINCAPS_IMAGE), nullptr);
  UnloadPluginLibrary(plain);
  UnloadPluginLibrary(quiet);
}

TEST_F(PluginLoaderTest, ExtensionsOnlyPluginLoads) {
  uint32_t caps = 0;
  PluginHandle* handle = nullptr;
  ASSERT_EQ(LoadPluginLibrary(Install("ovt_extonly").c_str(), &caps, &handle), 0);
  // Extensions alone are enough to load, whereas ovt_none, which reports type 0, is refused.
  EXPECT_EQ(caps, uint32_t{PLUGINCAPS_EXTENSIONS});
  UnloadPluginLibrary(handle);
}

}  // namespace
}  // namespace ov::test
