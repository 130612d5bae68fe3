/*
 * Checks the player's start-up and shutdown, from the tables of command groups to preload items
 * and display descriptions. The table tests pin the order in which groups open and are torn down.
 * The StartupRun tests work in a temporary directory and drive real groups through a VM, then hand
 * the VM and both records to ShutdownPlayer. The Preload tests register recording functions under
 * command names, so an item or description can be compared with the text of the call it produced.
 * The registry, the runtime attributes and the error location are shared by the whole process,
 * which is why tests reset them.
 */
#include "player/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "core/errors.h"
#include "player/applet_reader.h"
#include "player/group_table.h"
#include "player/preload.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"
#include "runtime/object_registry.h"
#include "runtime/runtime_attrs.h"
#include "runtime/vm_services.h"
#include "stdlib/dos_group.h"
#include "stdlib/memblock_group.h"
#include "stdlib/system_group.h"
#include "vm/vm.h"

namespace ov {
namespace {

namespace fs = std::filesystem;

// Success and a user abort both end the process with 0. Real errors give 1, including a code above
// ERR_FIRST_REGISTERED.
TEST(Startup, ExitStatusTellsFailuresApart) {
  EXPECT_EQ(ExitStatusOf(0), 0);
  EXPECT_EQ(ExitStatusOf(ERR_USERABORT), 0);
  EXPECT_EQ(ExitStatusOf(ERR_MEM), 1);
  EXPECT_EQ(ExitStatusOf(ERR_NOAPPLET), 1);
  EXPECT_EQ(ExitStatusOf(ERR_FIRST_REGISTERED + 3), 1);
}

// A count of 4 gives a step of 5.0, so four steps add up to 20. Zero and negative counts give 0.0,
// which keeps the count from being used as a divisor.
TEST(Startup, LoadProgressWithoutPlugins) {
  EXPECT_EQ(PluginProgressStep(0), 0.0);
  EXPECT_EQ(PluginProgressStep(4), 5.0);
  EXPECT_EQ(PluginProgressStep(-1), 0.0);
}

TEST(Startup, TheUnpatchedRecordNamesNoAppendedApplet) {
  EXPECT_EQ(LinkedAppletOffsetWord(), kNoAppendedApplet);
}

TEST(Startup, GroupTableOrder) {
  // The comparison is exact, so adding, removing or moving a group means changing this list as
  // well.
  const std::vector<std::string> expected = {
      "string", "math",  "graphics", "draw",         "moveobject", "dos",    "event",
      "system", "layers", "text",    "anim",         "display",    "sound",  "brush",
      "bgpic",  "transitionfx", "sprite", "memblock", "vectorgraphics", "network", "video"};
  std::vector<std::string> names;
  for (const CommandGroupEntry& g : CommandGroupTable()) {
    names.emplace_back(g.name);
    EXPECT_NE(g.open, nullptr) << g.name;
  }
  EXPECT_EQ(names, expected);

  // Teardown has an order of its own and is not the opening order reversed. Sounds and videos are
  // stopped first and freed later, with FreeAllSounds as the very last step.
  const std::vector<std::string> teardown = {
      "StopAllSounds",     "StopAllVideos",  "FreeAllDisplays",   "NetShutdown",      "CloseGraphicsLib",
      "FreeDrawBuffers",   "FreeAllBrushes", "FreeAllBGPics",     "FreeAllVideos",    "FreeAllPaths",
      "FreeAllSprites",    "FreeSystemObjects", "FreeTextResources", "FreeAllAnims",  "CloseLayersLib",
      "FreeAllDosObjects", "FreeAllMemBlocks", "FreeAllEventObjects", "FreeAllSounds"};
  std::vector<std::string> steps;
  for (const GroupTeardownEntry& t : GroupTeardownTable()) {
    steps.emplace_back(t.name);
    EXPECT_NE(t.free_all, nullptr) << t.name;
  }
  EXPECT_EQ(steps, teardown);
  // The names above are only text. Comparing two function pointers ties the entries at 15 and 16
  // to the functions they claim to be.
  EXPECT_EQ(GroupTeardownTable()[16].free_all, &FreeAllMemBlocks);
  EXPECT_EQ(GroupTeardownTable()[15].free_all, &FreeAllDosObjects);
  ASSERT_EQ(GroupAttributeHandlers().size(), 2u);
  EXPECT_STREQ(GroupAttributeHandlers()[0].group, "graphics");
  EXPECT_STREQ(GroupAttributeHandlers()[1].group, "sound");
}

// Each slot's opener registers its own group, in the table's order; a slot
// left with a stand-in or given another group's opener shows here.
TEST(Startup, EverySlotOpensItsOwnGroup) {
  // The group list is reached without a VM and so does not belong to one. Clearing the registry
  // first keeps groups from earlier tests out of the comparison.
  FreeObjectRegistry();
  VMState* L = VMOpen();
  ConnectRuntimeToVM();
  // Returns the tail of the list, or null while no group is registered.
  auto last_group = [] {
    const CommandGroupNode* last = nullptr;
    for (const CommandGroupNode* g = FirstCommandGroup(); g != nullptr; g = g->next) last = g;
    return last;
  };
  for (const CommandGroupEntry& entry : CommandGroupTable()) {
    SCOPED_TRACE(entry.name);
    const CommandGroupNode* before = last_group();
    VMPushValue(L, PSEUDO_GLOBALS);
    ASSERT_EQ(entry.open(L), 0);
    VMSetTop(L, 0);
    std::vector<std::string> added;
    // New groups are appended, so whatever follows the remembered tail was added by this opener.
    // With no tail yet, the walk starts at the head. An opener that registers nothing, or
    // registers two groups, fails the comparison below.
    for (const CommandGroupNode* g = before != nullptr ? before->next : FirstCommandGroup(); g != nullptr; g = g->next)
      added.emplace_back(g->name);
    EXPECT_EQ(added, std::vector<std::string>{entry.name});
  }
  // The steps take the VM, so they run while it is still open.
  for (const GroupTeardownEntry& step : GroupTeardownTable()) step.free_all(L);
  VMClose(L);
  FreeObjectRegistry();
}

class StartupRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char name[] = "/tmp/startup_test.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    cwd_ = fs::current_path();
  }
  void TearDown() override {
    // The old working directory is restored first, so the process is not left inside a directory
    // that is about to be removed.
    fs::current_path(cwd_);
    fs::remove_all(dir_);
  }
  fs::path dir_, cwd_;
};

