/*
 * Keeps one linked list of plugin files and takes them from discovery to shutdown. ScanPluginDir
 * loads a file or only registers it, which leaves a node with a null handle that LoadPluginFile or
 * RequirePluginCore can load later. RegisterPluginLibrary then adds a loaded plugin's commands,
 * constants and saver formats to the language. At the end FreePluginLibraries needs both the VM
 * and the nodes, so it has to come before UnloadAllPlugins, which empties the list. The list head
 * and the plugin folder are globals that these functions share.
 */
#include "plugins/plugin_list.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/errors.h"
#include "plugins/player_links.h"
#include "graphics/display_adapter.h"
#include "os/os_files.h"
#include "os/os_memory.h"
#include "os/os_host.h"
#include "os/os_paths.h"
#include "plugins/plugin_exports.h"
#include "plugins/plugin_services.h"
#include "runtime/text_utils.h"
#include "plugins/loader_selection.h"
#include "runtime/char_table.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"
#include "runtime/object_registry.h"
#include "vm/vm.h"

namespace ov {

// RegisterPluginLibrary reads the tables a plugin returns directly as CommandEntry and
// ConstantEntry arrays, so the public and the internal layouts must stay identical.
static_assert(sizeof(PluginCommand) == sizeof(CommandEntry) &&
              offsetof(PluginCommand, handler) == offsetof(CommandEntry, func));
static_assert(sizeof(PluginConstant) == sizeof(ConstantEntry) && offsetof(PluginConstant, text) ==
              offsetof(ConstantEntry, str) && offsetof(PluginConstant, number) == offsetof(ConstantEntry, num));

namespace {

// Head of the list, which owns its nodes; null when no plugin is known.
PluginNode* g_first = nullptr;
// Absolute and without a trailing slash, except for the root folder itself.
std::string g_plugin_folder;
// Set once RequirePluginCore has printed the empty line before its first loading message;
// UnloadAllPlugins resets it.
bool g_printed_require_blank = false;

constexpr const char* kLoadingPlugin = "Loading plugin %s";

// Ignores case, so "Foo.OVP" counts as a plugin file too.
bool EndsWithOvp(std::string_view name) {
  return name.size() >= 4 && StrCaseEqual(name.substr(name.size() - 4), ".ovp");
}

// Cuts the text to size - 1 characters and always writes the terminator. The size must be at least
// 1, because size - 1 would wrap around at 0.
void CopyName(char* out, size_t size, std::string_view text) {
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

// Walks the links rather than the nodes, so an empty list needs no special case. The new node's
// next must be null, which the zeroed allocation in NewNode provides.
void AppendNode(PluginNode* node) {
  PluginNode** tail = &g_first;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = node;
}

PluginNode* NewNode(std::string_view name, const char* path) {
  // Too long a name or path is refused instead of cut, since a cut one would name another file.
  // With a 256-byte name field the longest accepted name has 255 characters.
  if (name.size() >= kPluginNameSize || std::strlen(path) >= sizeof(PluginNode::path)) return nullptr;
  auto* node = static_cast<PluginNode*>(OSAlloc(sizeof(PluginNode), 1));
  if (node == nullptr) return nullptr;
  CopyName(node->name, sizeof node->name, name);
  CopyName(node->path, sizeof node->path, path);
  return node;
}

// Registers a file without loading it; a node of that name wins.
void RegisterOnly(std::string_view name, const char* path) {
  if (FindPluginNodeByName(name) != nullptr) return;
  // A file for which no node can be made is left out without a message.
  if (PluginNode* node = NewNode(name, path)) AppendNode(node);
}

// After "failed": the reason.
void ReportScanFailure(int32_t code) {
  char text[kErrorTextSize];
  char line[kErrorTextSize];
  GetErrorText(code, text, sizeof text);
  FillMessage("(Reason: %s)\n", text, 0, line, sizeof line);
  PrintWarning(line, nullptr, false);
}

// The entries may omit the extension: the list "foo", "bar.ovp" matches both foo.ovp and BAR.OVP.
// An entry that begins with '*' matches every file, and a null list matches none.
bool SkipListMatches(const char* skip_list, std::string_view file) {
  for (const char* entry = skip_list; entry != nullptr && *entry != 0; entry += std::strlen(entry) + 1) {
    std::string wanted(entry);
    if (!EndsWithOvp(wanted)) wanted += ".ovp";
    if (wanted[0] == '*' || StrCaseEqual(wanted, file)) return true;
  }
  return false;
}

// The stem (name without its last four characters) of a node's file name.
std::string_view NodeStem(const PluginNode* node) {
  std::string_view name(node->name);
  return name.size() >= 4 ? name.substr(0, name.size() - 4) : std::string_view();
}

// Null when the offset is outside the export area or the slot was never filled.
template <typename Fn>
Fn Export(const PluginInfo* info, uint32_t offset) {
  return reinterpret_cast<Fn>(PluginExport(info, offset));
}

// Loads `absolute` and files it under `node` (null: a new node named `name`).
int32_t LoadIntoNode(PluginNode* node, std::string_view name, const char* absolute, PluginNode** out) {
  // The view may not be terminated, so the message gets its own copy.
  std::string shown(name);
  PrintWarning(kLoadingPlugin, shown.c_str(), true);
  uint32_t caps = 0;
  PluginHandle* handle = nullptr;
  // On failure the node is left as it was, so a registered plugin stays registered and can be
  // tried again.
  if (int32_t code = LoadPluginLibrary(absolute, &caps, &handle)) {
    PrintFailed();
    return code;
  }
  if (node == nullptr) {
    node = NewNode(name, absolute);
    if (node == nullptr) {
      // No node owns the handle yet, so it has to be released here.
      UnloadPluginLibrary(handle);
      return ERR_MEM;
    }
    // Compares addresses, not text: LoadPluginFile may pass node->path itself, and copying a
    // buffer onto itself with memcpy is not allowed.
    AppendNode(node);
  } else if (node->path != absolute) {
    CopyName(node->path, sizeof node->path, absolute);
  }
  node->handle = handle;
  node->capabilities = caps;
  PrintDone();
  if (out != nullptr) *out = node;
  return 0;
}

// Clearing the slot keeps PluginExport from handing out the freed array.
void FreeSaverArray(PluginInfo* info, int slot) {
  OSFree(info->exports[slot]);
  info->exports[slot] = nullptr;
}

}  // namespace

PluginNode* FirstPluginNode() { return g_first; }
const char* PluginFolder() { return g_plugin_folder.c_str(); }

PluginNode* FindPluginNodeByName(std::string_view name) {
  for (PluginNode* node = g_first; node != nullptr; node = node->next) {
    if (StrCaseEqual(node->name, name)) return node;
  }
  return nullptr;
}

// Matches by the address of the record, so only a loaded plugin can be found.
PluginNode* FindPluginNodeByInfo(const PluginInfo* info) {
  for (PluginNode* node = g_first; node != nullptr; node = node->next) {
    if (node->handle != nullptr && node->handle->info == info) return node;
  }
  return nullptr;
}

PluginInfo* FindLoadedPluginByModuleName(std::string_view name) {
  for (PluginNode* node = g_first; node != nullptr; node = node->next) {
    // GetPluginInfo answers null for a null handle, which passes over nodes that are only
    // registered.
    PluginInfo* info = GetPluginInfo(node->handle);
    if (info != nullptr && !info->disabled && info->modulename != nullptr && StrCaseEqual(info->modulename, name))
      return info;
  }
  return nullptr;
}

// Returns 0 also when the folder can't be determined or locked, so 0 doesn't tell that plugins
// were found. A plugin that fails to load is reported and the scan goes on.
int32_t ScanPluginDir(const char* program_path, const char* skip_list, int32_t* count) {
  InstallPluginServices();
  if (program_path == nullptr) return 0;
  char absolute[kPathBufferSize];
  if (!OSFullPath(program_path, absolute, sizeof absolute)) return 0;
  // Keeps what precedes the file part and drops trailing slashes: "/opt/player/run" gives
  // "/opt/player". The size test keeps "/" from becoming empty.
  std::string folder(absolute, FindFilePart(absolute) - absolute);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty()) return 0;
  g_plugin_folder = folder;

