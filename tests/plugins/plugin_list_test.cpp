/*
 * Exercises the list of plugin nodes from the folder scan through loading, library registration,
 * version requirements and command hooks. Most tests install built plugins into a temporary
 * folder, call Scan, and then look at the nodes or run the plugins' commands in the VM. A node can
 * exist without a handle: the plugin is then registered but not loaded, which is how the scan
 * leaves files with a leading underscore and files on the skip list. LoadPluginFile and
 * RequirePluginCore turn such a node into a loaded one. Installing must come before Scan, except
 * where a test adds a file afterwards on purpose.
 */
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "plugin_test_support.h"
#include "runtime/error_codes.h"
#include "runtime/object_registry.h"
#include "vm/vm.h"

namespace ov::test {
namespace {

class PluginListTest : public PluginFolderWithVM {
 protected:
  // Writes each node as its name plus "+" when it has a handle and "-" when it is registered only,
  // so that one comparison covers both the names and the load state.
  std::vector<std::string> Nodes() {
    std::vector<std::string> out;
    for (PluginNode* n = FirstPluginNode(); n != nullptr; n = n->next)
      out.push_back(std::string(n->name) + (n->handle != nullptr ? "+" : "-"));
    return out;
  }
  // Calls the global function `name` with numbers or one string.
  void CallGlobal(const char* name) {
    // Only puts the function on the stack. The test pushes the arguments and runs VMPCall itself.
    VMPushString(L, name);
    VMGetTable(L, PSEUDO_GLOBALS);
  }
};

TEST_F(PluginListTest, ScanLoadsRegistersAndSkips) {
  Install("ovt_image");
  Install("ovt_library", "_ovt_library.ovp");
  Install("ovt_saver");
  Install("ovt_missing");  // fails to load, reported and left out
  std::filesystem::create_directory(folder_ + "/dir.ovp");
  std::ofstream(folder_ + "/readme.txt") << "no plugin";
  // The skip list is a run of zero-terminated names closed by an empty one. The written zero and
  // the literal's own terminator supply the two zeros needed at the end.
  char skip[] = "OVT_SAVER.OVP\0";
  ASSERT_EQ(Scan(skip), 0);
  std::vector<std::string> nodes = Nodes();
  // Directory entries come in no fixed order, so the names are sorted before the comparison.
  std::sort(nodes.begin(), nodes.end());
  EXPECT_EQ(nodes, (std::vector<std::string>{"ovt_image.ovp+", "ovt_library.ovp-", "ovt_saver.ovp-"}));
  // The underscore file keeps its real path.
  EXPECT_NE(std::strstr(FindPluginNodeByName("OVT_LIBRARY.ovp")->path, "/_ovt_library.ovp"), nullptr);

  int32_t count = 0;
  ASSERT_EQ(ScanPluginDir(ProgramPath().c_str(), nullptr, &count), 0);
  // Four plugin files were installed, and ovt_missing counts although it gets no node. The folder
  // dir.ovp and the text file don't count.
  EXPECT_EQ(count, 4);
}

TEST_F(PluginListTest, SkipListEntriesMatchWithOrWithoutExtension) {
  const char* const lists[][2] = {{"*", ""}, {"ovt_image", "ovt_library"}, {"OVT_IMAGE.OVP", "OVT_LIBRARY"}};
  for (const auto& names : lists) {
    SCOPED_TRACE(names[0]);
    Install("ovt_image");
    Install("ovt_library");
    // The zeros are added as single characters because a zero inside a string literal would end
    // the text there. The second list becomes ovt_image, zero, ovt_library, zero, zero.
    std::string skip = std::string(names[0]) + '\0' + names[1] + '\0' + '\0';
    ASSERT_EQ(Scan(skip.c_str()), 0);
    // Skipping prevents the load, not the registration: the nodes are there without a handle.
    for (PluginNode* n = FirstPluginNode(); n != nullptr; n = n->next) EXPECT_EQ(n->handle, nullptr) << n->name;
    UnloadAllPlugins();
  }
}

// A copy of a built plugin in a folder below the plugin folder; answers that
// folder.
std::string CopyOutsideThePluginFolder(const std::string& folder, const std::string& built) {
  // Both callers scan first and copy afterwards, so the scan can't have met this copy. Copying the
  // same plugin twice into one folder would throw, because copy_file refuses an existing target.
  const std::string elsewhere = folder + "/sub";
  std::filesystem::create_directory(elsewhere);
  std::filesystem::copy_file(std::string(OVT_PLUGIN_DIR) + "/" + built + ".ovp", elsewhere + "/" + built + ".ovp");
  return elsewhere;
}

TEST_F(PluginListTest, UnreadableFolderIsNoError) {
  // Null is accepted for both the skip list and the count.
  EXPECT_EQ(ScanPluginDir("/nonexistent/folder/orvella", nullptr, nullptr), 0);
  EXPECT_EQ(FirstPluginNode(), nullptr);
}

TEST_F(PluginListTest, LoadPluginFileLoadsThePathItIsGiven) {
  ASSERT_EQ(Scan(), 0);
  // A plugin outside the plugin folder loads from the path named.
  const std::string elsewhere = CopyOutsideThePluginFolder(folder_, "ovt_image");
  PluginNode* node = nullptr;
  // The name is given without an extension, and .ovp is added to it.
  ASSERT_EQ(LoadPluginFile((elsewhere + "/ovt_image").c_str(), 1, &node), 0);
  EXPECT_STREQ(node->path, (elsewhere + "/ovt_image.ovp").c_str());
  EXPECT_STREQ(node->name, "ovt_image.ovp");
  PluginNode* again = nullptr;
  // The name is matched against the nodes before any file is needed: the plugin folder itself
  // holds no ovt_image. The call reports that the plugin is present and still hands back its node.
  EXPECT_EQ(LoadPluginFile("ovt_image", 1, &again), ERR_USERABORT);
  EXPECT_EQ(again, node);
  UnloadAllPlugins();

  // A relative path is taken from the current directory; a bare name from
  // the plugin folder, so one that names no plugin there fails even when the
  // dynamic loader could find a library of that name on its own.
  char previous[1024];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(folder_.c_str()), 0);
  node = nullptr;
  // These two checks must not be fatal, or the test would end before the old working directory is
  // restored.
  EXPECT_EQ(LoadPluginFile("sub/ovt_image", 1, &node), 0);
  EXPECT_EQ(LoadPluginFile("libc.so.6", 0, &again), ERR_DLOPEN);
  ASSERT_EQ(chdir(previous), 0);
  Install("ovt_saver");
  ASSERT_EQ(LoadPluginFile("ovt_saver", 1, &again), 0);
  EXPECT_STREQ(again->path, (folder_ + "/ovt_saver.ovp").c_str());
  ASSERT_NE(node, nullptr);
  // The relative path was stored as an absolute one, so it stays valid after the directory changed
  // back.
  EXPECT_STREQ(node->path, (elsewhere + "/ovt_image.ovp").c_str());
}

TEST_F(PluginListTest, RegisteredPluginLoadsFromWhereTheScanFoundIt) {
  Install("ovt_image", "_ovt_image.ovp");
  ASSERT_EQ(Scan(), 0);
  PluginNode* node = nullptr;
  EXPECT_EQ(LoadPluginFile("ovt_image.ovp", 0, &node), ERR_USERABORT);  // without the flag: present already
  // No file exists at this path, but its last part names a registered plugin, so the load falls
  // back to the path that the scan recorded.
  ASSERT_EQ(LoadPluginFile("/somewhere/else/ovt_image", 1, &node), 0);
  EXPECT_NE(node->handle, nullptr);
  EXPECT_EQ(node->capabilities, uint32_t{PLUGINCAPS_IMAGE});
  EXPECT_STREQ(node->path, (folder_ + "/_ovt_image.ovp").c_str());
}

TEST_F(PluginListTest, RegisteredPluginLoadsFromAGivenPathThatExists) {
  Install("ovt_image", "_ovt_image.ovp");
  ASSERT_EQ(Scan(), 0);
  const std::string elsewhere = CopyOutsideThePluginFolder(folder_, "ovt_image");
  PluginNode* node = nullptr;
  ASSERT_EQ(LoadPluginFile((elsewhere + "/ovt_image").c_str(), 1, &node), 0);
  EXPECT_NE(node->handle, nullptr);
  // An existing file at the given path wins over the one the scan recorded. The registered node is
  // reused and its path replaced, so the list still has a single entry.
  EXPECT_STREQ(node->path, (elsewhere + "/ovt_image.ovp").c_str());
  EXPECT_EQ(FirstPluginNode(), node);
  EXPECT_EQ(node->next, nullptr);
}

TEST_F(PluginListTest, LibraryCommandsAndConstantsReachScripts) {
  Install("ovt_library");
  Install("ovt_based");
  ASSERT_EQ(Scan(), 0);
  VMPushValue(L, PSEUDO_GLOBALS);
  // The baseline includes the globals table pushed just before, and registration has to leave the
  // stack at this height.
  int top = VMGetTop(L);
  ASSERT_EQ(RegisterAllPluginLibraries(L), 0);
  EXPECT_EQ(VMGetTop(L), top);

  CallGlobal("ovt_add");
  VMPushNumber(L, 2);
  VMPushNumber(L, 3.5);
  ASSERT_EQ(VMPCall(L, 2, 1, 0), 0);
  EXPECT_EQ(VMToNumber(L, -1), 5.5);
  VMPop(L, 1);

  CallGlobal("ovt_greet");
  VMPushString(L, "world");
  ASSERT_EQ(VMPCall(L, 1, 1, 0), 0);
  EXPECT_STREQ(VMToString(L, -1), "hello world");
  VMPop(L, 1);

  // An argument error inside the plugin comes back through the host.
  CallGlobal("ovt_add");
  VMPushString(L, "x");
  EXPECT_NE(VMPCall(L, 1, 1, 0), 0);
  // Resetting to the baseline drops whatever the failed call left on the stack.
  VMSetTop(L, top);

  // A base name puts the commands into a table of that name.
  VMPushString(L, "ovtlib");
  VMGetTable(L, PSEUDO_GLOBALS);
  ASSERT_EQ(VMGetType(L, -1), VT_TABLE);
  VMPushString(L, "ovt_add");
  // The key is on top, so the table lies one below it, at -2.
  VMGetTable(L, -2);
  EXPECT_EQ(VMIsCFunction(L, -1), 1);
  VMSetTop(L, top);

  const char* text = nullptr;
  double number = 0;
  ASSERT_TRUE(LookupConstant(L, "ovt_answer", &text, &number));
  EXPECT_EQ(number, 42);
  ASSERT_TRUE(LookupConstant(L, "OVT_TEXT", &text, &number));
  EXPECT_STREQ(text, "plugin text");

  std::vector<std::string> groups;
  for (const CommandGroupNode* g = FirstCommandGroup(); g != nullptr; g = g->next) groups.push_back(g->name);
  EXPECT_NE(std::find(groups.begin(), groups.end(), "plugin"), groups.end());
  EXPECT_NE(std::find(groups.begin(), groups.end(), "ovtlib"), groups.end());
}

TEST_F(PluginListTest, SaverFormatsBecomeConstantsAndAnArray) {
  Install("ovt_saver");
  ASSERT_EQ(Scan(), 0);
  ASSERT_EQ(RegisterAllPluginLibraries(L), 0);
  const char* text = nullptr;
  double number = 0;
  // The different spellings show that constants are found regardless of case.
  const char* const names[] = {"IMGFMT_OVONE", "imgfmt_ovtwo", "ImgFmt_OvThree"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(LookupConstant(L, names[i], &text, &number)) << names[i];
    // The ids follow the order of the formats: 100, 101 and 102.
    EXPECT_EQ(number, 100 + i);
  }
  PluginInfo* info = GetPluginInfo(FirstPluginNode()->handle);
  auto* formats = static_cast<const SaverFormat*>(info->exports[PLUGINSLOT_IMAGE_SAVERS]);
  ASSERT_NE(formats, nullptr);
  EXPECT_STREQ(formats[2].name, "OVTHREE");
  // A null name ends the array. The entry after it is read too, so at least two zeroed entries
  // must follow the three formats.
  EXPECT_EQ(formats[3].name, nullptr);
  EXPECT_EQ(formats[4].format_id, 0u);
}

TEST_F(PluginListTest, SaverNamesThatGrowBetweenPassesAreCutOff) {
  Install("ovt_growing");
  ASSERT_EQ(Scan(), 0);
  ASSERT_EQ(RegisterAllPluginLibraries(L), 0);
  const char* text = nullptr;
  double number = 0;
  EXPECT_TRUE(LookupConstant(L, "imgfmt_ovtwo", &text, &number));
  // The third name is longer in the second pass than in the first. It is dropped as a whole, and
  // the array ends after the two names before it.
  EXPECT_FALSE(LookupConstant(L, "imgfmt_OVTHREE_BUT_MUCH_LONGER_THAN_BEFORE", &text, &number));
  auto* formats = static_cast<const SaverFormat*>(GetPluginInfo(FirstPluginNode()->handle)->exports[PLUGINSLOT_IMAGE_SAVERS]);
  EXPECT_STREQ(formats[1].name, "OVTWO");
  EXPECT_EQ(formats[2].name, nullptr);
}

// One requirement and its expected outcome. A null text marks a requirement that is met, where the
// error text isn't compared.
struct RequireCase {
  const char* name;
  int32_t version, revision;
  int32_t code;
  const char* text;
};

TEST_F(PluginListTest, RequiredPluginsByNameAndVersion) {
  Install("ovt_library", "_ovt_library.ovp");  // version 2.3, registered only
  ASSERT_EQ(Scan(), 0);
  // The version decides first and the revision only on a tie. Against 2.3, a wish for 2.4 or 3.0
  // fails, while 1.9 is met although 9 is greater than 3. With 0.0 the error text names the file
  // alone.
  const RequireCase cases[] = {
      {"ghost", 0, 0, ERR_REQUIREPLUGIN, "ghost.ovp"},
      {"ghost.ovp", 2, 1, ERR_REQUIREPLUGIN, "ghost.ovp 2.1"},
      {"ovt_library", 2, 4, ERR_REQUIREPLUGIN, "ovt_library.ovp 2.4"},
      {"ovt_library", 3, 0, ERR_REQUIREPLUGIN, "ovt_library.ovp 3.0"},
      {"OVT_LIBRARY.ovp", 2, 3, 0, nullptr},
      {"ovt_library", 1, 9, 0, nullptr},
  };
  for (const RequireCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.version) + "." + std::to_string(c.revision));
    EXPECT_EQ(RequirePluginCore(L, c.name, c.version, c.revision, 1, 0, nullptr, nullptr), c.code);
    if (c.text != nullptr) {
      EXPECT_STREQ(GetErrorArgumentText(), c.text);
    }
  }
  // Loaded on the first requirement, with its commands registered.
  EXPECT_NE(FindPluginNodeByName("ovt_library.ovp")->handle, nullptr);
  VMPushString(L, "ovt_add");
  VMGetTable(L, PSEUDO_GLOBALS);
  EXPECT_EQ(VMIsCFunction(L, -1), 1);
}