// Teardown right after the VM exists: nothing else was ever created.
TEST_F(StartupRun, TeardownOfNothing) {
  // Both records come from new and are handed to ShutdownPlayer with the VM. The test neither
  // deletes them nor touches them or the VM afterwards.
  auto* config = new PlayerConfig;
  auto* info = new AppletInfo;
  PublishAppletInfo(info);
  VMState* L = VMOpen();
  ConnectRuntimeToVM();
  EXPECT_EQ(ShutdownPlayer(ERR_USERABORT, L, config, info), 0);
  EXPECT_EQ(GetAppletInfo(), nullptr);
}

// Teardown frees what the groups hold: memory blocks, open files (written
// out), timers and the dos group's temporary files.
TEST_F(StartupRun, TeardownFreesWhatTheGroupsHold) {
  auto* config = new PlayerConfig;
  auto* info = new AppletInfo;
  PublishAppletInfo(info);
  VMState* L = VMOpen();
  ConnectRuntimeToVM();
  for (const CommandGroupEntry& entry : CommandGroupTable()) {
    VMPushValue(L, PSEUDO_GLOBALS);
    ASSERT_EQ(entry.open(L), 0) << entry.name;
    VMSetTop(L, 0);
  }
  const std::string written = (dir_ / "written.txt").string();
  // Calls a script command by its global name: the function goes on the stack first, then the
  // arguments, and one result is requested. The stack is cleared at the start of a call and not at
  // its end, so the result can still be read at index -1. A return of 0 means the call succeeded.
  auto call = [&](const char* name, std::vector<std::variant<double, std::string>> args) {
    VMSetTop(L, 0);
    VMPushString(L, name);
    VMRawGet(L, PSEUDO_GLOBALS);
    for (const auto& a : args) {
      if (auto* d = std::get_if<double>(&a)) VMPushNumber(L, *d);
      else VMPushString(L, std::get<std::string>(a).c_str());
    }
    return VMPCall(L, static_cast<int>(args.size()), 1, 0);
  };
  ASSERT_EQ(call("allocmem", {1.0, 16.0}), 0);
  ASSERT_EQ(call("openfile", {1.0, written, double(MODE_WRITE)}), 0);
  ASSERT_EQ(call("writeline", {1.0, std::string("kept")}), 0);
  ASSERT_EQ(call("starttimer", {1.0}), 0);
  ASSERT_EQ(call("gettempfilename", {}), 0);
  // The name is copied into a std::string because it is needed again after the VM is gone.
  const std::string temp = VMToString(L, -1);
  ASSERT_TRUE(fs::exists(temp));
  MemBlock* block = nullptr;
  FileObject* file = nullptr;
  ObjectHeader* timer = nullptr;
  // The three lookups must succeed here. Otherwise the not-found codes after shutdown could also
  // mean that the objects never existed.
  ASSERT_EQ(GetMemBlock(ObjectID{1, nullptr}, &block), 0);
  ASSERT_EQ(GetFileByID(ObjectID{1, nullptr}, &file), 0);
  ASSERT_EQ(GetTimerByID(ObjectID{1, nullptr}, &timer), 0);

  EXPECT_EQ(ShutdownPlayer(ERR_USERABORT, L, config, info), 0);
  EXPECT_EQ(GetMemBlock(ObjectID{1, nullptr}, &block), ERR_FINDMEMBLK);
  EXPECT_EQ(GetFileByID(ObjectID{1, nullptr}, &file), ERR_FINDFILE);
  EXPECT_EQ(GetTimerByID(ObjectID{1, nullptr}, &timer), ERR_FINDTIMER);
  EXPECT_FALSE(fs::exists(temp));
  std::ifstream in(written);
  std::string line;
  EXPECT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "kept");
  FreeObjectRegistry();
}

