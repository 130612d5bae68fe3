// Which loaders may serve a request: loader strings ("|"-separated, any
// case: "inbuilt", "native", "plugin" and prefixes of module names), the six
// default loader lists that give plugins their order, and what the file
// layer borrows of them.
#pragma once

#include <cstdint>

#include "orvella/plugin.h"

namespace ov {

struct AdapterNode {
  AdapterNode* next;
  PluginInfo* info;
};

// The kind's list head, or null for a bit without a list.
AdapterNode* GetDefaultLoaderList(uint32_t capability);
// 0, ERR_WRONGUSAGE (no list for the bit), ERR_OLDAPPLET or ERR_MEM.
int32_t AddAdapterPlugin(PluginInfo* info, uint32_t capability);
// For the file-adapter capability stores the flags in the record's
// file-adapter flags word (bit 0: the file layer offers the adapter the files
// linked inside applets); other capabilities are ignored. Always 0.
int32_t SetAdapterFlags(PluginInfo* info, uint32_t capability, uint32_t flags);
// Appends without looking for an existing node: 0, ERR_OLDAPPLET or ERR_MEM.
int32_t AppendPluginNode(AdapterNode** list, PluginInfo* info);
// Removes and frees every node of the kind's list that refers to the plugin.
void RemoveFromLoaderList(PluginInfo* info, uint32_t capability);
// Frees every default list (the plugin list goes with them).
void ClearDefaultLoaderLists();

void ApplyDefaultLoaders(const char* loaders, uint32_t capability);
int IsLoaderAllowed(const char* loaders, const char* name, int plugin_flag);
int IsLoaderNamedExplicitly(const char* loaders, const char* name);

// "inbuilt" for no plugin, "native" for the marker value 1, else the
// plugin's module name.
inline PluginInfo* const kNativeLoader = reinterpret_cast<PluginInfo*>(1);
const char* GetImageLoaderName(const PluginInfo* loader);

// The walk every loading loop makes: 1 when the plugin of the kind's default
// list may be offered a request with this loader string.
int MayOfferToPlugin(const char* loaders, const PluginInfo* info);

// Lends the file layer the file- and directory-adapter lists and the rules
// above.
void InstallFileLayerPluginServices();

}  // namespace ov
