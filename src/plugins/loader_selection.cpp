/*
 * Keeps one ordered plugin list per capability and decides which loaders a "|"-separated loader
 * string admits. ApplyDefaultLoaders appends plugins that a string names and marks them;
 * MayOfferToPlugin then offers a marked plugin only to strings that name it. The file layer does
 * not see these lists directly: FileLayerDefaultList copies the file- or directory-adapter list
 * into nodes and records of its own, held in g_view. InstallFileLayerPluginServices hands that
 * function and the string tests to the file layer.
 */
#include "plugins/loader_selection.h"

#include <map>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "plugins/player_links.h"
#include "os/os_memory.h"
#include "plugins/plugin_list.h"
#include "runtime/char_table.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"

namespace ov {
namespace {

struct DefaultList {
  uint32_t capability;
  AdapterNode* head;
};

DefaultList g_lists[] = {{PLUGINCAPS_IMAGE, nullptr},       {PLUGINCAPS_ANIM, nullptr},
                         {PLUGINCAPS_SOUND, nullptr},       {PLUGINCAPS_VIDEO, nullptr},
                         {PLUGINCAPS_FILEADAPTER, nullptr}, {PLUGINCAPS_DIRADAPTER, nullptr}};

// Compares for equality, so it takes a single capability. One without a list gives null, which
// callers have to check.
AdapterNode** ListFor(uint32_t capability) {
  for (DefaultList& list : g_lists) {
    if (list.capability == capability) return &list.head;
  }
  return nullptr;
}

// Only the whole string counts: in "default|svg", "default" is an ordinary element.
bool IsDefault(const char* loaders) {
  return loaders == nullptr || loaders[0] == 0 || StrCaseEqual(loaders, "default");
}

bool IsKeyword(std::string_view name) {
  return StrCaseEqual(name, "native") || StrCaseEqual(name, "inbuilt") || StrCaseEqual(name, "plugin");
}

// Calls visit(element) for each "|"-separated element until it answers true.
template <typename Visit>
bool AnyElement(std::string_view loaders, Visit&& visit) {
  size_t start = 0;
  while (true) {
    size_t bar = loaders.find('|', start);
    // Empty elements are visited too: "a||b" gives "a", "" and "b". The last element runs to the
    // end of the string.
    std::string_view element = loaders.substr(start, bar == std::string_view::npos ? bar : bar - start);
    if (visit(element)) return true;
    if (bar == std::string_view::npos) return false;
    start = bar + 1;
  }
}

bool IsPrefixNoCase(std::string_view prefix, std::string_view of) {
  return prefix.size() <= of.size() && StrCaseEqual(prefix, of.substr(0, prefix.size()));
}

bool InList(const AdapterNode* node, const PluginInfo* info) {
  for (; node != nullptr; node = node->next) {
    if (node->info == info) return true;
  }
  return false;
}

// --- the file layer's view of the file- and directory-adapter lists -----

struct FileAdapterView {
  std::map<const PluginInfo*, std::unique_ptr<FileAdapterPlugin>> plugins;
  std::vector<std::unique_ptr<FileAdapterNode>> nodes[2];
};
FileAdapterView g_view;

template <typename Fn>
Fn ExportAs(const PluginInfo* info, uint32_t offset) {
  return reinterpret_cast<Fn>(info->exports[PluginSlot(offset)]);
}

// Entry points are copied once, when the plugin's record is first made, and only for the
// capabilities it has.
FileAdapterPlugin* AdapterRecordFor(const PluginInfo* info) {
  std::unique_ptr<FileAdapterPlugin>& record = g_view.plugins[info];
  // A null record is a new map slot, or one left behind when memory ran out here earlier; both are
  // filled now.
  if (!record) {
    record = std::make_unique<FileAdapterPlugin>();
    FileAdapterPlugin& r = *record;
    if (info->capabilities & PLUGINCAPS_FILEADAPTER) {
      r.FOpen = ExportAs<decltype(r.FOpen)>(info, 0x2b0);
      r.FClose = ExportAs<decltype(r.FClose)>(info, 0x2b4);
      r.FRead = ExportAs<decltype(r.FRead)>(info, 0x2b8);
      r.FGetC = ExportAs<decltype(r.FGetC)>(info, 0x2bc);
      r.FWrite = ExportAs<decltype(r.FWrite)>(info, 0x2c0);
      r.FPutC = ExportAs<decltype(r.FPutC)>(info, 0x2c4);
      r.FSeek = ExportAs<decltype(r.FSeek)>(info, 0x2c8);
      r.FFlush = ExportAs<decltype(r.FFlush)>(info, 0x2cc);
      r.FEof = ExportAs<decltype(r.FEof)>(info, 0x2d0);
      r.FStat = ExportAs<decltype(r.FStat)>(info, 0x2d4);
      r.Stat = ExportAs<decltype(r.Stat)>(info, 0x2d8);
    }
    if (info->capabilities & PLUGINCAPS_DIRADAPTER) {
      r.OpenDir = ExportAs<decltype(r.OpenDir)>(info, 0x2dc);
      r.CloseDir = ExportAs<decltype(r.CloseDir)>(info, 0x2e0);
      r.NextDirEntry = ExportAs<decltype(r.NextDirEntry)>(info, 0x2e4);
    }
  }
  // The words the host or the plugin may change after the load.
  record->module_name = info->modulename;
  record->call_mode = info->call_mode;
  record->disabled = info->disabled;
  record->file_adapter_flags = info->file_adapter_flags;
  record->default_list_mark = info->default_list_mark;
  return record.get();
}

// The file layer knows only null for a file it cannot open: a list that
// memory cannot hold offers no adapters.
FileAdapterNode* FileLayerDefaultList(uint32_t capability) {
  // The list is built anew on each call, so the nodes returned earlier for the same capability are
  // gone after it.
  int kind = capability == PLUGINCAPS_FILEADAPTER ? 0 : capability == PLUGINCAPS_DIRADAPTER ? 1 : -1;
  if (kind < 0) return nullptr;
  std::vector<std::unique_ptr<FileAdapterNode>>& nodes = g_view.nodes[kind];
  nodes.clear();
  try {
    for (AdapterNode* node = GetDefaultLoaderList(capability); node != nullptr; node = node->next) {
      nodes.push_back(std::make_unique<FileAdapterNode>(FileAdapterNode{nullptr, AdapterRecordFor(node->info)}));
      // Links the previous node to the new one. The nodes are separate allocations, so a growing
      // vector does not move them.
      if (nodes.size() > 1) nodes[nodes.size() - 2]->next = nodes.back().get();
    }
  } catch (const std::bad_alloc&) {
    nodes.clear();
  }
  return nodes.empty() ? nullptr : nodes.front().get();
}

}  // namespace

AdapterNode* GetDefaultLoaderList(uint32_t capability) {
  AdapterNode** list = ListFor(capability);
  return list != nullptr ? *list : nullptr;
}

// Adds at the tail, so plugins are tried in the order they were added. Applets older than 6.0 get
// ERR_OLDAPPLET and an unchanged list. Duplicates are not looked for here.
int32_t AppendPluginNode(AdapterNode** list, PluginInfo* info) {
  if (!PluginAppletVersionAtLeast(6, 0)) return ERR_OLDAPPLET;
  auto* node = static_cast<AdapterNode*>(OSAlloc(sizeof(AdapterNode), 1));
  if (node == nullptr) return ERR_MEM;
  node->info = info;
  AdapterNode** tail = list;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = node;
  return 0;
}

int32_t AddAdapterPlugin(PluginInfo* info, uint32_t capability) {
  AdapterNode** list = ListFor(capability);
  if (list == nullptr) return ERR_WRONGUSAGE;
  return AppendPluginNode(list, info);
}

int32_t SetAdapterFlags(PluginInfo* info, uint32_t capability, uint32_t flags) {
  if (info != nullptr && capability == PLUGINCAPS_FILEADAPTER) info->file_adapter_flags = flags;
  return 0;
}

void RemoveFromLoaderList(PluginInfo* info, uint32_t capability) {
  AdapterNode** link = ListFor(capability);
  if (link == nullptr) return;
  while (*link != nullptr) {
    AdapterNode* node = *link;
    // The walk goes on after a match, so a plugin that was added twice disappears completely.
    if (node->info == info) {
      *link = node->next;
      OSFree(node);
    } else {
      link = &node->next;
    }
  }
  // The record is found by the address of the PluginInfo. Left in place, it would give its old
  // entry points to a later plugin at the same address; if this one is still in the other adapter
  // list, its record is made again on demand.
  g_view.plugins.erase(info);
}

void ClearDefaultLoaderLists() {
  for (DefaultList& list : g_lists) {
    while (list.head != nullptr) {
      AdapterNode* next = list.head->next;
      OSFree(list.head);
      list.head = next;
    }
  }
  // Nodes go before the records they point to.
  for (auto& nodes : g_view.nodes) nodes.clear();
  g_view.plugins.clear();
}

// An element admits each name that begins with it, ignoring case: "svg" admits "svgimage", but
// "svgimage2" does not. Keywords such as "native" must match in full. With plugin_flag set, the
// element "plugin" or a beginning of it admits any plugin.
int IsLoaderAllowed(const char* loaders, const char* name, int plugin_flag) {
  if (name == nullptr) return 0;
  if (IsDefault(loaders)) return 1;
  std::string_view wanted(name);
  if (IsKeyword(wanted)) {
    return AnyElement(loaders, [&](std::string_view element) { return StrCaseEqual(element, wanted); });
  }
  return AnyElement(loaders, [&](std::string_view element) {
    if (IsPrefixNoCase(element, wanted)) return true;
    return plugin_flag != 0 && IsPrefixNoCase(element, "plugin");
  });
}

int IsLoaderNamedExplicitly(const char* loaders, const char* name) {
  if (IsDefault(loaders)) return 0;
  // The flag is 0 so that a general "plugin" element does not count as naming this one.
  return IsLoaderAllowed(loaders, name, 0);
}

void ApplyDefaultLoaders(const char* loaders, uint32_t capability) {
  AdapterNode** list = ListFor(capability);
  if (list == nullptr || IsDefault(loaders)) return;
  // The visitor answers false throughout, so that every element is looked at and not just the
  // first that names a plugin.
  AnyElement(loaders, [&](std::string_view element) {
    // An element longer than the 259-character buffer names no plugin.
    if (element.size() > 259 || IsKeyword(element)) return false;
    PluginInfo* info = FindLoadedPluginByModuleName(element);
    if (info == nullptr || info->disabled || !(info->capabilities & capability)) return false;
    // A plugin already in the list keeps its place and its mark, so one added as a regular default
    // does not become restricted.
    if (!InList(*list, info)) {
      AppendPluginNode(list, info);
      info->default_list_mark = 1;
    }
    return false;
  });
}

// Example: opening with "svgimage" puts that plugin in the list with a mark. A later open with
// "default" passes the first test for it but fails the second, so the plugin is not asked.
int MayOfferToPlugin(const char* loaders, const PluginInfo* info) {
  if (info == nullptr || info->disabled) return 0;
  if (!IsLoaderAllowed(loaders, info->modulename, 1)) return 0;
  if (info->default_list_mark && !IsLoaderNamedExplicitly(loaders, info->modulename)) return 0;
  return 1;
}

const char* GetImageLoaderName(const PluginInfo* loader) {
  if (loader == nullptr) return "inbuilt";
  // Compared before modulename is read, so the native marker is not dereferenced.
  if (loader == kNativeLoader) return "native";
  return loader->modulename != nullptr ? loader->modulename : "";
}

void InstallFileLayerPluginServices() {
  SetFileLayerPluginServices(
      {FileLayerDefaultList, ApplyDefaultLoaders, IsLoaderAllowed, IsLoaderNamedExplicitly});
}

}  // namespace ov