TEST_F(StartupRun, ArgumentsAndConfigurationReachTheRecords) {
  const std::string applet = (dir_ / "game.ova").string();
  // The configuration file has the applet's name with the ini extension and lies beside it. The
  // temporary stream is destroyed at the end of this statement, so the file is closed before
  // ParseArguments looks for it.
  std::ofstream(dir_ / "game.ini") << "SCRWIDTH = 800\nCustom = from file\n";
  auto* config = new PlayerConfig;
  auto* info = new AppletInfo;
  PublishAppletInfo(info);
  VMState* L = VMOpen();
  ConnectRuntimeToVM();
  // The value -10 starts with a dash like an option, yet must be taken as the value of -PICXPOS.
  // The applet path comes last, without a dash.
  std::vector<std::string> args = {"orvella", "-QUIET", "-MYARG", "spaced value", "-SCRWIDTH", "640",
                                   "-PICXPOS", "-10", applet};
  std::vector<char*> argv;
  // The pointers refer to the strings' own buffers, so args must not change once argv is filled.
  for (std::string& a : args) argv.push_back(a.data());
  ASSERT_EQ(ParseArguments(L, config, info, static_cast<int>(argv.size()), argv.data()), 0);
  EXPECT_STREQ(config->applet_path, applet.c_str());
  EXPECT_TRUE(config->quiet);
  // The command line says 640 and the file says 800; the file's value wins.
  EXPECT_EQ(info->screen_width, 800);
  // Only names the player does not know end up here. MYARG comes from the command line and is
  // followed by Custom from the file, with its spelling kept.
  ASSERT_EQ(config->user_arguments.size(), 2u);
  EXPECT_EQ(config->user_arguments[0].name, "MYARG");
  EXPECT_EQ(config->user_arguments[0].value, "spaced value");
  EXPECT_EQ(config->user_arguments[1].name, "Custom");
  EXPECT_EQ(config->user_arguments[1].value, "from file");
  EXPECT_EQ(GetPlayerConfig(L), config);
  // Every group opened: the display group's command is a global.
  VMPushString(L, "createdisplay");
  VMGetTable(L, PSEUDO_GLOBALS);
  EXPECT_EQ(VMGetType(L, -1), VT_FUNCTION);
  VMPop(L, 1);
  int32_t quiet = 0;
  GetRuntimeAttrs(L, RTATTR_NOSOUND, &quiet, RTATTR_END);
  EXPECT_EQ(quiet, 0);
  EXPECT_EQ(ShutdownPlayer(0, L, config, info), 0);
}

