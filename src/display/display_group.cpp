/*
 * Offers scripts the display and menu commands with their constants, and answers questions about
 * monitors for other display code. A command checks its arguments, finds the current display or
 * one named by id, acts on it, and returns an error code or the number of results it pushed.
 * OpenDisplayLib has to run first, since it creates the list's mutex, installs the services and
 * event handlers, and registers the commands. Monitor lists are fetched anew for each question and
 * freed by the function that asked.
 */
#include "display/display_group.h"

#include <cstring>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/group_registration.h"
#include "display/display_adapters.h"
#include "display/display_attributes.h"
#include "display/display_hooks.h"
#include "display/display_lifecycle.h"
#include "display/display_list.h"
#include "display/display_modes.h"
#include "display/display_primitives.h"
#include "display/display_services.h"
#include "display/display_size.h"
#include "display/menus.h"
#include "display/monitors.h"
#include "graphics/geometry.h"
#include "os/os_memory.h"
#include "platform/x11/platform.h"
#include "platform/x11/x_event_pump.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/object_registry.h"
#include "vm/vm.h"

namespace ov {

namespace {

int32_t SetTitleCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  size_t length = 0;
  const char* title = CheckArgString(L, 1, &length);
  Display* d = nullptr;
  if (int32_t error = RequireCurrentDisplay(&d)) return error;
  // The length leaves out the closing null, which needs a byte too, so a field of N bytes takes N
  // - 1 characters. A longer title is refused, not cut.
  if (length >= sizeof d->title) return ERR_WRONGUSAGE;
  std::memcpy(d->title, title, length + 1);
  // A closed display has no window to tell; the text stays in its record.
  if (d->state != DISPSTATE_CLOSED) return DispSetWindowTitle(d);
  return 0;
}

int32_t MoveDisplayCommand(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const int32_t x = CheckArgInteger(L, 1), y = CheckArgInteger(L, 2);
  Display* d = nullptr;
  if (int32_t error = RequireCurrentDisplay(&d)) return error;
  d->x = x;
  d->y = y;
  int32_t mx = 0, my = 0, mw = 0, mh = 0;
  if (int32_t error = GetMonitorGeometry(d, &mx, &my, &mw, &mh)) return error;
  d->saved_window_valid = 0;
  // The script's coordinates count from the display's monitor, but the record holds desktop ones:
  // a resolved 50 on a monitor that begins at 1920 is stored as 1970.
  d->x = ResolveXPosition(x, d->frame_width + d->width, mw, 0.0) + mx;
  d->y = ResolveYPosition(y, d->frame_height + d->height, mh, 0.0) + my;
  d->x_pending = d->y_pending = 0;
  // A closed or minimized display just has its stored place changed.
  if (d->state == DISPSTATE_OPEN) return DispMoveWindow(d);
  return 0;
}

int32_t ShowHide(VMState* L, bool hide) {
  CheckArgs(L, 0, 0, 0, 0);
  if (DisplayRecordingActive()) return ERR_WRONGCMDRECVIDEO;
  Display* d = nullptr;
  if (int32_t error = RequireCurrentDisplay(&d)) return error;
  // Hiding needs an open display and showing a minimized one, so hiding twice or showing a closed
  // display is an error.
  if (d->state != (hide ? DISPSTATE_OPEN : DISPSTATE_MINIMIZED)) return ERR_WRONGUSAGE;
  if (int32_t error = DispShowHideWindow(d, hide ? 1 : 0)) return error;
  // The state changes after the window call has succeeded, so a failure leaves the record as it
  // was. With activate_on_open at 0, ApplyDisplayAttributes can remake a hidden window without
  // asking for its activation.
  d->state = hide ? DISPSTATE_MINIMIZED : DISPSTATE_OPEN;
  d->activate_on_open = hide ? 0 : 1;
  return 0;
}
int32_t HideDisplayCommand(VMState* L) { return ShowHide(L, true); }
int32_t ShowDisplayCommand(VMState* L) { return ShowHide(L, false); }

int32_t SelectDisplayCommand(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  ObjectID id{};
  GetObjectIDArg(&id, L, 1);
  const int32_t no_activate = OptArgInteger(L, 2, 0);
  if (DisplayRecordingActive()) return ERR_WRONGCMDRECVIDEO;
  Display* d = nullptr;
  if (int32_t error = GetDisplayByID(id, &d)) return error;
  SetCurrentDisplay(L, d, no_activate != 0);
  return 0;
}

int32_t ActivateDisplayCommand(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  ObjectID id{};
  GetObjectIDArg(&id, L, 1);
  const int32_t word = OptArgInteger(L, 2, 0);
  Display* d = nullptr;
  if (int32_t error = GetDisplayByID(id, &d)) return error;
  if (d->state == DISPSTATE_CLOSED) return ERR_CLOSEDDISPLAY;
  // The script's word works in reverse: 0 or no argument passes 1 to the primitive, any other
  // number passes 0.
  return DispActivateWindow(d, word == 0 ? 1 : 0);
}

int32_t GetDisplayModesCommand(VMState* L) {
  CheckArgs(L, 0, 1, 0, 0);
  const int32_t monitor = OptArgInteger(L, 1, 1);
  Display* d = nullptr;
  if (int32_t error = RequireCurrentDisplay(&d)) return error;
  if (monitor < 1 || monitor > CountMonitors(d)) return ERR_MONITORRANGE;
  // The mode list is made for the monitor in the record, so the asked one is put in for the call.
  // The old value must be back before the error check below, or a failure would leave the display
  // on the wrong monitor.
  const uint32_t kept = d->monitor;
  d->monitor = static_cast<uint32_t>(monitor - 1);
  DisplayModeEntry* modes = nullptr;
  int32_t count = 0;
  const int32_t error = GetDisplayModeList(d, &modes, &count);
  d->monitor = kept;
  if (error != 0) return error;
  VMNewTable(L);
  for (int32_t i = 0; i < count; ++i) {
    VMNewTable(L);
    SetTableIntField(L, "width", modes[i].width);
    SetTableIntField(L, "height", modes[i].height);
    // Entries start at 0. Storing one takes the inner table off the stack, so the outer table is
    // on top again for the next round.
    VMRawSetI(L, -2, i);
  }
  OSFree(modes);
  return 1;
}

int32_t GetMonitorsCommand(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  // Works without a current display as well, in which case null is passed.
  MonitorNode* monitors = GetMonitorList(CurrentDisplay);
  if (monitors == nullptr) return ERR_MEM;
  VMNewTable(L);
  int32_t index = 0;
  for (const MonitorNode* m = monitors; m != nullptr; m = m->next) {
    VMNewTable(L);
    SetTableIntField(L, "x", m->x);
    SetTableIntField(L, "y", m->y);
    SetTableIntField(L, "width", m->width);
    SetTableIntField(L, "height", m->height);
    // Entry 0 describes the monitor that the `monitor` option and GetDisplayModes call 1.
    VMRawSetI(L, -2, index++);
  }
  FreeMonitorList(monitors);
  return 1;
}

// The pair of nulls closes the list, so new commands go above it.
const CommandEntry kDisplayCommands[] = {
    {"ChangeDisplaySize", ChangeDisplaySizeCommand},
    {"SetTitle", SetTitleCommand},
    {"MoveDisplay", MoveDisplayCommand},
    {"HideDisplay", HideDisplayCommand},
    {"ShowDisplay", ShowDisplayCommand},
    {"SetDisplayAttributes", SetDisplayAttributesCommand},
    {"CreateDisplay", CreateDisplayCommand},
    {"FreeDisplay", FreeDisplayCommand},
    {"OpenDisplay", OpenDisplayCommand},
    {"CloseDisplay", CloseDisplayCommand},
    {"SelectDisplay", SelectDisplayCommand},
    {"ActivateDisplay", ActivateDisplayCommand},
    {"ChangeDisplayMode", ChangeDisplayModeCommand},
    {"GetDisplayModes", GetDisplayModesCommand},
    {"GetMonitors", GetMonitorsCommand},
    {"CreateMenu", CreateMenuCommand},
    {"FreeMenu", FreeMenuCommand},
    {"SelectMenuItem", SelectMenuItemCommand},
    {"DeselectMenuItem", DeselectMenuItemCommand},
    {"IsMenuItemSelected", IsMenuItemSelectedCommand},
    {"DisableMenuItem", DisableMenuItemCommand},
    {"EnableMenuItem", EnableMenuItemCommand},
    {"IsMenuItemDisabled", IsMenuItemDisabledCommand},
    {nullptr, nullptr},
};

// The scale mode values are the ones ParseWindowPart accepts, 0 to 2, so both places must change
// together. The orientation numbers do not follow the order of the lines: reversed portrait is 2
// and landscape 3.
const ConstantEntry kDisplayConstants[] = {
    {"DISPSTATE_OPEN", nullptr, DISPSTATE_OPEN},
    {"DISPSTATE_CLOSED", nullptr, DISPSTATE_CLOSED},
    {"DISPSTATE_MINIMIZED", nullptr, DISPSTATE_MINIMIZED},
    {"DISPMODE_FULLSCREEN", nullptr, DISPMODE_FULLSCREEN},
    {"DISPMODE_WINDOWED", nullptr, DISPMODE_WINDOWED},
    {"DISPMODE_ASK", nullptr, DISPMODE_ASK},
    {"DISPMODE_MODEREQUESTER", nullptr, DISPMODE_MODEREQUESTER},
    {"DISPMODE_FAKEFULLSCREEN", nullptr, DISPMODE_FAKEFULLSCREEN},
    {"SCALEMODE_NONE", nullptr, 0},
    {"SCALEMODE_AUTO", nullptr, 1},
    {"SCALEMODE_LAYER", nullptr, 2},
    {"KEEPPOSITION", nullptr, KEEPPOSITION},
    {"ORIENTATION_NONE", nullptr, 0},
    {"ORIENTATION_PORTRAIT", nullptr, 1},
    {"ORIENTATION_LANDSCAPE", nullptr, 3},
    {"ORIENTATION_PORTRAITREV", nullptr, 2},
    {"ORIENTATION_LANDSCAPEREV", nullptr, 4},
    {"DENSITY_NONE", nullptr, 0},
    {"DENSITY_LOW", nullptr, 1},
    {"DENSITY_MEDIUM", nullptr, 2},
    {"DENSITY_HIGH", nullptr, 3},
    {"MENUITEM_TOGGLE", nullptr, MENUITEM_TOGGLE},
    {"MENUITEM_SELECTED", nullptr, MENUITEM_SELECTED},
    {"MENUITEM_DISABLED", nullptr, MENUITEM_DISABLED},
    {nullptr, nullptr, 0},
};

// What the X event pump asks of displays: an exposed window is refreshed,
// a size the user dragged resizes the display in place, Alt+Return opens
// the window again in the other mode when the display allows it.
void RefreshForPump(VMState* state, Display* display) {
  if (auto refresh = GetDisplayServices().refresh_display; refresh != nullptr) refresh(state, display, 0);
}
int32_t ReopenForPump(VMState* state, Display* display) {
  return OpenDisplayWindow(state, display, kToggleFullScreenFlags);
}
void InstallPumpServices() {
  // Starts from the services already installed and replaces four entries, so handlers set by
  // others survive.
  XEventPumpServices services = GetXEventPumpServices();
  services.refresh_display = RefreshForPump;
  services.reopen_display_window = ReopenForPump;
  services.resize_display = ResizeKeepingPlace;
  services.can_toggle_full_screen = CanToggleFullScreen;
  SetXEventPumpServices(&services);
}

}  // namespace

