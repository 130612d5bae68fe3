// The display subsystem's entries of the plugin interface: it sits above
// the plugin system, so it hands them over when it opens, before any plugin
// is loaded.
#pragma once

#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

struct PluginInfo;
struct PluginTagItem;

// A screen mode handed to plugins: one node per mode; data points at
// {width, height}.
struct PluginDisplayMode {
  PluginDisplayMode* next;
  int32_t* data;
};

struct PluginDisplayLinks {
  void* (*add_display_hook)(ObjectID display, void* callback, void* user_data, const PluginTagItem* tags);
  void (*remove_display_hook)(void* hook);
  // Input a hook reports to its display.
  void (*report_hook_input)(void* hook, int32_t kind, const int32_t* data);
  void (*refresh_hook_display)(void* hook);
  int32_t (*resize_hook_display)(void* hook, int32_t width, int32_t height);
  int32_t (*get_display_attrs)(const void* handle, PluginTagItem* tags);
  int32_t (*refresh_adapter_display)(const void* handle);
  // A plugin makes itself the display adapter.
  int32_t (*set_display_adapter)(PluginInfo* plugin, uint32_t flags, const PluginTagItem* tags);
  // With handle 0 the adapter handle of the display `id`; else the id of
  // the display of that handle goes to *id.
  void* (*get_display_adapter_handle)(ObjectID* id, void* handle);
  // The screen modes of the current display's monitor; null when none.
  PluginDisplayMode* (*get_display_mode_list)();
};

void SetPluginDisplayLinks(const PluginDisplayLinks& links);
const PluginDisplayLinks& GetPluginDisplayLinks();

}  // namespace ov