// --------------------------------------------------------------------------
// Preload items and display descriptions.

struct Captured {
  std::vector<std::string> calls;  // command, then each argument as text
};
// A plain C function registered with the VM has no access to the fixture, so Recorder reaches the
// current test's log through this pointer. The fixture sets it in SetUp and clears it in TearDown.
Captured* g_captured = nullptr;

// Turns a VM value into text for comparison. Tables are handled by recursion, so a table holding
// adapter = "zip" reads {adapter=zip,}.
std::string Describe(VMState* L, int idx) {
  switch (VMGetType(L, idx)) {
    case VT_NUMBER: {
      char text[32];
      std::snprintf(text, sizeof text, "%g", VMToNumber(L, idx));
      return text;
    }
    case VT_STRING:
      return VMToString(L, idx);
    case VT_TABLE: {
      std::string keys = "{";
      VMPushNil(L);
      // The nil just pushed as the starting key moves relative indexes down by one: a table at -1
      // is now at -2. Positive indexes stay as they are.
      const int table = idx < 0 ? idx - 1 : idx;
      std::vector<std::string> parts;
      while (VMNext(L, table)) {
        std::string key = VMGetType(L, -2) == VT_STRING ? VMToString(L, -2) : Describe(L, -2);
        parts.push_back(key + "=" + Describe(L, -1));
        // Drops the value but leaves the key, which VMNext needs to find the following entry.
        VMPop(L, 1);
      }
      // Sorting makes the text independent of the order in which the table is walked.
      std::sort(parts.begin(), parts.end());
      for (const std::string& p : parts) keys += p + ",";
      return keys + "}";
    }
    // Other types, booleans included, also read as nil, so a test cannot tell them apart here.
    default:
      return "nil";
  }
}

// Ends each argument with a bar, so a call with 5, 1, 0, 0 and 4 is logged as 5|1|0|0|4|. It
// returns no results to the caller.
int32_t Recorder(VMState* L) {
  std::string line;
  for (int i = 1; i <= VMGetTop(L); i++) line += Describe(L, i) + "|";
  g_captured->calls.push_back(line);
  return 0;
}
int32_t Failing(VMState*) { return ERR_READFILE; }

class Preload : public ::testing::Test {
 protected:
  void SetUp() override {
    L_ = VMOpen();
    ConnectRuntimeToVM();
    g_captured = &captured_;
    // Only these six commands exist in the VM. Items that need another one, such as a sample, meet
    // a missing global.
    for (const char* name : {"loadbrush", "loadbgpic", "createdisplay", "openfont", "createbutton", "openfile"}) {
      VMPushString(L_, name);
      VMPushCFunction(L_, Recorder);
      VMSetTable(L_, PSEUDO_GLOBALS);
    }
  }
  void TearDown() override {
    VMClose(L_);
    FreeRuntimeAttrs();
    g_captured = nullptr;
  }
  PreloadItem& Add(int32_t type, int32_t id, const char* name) {
    PreloadItem item;
    item.type = type;
    item.id = id;
    item.name = name;
    item.line = 40 + static_cast<int32_t>(info_.preload.size());
    info_.preload.push_back(std::move(item));
    return info_.preload.back();
  }
  static int32_t NoProgress() { return 0; }

  VMState* L_ = nullptr;
  AppletInfo info_;
  Captured captured_;
};