// On failure `out` is null and the error carries the number 1.
int32_t RequireCurrentDisplay(Display** out) {
  *out = CurrentDisplay;
  if (*out != nullptr) return 0;
  SetErrorNumber(1);
  return ERR_FINDDISPLAY;
}

// Gives the place and size of the display's monitor, or of the first one when display is null. Any
// out pointer may be null; the others are set to 0 first, so a failure does not leave stale
// numbers.
int32_t GetMonitorGeometry(Display* display, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  for (int32_t* out : {x, y, width, height}) {
    if (out != nullptr) *out = 0;
  }
  MonitorNode* monitors = GetMonitorList(display);
  // With a display adapter active the X server is not tried, and an empty list ends in
  // ERR_GETMONITORINFO.
  if (monitors == nullptr && !IsDisplayAdapterActive()) {
    // The list is empty when the display's server cannot be reached: that
    // is the error to name.
    if (int32_t error = ConnectXServer(display != nullptr ? display->x_server : "", nullptr)) return error;
  }
  const MonitorNode* m = monitors;
  // The record counts from 0, so a monitor value of 1 takes one step to the second node. A number
  // past the end leaves m null.
  for (uint32_t i = 0; m != nullptr && display != nullptr && i < display->monitor; ++i) m = m->next;
  if (m == nullptr) {
    FreeMonitorList(monitors);
    return ERR_GETMONITORINFO;
  }
  if (x != nullptr) *x = m->x;
  if (y != nullptr) *y = m->y;
  if (width != nullptr) *width = m->width;
  if (height != nullptr) *height = m->height;
  FreeMonitorList(monitors);
  return 0;
}