TEST_F(PluginListTest, RequirePluginRunsOncePerPlugin) {
  Install("ovt_library");
  ASSERT_EQ(Scan(), 0);
  // Cleared first, so that the 7001 below can only come from the plugin's own function during this
  // test.
  SetErrorNumber(0);
  uint32_t flags = 0;
  ASSERT_EQ(RequirePluginCore(L, "ovt_library", 0, 0, 0, 0, nullptr, &flags), 0);
  EXPECT_EQ(flags, 1u);
  EXPECT_EQ(GetErrorArgumentNumber(), 7001);
  ASSERT_EQ(RequirePluginCore(L, "ovt_library", 0, 0, 0, 0, nullptr, &flags), 0);
  // The variable still held 1 from the first call, so the 0 was written by the second one.
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(GetErrorArgumentNumber(), 7001);
  EXPECT_EQ(FindPluginNodeByName("ovt_library.ovp")->required, 1);
}

TEST_F(PluginListTest, PluginListOfTheInterfaceHoldsLoadedPluginsOnly) {
  Install("ovt_image");
  Install("ovt_library");
  Install("ovt_extonly");
  Install("ovt_saver", "_ovt_saver.ovp");
  ASSERT_EQ(Scan(), 0);
  PluginListNode* list = GetPluginList();
  int n = 0;
  for (PluginListNode* node = list; node != nullptr; node = node->next) {
    EXPECT_NE(FindPluginNodeByInfo(node->info), nullptr);
    ++n;
  }
  // ovt_saver has a leading underscore in its file name, so it is registered without being loaded
  // and is left out.
  EXPECT_EQ(n, 3);
  FreePluginList(list);
  UnloadAllPlugins();
  EXPECT_EQ(GetPluginList(), nullptr);
}