TEST_F(Preload, ItemsCallTheirCommands) {
  Add(PRELOAD_BRUSH, 2, "pic.png").flags = 1;
  PreloadItem& linked = Add(PRELOAD_BRUSH, 3, "inside.png");
  // The offset, size, name and holder are joined into one file name,
  // :::chunk100:20*inside.png?/x/app.ova, so the ordinary load command can read a picture stored
  // inside another file.
  linked.linked_offset = 100;
  linked.linked_size = 20;
  linked.holder = "/x/app.ova";
  Add(PRELOAD_FONT, 4, "Sans").parameter = 12;
  PreloadItem& button = Add(PRELOAD_BUTTON, 5, "");
  button.button[0] = 1;
  button.button[3] = 4;
  Add(PRELOAD_FILE, 6, "data.txt").adapter = "zip";
  Add(PRELOAD_DISPLAY, 1, "");  // skipped here: displays come later
  ASSERT_EQ(RunPreloadItems(L_, &info_, NoProgress), 0);
  // Six items were added, but the display is passed over, which leaves five calls in the order of
  // the items.
  ASSERT_EQ(captured_.calls.size(), 5u);
  EXPECT_EQ(captured_.calls[0].substr(0, 10), "2|pic.png|");
  EXPECT_NE(captured_.calls[0].find("loadalpha=1"), std::string::npos);
  EXPECT_EQ(captured_.calls[1].rfind("3|:::chunk100:20*inside.png?/x/app.ova|", 0), 0u) << captured_.calls[1];
  // The options table is passed even when it has no entries.
  EXPECT_EQ(captured_.calls[2], "4|Sans|12|{}|");
  EXPECT_EQ(captured_.calls[3], "5|1|0|0|4|");
  EXPECT_EQ(captured_.calls[4], "6|data.txt|1005|{adapter=zip,}|");
}

TEST_F(Preload, AFailingCommandNamesItsLineAndCommand) {
  // Replaces the recorder for this one command; brushes are still recorded.
  VMPushString(L_, "loadbgpic");
  VMPushCFunction(L_, Failing);
  VMSetTable(L_, PSEUDO_GLOBALS);
  Add(PRELOAD_BRUSH, 1, "a.png");
  Add(PRELOAD_BGPIC, 2, "b.png");
  Add(PRELOAD_BRUSH, 3, "c.png");
  EXPECT_EQ(RunPreloadItems(L_, &info_, NoProgress), ERR_READFILE);
  // The failing item is the second, so its line is 40 + 1. The function name is reported in its
  // mixed-case spelling, although the global is lower case.
  EXPECT_EQ(ErrorLine, 41);
  EXPECT_STREQ(CurrentFunctionName(), "LoadBGPic");
  // Only the first brush was recorded, since the run stops at the failure and never reaches the
  // third item.
  EXPECT_EQ(captured_.calls.size(), 1u);
  // The error location outlives a run, so it is cleared before the next case.
  ResetErrorLocation();

  AppletInfo missing;
  PreloadItem item;
  item.type = PRELOAD_SAMPLE;
  item.name = "s.wav";
  missing.preload.push_back(std::move(item));
  // No command for samples is registered in this fixture, so the item fails as unimplemented and
  // is not skipped.
  EXPECT_EQ(RunPreloadItems(L_, &missing, NoProgress), ERR_UNIMPLCMD);
  ResetErrorLocation();
}

TEST_F(Preload, RepeatedPicturesShareTheCache) {
  Add(PRELOAD_BRUSH, 1, "same.png");
  Add(PRELOAD_BRUSH, 2, "SAME.png").flags = 1;      // asks for alpha
  Add(PRELOAD_BRUSH, 3, "same.png").flags = 2;      // load transparency: never cached
  Add(PRELOAD_BRUSH, 4, "same.png").picture.scale_width = 5;  // other scaling
  // Names match without regard to case, so item 2 can reuse the picture of item 1. Item 1 is
  // marked to be cached, with alpha because item 2 wants it, although item 1 itself did not ask.
  // Items 3 and 4 load on their own.
  MarkCachedPictures(&info_);
  EXPECT_TRUE(info_.preload[0].picture.cache);
  EXPECT_TRUE(info_.preload[0].picture.cache_alpha);
  EXPECT_TRUE(info_.preload[1].picture.cached_load);
  EXPECT_FALSE(info_.preload[2].picture.cached_load);
  EXPECT_FALSE(info_.preload[3].picture.cached_load);
}

