// The system group's opener, its shutdown, the services it borrows from
// other subsystems and the console input its prompts read.
#include "stdlib/system_group.h"

#include <signal.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "core/player_records.h"
#include "os/os_timers.h"
#include "runtime/error_arguments.h"
#include "runtime/object_registry.h"
#include "stdlib/system_commands.h"
#include "stdlib/stdlib_groups.h"
#include "stdlib/system_constants.h"
#include "vm/vm.h"

namespace ov {
namespace {

constexpr CommandEntry kSystemCommands[] = {
    {"IsNil", SysIsNil},
    {"GetType", SysGetType},
    {"RawGet", SysRawGet},
    {"RawSet", SysRawSet},
    {"RawEqual", SysRawEqual},
    {"GetMetaTable", SysGetMetaTable},
    {"SetMetaTable", SysSetMetaTable},
    {"Unpack", SysUnpack},
    {"NextItem", SysNextItem},
    {"Pairs", SysPairs},
    {"IPairs", SysIPairs},
    {"ForEach", SysForEach},
    {"ForEachI", SysForEachI},
    {"ListItems", SysListItems},
    {"InsertItem", SysInsertItem},
    {"RemoveItem", SysRemoveItem},
    {"HaveItem", SysHaveItem},
    {"Concat", SysConcat},
    {"CopyTable", SysCopyTable},
    {"IIf", SysIIf},
    {"Sort", SysSort},
    {"IncreasePointer", SysIncreasePointer},
    {"DecreasePointer", SysDecreasePointer},
    {"CollectGarbage", SysCollectGarbage},
    {"GCInfo", SysGCInfo},
    {"Error", SysError},
    {"Assert", SysAssert},
    {"GetLastError", SysGetLastError},
    {"GetErrorName", SysGetErrorName},
    {"RaiseOnError", SysRaiseOnError},
    {"ExitOnError", SysExitOnError},
    {"End", SysEnd},
    {"DebugPrint", SysDebugPrint},
    {"DebugStr", SysDebugPrint},
    {"DebugVal", SysDebugPrint},
    {"DebugPrompt", SysDebugPrompt},
    {"DebugOutput", SysDebugOutput},
    {"EnableLineHook", SysEnableLineHook},
    {"DisableLineHook", SysDisableLineHook},
    {"LegacyControl", SysLegacyControl},
    {"GetConstant", SysGetConstant},
    {"GetVersion", SysGetVersion},
    {"GetApplicationInfo", SysGetApplicationInfo},
    {"GetProgramInfo", SysGetProgramInfo},
    {"GetFileArgument", SysGetFileArgument},
    {"GetCommandLine", SysGetCommandLine},
    {"GetSystemInfo", SysGetSystemInfo},
    {"GetSystemLanguage", SysGetSystemLanguage},
    {"GetSystemCountry", SysGetSystemCountry},
    {"GetMemoryInfo", SysGetMemoryInfo},
    {"StartTimer", SysStartTimer},
    {"StopTimer", SysStopTimer},
    {"PauseTimer", SysPauseTimer},
    {"ResumeTimer", SysResumeTimer},
    {"ResetTimer", SysResetTimer},
    {"GetTimer", SysGetTimer},
    {"WaitTimer", SysWaitTimer},
    {"Wait", SysWait},
    {"GetDate", SysGetDate},
    {"GetTime", SysGetTime},
    {"GetWeekday", SysGetWeekday},
    {"GetDateNum", SysGetDateNum},
    {"CompareDates", SysCompareDates},
    {"OpenCatalog", SysOpenCatalog},
    {"CloseCatalog", SysCloseCatalog},
    {"GetCatalogString", SysGetCatalogString},
    {"LoadPlugin", SysLoadPlugin},
    {"HavePlugin", SysHavePlugin},
    {"EnablePlugin", SysEnablePlugin},
    {"DisablePlugin", SysDisablePlugin},
    {"GetPlugins", SysGetPlugins},
    {"SetObjectData", SysSetObjectData},
    {"GetObjectData", SysGetObjectData},
    {"ClearObjectData", SysClearObjectData},
    {"CopyObjectData", SysCopyObjectData},
    {"GetObjectType", SysGetObjectType},
    {"GetObjects", SysGetObjects},
    {"HaveObject", SysHaveObject},
    {"SystemRequest", SysSystemRequest},
    {"StringRequest", SysStringRequest},
    {"ListRequest", SysListRequest},
    {"FileRequest", SysFileRequest},
    {"PathRequest", SysPathRequest},
    {"FontRequest", SysFontRequest},
    {"ColorRequest", SysColorRequest},
    {"SetClipboard", SysSetClipboard},
    {"GetClipboard", SysGetClipboard},
    {"PeekClipboard", SysPeekClipboard},
    {"ClearClipboard", SysClearClipboard},
    {"OpenURL", SysOpenURL},
    {nullptr, nullptr},
};
static_assert(std::size(kSystemCommands) == 90 + 1);

// The sleep of a player without a display subsystem: the operating-system
// timer's event wait, with its signal handler installed on first use.
int32_t TimerSleep(VMState* L, int32_t milliseconds) {
  struct sigaction current {};
  if (sigaction(SIGRTMIN, nullptr, &current) == 0 && current.sa_sigaction != OSTimerSignalHandler) {
    if (int32_t code = OSInitTimers()) return code;
  }
  return OSWaitEventTimeout(L, milliseconds);
}

void NoRequesterChange(VMState*, bool, bool) {}

// Without the display subsystem no requester can be shown: every one ends
// as cancelled.
int32_t NoSystemRequest(VMState*, const char*, const char*, const char*, int32_t, int32_t* choice) {
  *choice = 0;
  return 0;
}
int32_t NoStringRequest(VMState*, const char*, const char*, const char*, int32_t, int32_t, int32_t, char*) {
  return ERR_USERABORT;
}
int32_t NoListRequest(VMState*, const char*, const char*, const char*, int32_t, int32_t* index) {
  *index = -1;
  return 0;
}
int32_t NoFileRequest(VMState*, const char*, const char*, int32_t, const char*, const char*, int32_t,
                      FileRequestAnswer* out) {
  *out = FileRequestAnswer{};
  return 0;
}
int32_t NoPathRequest(VMState*, const char*, int32_t, const char*, char** out) {
  *out = nullptr;
  return 0;
}
int32_t NoFontRequest(VMState*, const char*, const char*, int32_t, FontRequestRecord*) { return 0; }
int32_t NoColorRequest(VMState*, const char*, int32_t, int32_t* out) {
  *out = -1;
  return 0;
}

int32_t NoClipboard(VMState*) { return ERR_CLIPOPEN; }
int32_t NoClipboardText(VMState*, const char*) { return ERR_CLIPOPEN; }
int32_t NoClipboardBrush(VMState*, ObjectID) { return ERR_CLIPOPEN; }
int32_t NoClipboardRead(VMState*, int32_t*) { return ERR_CLIPOPEN; }

// Without a desktop nothing opens URLs; the opener's failures go
// unreported anyway.
int32_t NoDesktop(VMState*, const char*) { return 0; }
int64_t NoMemoryInformation() { return 0; }

int32_t NoPluginToLoad(VMState*, const char* name, int32_t, int32_t, int32_t, PluginTag*) {
  SetErrorString(name);
  return ERR_FINDPLUGIN;
}
void NoPlugins(void (*)(const PluginDescription&, void*), void*) {}
int32_t NoPluginToEnable(const char* name, bool) {
  SetErrorString(name);
  return ERR_FINDPLUGIN;
}

int32_t NoLayers(VMState*, int, ObjectDataItem***) { return ERR_NOLAYERS; }

// The applet's texts as the applet reader stored them.
const char* RecordedAppletInfo(VMState* L, const char* field) {
  const auto* info = static_cast<const AppletInfo*>(GetRegistryPointer(L, "applet"));
  if (!info) return nullptr;
  const std::string_view name = field;
  if (name == "title") return info->title.c_str();
  if (name == "version") return info->version.c_str();
  if (name == "copyright") return info->copyright.c_str();
  if (name == "author") return info->author.c_str();
  if (name == "description") return info->description.c_str();
  return nullptr;
}

// The paths of the configuration. The player runs compiled applets, so a
// named applet is one; the start-up installs its own answer for an applet
// appended behind the player.
void RecordedProgramInfo(VMState* L, int32_t* type, const char** applet, const char** player,
                         const char** given) {
  const auto* config = static_cast<const PlayerConfig*>(GetRegistryPointer(L, "clargs"));
  *type = config && config->applet_path[0] ? PRG_APPLET : PRG_SCRIPT;
  *applet = config ? config->applet_path : nullptr;
  *player = config ? config->player_path : nullptr;
  *given = config ? config->given_applet_path : nullptr;
}

int32_t RecordedUserArgument(VMState* L, int32_t index, const char** name, const char** value) {
  const auto* config = static_cast<const PlayerConfig*>(GetRegistryPointer(L, "clargs"));
  if (!config) return 0;
  const auto count = static_cast<int32_t>(config->user_arguments.size());
  if (index >= 0 && index < count) {
    const UserArgument& argument = config->user_arguments[static_cast<size_t>(index)];
    *name = argument.name.c_str();
    *value = argument.has_value ? argument.value.c_str() : "";
  }
  return count;
}

SystemServices services = DefaultSystemServices();

}  // namespace

SystemServices DefaultSystemServices() {
  SystemServices s{};
  s.sleep = TimerSleep;
  s.system_request = NoSystemRequest;
  s.string_request = NoStringRequest;
  s.list_request = NoListRequest;
  s.file_request = NoFileRequest;
  s.path_request = NoPathRequest;
  s.font_request = NoFontRequest;
  s.color_request = NoColorRequest;
  s.requester_active = NoRequesterChange;
  s.set_clipboard_text = NoClipboardText;
  s.set_clipboard_brush = NoClipboardBrush;
  s.read_clipboard = NoClipboardRead;
  s.peek_clipboard = NoClipboardRead;
  s.clear_clipboard = NoClipboard;
  s.open_url = NoDesktop;
  s.free_memory = NoMemoryInformation;
  s.load_plugin = NoPluginToLoad;
  s.each_plugin = NoPlugins;
  s.set_plugin_enabled = NoPluginToEnable;
  s.layer_data_items = NoLayers;
  s.purge_pending_frees = nullptr;
  s.applet_info = RecordedAppletInfo;
  s.program_info = RecordedProgramInfo;
  s.user_argument = RecordedUserArgument;
  return s;
}

const SystemServices& GetSystemServices() { return services; }

void InstallSystemServices(const SystemServices& replacement) {
  const SystemServices defaults = DefaultSystemServices();
  services = replacement;
  // Every field left empty keeps its default.
  auto keep = [](auto& field, auto fallback) {
    if (!field) field = fallback;
  };
  keep(services.sleep, defaults.sleep);
  keep(services.system_request, defaults.system_request);
  keep(services.string_request, defaults.string_request);
  keep(services.list_request, defaults.list_request);
  keep(services.file_request, defaults.file_request);
  keep(services.path_request, defaults.path_request);
  keep(services.font_request, defaults.font_request);
  keep(services.color_request, defaults.color_request);
  keep(services.requester_active, defaults.requester_active);
  keep(services.set_clipboard_text, defaults.set_clipboard_text);
  keep(services.set_clipboard_brush, defaults.set_clipboard_brush);
  keep(services.read_clipboard, defaults.read_clipboard);
  keep(services.peek_clipboard, defaults.peek_clipboard);
  keep(services.clear_clipboard, defaults.clear_clipboard);
  keep(services.open_url, defaults.open_url);
  keep(services.free_memory, defaults.free_memory);
  keep(services.load_plugin, defaults.load_plugin);
  keep(services.each_plugin, defaults.each_plugin);
  keep(services.set_plugin_enabled, defaults.set_plugin_enabled);
  keep(services.layer_data_items, defaults.layer_data_items);
  keep(services.applet_info, defaults.applet_info);
  keep(services.program_info, defaults.program_info);
  keep(services.user_argument, defaults.user_argument);
}

int32_t OpenSystemLib(VMState* L) {
  SingleMusicFlag = 1;
  RegisterCommands(L, nullptr, kSystemCommands, 0);
  RegisterCommandGroup(kSystemCommands, "system");
  RegisterConstants(L, SystemConstants().data(), 0);
  VMHooks().lastErrorReader = SysGetLastError;
  return RegisterTimerList();
}

int32_t FreeSystemObjects(VMState* L) {
  FreeTimersAndCatalog(L);
  ReleaseErrorHandler(L);
  return 0;
}

}  // namespace ov
