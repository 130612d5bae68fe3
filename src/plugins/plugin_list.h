// The one list of plugin files: the scan of the player's folder, loading on
// demand, required plugins, registering what a plugin adds to the language,
// command hooks and the shutdown.
#pragma once

#include <cstdint>
#include <string_view>

#include "orvella/plugin.h"
#include "plugins/plugin_loader.h"

namespace ov {

struct VMState;

inline constexpr size_t kPluginNameSize = 256;

struct PluginNode {
  PluginNode* next;
  uint32_t capabilities;  // 0 while only registered
  PluginHandle* handle;   // null while only registered
  char name[kPluginNameSize];
  char path[1024];  // absolute: where the scan found the file
  int32_t required;
};

// The list in registration order.
PluginNode* FirstPluginNode();

// `program_path` is the player's own file; plugins are looked for beside it.
// `skip_list`: names separated by NUL bytes, ended by an empty name. With
// `count`, files are only counted. 0, or the code of an abort request.
int32_t ScanPluginDir(const char* program_path, const char* skip_list, int32_t* count);
// The folder the last scan looked in ("" before any scan).
const char* PluginFolder();

// Loads a plugin: a bare file name from the plugin folder, a path as given
// (relative to the current directory); a registered plugin of that name from
// the path given when it can be read, else from where the scan found it.
// 0, ERR_MEM, a loader code, or ERR_USERABORT when a node of that name
// exists already and nothing was loaded (the out node is that node).
int32_t LoadPluginFile(const char* path, int add_extension, PluginNode** out);

int32_t RequirePluginCore(VMState* L, const char* name, int32_t version, int32_t revision, int skip_require,
                          int adapters_only, const PluginUserTag* user_tags, uint32_t* flags);
int32_t RegisterPluginLibrary(VMState* L, PluginNode* node);
// Registers every node in list order, stopping at the first failure.
int32_t RegisterAllPluginLibraries(VMState* L);
using SaverRegisterFn = uint32_t (*)(SaverFormat* format);
int32_t RegisterSaverFormats(VMState* L, const char* prefix, SaverRegisterFn reg, int slot, uint32_t more_bit,
                             PluginInfo* info);
// FreeLibrary(L) of every loaded library plugin in list order (before the
// script engine closes).
void FreePluginLibraries(VMState* L);
void UnloadAllPlugins();

PluginNode* FindPluginNodeByInfo(const PluginInfo* info);
// Case-insensitive lookup of the file name (with extension).
PluginNode* FindPluginNodeByName(std::string_view name);
// The first loaded, enabled plugin whose module name equals `name`.
PluginInfo* FindLoadedPluginByModuleName(std::string_view name);

// Plugin list of the API: a new array of linked nodes, or null.
PluginListNode* GetPluginList();
void FreePluginList(PluginListNode* list);

// ---------------------------------------------------------------------------
// Command hooks.
struct CommandHook;
using CommandHookFn = int32_t (*)(CommandHook* hook, VMState* L, void* command, void* userdata);
using CommandHookErrorFn = void (*)(CommandHook* hook, VMState* L, int32_t code, void* userdata);

CommandHook* AddCommandHook(uintptr_t ignored1, uintptr_t ignored2, CommandHookFn fn, CommandHookErrorFn error_fn,
                            void* userdata);
int AddHookedCommand(CommandHook* hook, void* command);
void RemoveCommandHook(CommandHook* hook);
void SetCommandHookErrorFunc(CommandHook* hook, CommandHookErrorFn error_fn);
CommandHookErrorFn GetCommandHookErrorFunc(CommandHook* hook);
void SetCommandHookDisabled(CommandHook* hook, int32_t disabled);
int CallPluginCommandHook(VMState* L, void* command, int32_t* result);
int ForwardErrorToPluginHook(VMState* L, int32_t code);

}  // namespace ov