TEST_F(Preload, DisplayDescriptionsBecomeCreateDisplayTables) {
  Add(PRELOAD_BGPIC, 1, "back.png");
  DisplayDesc* one = AddDefaultDisplayDesc(&info_, "Main");
  one->flags |= DISPF_AUTOSCALE | DISPF_LAYERSCALE | DISPF_BORDERLESS;
  DisplayDesc* two = AddDisplayDesc(&info_, 2);
  two->fill_style = 3;
  two->texture_brush = 9;
  captured_.calls.clear();
  ASSERT_EQ(CreateDisplays(L_, &info_, true), 0);
  ASSERT_EQ(captured_.calls.size(), 2u);
  const std::string& first = captured_.calls[0];
  EXPECT_NE(first.find("bgpic=1,"), std::string::npos) << first;
  // The leading comma makes the search match the whole key, not a longer key that ends in width.
  // The first display has a background picture and passes no width, while the second has none and
  // passes 640.
  EXPECT_EQ(first.find(",width="), std::string::npos) << first;
  // Autoscale and layer scale are both set, and the single scalemode value 2 stands for the pair.
  EXPECT_NE(first.find("scalemode=2,"), std::string::npos) << first;
  EXPECT_NE(first.find("borderless=1,"), std::string::npos) << first;
  EXPECT_NE(first.find("hidden=1,"), std::string::npos) << first;
  EXPECT_NE(first.find("title=Main,"), std::string::npos) << first;
  EXPECT_NE(first.find("mode=windowed,"), std::string::npos) << first;
  EXPECT_NE(first.find("monitor=1,"), std::string::npos) << first;
  const std::string& second = captured_.calls[1];
  EXPECT_NE(second.find("texturebrush=9,"), std::string::npos) << second;
  EXPECT_NE(second.find(",width=640,"), std::string::npos) << second;
}

TEST_F(Preload, OverridesReachTheDescriptions) {
  AddDefaultDisplayDesc(&info_, nullptr);
  AddDisplayDesc(&info_, 2);
  info_.applet_overrides.mode = 2;
  info_.applet_overrides.screen_width = 1024;
  ASSERT_EQ(ApplyAppletOverrides(&info_), 0);
  // The applet's overrides go to display 1 only; display 2 keeps mode 1.
  EXPECT_EQ(FindDisplayDesc(&info_, 1)->overrides.mode, 2);
  EXPECT_EQ(FindDisplayDesc(&info_, 1)->overrides.screen_width, 1024);
  EXPECT_EQ(FindDisplayDesc(&info_, 2)->overrides.mode, 1);

  PlayerConfig config;
  info_.display_flags = DISPF_FIXED;
  info_.x_server = ":2";
  ApplyCommandLineDisplayOptions(&info_, &config);
  // Without all_displays the command-line options reach display 1 alone. Once it is set, the same
  // call also gives display 2 the fixed flag and the X server name.
  EXPECT_EQ(FindDisplayDesc(&info_, 1)->flags & DISPF_FIXED, DISPF_FIXED);
  EXPECT_EQ(FindDisplayDesc(&info_, 2)->flags & DISPF_FIXED, 0u);
  config.all_displays = true;
  ApplyCommandLineDisplayOptions(&info_, &config);
  EXPECT_EQ(FindDisplayDesc(&info_, 2)->flags & DISPF_FIXED, DISPF_FIXED);
  EXPECT_EQ(FindDisplayDesc(&info_, 2)->x_server, ":2");

  // Nothing given: no description is added.
  AppletInfo empty;
  ASSERT_EQ(ApplyAppletOverrides(&empty), 0);
  EXPECT_EQ(FindDisplayDesc(&empty, 1), nullptr);
}

}  // namespace
}  // namespace ov