// Counts its calls through userdata and answers a value that the test can recognise in the result.
int32_t HookAnswer(CommandHook*, VMState*, void* command, void* userdata) {
  ++*static_cast<int*>(userdata);
  return 77;
}
int32_t RealCommand(VMState*) { return 0; }
int32_t OtherCommand(VMState*) { return 0; }

TEST_F(PluginListTest, CommandHooksTakeTheirCommandsOnly) {
  int calls = 0;
  CommandHook* hook = AddCommandHook(0, 0, HookAnswer, nullptr, &calls);
  ASSERT_NE(hook, nullptr);
  ASSERT_EQ(AddHookedCommand(hook, reinterpret_cast<void*>(RealCommand)), 1);
  // Adding the same command again is accepted and doesn't lead to a second answer.
  ASSERT_EQ(AddHookedCommand(hook, reinterpret_cast<void*>(RealCommand)), 1);
  int32_t result = 0;
  EXPECT_EQ(CallPluginCommandHook(L, reinterpret_cast<void*>(OtherCommand), &result), 0);
  EXPECT_EQ(CallPluginCommandHook(L, reinterpret_cast<void*>(RealCommand), &result), 1);
  EXPECT_EQ(result, 77);
  SetCommandHookDisabled(hook, 1);
  EXPECT_EQ(CallPluginCommandHook(L, reinterpret_cast<void*>(RealCommand), &result), 0);
  // Of the three hook calls only one reached HookAnswer: the first was for a command it doesn't
  // hold, and the last came while it was disabled.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ForwardErrorToPluginHook(L, 1000), 0);  // no hook is running
  // The hook points to a local counter, so it has to go before the test returns.
  RemoveCommandHook(hook);
  RemoveCommandHook(hook);  // no longer listed: ignored
  VMResetHooks();
}

}  // namespace
}  // namespace ov::test