  LockRecord* lock = LockPath(folder.c_str(), LOCK_SHARED_READ, "inbuilt");
  if (lock == nullptr) return 0;
  int scan = 0;
  if (CheckDirLock(lock, &scan) != 0) {
    UnlockPath(lock);
    return 0;
  }
  const char* entry = nullptr;
  int directory = 0;
  int32_t result = 0;
  while (NextLockedDirEntry(lock, nullptr, &entry, &directory, nullptr)) {
    std::string_view file(entry);
    if (directory || !EndsWithOvp(file)) continue;
    // Counting includes files that a real scan would only register, and it neither creates nodes
    // nor calls PluginLoadProgress.
    if (count != nullptr) {
      ++*count;
      continue;
    }
    char path[kPathBufferSize];
    CopyName(path, sizeof path, folder);
    if (!AddPart(path, entry, sizeof path)) continue;
    // A leading underscore means load on demand. The node is named without it, while the path
    // keeps it: "_foo.ovp" is listed as "foo.ovp".
    if (file[0] == '_') {
      RegisterOnly(file.substr(1), path);
    } else if (SkipListMatches(skip_list, file)) {
      RegisterOnly(file, path);
    } else {
      int32_t code = LoadPluginFile(path, 0, nullptr);
      // ERR_USERABORT only says that the name is in the list already, so it is no failure to
      // report.
      if (code != 0 && code != ERR_USERABORT) ReportScanFailure(code);
    }
    // Asked after each file that was handled; a nonzero answer ends the scan and becomes its
    // result. Leaving by break still reaches the unlock below.
    if (int32_t abort = PluginLoadProgress()) {
      result = abort;
      break;
    }
  }
  UnlockPath(lock);
  return result;
}

int32_t LoadPluginFile(const char* path, int add_extension, PluginNode** out) {
  if (path == nullptr) return ERR_LOADPLUGIN;
  std::string given(path);
  if (add_extension && !EndsWithOvp(given)) given += ".ovp";
  std::string name(GetFilePart(given.c_str()));
  if (PluginNode* node = FindPluginNodeByName(name)) {
    // Without add_extension, as in the scan, a name already listed is never loaded again. With it,
    // a node that is only registered goes on to be loaded.
    if (node->handle != nullptr || !add_extension) {
      if (out != nullptr) *out = node;
      return ERR_USERABORT;
    }
    // A registered plugin loads from the path given when that file can be
    // read, else from where the scan found it.
    FileHandle* probe = FileOpen(given.c_str(), FILEMODE_READ, nullptr);
    if (probe == nullptr) return LoadIntoNode(node, node->name, node->path, out);
    FileClose(probe);
  }
  // A bare name is a plugin of the plugin folder; a path is taken as given,
  // made absolute against the current directory. Either way the dynamic
  // loader never searches its own folders.
  char absolute[kPathBufferSize] = "";
  bool found;
  if (given.find('/') == std::string::npos) {
    CopyName(absolute, sizeof absolute, g_plugin_folder);
    // "." and ".." are refused because they name a folder and not a plugin in it.
    found = !g_plugin_folder.empty() && !name.empty() && name != "." && name != ".." &&
            AddPart(absolute, name.c_str(), sizeof absolute);
  } else {
    found = !name.empty() && OSFullPath(given.c_str(), absolute, sizeof absolute) && absolute[0] == '/';
  }
  if (!found) {
    SetErrorString(given.c_str());
    return ERR_DLOPEN;
  }
  // Finds the registered node that is to be filled, or null, for which LoadIntoNode makes a new
  // one.
  return LoadIntoNode(FindPluginNodeByName(name), name, absolute, out);
}

// Finds the plugin, loads it if it is only registered, checks its version and calls its require
// function at most once. The flags are zeroed first, so they read 0 on each path that doesn't
// reach that call.
int32_t RequirePluginCore(VMState* L, const char* name, int32_t version, int32_t revision, int skip_require,
                          int adapters_only, const PluginUserTag* user_tags, uint32_t* flags) {
  if (flags != nullptr) *flags = 0;
  std::string wanted(name != nullptr ? name : "");
  if (EndsWithOvp(wanted)) wanted.resize(wanted.size() - 4);

  for (PluginNode* node = g_first; node != nullptr; node = node->next) {
    if (node->handle == nullptr) {
      // Before loading only the file name is known; afterwards the module name decides. Nodes that
      // don't match are passed over without being loaded.
      if (!StrCaseEqual(NodeStem(node), wanted)) continue;
      if (!g_printed_require_blank) {
        PrintWarning("\n", nullptr, false);
        g_printed_require_blank = true;
      }
      PrintWarning(kLoadingPlugin, node->name, true);
      int32_t code = LoadPluginLibrary(node->path, &node->capabilities, &node->handle);
      // Loading alone adds nothing to the language, so a plugin loaded this late has its commands
      // and constants registered here.
      if (code == 0) code = RegisterPluginLibrary(L, node);
      if (code != 0) {
        PrintFailed();
        return code;
      }
      PrintDone();
    }
    PluginInfo* info = GetPluginInfo(node->handle);
    if (info->modulename == nullptr || !StrCaseEqual(info->modulename, wanted)) continue;
    // The revision counts only when the versions are equal: a request for 2.3 accepts 2.3 and 3.0
    // but not 2.2. Leaving the loop leads to the ERR_REQUIREPLUGIN below.
    if (info->version < version || (info->version == version && info->revision < revision)) break;
    uint32_t caps = node->capabilities;
    if (!(caps & PLUGINCAPS_REQUIRE)) return 0;
    if (adapters_only && !(caps & (PLUGINCAPS_FILEADAPTER | PLUGINCAPS_DIRADAPTER))) return 0;
    if (skip_require || node->required) return 0;
    // At most two of the three zeroed items are filled, so a zero item always follows the last
    // one.
    PluginTagItem tags[3] = {};
    int n = 0;
    if (flags != nullptr) tags[n++] = {1, reinterpret_cast<uint64_t>(flags)};
    if (user_tags != nullptr) tags[n++] = {2, reinterpret_cast<uint64_t>(user_tags)};
    using RequireFn = int32_t (*)(VMState*, int32_t, int32_t, long, const PluginTagItem*);
    auto require = Export<RequireFn>(info, 0x1d8);
    // Set before the call, so that a nested request for the same plugin returns 0 above instead of
    // entering it again.
    node->required = 1;
    if (info->call_mode == PLUGIN_CALLMODE_FOREIGN) {
      return static_cast<int32_t>(CallForeignFunction(reinterpret_cast<void*>(require), 5, L, version, revision,
                                                      0L, tags));
    }
    return require(L, version, revision, 0, tags);
  }
  // The error text names what was asked for, such as "foo.ovp 2.1"; the numbers are left out when
  // both are 0.
  std::string text = wanted + ".ovp";
  if (version != 0 || revision != 0) {
    char numbers[32];
    std::snprintf(numbers, sizeof numbers, " %d.%d", version, revision);
    text += numbers;
  }
  SetErrorString(text.c_str());
  return ERR_REQUIREPLUGIN;
}

// Asks the plugin for its formats twice, first to size the buffers and then to fill them. Each
// format becomes a numeric constant named prefix plus format name, and the array of records is
// kept in the given slot.
int32_t RegisterSaverFormats(VMState* L, const char* prefix, SaverRegisterFn reg, int slot, uint32_t more_bit,
                             PluginInfo* info) {
  size_t count = 0;
  size_t text_size = 0;
  SaverFormat format{};
  uint32_t returned;
  do {
    returned = reg(&format);
    ++count;
    // Prefix, name and terminator: "imgfmt_" with "PNG" takes 7 + 3 + 1 = 11 bytes.
    text_size += std::strlen(prefix) + (format.name != nullptr ? std::strlen(format.name) : 0) + 1;
  } while (returned & more_bit);

  // The two extra zeroed entries end both arrays, even when the second pass fills all counted
  // ones.
  auto* array = static_cast<SaverFormat*>(OSAlloc((count + 2) * sizeof(SaverFormat), 1));
  auto* constants = static_cast<ConstantEntry*>(OSAlloc((count + 2) * sizeof(ConstantEntry), 1));
  auto* names = static_cast<char*>(OSAlloc(text_size, 1));
  if (array == nullptr || constants == nullptr || names == nullptr) {
    OSFree(array);
    OSFree(constants);
    OSFree(names);
    return ERR_MEM;
  }
  format = {};
  char* at = names;
  char* end = names + text_size;
  // The second pass may answer fewer records than the first; never more.
  for (size_t i = 0; i < count; ++i) {
    returned = reg(&format);
    // A name longer than the counting pass saw ends the list: the buffer is
    // sized by that pass.
    size_t room = static_cast<size_t>(end - at);
    int n = std::snprintf(at, room, "%s%s", prefix, format.name ? format.name : "");
    if (n < 0 || static_cast<size_t>(n) + 1 > room) break;
    array[i] = format;
    constants[i] = {at, nullptr, static_cast<double>(format.format_id)};
    at += n + 1;
    if (!(returned & more_bit)) break;
  }
  RegisterConstants(L, constants, 0);
  OSFree(constants);
  OSFree(names);
  // An array from an earlier registration is replaced only now, so running out of memory above
  // leaves the old one in place.
  OSFree(info->exports[slot]);
  info->exports[slot] = array;
  return 0;
}

// A node that is only registered counts as success, which lets RegisterAllPluginLibraries walk the
// whole list.
int32_t RegisterPluginLibrary(VMState* L, PluginNode* node) {
  if (node == nullptr || node->handle == nullptr) return 0;
  PluginInfo* info = node->handle->info;
  uint32_t caps = node->capabilities;
  if (caps & PLUGINCAPS_LIBRARY) {
    using CountFn = int32_t (*)();
    using SetFn = void (*)(int32_t);
    using TableFn = const void* (*)();
    using InitFn = int32_t (*)(VMState*);
    auto get_count = Export<CountFn>(info, kGetLibraryCountOffset);
    auto set_current = Export<SetFn>(info, kSetCurrentLibraryOffset);
    // The count export is filled only for plugins that announce it; the others have exactly one
    // library.
    int32_t libraries =
        get_count != nullptr ? static_cast<int32_t>(CallPlugin0(info, reinterpret_cast<PluginFunction>(get_count)))
                             : 1;
    for (int32_t index = 0; index < libraries; ++index) {
      // The library must be selected before its name and tables are fetched, because the same
      // three exports serve each index.
      if (set_current != nullptr) CallPlugin1(info, reinterpret_cast<PluginFunction>(set_current), index);
      auto base = reinterpret_cast<const char*>(
          CallPlugin0(info, reinterpret_cast<PluginFunction>(Export<TableFn>(info, 0x188))));
      auto commands = reinterpret_cast<const CommandEntry*>(
          CallPlugin0(info, reinterpret_cast<PluginFunction>(Export<TableFn>(info, 0x18c))));
      auto constants = reinterpret_cast<const ConstantEntry*>(
          CallPlugin0(info, reinterpret_cast<PluginFunction>(Export<TableFn>(info, 0x190))));
      if (commands != nullptr) {
        int top = VMGetTop(L);
        VMPushValue(L, PSEUDO_GLOBALS);
        int registered = RegisterCommands(L, base, commands, 0);
        // Puts the stack back to its height before the globals were pushed, whatever
        // RegisterCommands left there.
        VMSetTop(L, top);
        if (registered) {
          if (int32_t code = RegisterCommandGroup(commands, base != nullptr ? base : "plugin")) return code;
        }
      }
      if (constants != nullptr) RegisterConstants(L, constants, 0);
    }
    // Runs once per plugin, after the tables of all its libraries are registered, and not at all
    // when the count is 0.
    if (libraries >= 1) {
      auto init = Export<InitFn>(info, 0x194);
      if (int32_t code = static_cast<int32_t>(CallPlugin1(info, reinterpret_cast<PluginFunction>(init),
                                                          reinterpret_cast<long>(L))))
        return code;
    }
  }
  struct Saver {
    uint32_t bit;
    const char* prefix;
    uint32_t reg_offset;
    int slot;
    uint32_t more_bit;
  };
  constexpr Saver kSavers[] = {{PLUGINCAPS_SAVEIMAGE, "imgfmt_", 0x1ac, PLUGINSLOT_IMAGE_SAVERS, 8},
                               {PLUGINCAPS_SAVEANIM, "anmfmt_", 0x1b8, PLUGINSLOT_ANIM_SAVERS, 16},
                               {PLUGINCAPS_SAVESAMPLE, "smpfmt_", 0x1cc, PLUGINSLOT_SAMPLE_SAVERS, 1}};
  for (const Saver& s : kSavers) {
    // RegisterSaverFormats calls the plugin's function directly, which doesn't suit the foreign
    // call mode, so such plugins are passed over.
    if (!(caps & s.bit) || info->call_mode == PLUGIN_CALLMODE_FOREIGN) continue;
    if (int32_t code = RegisterSaverFormats(L, s.prefix, Export<SaverRegisterFn>(info, s.reg_offset), s.slot,
                                            s.more_bit, info))
      return code;
  }
  return 0;
}

int32_t RegisterAllPluginLibraries(VMState* L) {
  for (PluginNode* node = g_first; node != nullptr; node = node->next) {
    if (int32_t code = RegisterPluginLibrary(L, node)) return code;
  }
  return 0;
}

void FreePluginLibraries(VMState* L) {
  for (PluginNode* node = g_first; node != nullptr; node = node->next) {
    if (node->handle == nullptr || !(node->capabilities & PLUGINCAPS_LIBRARY)) continue;
    PluginInfo* info = node->handle->info;
    CallPlugin1(info, reinterpret_cast<PluginFunction>(PluginExport(info, 0x198)), reinterpret_cast<long>(L));
  }
}

void UnloadAllPlugins() {
  // The default lists refer to the plugin records freed below, so they are emptied first.
  ClearDefaultLoaderLists();
  while (g_first != nullptr) {
    PluginNode* node = g_first;
    // The head moves on before the node is released, so the list never starts with a freed node.
    g_first = node->next;
    if (node->handle != nullptr) {
      PluginInfo* info = node->handle->info;
      // The file types and saver arrays hang on the record that UnloadPluginLibrary frees, so they
      // have to go first.
      for (PluginFileType* type = info->file_types; type != nullptr;) {
        PluginFileType* next = type->next;
        OSFree(type);
        type = next;
      }
      info->file_types = nullptr;
      FreeSaverArray(info, PLUGINSLOT_IMAGE_SAVERS);
      FreeSaverArray(info, PLUGINSLOT_ANIM_SAVERS);
      FreeSaverArray(info, PLUGINSLOT_SAMPLE_SAVERS);
      UnloadPluginLibrary(node->handle);
    }
    OSFree(node);
  }
  g_printed_require_blank = false;
  SetActiveDisplayAdapter(nullptr);
}

// Null means either that no plugin is loaded or that memory ran out. The entries point at the live
// records and become stale once UnloadAllPlugins has run.
PluginListNode* GetPluginList() {
  size_t count = 0;
  for (PluginNode* node = g_first; node != nullptr; node = node->next) count += node->handle != nullptr;
  if (count == 0) return nullptr;
  auto* list = static_cast<PluginListNode*>(OSAlloc(count * sizeof(PluginListNode), 1));
  if (list == nullptr) return nullptr;
  size_t i = 0;
  for (PluginNode* node = g_first; node != nullptr; node = node->next) {
    if (node->handle == nullptr) continue;
    list[i].info = node->handle->info;
    // The nodes lie in one block: with three plugins of which two are loaded, the first entry
    // links to the second and the second ends the list. One OSFree therefore releases it all.
    list[i].next = i + 1 < count ? &list[i + 1] : nullptr;
    ++i;
  }
  return list;
}

void FreePluginList(PluginListNode* list) { OSFree(list); }

}  // namespace ov
