// What the plugin system lends the rest of the player: the system group's
// plugin commands and the file layer's adapters.
#pragma once

#include <cstdint>

namespace ov {

struct VMState;
struct PluginTag;

// LoadPlugin: loads (or finds) the plugin, registers what it adds, then
// checks its version and lets it see the tags.
int32_t LoadPluginCommand(VMState* L, const char* name, int32_t version, int32_t revision, int32_t skip_require,
                          PluginTag* tags);
// 0, or ERR_FINDPLUGIN with the name as error text.
int32_t SetPluginEnabled(const char* module_name, bool enabled);

// Installs the plugin services into the system group and the file layer,
// keeping every other service as it is. The scan does this itself.
void InstallPluginServices();

}  // namespace ov
