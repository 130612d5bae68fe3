/*
 * Takes the player from its command line to a running script and down again. PlayerMain creates
 * the config, the applet info and the VM, lets ParseArguments settle options and open the command
 * groups, then loads the applet, its plugins, preload items and displays before RunMainChunk
 * executes the script. The first error code stops the remaining start-up steps, and ShutdownPlayer
 * then reports it and frees everything. The config and info records are shared throughout, also
 * through g_config and the registry, so they must live until the shutdown deletes them.
 */
#include "player/startup.h"

#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/event_queue.h"
#include "core/messages.h"
#include "core/options.h"
#include "player/applet_reader.h"
#include "player/group_table.h"
#include "player/preload.h"
#include "player/requester_services.h"
#include "player/temp_files.h"
#include "display/display_group.h"
#include "display/display_lifecycle.h"
#include "display/window_icons.h"
#include "display/display_list.h"
#include "display/event_group.h"
#include "media/media_groups.h"
#include "os/os_files.h"
#include "os/os_host.h"
#include "os/os_paths.h"
#include "os/os_timers.h"
#include "pictures/picture_groups.h"
#include "platform/x11/native_hooks.h"
#include "platform/x11/platform.h"
#include "platform/x11/platform_hooks.h"
#include "plugins/plugin_list.h"
#include "runtime/attention.h"
#include "runtime/console.h"
#include "runtime/current_date.h"
#include "runtime/error_arguments.h"
#include "runtime/file_layer.h"
#include "runtime/hooks.h"
#include "runtime/object_registry.h"
#include "runtime/runtime_attrs.h"
#include "runtime/vm_services.h"
#include "stdlib/catalog.h"
#include "stdlib/checksums.h"
#include "stdlib/packed_files.h"
#include "stdlib/system_group.h"
#include "text/text_group.h"
#include "vm/chunk.h"
#include "vm/vm.h"

