// Plugins that take over the display back end: the checks a plugin passes
// to become the display adapter, and the display entries of the plugin
// interface.
#pragma once

#include <cstdint>

namespace ov {

struct PluginInfo;
struct PluginTagItem;

// Adapter flag bit: a later plugin cannot replace this one.
inline constexpr uint32_t ADAPTERFLAG_FIXED = 1;

// In this order: ERR_OLDAPPLET before applet version 6.0, ERR_WRONGUSAGE
// without the capability, ERR_SETADAPTER outside the start-up's plugin
// phase or over an adapter that cannot be replaced. Tags of the display
// adapter: 1 pixel format (default 10, also the format of new bitmaps),
// 2 blit capabilities, 3 a further capability word.
int32_t SetDisplayAdapter(PluginInfo* plugin, uint32_t flags, const PluginTagItem* tags);

// The plugin that is the display adapter now, or null.
PluginInfo* DisplayAdapterPlugin();

// Hands the display entries to the plugin interface.
void InstallDisplayAdapterLinks();

}  // namespace ov
