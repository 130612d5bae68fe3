// The display subsystem's entries of the plugin interface: it sits above
// the plugin system, so it hands them over when it opens. Until then every
// hook is refused and every handle names no display.
#pragma once

#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

struct PluginTagItem;

struct PluginDisplayLinks {
  void* (*add_display_hook)(ObjectID display, void* callback, void* user_data, const PluginTagItem* tags);
  void (*remove_display_hook)(void* hook);
  // Input a hook reports to its display.
  void (*report_hook_input)(void* hook, int32_t kind, const int32_t* data);
  void (*refresh_hook_display)(void* hook);
  int32_t (*resize_hook_display)(void* hook, int32_t width, int32_t height);
  int32_t (*get_display_attrs)(const void* handle, PluginTagItem* tags);
  int32_t (*refresh_adapter_display)(const void* handle);
};

void SetPluginDisplayLinks(const PluginDisplayLinks& links);
const PluginDisplayLinks& GetPluginDisplayLinks();

}  // namespace ov
