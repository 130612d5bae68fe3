// The event subsystem's entries of the plugin interface: custom event
// types, events posted by plugins, the event loop a plugin runs, and the
// timer adapter. The event group sits above the plugin system and hands
// them over when it opens, before any plugin is loaded.
#pragma once

#include <cstdint>

namespace ov {

struct PluginInfo;
struct VMState;

struct PluginEventLinks {
  // A new custom event type (28 and up), or 0. `functions` holds one
  // function for kind 0, three for kind 1.
  int32_t (*register_custom_event)(const char* name, uint32_t kind, void* const* functions, uint32_t call_mode);
  // An event of a plugin (PluginEventType); null state: the main one.
  int32_t (*handle_plugin_event)(VMState* state, int32_t type, void* data);
  // One run of the event loop for a plugin (flags: 1 wait, 2 draw queued
  // video frames first).
  int32_t (*run_event_loop)(VMState* state, int32_t flags);
  // A timer of the timer adapter fired.
  int32_t (*dispatch_adapter_timer)(VMState* state, uintptr_t handle);
  int32_t (*set_timer_adapter)(PluginInfo* plugin, uint32_t flags);
};

void SetPluginEventLinks(const PluginEventLinks& links);
const PluginEventLinks& GetPluginEventLinks();

}  // namespace ov