// An empty list gives 0, so callers that compare a monitor number with the count then refuse it
// unless they let the first monitor through.
int32_t CountMonitors(Display* display) {
  MonitorNode* monitors = GetMonitorList(display);
  int32_t count = 0;
  for (const MonitorNode* m = monitors; m != nullptr; m = m->next) ++count;
  FreeMonitorList(monitors);
  return count;
}

int32_t CountDisplays() {
  int32_t count = 0;
  for (const Display* d = DisplayListHead(); d != nullptr; d = NextDisplay(d)) ++count;
  return count;
}

int32_t OpenDisplayLib(VMState* L) {
  // The mutex comes before the registrations that make the display list reachable. The first
  // failing step ends the start-up, and the steps before it are not undone.
  if (int32_t e = CreateDisplayListMutex()) return e;
  InstallDisplayPrimitiveLinks();
  InstallDisplayAdapterLinks();
  // The entries not set here are null, which is why the display code tests a service before
  // calling it.
  DisplayServices services{};
  services.resize_display = ResizeKeepingPlace;
  services.resize_display_for_hook = ResizeAskedByHook;
  InstallDisplayServices(services);
  InstallPumpServices();
  if (int32_t e = RegisterGroup(L, "display", kDisplayCommands)) return e;
  RegisterConstants(L, kDisplayConstants, 0);
  // Displays and menus are separate object lists, and each is registered through the link to its
  // head.
  if (int32_t e = RegisterObjectList(DisplayListHeadLink())) return e;
  return RegisterObjectList(MenuListHead());
}

}  // namespace ov
