#include "display/display_group.h"

#include "core/group_registration.h"
#include "core/player_records.h"
#include "display/display_hooks.h"
#include "display/display_list.h"
#include "display/display_primitives.h"
#include "platform/x11/platform.h"
#include "plugins/plugin_display_links.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

int32_t g_display_count = 0;

const CommandEntry kDisplayCommands[] = {
    {"CreateDisplay", CreateDisplayCommand},
    {nullptr, nullptr},
};

}  // namespace

// The display entries of the plugin interface.
void InstallPluginDisplayLinks() {
  PluginDisplayLinks links{};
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
  SetPluginDisplayLinks(links);
}

int32_t OpenDisplayLib(VMState* L) {
  if (int32_t e = CreateDisplayListMutex()) return e;
  InstallDisplayPrimitiveLinks();
  InstallPluginDisplayLinks();
  return RegisterGroup(L, "display", kDisplayCommands);
}

void FreeAllDisplays(VMState*) {
  g_display_count = 0;
  FreeDisplayScaleCache();
}

// Without windows yet, a display is only counted: the description's
// identifier and option table are checked like any command's arguments.
int32_t CreateDisplayCommand(VMState* L) {
  if (VMGetTop(L) > 2) return ERR_TOOMANYARGS;
  if (VMGetTop(L) < 1) return ERR_MISSINGPARAMTR;
  if (VMGetType(L, 2) > VT_NIL) CheckArgTable(L, 2);
  g_display_count++;
  return 0;
}

int32_t CountDisplays() { return g_display_count; }

// Until displays open windows, opening them means reaching their X server:
// without one the player cannot run.
int32_t OpenInitialDisplays(VMState*, AppletInfo* info, PlayerConfig*) {
  if (IsDisplayAdapterActive()) return 0;
  if (int32_t e = InitXEventPipe()) return e;
  return ConnectXServer(info->x_server.c_str(), nullptr);
}

int32_t LoadWindowIcons(int) { return 0; }

}  // namespace ov
