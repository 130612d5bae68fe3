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

// Script names and the functions behind them. DebugPrint, DebugStr and DebugVal share one
// function, so a change to it affects all three. The null pair has to stay last, as the
// registration calls are given no count.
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
// 90 commands and the end mark. Adding or removing a command has to change this number as well.
static_assert(std::size(kSystemCommands) == 90 + 1);

// The sleep: the operating-system layer's wait for events (which the
// display subsystem serves), with the timer's signal handler installed on
// first use.
int32_t TimerSleep(VMState* L, int32_t milliseconds) {
  struct sigaction current {};
  // With a null new action, sigaction only reports the handler in place. The check runs at every
  // sleep, so the timers are also set up again if something else has taken over the signal. If the
  // query itself fails, set-up is skipped and the wait goes ahead.
  if (sigaction(SIGRTMIN, nullptr, &current) == 0 && current.sa_sigaction != OSTimerSignalHandler) {
    if (int32_t code = OSInitTimers()) return code;
  }
  return OSWaitEventTimeout(L, milliseconds);
}

// The unit tests of the system group run without the player's start-up,
// the plugin system and the layers group, which install these services:
// there the free memory is unknown, no plugin exists and no layer.
int64_t NoMemoryInformation() { return 0; }

int32_t NoPluginToLoad(VMState*, const char* name, int32_t, int32_t, int32_t, PluginTag*) {
  SetErrorString(name);
  return ERR_FINDPLUGIN;
}
// Never calls the visitor, so a caller that collects plugins through it ends with none.
void NoPlugins(void (*)(const PluginDescription&, void*), void*) {}

// Leaves the list pointer untouched, so a caller may use it only after a result of 0.
int32_t NoLayers(VMState*, int, ObjectDataItem***) { return ERR_NOLAYERS; }

// The applet's texts as the applet reader stored them.
const char* RecordedAppletInfo(VMState* L, const char* field) {
  const auto* info = static_cast<const AppletInfo*>(GetRegistryPointer(L, "applet"));
  // Without an applet record every text is null; SysGetApplicationInfo turns that into an empty
  // string.
  if (!info) return nullptr;
  // As a string_view the name is compared by its characters; comparing the bare pointers would
  // compare addresses.
  const std::string_view name = field;
  // The pointer belongs to the stored record, so it is valid only while that record and its string
  // stay unchanged.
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
  // Without a configuration the answer is a script with three null paths. An empty applet path
  // also means a script. PRG_PROGRAM is never answered here, so only an installed replacement can
  // report it.
  const auto* config = static_cast<const PlayerConfig*>(GetRegistryPointer(L, "clargs"));
  *type = config && config->applet_path[0] ? PRG_APPLET : PRG_SCRIPT;
  *applet = config ? config->applet_path : nullptr;
  *player = config ? config->player_path : nullptr;
  *given = config ? config->given_applet_path : nullptr;
}

int32_t RecordedUserArgument(VMState* L, int32_t index, const char** name, const char** value) {
  const auto* config = static_cast<const PlayerConfig*>(GetRegistryPointer(L, "clargs"));
  if (!config) return 0;
  // The count is returned whatever the index is. With three arguments, index 3 answers 3 and
  // leaves `name` and `value` as they were, so a caller can ask for the number first and then loop
  // below it.
  const auto count = static_cast<int32_t>(config->user_arguments.size());
  if (index >= 0 && index < count) {
    const UserArgument& argument = config->user_arguments[static_cast<size_t>(index)];
    *name = argument.name.c_str();
    *value = argument.has_value ? argument.value.c_str() : "";
  }
  return count;
}

// Filled during static initialisation, so the services that have a default work before anything is
// installed.
SystemServices services = DefaultSystemServices();

}  // namespace

SystemServices DefaultSystemServices() {
  // Zeroes every pointer first. The requester, clipboard, URL and plugin-switch entries are not
  // assigned below and so stay null until they are installed.
  SystemServices s{};
  s.sleep = TimerSleep;
  s.free_memory = NoMemoryInformation;
  s.load_plugin = NoPluginToLoad;
  s.each_plugin = NoPlugins;
  s.layer_data_items = NoLayers;
  // Has no default, and InstallSystemServices does not fill it in either, so null is a normal
  // value for this field.
  s.purge_pending_frees = nullptr;
  s.applet_info = RecordedAppletInfo;
  s.program_info = RecordedProgramInfo;
  s.user_argument = RecordedUserArgument;
  return s;
}

// Refers to the one shared record, so a reference kept by a caller sees a later installation too.
const SystemServices& GetSystemServices() { return services; }

void InstallSystemServices(const SystemServices& replacement) {
  const SystemServices defaults = DefaultSystemServices();
  // Replaces the whole record and does not merge with an earlier installation. If one call sets
  // free_memory and the next leaves it null, the default returns. To change a single service, copy
  // the current record, alter the copy and install that.
  services = replacement;
  // Every field left empty keeps its default.
  auto keep = [](auto& field, auto fallback) {
    if (!field) field = fallback;
  };
  // Has to match the assignments in DefaultSystemServices: a new service with a default needs a
  // line here too, or an installation that omits it leaves it null.
  keep(services.sleep, defaults.sleep);
  keep(services.free_memory, defaults.free_memory);
  keep(services.load_plugin, defaults.load_plugin);
  keep(services.each_plugin, defaults.each_plugin);
  keep(services.layer_data_items, defaults.layer_data_items);
  keep(services.applet_info, defaults.applet_info);
  keep(services.program_info, defaults.program_info);
  keep(services.user_argument, defaults.user_argument);
}

int32_t OpenSystemLib(VMState* L) {
  // Set at each opening, so the value from an earlier run or from LegacyControl does not carry
  // over.
  SingleMusicFlag = 1;
  RegisterCommands(L, nullptr, kSystemCommands, 0);
  RegisterCommandGroup(kSystemCommands, "system");
  // Only the address is passed, so registration depends on the null-named entry behind the last
  // constant.
  RegisterConstants(L, SystemConstants().data(), 0);
  // Gives the virtual machine the same function that scripts call as GetLastError.
  VMHooks().lastErrorReader = SysGetLastError;
  // Comes last and decides the result of opening; if it fails, the commands, constants and hook
  // above are already in place.
  return RegisterTimerList();
}

int32_t FreeSystemObjects(VMState* L) {
  // Both calls take the virtual machine's state, so this has to run before that state is closed.
  FreeTimersAndCatalog(L);
  // Also clears the machine's error hook, so errors later in the shutdown no longer reach the
  // script's function.
  ReleaseErrorHandler(L);
  return 0;
}

}  // namespace ov
