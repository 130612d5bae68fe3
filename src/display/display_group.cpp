#include "display/display_group.h"

#include "core/group_registration.h"
#include "core/player_records.h"
#include "display/display_list.h"
#include "platform/x11/platform.h"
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

int32_t OpenDisplayLib(VMState* L) {
  if (int32_t e = CreateDisplayListMutex()) return e;
  return RegisterGroup(L, "display", kDisplayCommands);
}

void FreeAllDisplays(VMState*) { g_display_count = 0; }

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

const char* GetDisplayModeName(int32_t mode) {
  switch (mode) {
    case 1:
      return "windowed";
    case 2:
      return "fullscreen";
    case 3:
      return "ask";
    case 4:
      return "moderequester";
    case 6:
      return "fakefullscreen";
    default:
      return "(not found)";
  }
}

const char* GetBackfillName(int32_t type) {
  switch (type) {
    case 1:
      return "color";
    case 2:
      return "gradient";
    case 3:
      return "texture";
    case 4:
      return "picture";
    default:
      return "(not found)";
  }
}

}  // namespace ov
