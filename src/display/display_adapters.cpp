/*
 * Lets a plugin take over display output and event handling, and gives plugins their links to
 * displays. Installing the links makes these functions reachable; a later adapter request is
 * checked, its settings are stored in the plugin record, and then the drawing record, event loop
 * and pixel format are switched together. The chosen plugin and its record are kept for the whole
 * process.
 */
#include "display/display_adapters.h"

#include "core/player_records.h"
#include "display/display_hooks.h"
#include "display/display_list.h"
#include "display/display_primitives.h"
#include "display/event_group.h"
#include "display/monitors.h"
#include "graphics/display_adapter.h"
#include "graphics/soft_pixel_bitmap.h"
#include "orvella/plugin.h"
#include "os/os_memory.h"
#include "plugins/adapter_bitmaps.h"
#include "plugins/player_links.h"
#include "plugins/plugin_loader.h"
#include "plugins/plugin_display_links.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

constexpr uint32_t kHandleEventsExport = 0x1dc, kWaitEventsExport = 0x1e0;

PluginInfo* g_display_adapter = nullptr;
// Kept in static storage because its address is handed out when the adapter becomes active.
DisplayAdapter g_display_record{};

// The checks of SetDisplayAdapter, in their order.
int32_t CheckAdapterRequest(const PluginInfo* plugin, uint32_t capability, const PluginInfo* current,
                            uint32_t current_flags) {
  if (!PluginAppletVersionAtLeast(6, 0)) return ERR_OLDAPPLET;
  if (plugin == nullptr || !(plugin->capabilities & capability)) return ERR_WRONGUSAGE;
  if (!PluginSetupPhase) return ERR_SETADAPTER;
  // An adapter installed with the fixed flag cannot be replaced by a later request, not even its
  // own.
  if (current != nullptr && (current_flags & ADAPTERFLAG_FIXED)) return ERR_SETADAPTER;
  return 0;
}

void* DisplayAdapterHandleOf(ObjectID* id, void* handle) {
  // Works in both directions. A null handle means look up the window of the display named by the
  // identifier, which needs an active adapter; a given handle is looked up instead, and the
  // identifier is filled in from its display.
  if (handle == nullptr) {
    Display* display = nullptr;
    if (GetDisplayByID(*id, &display) != 0 || !IsDisplayAdapterActive()) return nullptr;
    return display->platform_window;
  }
  Display* display = FindDisplayByWindow(handle);
  if (display == nullptr) return nullptr;
  *id = ObjectID{display->header.id_number, display->header.id_pointer};
  return handle;
}

PluginDisplayMode* PluginModeList() {
  DisplayModeEntry* modes = nullptr;
  int32_t count = 0;
  if (GetDisplayModeList(CurrentDisplay, &modes, &count) != 0) return nullptr;
  PluginDisplayMode* head = nullptr;
  // The tail points at the link to fill next, so nodes keep the order of the modes and the first
  // one needs no special case.
  PluginDisplayMode** tail = &head;
  for (int32_t i = 0; i < count; ++i) {
    auto* node = static_cast<PluginDisplayMode*>(OSAlloc(sizeof(PluginDisplayMode), 1));
    auto* data = static_cast<int32_t*>(OSAlloc(2 * sizeof(int32_t), 1));
    // When memory runs short, the half-made node is dropped and the modes gathered so far are
    // still returned.
    if (node == nullptr || data == nullptr) {
      OSFree(node);
      OSFree(data);
      break;
    }
    data[0] = modes[i].width;
    data[1] = modes[i].height;
    node->data = data;
    *tail = node;
    tail = &node->next;
  }
  // The sizes have been copied into the nodes, so the array is no longer needed.
  OSFree(modes);
  return head;
}

}  // namespace

int32_t SetDisplayAdapter(PluginInfo* plugin, uint32_t flags, const PluginTagItem* tags) {
  // The flags are read before anything is stored, so the check sees those of the adapter in place
  // and not the new ones.
  const uint32_t current_flags = g_display_adapter != nullptr ? g_display_adapter->display_flags : 0;
  if (int32_t error = CheckAdapterRequest(plugin, PLUGINCAPS_DISPLAYADAPTER, g_display_adapter, current_flags)) {
    return error;
  }
  plugin->display_flags = flags;
  // The default must come before the tags, as tag 1 may replace it.
  plugin->display_format = 10;
  // A tag of 0 ends the list, and a null list is allowed. If a tag is repeated, the last value
  // counts.
  for (const PluginTagItem* t = tags; t != nullptr && t->tag != 0; ++t) {
    if (t->tag == 1) plugin->display_format = static_cast<uint32_t>(t->value);
    if (t->tag == 2) plugin->blit_caps = static_cast<uint32_t>(t->value);
    if (t->tag == 3) plugin->display_caps = static_cast<uint32_t>(t->value);
  }
  g_display_adapter = plugin;
  FillDisplayAdapterRecord(plugin, &g_display_record);
  SetActiveDisplayAdapter(&g_display_record);
  // The adapter's own event pass and wait take the place of the X11 pump's.
  AdapterEventLoop loop{};
  // For a plugin in the foreign call mode the exports are not used as direct function pointers,
  // and both entries stay null. The loop is still installed, so it replaces that of an earlier
  // adapter.
  if (plugin->call_mode != PLUGIN_CALLMODE_FOREIGN) {
    loop.handle_events = reinterpret_cast<decltype(loop.handle_events)>(PluginExport(plugin, kHandleEventsExport));
    loop.wait_events = reinterpret_cast<decltype(loop.wait_events)>(PluginExport(plugin, kWaitEventsExport));
  }
  SetAdapterEventLoop(&loop);
  SetConfiguredPixelFormat(static_cast<int32_t>(plugin->display_format));
  return 0;
}

PluginInfo* DisplayAdapterPlugin() { return g_display_adapter; }

void InstallDisplayAdapterLinks() {
  PluginDisplayLinks links{};
  // The lambdas capture nothing, so they convert to plain function pointers; they only cast
  // between the untyped plugin handles and the hook types.
  links.add_display_hook = [](ObjectID display, void* callback, void* user_data, const PluginTagItem* tags) {
    return static_cast<void*>(
        AddDisplayHook(display, reinterpret_cast<DisplayHookCallback>(callback), user_data, tags, 0));
  };
  links.remove_display_hook = [](void* hook) { RemoveDisplayHook(static_cast<DisplayHook*>(hook)); };
  links.report_hook_input = [](void* hook, int32_t kind, const int32_t* data) {
    ReportHookInput(static_cast<DisplayHook*>(hook), kind, data);
  };
  links.refresh_hook_display = [](void* hook) { RefreshDisplayForHook(static_cast<DisplayHook*>(hook)); };
  links.resize_hook_display = [](void* hook, int32_t width, int32_t height) {
    return ResizeDisplayForHook(static_cast<DisplayHook*>(hook), width, height);
  };
  links.get_display_attrs = GetDisplayAttrsByHandle;
  links.refresh_adapter_display = RefreshDisplayByHandle;
  links.set_display_adapter = SetDisplayAdapter;
  links.get_display_adapter_handle = DisplayAdapterHandleOf;
  links.get_display_mode_list = PluginModeList;
  SetPluginDisplayLinks(links);
}

}  // namespace ov