namespace ov {

// The record the appending tool patches: a free text, the offset word of
// the appended applet (big-endian), two marker words and a zero byte. It
// lives in writable data so that the tool finds it in the executable file
// and the compiler cannot fold its value.
volatile unsigned char LinkedAppletRecord[45] = {
    'O', 'r', 'v', 'e', 'l', 'l', 'a', ' ', 'l', 'i', 'n', 'k', 'e', 'd', ' ', 'a',
    'p', 'p', 'l', 'e', 't', 0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0xDE, 0xAD, 0xC0, 0xDE, 0xC0, 0xDE, 0xCA, 0xFE, 0xC0, 0xCA, 0xC0, 0x1A, 0};

namespace {

constexpr int kPlayerVersion = 6;
constexpr int kPlayerRevision = 0;

// Progress shown while loading, on a scale that ends at 100, and the amount each step adds. The
// start of each phase sets both together.
double g_load_progress = 0;
double g_load_progress_step = 0;
Catalog* g_catalog = nullptr;
VMState* g_running_chunk_state = nullptr;
// No pass has happened yet: the count is 0 and the last line is -1.
LineHookPasses g_line_hook_passes{0, -1};

// The player's own file, from the kernel's record of the running program
// (argv[0] may name a link, a relative path, or nothing useful at all).
void ResolvePlayerPath(PlayerConfig* config) {
  char path[1360];
  // readlink writes no terminating zero, so one byte is held back for it. A path too long for
  // player_path is dropped rather than cut, since a shortened path would name another file.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof config->player_path) return;
  path[n] = '\0';
  std::memcpy(config->player_path, path, static_cast<size_t>(n) + 1);
  SetProgramPath(config->player_path);
}

// The field must be kPathBufferSize bytes long. A path of exactly that length is refused because
// its zero byte would not fit, and a refused path leaves the field unchanged.
bool CopyPath(char* field, const std::string& path) {
  if (path.size() >= kPathBufferSize) return false;
  std::memcpy(field, path.c_str(), path.size() + 1);
  return true;
}

// Reads the configuration file into the slots; a missing file is no error.
int32_t ReadConfigFile(const char* applet_path, OptionSlots* slots, std::vector<UserArgument>* users) {
  const std::string path = ConfigFilePath(applet_path);
  FileHandle* file = FileOpen(path.c_str(), FILEMODE_READ, nullptr);
  if (file == nullptr) return 0;
  const int64_t size = FileSize64(file);
  std::string text;
  int32_t code = 0;
  try {
    text.resize(size > 0 ? static_cast<size_t>(size) : 0);
    // A short read counts as an error, so half a configuration is not parsed. The code is kept
    // rather than returned at once, and bad_alloc is caught, so that FileClose below runs in each
    // case.
    if (size > 0 && FileRead(file, text.data(), size) != size) code = ERR_READ;
  } catch (const std::bad_alloc&) {
    code = ERR_MEM;
  }
  FileClose(file);
  if (code != 0) return code;
  return ParseConfigText(text, slots, users);
}

// Uses the installed file requester, so InstallPlayerServices must have run before. An answer
// without files, such as a cancelled requester, becomes ERR_USERABORT, which ExitStatusOf does not
// count as a failure.
int32_t AskForApplet(VMState* L, std::string* path) {
  FileRequestAnswer answer;
  if (int32_t e = GetSystemServices().file_request(L, GetMessageText(MSG_SELECT_APPLET), "ova", 0, nullptr,
                                                   nullptr, 0, &answer)) {
    return e;
  }
  if (answer.count == 0) return ERR_USERABORT;
  char joined[kPathBufferSize];
  // The names string holds zero-separated names, so c_str() yields just the first one.
  if (!CopyPath(joined, answer.directory) || !AddPart(joined, answer.names.c_str(), sizeof joined)) {
    return ERR_CONSOLEARG;
  }
  *path = joined;
  return 0;
}

// What the system group reports of the applet, the player and the user
// arguments.
const PlayerConfig* g_config = nullptr;

// Returns a pointer into the published AppletInfo, valid while that record lives. Field names are
// compared with exact case; an unknown one gives null.
const char* AppletInfoText(VMState*, const char* field) {
  const AppletInfo* info = GetAppletInfo();
  if (info == nullptr) return nullptr;
  const std::pair<const char*, const std::string*> fields[] = {
      {"title", &info->title},   {"version", &info->version},         {"copyright", &info->copyright},
      {"author", &info->author}, {"description", &info->description},
  };
  for (const auto& [name, text] : fields) {
    if (std::strcmp(name, field) == 0) return text->c_str();
  }
  return nullptr;
}

void ProgramInfo(VMState*, int32_t* type, const char** applet, const char** player, const char** given) {
  *type = AppletAppended ? 2 : 1;
  *applet = g_config ? g_config->applet_path : nullptr;
  *player = g_config ? g_config->player_path : nullptr;
  *given = g_config ? g_config->given_applet_path : nullptr;
}

// Returns the total number of arguments whatever the index, so an index of -1 simply counts them.
// Out of range, *name and *value are not written. An argument given without a value reports "" as
// its value.
int32_t UserArgumentAt(VMState*, int32_t index, const char** name, const char** value) {
  if (g_config == nullptr) return 0;
  const std::vector<UserArgument>& args = g_config->user_arguments;
  if (index >= 0 && static_cast<size_t>(index) < args.size()) {
    *name = args[index].name.c_str();
    *value = args[index].has_value ? args[index].value.c_str() : "";
  }
  return static_cast<int32_t>(args.size());
}

// Starts from an empty table, which is why InstallRequesterServices has to come last: it adds its
// entries to the ones set here. With a null config the three applet entries stay empty, which the
// shutdown uses to cut the link to the record it is about to delete.
void InstallPlayerServices(const PlayerConfig* config) {
  g_config = config;
  SystemServices services{};
  if (config != nullptr) {
    services.applet_info = AppletInfoText;
    services.program_info = ProgramInfo;
    services.user_argument = UserArgumentAt;
  }
  InstallSystemServices(services);
  InstallRequesterServices();
}

int32_t InitRuntimeServices() {
  if (int32_t e = InitEventQueue()) return e;
  RecordStartupDate();
  return 0;
}

void FreeRuntimeServices(VMState* L) {
  FreeRuntimeAttrs();
  FreeObjectRegistry();
  FreeRegisteredErrorStrings();
  FreeHooks();
  ShutdownEventQueue(L);
}

// Each group finds the globals table on top of the stack when it opens. The stack is emptied after
// each one, failed or not, so leftovers of one group cannot shift the positions the next one sees.
int32_t OpenCommandGroups(VMState* L) {
  for (const CommandGroupEntry& group : CommandGroupTable()) {
    VMPushValue(L, PSEUDO_GLOBALS);
    const int32_t code = group.open(L);
    VMSetTop(L, 0);
    if (code != 0) return code;
  }
  for (const RuntimeAttrHandlers& h : GroupAttributeHandlers()) {
    if (int32_t e = AddRuntimeAttrSetter(h.setter)) return e;
  }
  for (const RuntimeAttrHandlers& h : GroupAttributeHandlers()) {
    if (int32_t e = AddRuntimeAttrGetter(h.getter)) return e;
  }
  return 0;
}

// Stores the two records where commands can find them by key, creates the "inclevels" table with a
// count of 0, and makes the global "_g" refer to the globals table itself.
void MakeRegistryEntries(VMState* L, PlayerConfig* config, AppletInfo* info) {
  SetRegistryPointer(L, "applet", info);
  SetRegistryPointer(L, "clargs", config);
  VMPushString(L, "inclevels");
  VMNewTable(L);
  VMPushString(L, "count");
  VMPushNumber(L, 0);
  // The stack is now "inclevels", table, "count", 0, so -3 is the new table. The next raw set then
  // stores that table under "inclevels".
  VMRawSet(L, -3);
  VMRawSet(L, PSEUDO_REGISTRY);
  VMPushString(L, "_g");
  VMPushValue(L, PSEUDO_GLOBALS);
  VMRawSet(L, PSEUDO_GLOBALS);
}

// Step 5: the file must begin with "OV", then "A" or "Z", then a zero byte.
int32_t CheckAppletMagic(const char* path) {
  FileHandle* file = FileOpen(path, FILEMODE_READ, nullptr);
  if (file == nullptr) {
    SetErrorString(path);
    return ERR_FILEEXIST;
  }
  unsigned char magic[4];
  const int64_t got = FileRead(file, magic, 4);
  FileClose(file);
  // A file shorter than four bytes is a read error, not ERR_NOAPPLET.
  if (got != 4) return ERR_READ;
  if (magic[0] != 'O' || magic[1] != 'V' || (magic[2] != 'A' && magic[2] != 'Z') || magic[3] != 0) {
    SetErrorString(path);
    return ERR_NOAPPLET;
  }
  return 0;
}

// Step 6: the information texts from the first 2048 bytes.
int32_t ReadHeaderTexts(const char* path, AppletInfo* info) {
  // Zero-filled, so a file shorter than the header is followed by zeros instead of stray bytes.
  std::vector<uint8_t> head(kAppletHeaderBytes, 0);
  FileHandle* file = FileOpen(path, FILEMODE_READ, nullptr);
  if (file == nullptr) {
    SetErrorString(path);
    return ERR_FILEEXIST;
  }
  // Preset to zeros because the read's result is not looked at: after a short read the leftover
  // zeros take part in the comparison.
  char magic[4] = {0, 0, 0, 0};
  FileRead(file, magic, 4);
  int64_t got;
  if (std::memcmp(magic, kPackedAppletMagic, 4) == 0) {
    FileClose(file);
    // UnpackFile takes the path rather than a handle, hence the close before it, and delivers the
    // unpacked start of the applet straight into head.
    if (int32_t e = UnpackFile(kPackedAppletMagic, path, nullptr, 0, nullptr, nullptr, head.data(), head.size())) {
      return e;
    }
    got = static_cast<int64_t>(head.size());
  } else {
    FileSeek64(file, 0, SEEK_BEGINNING);
    got = FileRead(file, head.data(), static_cast<int64_t>(head.size()));
    FileClose(file);
    if (got < 0) got = 0;
  }
  ReadAppletHeader(head.data(), static_cast<size_t>(got), info);
  return 0;
}


// A tag list as the plugin interface takes it: nodes pointing into the
// list's own strings, which outlive the call.
std::vector<PluginUserTag> PluginTagsOf(TagList& tags) {
  std::vector<PluginUserTag> out(tags.size());
  for (size_t i = 0; i < tags.size(); i++) {
    // The links are addresses inside the vector's own storage. Returning the vector keeps that
    // storage, but copying it, or growing it after this loop, would leave next pointing at the old
    // nodes. Three tags give 0 to 1, 1 to 2, and null at the end.
    out[i].next = i + 1 < tags.size() ? &out[i + 1] : nullptr;
    out[i].key = tags[i].name.data();
    out[i].text = tags[i].has_text ? tags[i].text.data() : nullptr;
    out[i].number = tags[i].number;
  }
  return out;
}

// Plugins the command line and the applet require, in that order; a plugin
// answering bit 0 keeps the displays hidden.
int32_t LoadRequiredPlugins(VMState* L, PlayerConfig* config, AppletInfo* info, bool* hide_displays) {
  *hide_displays = false;
  PluginSetupPhase = 1;
  int32_t code = 0;
  // Shared by both loops: it leaves the result in code and returns whether to go on.
  // *hide_displays is only ever set here, so one plugin asking for hidden displays is enough.
  auto require = [&](const std::string& name, int32_t version, int32_t revision, TagList& tags) {
    std::vector<PluginUserTag> user_tags = PluginTagsOf(tags);
    uint32_t flags = 0;
    code = RequirePluginCore(L, name.c_str(), version, revision, 0, 0, user_tags.empty() ? nullptr : user_tags.data(),
                             &flags);
    if (flags & 1) *hide_displays = true;
    return code == 0;
  };
  for (const std::string& name : NamesOfList(config->require_plugins)) {
    TagList tags;
    if ((code = RequireTagsFor(config->require_tags, name, &tags)) != 0) break;
    if (!require(name, 0, 0, tags)) break;
  }
  if (code == 0) {
    for (PreloadItem& item : info->preload) {
      if (item.type != PRELOAD_PLUGIN) continue;
      // For a plugin item, the parameter and flags fields carry the required version and revision;
      // plugins named on the command line pass 0 for both.
      if (!require(item.name, item.parameter, item.flags, item.tags)) break;
    }
  }
  // Errors leave the loops by break rather than return, so that the setup phase is ended on every
  // path.
  PluginSetupPhase = 0;
  return code;
}

// The final report: on the console with DEBUGDEVICE, else in the error
// requester (which without a desktop is the console as well).
void ReportError(VMState* L, int32_t code, PlayerConfig* config) {
  char message[kErrorTextSize];
  const char* script = nullptr;
  int32_t line = 0;
  GetErrorTextAndLocation(L, code, message, &script, &line);
  const SourceLocation where{script, line};
  const std::string report =
      ComposeConsoleReport(message, script != nullptr ? &where : nullptr, CurrentFunctionName());
  // The copy kept in the config is cut to leave room for its zero byte.
  const size_t n = std::min(report.size(), sizeof config->error_report - 1);
  std::memcpy(config->error_report, report.data(), n);
  config->error_report[n] = '\0';
  if (config->debug_device) {
    if (GetXDisplayAttr(nullptr, 16) == 0) PrintFailed();
    // Printed whole: the record's buffer would cut a long message's
    // function line.
    PrintF("%s", report.c_str());
  } else {
    ShowErrorRequester(L, message, false, REQICON_ERROR);
  }
  std::fflush(stdout);
}

}  // namespace

// Leaves the compiled chunk on the VM stack for RunMainChunk, so the steps in between must leave
// the stack as they found it. The reader points into info->script without copying it. The script
// location attribute is switched off again even when compiling fails.
int32_t LoadMainChunk(VMState* L, AppletInfo* info) {
  PrintWarning(GetMessageText(MSG_COMPILING_SCRIPT), nullptr, true);
  SetRuntimeAttrs(L, RTATTR_SCRIPT_LOCATION, 1, RTATTR_END);
  ChunkReader reader{reinterpret_cast<const char*>(info->script.data()), info->script.size(), 0};
  const int32_t code = VMLoad(L, ChunkMemoryReader, &reader, nullptr);
  SetRuntimeAttrs(L, RTATTR_SCRIPT_LOCATION, 0, RTATTR_END);
  return code;
}

// Reads the record byte by byte through the volatile array, so the value is the one in the loaded
// file. The offset sits at bytes 32 to 35, after the 32-byte text, highest byte first: 00 01 02 00
// gives 0x00010200, or 66048.
uint32_t LinkedAppletOffsetWord() {
  unsigned char copy[sizeof LinkedAppletRecord];
  for (size_t i = 0; i < sizeof copy; i++) copy[i] = LinkedAppletRecord[i];
  return (uint32_t{copy[32]} << 24) | (uint32_t{copy[33]} << 16) | (uint32_t{copy[34]} << 8) | copy[35];
}

int ExitStatusOf(int32_t code) { return (code == 0 || code == ERR_USERABORT) ? 0 : 1; }

// Spreads 20 points over the plugins: 4 plugins give 5.0 each. No plugins give 0.0 instead of a
// division by zero.
double PluginProgressStep(int32_t plugin_count) { return plugin_count > 0 ? 20.0 / plugin_count : 0.0; }

// Does nothing for an appended applet, which therefore shows no progress and is not asked about an
// abort here.
int32_t AdvanceLoadProgress() {
  if (AppletAppended) return 0;
  g_load_progress += g_load_progress_step;
  return NativeAbortRequested(g_load_progress) ? ERR_USERABORT : 0;
}

int32_t StartItemProgress(size_t item_count) {
  if (item_count == 0) {
    g_load_progress_step = 40;
    g_load_progress = 60;
  } else {
    // With 6 items the step is 80 / 8 = 10 and progress starts at 30, so seven more steps reach
    // 100. Without items it starts at 60 and a single step of 40 gets there.
    g_load_progress_step = 80.0 / static_cast<double>(item_count + 2);
    g_load_progress = 20 + g_load_progress_step;
  }
  return NativeAbortRequested(g_load_progress) ? ERR_USERABORT : 0;
}

// The order matters: the catalog comes before the first message text, the services before
// AskForApplet uses them, and the applet path before the configuration file, whose place depends
// on it. Command groups open last, once the registry entries and the event queue exist.
int32_t ParseArguments(VMState* L, PlayerConfig* config, AppletInfo* info, int argc, char** argv) {
  if (int32_t e = InitPlatform()) return e;
  g_catalog = OSOpenCatalog("Orvella.catalog", 0);
  UsePlayerCatalog(g_catalog);
  (void)CRC32Table();

  const uint32_t offset = LinkedAppletOffsetWord();
  AppletAppended = offset != kNoAppendedApplet;
  AppendedAppletOffset = AppletAppended ? offset : 0;

  OptionSlots slots;
  std::vector<UserArgument> users;
  std::vector<const char*> arguments;
  for (int i = 1; i < argc; i++) arguments.push_back(argv[i]);
  if (int32_t e = ParseCommandLine(arguments, &slots, &users)) return e;
  InstallPlayerServices(config);

  std::string applet;
  if (AppletAppended) {
    // An appended applet lives in the player's own file, so that file is opened. An applet named
    // on the command line is then only recorded as given.
    applet = config->player_path;
    if (slots.Has(SLOT_APPLET) && !CopyPath(config->given_applet_path, slots.text[SLOT_APPLET])) {
      return ERR_CONSOLEARG;
    }
  } else if (slots.Has(SLOT_APPLET)) {
    applet = slots.text[SLOT_APPLET];
    if (!CopyPath(config->given_applet_path, applet)) return ERR_CONSOLEARG;
  } else if (int32_t e = AskForApplet(L, &applet)) {
    return e;
  }
  if (!CopyPath(config->applet_path, applet)) return ERR_CONSOLEARG;

  if (int32_t e = ReadConfigFile(config->applet_path, &slots, &users)) return e;
  config->user_arguments = std::move(users);
  if (int32_t e = ApplyOptions(slots, config, info)) return e;
  SetPointerPolling(!config->no_mouse_hook);
  if (config->debug_device) OpenDebugDevice();
  // Set after ApplyOptions so that it overrides the options: an appended applet prints no banner
  // and opens no console.
  if (AppletAppended) config->quiet = true;
  SetRuntimeAttrs(L, RTATTR_QUIET, config->quiet ? 1 : 0, RTATTR_END);
  if (!config->quiet) {
    if (OSOpenConsole() != 0) return ERR_UNKNOWN;
    PrintF(kStartupBanner, kPlayerVersion, kPlayerRevision);
  }
  if (int32_t e = InitRuntimeServices()) return e;
  MakeRegistryEntries(L, config, info);
  if (int32_t e = OpenCommandGroups(L)) return e;
  SetRuntimeAttrs(L, RTATTR_NOSOUND, config->nosound ? 1 : 0, RTATTR_AUDIO_START, config->audio_start,
                  RTATTR_END);
  SetAudioChannelOption(config->channels);
  SetAudioDeviceName(config->audio_device.c_str());
  return 0;
}

// Pushes nothing itself and calls the chunk LoadMainChunk left on the stack. The call is
// protected, so a script error comes back as a code and the timer thread is still stopped.
int32_t RunMainChunk(VMState* L) {
  if (int32_t e = OSStartTimerThread()) return e;
  g_running_chunk_state = L;
  const int32_t code = VMPCall(L, 0, 0, 0);
  g_running_chunk_state = nullptr;
  OSStopTimerThread();
  return code;
}

// Runs on script lines and whenever attention is raised; the pass is counted even while the hook
// is disabled. PumpEvents handles pending work and puts an error into *code.
void VMLineHook(VMState* L, DebugRecord* ar, int32_t* code) {
  // Taken before the pass looks at the sources: work that arrives during
  // the pass raises the word again for the next line.
  TakeAttention(ATTENTION_PASS_WORK);
  ++g_line_hook_passes.count;
  g_line_hook_passes.last_line = ar->currentLine;
  if (LineHookDisabled) {
    // Enabling the hook again raises the word, and that pass finds what is
    // pending then.
    *code = 0;
    return;
  }
  PumpEvents(L, PUMP_RUN_HOOKS, ar, code);
  KeepAttentionForLastingWork();
}

void InstallLineHook(VMState* L) { VMSetHook(L, VMLineHook, HOOK_LINE | HOOK_ATTENTION, 0); }

LineHookPasses LineHookPassesSoFar() { return g_line_hook_passes; }

// Also reached when ParseArguments gave up early, so a step added here must cope with parts that
// were never started. The order follows use: groups are torn down while the VM is open, and the
// error is reported before the VM and the config go.
int32_t ShutdownPlayer(int32_t code, VMState* L, PlayerConfig* config, AppletInfo* info) {
  ShutdownInProgress = 1;
  // A command's error stops the script through the abort flag. Left set, it
  // would close the error requester the moment it opened, and a break during
  // the teardown would end the player by the signal's default; from here on
  // only the user's break sets it, which ends the requester unread.
  const bool report = code > 0 && code != ERR_USERABORT;
  if (report) VMSetAbortFlag(0);
  InstallPlayerServices(nullptr);
  for (WindowIcon& icon : info->icons) icon.file.clear();
  SetRuntimeAttrs(L, RTATTR_PRELOAD, 0, RTATTR_QUIET, config->quiet ? 1 : 0, RTATTR_END);
  NativeShutdownHook();
  OSCloseConsole();

  for (const GroupTeardownEntry& step : GroupTeardownTable()) step.free_all(L);

  config->user_arguments.clear();
  config->skip_plugins.clear();
  config->require_plugins.clear();
  config->require_tags.clear();

  if (report) ReportError(L, code, config);

  FreeRuntimeServices(L);
  // Unpublished before the delete, so that GetAppletInfo cannot hand out the freed record.
  PublishAppletInfo(nullptr);
  delete info;
  FreePluginLibraries(L);
  VMClose(L);
  UnloadAllPlugins();
  DeleteEventQueueMutex();
  DeleteDisplayListMutex();
  DeleteTempFiles();
  FreeScaleTables();
  delete config;
  // Messages stop using the catalog before it is closed.
  UsePlayerCatalog(nullptr);
  if (g_catalog != nullptr) OSCloseCatalog(g_catalog);
  g_catalog = nullptr;
  ShutdownAudio();
  ShutdownPlatform();
  return 0;
}

int32_t PlayerMain(int argc, char** argv) {
  auto* config = new (std::nothrow) PlayerConfig;
  auto* info = new (std::nothrow) AppletInfo;
  if (config == nullptr || info == nullptr) {
    delete config;
    delete info;
    std::printf("Not enough memory.\n");
    return ERR_MEM;
  }
  PublishAppletInfo(info);
  VMState* L = VMOpen();
  if (L == nullptr) {
    std::printf("Not enough memory.\n");
    PublishAppletInfo(nullptr);
    delete config;
    delete info;
    return ERR_MEM;
  }
  ConnectRuntimeToVM();
  InstallErrorHooks();
  ResolvePlayerPath(config);

  int32_t code = ParseArguments(L, config, info, argc, argv);
  // Keeps the first error; later results cannot replace it. The argument is evaluated before step
  // runs, so it is the && chains that actually skip the remaining work after a failure.
  auto step = [&](int32_t result) {
    if (code == 0) code = result;
    return code == 0;
  };
  // An appended applet skips the magic test, since its file begins as an executable. In quiet mode
  // the header texts and the counting scan are left out as well, as they only serve the
  // information display and progress.
  if (code == 0 && !AppletAppended && step(CheckAppletMagic(config->applet_path)) && !config->quiet) {
    if (step(ReadHeaderTexts(config->applet_path, info)) && step(NativeAppletInfoHook(config, info))) {
      int32_t plugin_count = 0;
      step(ScanPluginDir(config->player_path, config->skip_plugins.c_str(), &plugin_count));
      g_load_progress_step = PluginProgressStep(plugin_count);
      g_load_progress = 20;
    }
  }
  bool hide_displays = false;
  int32_t line_at_loading = -1;
  if (code == 0 && step(ScanPluginDir(config->player_path, config->skip_plugins.c_str(), nullptr)) &&
      step(RegisterAllPluginLibraries(L)) && step(LoadApplet(L, config, info)) && step(LoadMainChunk(L, info)) &&
      step(ApplyAppletOverrides(info))) {
    InstallLineHook(L);
    PrintDone();
    if (step(AdvanceLoadProgress())) {
      PrintWarning(GetMessageText(MSG_LOADING_APPLET),
                   config->given_applet_path[0] ? config->given_applet_path : config->applet_path, true);
      line_at_loading = ErrorLine;
      if (step(LoadWindowIcons(0)) && step(LoadRequiredPlugins(L, config, info, &hide_displays)) &&
          step(InitTextFont())) {
        // Later steps count on description 1 being there, so an applet that declares none gets a
        // default one.
        if (FindDisplayDesc(info, 1) == nullptr && AddDefaultDisplayDesc(info, nullptr) == nullptr) step(ERR_MEM);
      }
    }
  }
  if (code == 0) {
    if (!info->no_display_options) ApplyCommandLineDisplayOptions(info, config);
    MarkCachedPictures(info);
    SetRuntimeAttrs(L, RTATTR_PRELOAD, 1, RTATTR_SCRIPT_LOCATION, 1, RTATTR_END);
    if (step(RunPreloadItems(L, info, &AdvanceLoadProgress)) && step(CreateDisplays(L, info, hide_displays))) {
      // Goes back to the line noted before the preload items, so that whatever those commands left
      // in ErrorLine does not carry over.
      ErrorLine = line_at_loading;
      SetRuntimeAttrs(L, RTATTR_PRELOAD, 0, RTATTR_QUIET, config->quiet ? 1 : 0, RTATTR_SCRIPT_LOCATION, 0,
                      RTATTR_END);
      info->preload.clear();
      FreePictureCacheOfStartup();
      PrintDone();
      if (step(OpenInitialDisplays(L, info, config))) {
        SetRuntimeAttrs(L, RTATTR_SCRIPT_LOCATION, 1, RTATTR_END);
        code = RunMainChunk(L);
      }
    }
  }
  // Runs for success and failure alike and deletes config and info, so neither may be used after
  // it. The start-up or script code is returned, not the shutdown's result.
  ShutdownPlayer(code, L, config, info);
  return code;
}

}  // namespace ov
