/*
 * Settles which mode a display opens in, switches it between window and full screen, and builds
 * the backdrop behind it. ChangeDisplayModeCommand checks the script's arguments, keeps a copy of
 * the record and calls OpenDisplayWindow, which closes the old window, changes the screen mode,
 * makes the backdrop and opens the new windows, in that order. Backdrop brushes, pictures and
 * displays are made by calling script commands by name. Their identifiers stay in the display
 * record, where FreeBackfillObjects finds them.
 */
#include "display/display_modes.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/script_commands.h"
#include "display/display_attributes.h"
#include "display/display_group.h"
#include "display/display_lifecycle.h"
#include "display/display_list.h"
#include "display/display_primitives.h"
#include "display/display_size.h"
#include "display/monitors.h"
#include "graphics/geometry.h"
#include "os/os_memory.h"
#include "platform/x11/x11_back_end.h"
#include "plugins/player_links.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/runtime_attrs.h"
#include "vm/vm.h"

#if __has_include("display/requesters.h")
#include "display/requesters.h"
#define OV_HAVE_REQUESTERS 1
#endif

namespace ov {

namespace {

constexpr uint32_t kDesktopFlags = DISPF_ACTIVE | DISPF_NOHIDE | DISPF_NOMODESWITCH | DISPF_FIXED | DISPF_BORDERLESS;
constexpr uint32_t kFakeFullScreenFlags = uint32_t{DISPF_FAKEFULLSCREEN_ON} | DISPF_FIXED | DISPF_BORDERLESS;
constexpr const char* kModeQuestion = "Please select desired display mode!";

// Both kinds get a default backdrop, but only DISPMODE_FULLSCREEN makes OpenDisplayWindow change
// the screen mode.
bool GoesFull(int32_t mode) { return mode == DISPMODE_FULLSCREEN || mode == DISPMODE_FAKEFULLSCREEN; }

// One script command called through the globals table with the arguments
// `push` leaves on the stack; with `result` its first result is kept there
// as an identifier. ERR_UNIMPLCMD when the command does not exist.
template <typename Push>
int32_t CallCommand(VMState* L, const char* name, ObjectID* result, Push push) {
  // Taken before anything is pushed, so that resetting to it at the end drops whatever the call
  // left and the caller's stack indices still hold.
  const int top = VMGetTop(L);
  if (!PushCommand(L, name)) return ERR_UNIMPLCMD;
  const int nargs = push();
  const int32_t code = VMPCall(L, nargs, result != nullptr ? 1 : 0, 0);
  // The result may be a pointer or a number, and its type picks the field to fill while the other
  // stays zero. After a failed call `*result` is not touched.
  if (code == 0 && result != nullptr) {
    *result = ObjectID{};
    if (VMGetType(L, -1) == VT_LIGHTUSERDATA) result->pointer = VMToUserdata(L, -1);
    else if (VMGetType(L, -1) == VT_NUMBER) result->number = static_cast<int32_t>(VMToNumber(L, -1));
  }
  VMSetTop(L, top);
  return code;
}

// The counterpart of the result handling in CallCommand: a pointer takes precedence, otherwise the
// number is passed.
void PushID(VMState* L, const ObjectID& id) {
  if (id.pointer != nullptr) VMPushLightUserdata(L, id.pointer);
  else VMPushNumber(L, id.number);
}

// An all-zero identifier means "none", which is also how FreeBackfillObjects marks an object as
// gone.
bool Exists(const ObjectID& id) { return id.number != 0 || id.pointer != nullptr; }

#ifdef OV_HAVE_REQUESTERS
// The mode requester: the monitor's screen modes; the first at least as
// large as the display is preselected.
int32_t ChooseScreenMode(VMState* L, Display* d) {
  DisplayModeEntry* modes = nullptr;
  int32_t count = 0;
  if (int32_t error = GetDisplayModeList(d, &modes, &count)) return error;
  std::string entries;
  int32_t preselected = -1;
  try {
    for (int32_t i = 0; i < count; ++i) {
      // Two 32-bit numbers need at most 11 characters each, so with the "x" and the terminator 24
      // of the 32 bytes are used.
      char entry[32];
      std::snprintf(entry, sizeof entry, "%dx%d", modes[i].width, modes[i].height);
      entries.append(entry);
      entries.push_back('\0');
      // Takes the first match in list order, not the smallest. For an 800x600 display and the
      // modes 640x480, 800x600, 1024x768 this is index 1.
      if (preselected < 0 && modes[i].width >= d->width && modes[i].height >= d->height) preselected = i;
    }
    // The entries form one block of terminated strings, and an empty string closes it: "640x480",
    // "800x600", "".
    entries.push_back('\0');
  } catch (const std::bad_alloc&) {
    // The mode list belongs to this function once fetched, so it is freed on this path as well as
    // at the end.
    OSFree(modes);
    return ERR_MEM;
  }
  int32_t index = -1;
  int32_t error = ListRequestInternal(L, nullptr, d->title, kModeQuestion, entries.data(),
                                      preselected < 0 ? 0 : preselected, 0, &index);
  // An index outside the list counts as a cancelled request, which also protects the array access
  // below.
  if (error == 0 && (index < 0 || index >= count)) error = ERR_USERABORT;
  if (error == 0) {
    d->mode.screen_width = modes[index].width;
    d->mode.screen_height = modes[index].height;
    // The request ends as ordinary full screen with both screen sizes set, so OpenDisplayWindow
    // does not work them out itself.
    d->mode.mode = DISPMODE_FULLSCREEN;
  }
  OSFree(modes);
  return error;
}

int32_t AskDisplayMode(VMState* L, Display* d) {
  int32_t choice = 0;
  if (int32_t error = SystemRequestInternal(L, nullptr, d->title, kModeQuestion,
                                            "Full screen (best fit)|Windowed|Full screen (manual select)", 4, 0,
                                            &choice)) {
    return error;
  }
  // Buttons count from 1. Any answer other than 1 or 2 becomes DISPMODE_MODEREQUESTER, which
  // OpenDisplayWindow resolves in its next step.
  if (choice == 1) d->mode.mode = DISPMODE_FULLSCREEN;
  else if (choice == 2) d->mode.mode = DISPMODE_WINDOWED;
  else d->mode.mode = DISPMODE_MODEREQUESTER;
  return 0;
}
#else
// Without the requesters nobody can be asked, so both modes end like a request the user cancelled.
int32_t ChooseScreenMode(VMState*, Display*) { return ERR_USERABORT; }
int32_t AskDisplayMode(VMState*, Display*) { return ERR_USERABORT; }
#endif

// Other full-screen displays lose (shifted) or get back their monitor's
// origin while a monitor changes its mode.
void ShiftOtherFullScreenDisplays(Display* d, int32_t sign) {
  for (Display* other = DisplayListHead(); other != nullptr; other = NextDisplay(other)) {
    if (other == d || !other->full_screen || other->monitor == 0) continue;
    if (Exists(d->backfill_display_id) && other->header.HasIdentifier(d->backfill_display_id)) continue;
    // The origin is read afresh on each call, so the second call adds the origin valid after the
    // switch. A display at x 1920 on a monitor starting at 1920 goes to 0, and if that monitor
    // then starts at 1280 it ends at 1280.
    int32_t mx = 0, my = 0;
    if (GetMonitorGeometry(other, &mx, &my, nullptr, nullptr) != 0) continue;
    other->x += sign * mx;
    other->y += sign * my;
    // Windows move only on the way back. During the first pass just the stored numbers change.
    if (sign > 0 && other->state == DISPSTATE_OPEN) DispMoveWindow(other);
  }
}

// The backdrop display of `d` over the picture, on d's monitor.
int32_t CreateBackfillDisplay(VMState* L, Display* d, int32_t top_offset) {
  ObjectID made{};
  const int32_t error = CallCommand(L, "CreateDisplay", &made, [&] {
    VMPushNil(L);
    VMNewTable(L);
    SetTableIntField(L, "y", top_offset);
    SetTableIntField(L, "borderless", 1);
    SetTableIntField(L, "fixed", 1);
    // Set by hand because the picture's identifier may be a pointer as well as a number. VMRawSet
    // takes the key and value off the stack and leaves the table on top.
    VMPushString(L, "bgpic");
    PushID(L, d->backfill_picture_id);
    VMRawSet(L, -3);
    SetTableIntField(L, "hidepointer", 1);
    // Script commands count monitors from 1, the record from 0.
    SetTableIntField(L, "monitor", static_cast<int32_t>(d->monitor) + 1);
    SetTableIntField(L, "__backfill", 1);
    if (d->x_server[0] != '\0') SetTableStringField(L, "xserver", d->x_server);
    return 2;
  });
  if (error != 0) return error;
  // Stored before the lookup, so FreeBackfillObjects can free the new display whatever follows.
  d->backfill_display_id = made;
  Display* backfill = nullptr;
  if (GetDisplayByID(made, &backfill) == 0) {
    backfill->flags |= d->flags & DISPF_FAKEFULLSCREEN_ON;
    backfill->full_screen = d->full_screen;
    backfill->owner_display = d;
  }
  return 0;
}

// What a mode switch changes in the record, to go back to.
struct ModeState {
  DisplayOverrides mode;
  uint32_t flags, monitor, return_monitor, full_screen;
  int32_t x, y;
  uint32_t x_pending, y_pending;
  int32_t saved_window_x, saved_window_y;
  uint32_t saved_window_flags, saved_window_valid;
};

// The values are listed in the field order of ModeState, so a field added there needs its value at
// the same place here.
ModeState SaveModeState(const Display* d) {
  return {d->mode,           d->flags,          d->monitor,          d->return_monitor,     d->full_screen,
          d->x,              d->y,              d->x_pending,        d->y_pending,          d->saved_window_x,
          d->saved_window_y, d->saved_window_flags, d->saved_window_valid};
}

// Puts back the record only. The caller still has to open the window again.
void RestoreModeState(Display* d, const ModeState& s) {
  d->mode = s.mode;
  d->flags = s.flags;
  d->monitor = s.monitor;
  d->return_monitor = s.return_monitor;
  d->full_screen = s.full_screen;
  d->x = s.x;
  d->y = s.y;
  d->x_pending = s.x_pending;
  d->y_pending = s.y_pending;
  d->saved_window_x = s.saved_window_x;
  d->saved_window_y = s.saved_window_y;
  d->saved_window_flags = s.saved_window_flags;
  d->saved_window_valid = s.saved_window_valid;
}

// Null both when no backdrop was made and when its identifier no longer finds a display.
Display* BackfillDisplayOf(const Display* d) {
  Display* backfill = nullptr;
  if (!Exists(d->backfill_display_id) || GetDisplayByID(d->backfill_display_id, &backfill) != 0) return nullptr;
  return backfill;
}

}  // namespace

// Serves first openings, later openings and mode switches, as `flags` tells. In a switch, errors
// found before CloseDisplayCore leave the old window open. Later ones leave the display without
// it, and ChangeDisplayModeCommand looks at the display's state to tell the two apart.
int32_t OpenDisplayWindow(VMState* L, Display* d, uint32_t flags) {
  const bool mode_change = (flags & OPENWINDOW_MODE_CHANGE) != 0;
  const bool adapter = IsDisplayAdapterActive();
  // Read before the flag is cleared or set below, because the switch further down must know what
  // the display was.
  const bool was_fake = (d->flags & DISPF_FAKEFULLSCREEN_ON) != 0;
  if (d->mode.desktop) {
    if (adapter) return ERR_DISPLAYADAPTERSUPPORT;
    if (Scaling(d)) return ERR_DDAUTOSCALE;
    // Set ahead of the mode tests, so a desktop display never asks the user for a mode.
    d->mode.mode = DISPMODE_WINDOWED;
    d->flags |= kDesktopFlags;
  }
  if (d->mode.mode == DISPMODE_ASK) {
    if (int32_t error = AskDisplayMode(L, d)) return error;
  }
  // Must follow the DISPMODE_ASK step, whose answer may be this mode.
  if (d->mode.mode == DISPMODE_MODEREQUESTER) {
    if (int32_t error = ChooseScreenMode(L, d)) return error;
  }
  if (!mode_change) d->flags &= ~DISPF_FAKEFULLSCREEN_ON;
  if (d->mode.mode == DISPMODE_FAKEFULLSCREEN) d->flags |= kFakeFullScreenFlags;
  const bool going_full = d->mode.mode == DISPMODE_FULLSCREEN;
  if (going_full) {
    // A switch adds these flags later, after the windowed flags were saved. Adding them here would
    // make the window come back without its border.
    if (!mode_change) d->flags |= DISPF_BORDERLESS | DISPF_FIXED;
    if (d->mode.screen_width == 0 || d->mode.screen_height == 0) {
      DispDetermineBorderSizes(d);
      int32_t mw = 0, mh = 0;
      if (int32_t error = GetMonitorGeometry(d, nullptr, nullptr, &mw, &mh)) return error;
      int32_t need_width = d->width + d->frame_width, need_height = d->height + d->frame_height;
      // Drops the border when the display fits the monitor only without it. With a frame of 8x30,
      // a 640x480 display needs 648x510, too much for a 640x480 monitor, while the bare 640x480
      // fits. First openings are already borderless here, so this serves switches.
      if ((mw < need_width || mh < need_height) && !(d->flags & DISPF_BORDERLESS) && mw >= d->width &&
          mh >= d->height) {
        d->flags |= DISPF_BORDERLESS;
        DispDetermineBorderSizes(d);
        need_width = d->width + d->frame_width;
        need_height = d->height + d->frame_height;
      }
      if (d->mode.screen_width == 0) d->mode.screen_width = need_width;
      if (d->mode.screen_height == 0) d->mode.screen_height = need_height;
    }
  }

  // The backdrop: none with an adapter or for the desktop; a black one for a
  // full screen that names none.
  DisplaySettings backfill{};
  if (!adapter && !d->mode.desktop) {
    backfill = d->mode.backfill;
    if (backfill.type == 0 && GoesFull(d->mode.mode)) {
      backfill.type = 1;
      backfill.start_colour = 0;
      backfill.hide_title_bar = 1;
    }
  }

  // Kept because d->full_screen is overwritten before the window position is dealt with.
  const bool was_full = d->full_screen != 0;
  if (mode_change) {
    if (going_full && was_full) {
      int32_t mw = 0, mh = 0;
      if (GetMonitorGeometry(d, nullptr, nullptr, &mw, &mh) == 0 && mw == d->mode.screen_width &&
          mh == d->mode.screen_height) {
        return 0;
      }
    }
    if ((flags & OPENWINDOW_MONITOR_FROM_POSITION) && !was_full) {
      d->monitor = static_cast<uint32_t>(FindDisplayMonitor(d));
    }
    if (!going_full && !was_full && !was_fake) return 0;
  }
  if (!adapter && going_full) {
    // A monitor carries one full-screen display. Backdrops are not counted, as they belong to the
    // display in front of them. The error number names the monitor counted from 1.
    for (const Display* other = DisplayListHead(); other != nullptr; other = NextDisplay(other)) {
      if (other != d && other->full_screen && !other->backfill_display && other->monitor == d->monitor) {
        SetErrorNumber(static_cast<int32_t>(d->monitor) + 1);
        return ERR_MONITORFULLSCREEN;
      }
    }
  }
  const bool monitor_changed = (flags & OPENWINDOW_MONITOR_CHANGED) != 0;
  if (mode_change) {
    uint32_t close_flags = CLOSEDISP_KEEP_HARDWARE;
    // On the same monitor the screen mode is set or restored below anyway, so closing need not do
    // it first.
    if (!monitor_changed) close_flags |= CLOSEDISP_KEEP_MODE;
    if (int32_t error = CloseDisplayCore(L, d, nullptr, close_flags)) return error;
    // The new backdrop's identifiers overwrite these fields, so the old objects must be freed
    // before that.
    FreeBackfillObjects(L, d);
    // Cleared only after the close. ChangeDisplayModeCommand stores the monitor being left here,
    // counted from 1, so 0 means none.
    if (monitor_changed) d->return_monitor = 0;
  }
  bool switched = false;
  if (!adapter && (going_full || mode_change)) {
    ShiftOtherFullScreenDisplays(d, -1);
    int32_t error = 0;
    if (going_full) {
      error = SetXScreenMode(d, d->mode.screen_width, d->mode.screen_height);
      switched = error == 0;
    } else {
      RestoreXScreenMode(d);
    }
    if (error != 0) {
      ShiftOtherFullScreenDisplays(d, 1);
      return error;
    }
  }
  // Must be set before the backdrop is made, since CreateBackfillDisplay copies it.
  d->full_screen = going_full ? 1 : 0;
  // Gives the screen mode back only if this call changed it. Closing or reopening windows is not
  // its task.
  auto fail = [&](int32_t error) {
    if (switched) RestoreXScreenMode(d);
    d->full_screen = 0;
    return error;
  };
  if (flags & OPENWINDOW_FIRST_OPENING) {
    if (int32_t error = RealizeDisplayObjects(L, StartupConfig(), d)) return fail(error);
  }
  if (backfill.type != 0) {
    int32_t top_offset = 0;
    if (int32_t error = CreateBackfillPicture(L, d, backfill, &top_offset)) return fail(error);
    // CreateBackfillPicture also succeeds without making a picture, when the picture commands do
    // not exist. The display then opens without a backdrop.
    if (Exists(d->backfill_picture_id)) {
      if (int32_t error = CreateBackfillDisplay(L, d, top_offset)) return fail(error);
    }
  }
  if (mode_change) {
    // A switch leaves fake full screen whichever way it goes.
    d->flags &= ~DISPF_FAKEFULLSCREEN_ON;
    if (!going_full) {
      // The saved place is used once: clearing the mark lets the next switch to full screen save a
      // new one. The flags come back as a whole, so the window regains its old border and sizing.
      if (d->saved_window_valid) {
        d->x = d->saved_window_x;
        d->y = d->saved_window_y;
        d->flags = d->saved_window_flags;
        d->saved_window_valid = 0;
      } else {
        // Nothing was saved when the display did not start out as a window, so it is centred and
        // given a border.
        d->x = d->y = kCentred;
        d->x_pending = d->y_pending = 1;
        d->flags &= ~(DISPF_BORDERLESS | DISPF_FIXED);
      }
    } else {
      // A fake full-screen window has no windowed place of its own to keep.
      if (!was_full && !was_fake) {
        d->saved_window_x = d->x;
        d->saved_window_y = d->y;
        // Saved before the full-screen flags are added below, so these are still the windowed
        // ones.
        d->saved_window_flags = d->flags;
        d->saved_window_valid = 1;
      }
      d->x = d->y = kCentred;
      d->x_pending = d->y_pending = 1;
      d->flags = (d->flags | DISPF_BORDERLESS | DISPF_FIXED) & ~DISPF_SIZEABLE;
    }
    d->activate_on_open = 1;
  }
  // The backdrop opens first and without being activated, so the display's own window comes after
  // it and can take the activation.
  if (Display* backdrop = BackfillDisplayOf(d); backdrop != nullptr && backdrop->state == DISPSTATE_CLOSED) {
    if (int32_t error = OpenPlatformWindow(L, backdrop, 0, false)) return fail(error);
  }
  // Passing true makes the hardware brushes again that CLOSEDISP_KEEP_HARDWARE kept aside during
  // the close.
  if (int32_t error = OpenPlatformWindow(L, d, static_cast<int32_t>(d->activate_on_open), true)) return fail(error);
  if (!adapter && (going_full || mode_change)) ShiftOtherFullScreenDisplays(d, 1);
  return 0;
}

// Takes the mode, then either an options table or a width, a height and an options table.
// `options` holds the table's stack index, 0 for none.
int32_t ChangeDisplayModeCommand(VMState* L) {
  CheckArgs(L, 1, 4, 0, 0);
  const int32_t mode = CheckArgInteger(L, 1);
  int options = 0;
  Display* d = nullptr;
  if (int32_t error = RequireCurrentDisplay(&d)) return error;
  int32_t width = d->width, height = d->height;
  if (VMGetType(L, 2) == VT_TABLE) {
    options = 2;
  } else {
    // A missing or nil size keeps the display's own, so the script can leave out either one.
    if (VMGetType(L, 2) > VT_NIL) width = CheckArgInteger(L, 2);
    if (VMGetType(L, 3) > VT_NIL) height = CheckArgInteger(L, 3);
    if (VMGetType(L, 4) > VT_NIL) {
      CheckArgTable(L, 4);
      options = 4;
    }
  }
  if (DisplayRecordingActive()) return ERR_WRONGCMDRECVIDEO;
  if (d->state == DISPSTATE_CLOSED) return ERR_CLOSEDDISPLAY;
  if (mode != DISPMODE_WINDOWED && mode != DISPMODE_FULLSCREEN) return ERR_WRONGUSAGE;
  // The screen may be larger than the display but not smaller: 640x480 is refused for an 800x600
  // display.
  if (width < 1 || height < 1 || width < d->width || height < d->height) return ERR_WRONGUSAGE;
  uint32_t flags = OPENWINDOW_MODE_CHANGE;
  int32_t monitor = 0;
  // Taken before the options are parsed into d->mode, so going back also restores the earlier
  // backdrop settings.
  const ModeState before = SaveModeState(d);
  if (options != 0) {
    int found = 0;
    GetTableIntField(L, options, "monitor", &monitor, &found);
    if (found) {
      if (monitor > 1 && !PluginAppletVersionAtLeast(6, 0)) return ERR_OLDAPPLET;
      if (monitor < 1 || monitor > CountMonitors(d)) return ERR_MONITORRANGE;
    } else {
      // Valid monitors start at 1, so 0 can stand for "not named".
      monitor = 0;
    }
    if (int32_t error = ParseBackfillOptions(L, options, &d->mode)) return error;
  }
  const bool new_monitor = monitor != 0 && static_cast<uint32_t>(monitor - 1) != d->monitor;
  // Fake full screen does not count as windowed, so asking for windowed mode there still performs
  // a switch.
  const bool windowed = d->full_screen == 0 && !(d->flags & DISPF_FAKEFULLSCREEN_ON);
  if (mode == DISPMODE_WINDOWED && windowed && !new_monitor) return 0;
  d->mode.mode = mode;
  d->mode.screen_width = width;
  d->mode.screen_height = height;
  if (new_monitor) {
    // Only a full-screen display has changed its monitor's mode, so only then is there a monitor
    // to return to.
    if (d->full_screen) d->return_monitor = d->monitor + 1;
    d->monitor = static_cast<uint32_t>(monitor - 1);
    d->x = d->y = kCentred;
    d->x_pending = d->y_pending = 1;
    flags |= OPENWINDOW_MONITOR_CHANGED;
  }
  const int32_t error = OpenDisplayWindow(L, d, flags);
  // A switch that fails once the window is gone opens it again as it was,
  // rather than leave the script without its display.
  if (error != 0 && d->state == DISPSTATE_CLOSED) {
    FreeBackfillObjects(L, d);
    RestoreModeState(d, before);
    // Opened with no flags because the window is already closed and this is no switch. The result
    // is dropped so that the script gets the error of the switch itself.
    OpenDisplayWindow(L, d, 0);
  }
  return error;
}

// Stores the brush and picture in the record as soon as each exists. After a failure they stay
// there for FreeBackfillObjects to free.
int32_t CreateBackfillPicture(VMState* L, Display* d, const DisplaySettings& b, int32_t* top_offset) {
  *top_offset = 0;
  int32_t width = 0, height = 0;
  // OpenDisplayWindow calls this after changing the screen mode, so the size is that of the new
  // mode.
  if (int32_t error = GetMonitorGeometry(d, nullptr, nullptr, &width, &height)) return error;
  // X11 reports no title bar of its own for these windows: the offset is 0.
  const int32_t title_bar = 0;
  if (!b.hide_title_bar) {
    height -= title_bar;
    *top_offset = title_bar;
  }
  // The picture group makes the backdrop; without it there is none.
  auto available = [&](const char* name) {
    if (!PushCommand(L, name)) return false;
    VMPop(L, 1);
    return true;
  };
  if (!available("CreateBGPic")) return 0;

  if (b.type == 3 || b.type == 4) {
    ObjectID brush{};
    int32_t error = 0;
    if (!b.brush_file.empty()) {
      int32_t quiet = 0;
      GetRuntimeAttrs(L, RTATTR_QUIET, &quiet, 0);
      // Quiet is switched on for the load alone, and its former value is put back whether or not
      // the brush loaded.
      SetRuntimeAttrs(L, RTATTR_QUIET, 1, 0);
      error = CallCommand(L, "LoadBrush", &brush, [&] {
        VMPushNil(L);
        VMPushString(L, b.brush_file.c_str());
        // Only a picture passes a transparent colour. A texture is loaded with two arguments.
        if (b.type != 4) return 2;
        VMNewTable(L);
        SetTableIntField(L, "transparency", b.transparent_colour);
        return 3;
      });
      SetRuntimeAttrs(L, RTATTR_QUIET, quiet, 0);
    } else {
      error = CallCommand(L, "CopyBrush", &brush, [&] {
        VMPushNumber(L, b.brush);
        VMPushNil(L);
        return 2;
      });
    }
    if (error != 0) return error;
    d->backfill_brush_id = brush;
    if (b.type == 4 && b.scale_picture) {
      if (int32_t e = CallCommand(L, "ScaleBrush", nullptr, [&] {
            PushID(L, brush);
            VMPushNumber(L, width);
            VMPushNumber(L, height);
            VMPushNumber(L, b.smooth_scale);
            return 4;
          })) {
        return e;
      }
    }
  }
  ObjectID picture{};
  int32_t error = 0;
  // The colour goes through uint32_t so that one with its top bit set is pushed as a positive
  // number: -1 would become 4294967295.
  auto create_plain = [&](int32_t colour) {
    return CallCommand(L, "CreateBGPic", &picture, [&] {
      VMPushNil(L);
      VMPushNumber(L, width);
      VMPushNumber(L, height);
      VMPushNumber(L, static_cast<uint32_t>(colour));
      return 4;
    });
  };
  auto create_gradient = [&] {
    return CallCommand(L, "CreateGradientBGPic", &picture, [&] {
      VMPushNil(L);
      VMPushNumber(L, 0);
      VMPushNumber(L, static_cast<uint32_t>(b.start_colour));
      VMPushNumber(L, static_cast<uint32_t>(b.end_colour));
      VMPushNumber(L, width);
      VMPushNumber(L, height);
      return 6;
    });
  };
  switch (b.type) {
    case 3:
      error = CallCommand(L, "CreateTexturedBGPic", &picture, [&] {
        VMPushNil(L);
        PushID(L, d->backfill_brush_id);
        VMPushNumber(L, width);
        VMPushNumber(L, height);
        return 4;
      });
      break;
    case 2: error = create_gradient(); break;
    case 4:
      // Behind a picture, -1 means "no colour": without a start colour the ground is black, with
      // only a start colour it is plain, and with both it is a gradient.
      if (b.start_colour == -1) error = create_plain(0);
      else if (b.end_colour == -1) error = create_plain(b.start_colour);
      else error = create_gradient();
      break;
    default: error = create_plain(b.start_colour); break;
  }
  if (error != 0) return error;
  d->backfill_picture_id = picture;
  if (b.type == 4) {
    // The brush is drawn into the new picture, over its ground, by making the picture the output
    // target for one command.
    error = CallCommand(L, "SelectBGPic", nullptr, [&] {
      PushID(L, picture);
      return 1;
    });
    if (error == 0) {
      error = CallCommand(L, "DisplayBrush", nullptr, [&] {
        PushID(L, d->backfill_brush_id);
        VMPushNumber(L, b.picture_x);
        VMPushNumber(L, b.picture_y);
        return 3;
      });
      // Runs even when drawing failed, since output would otherwise stay directed at the picture.
      // The earlier error is the one reported.
      const int32_t end = CallCommand(L, "EndSelect", nullptr, [] { return 0; });
      if (error == 0) error = end;
    }
  }
  return error;
}

void FreeBackfillObjects(VMState* L, Display* d) {
  if (L == nullptr) return;
  // The record forgets the identifier before the command runs, so the object cannot be freed twice
  // through it. The command's result is ignored, because one failed free should not keep the
  // others from running.
  auto free_one = [&](const char* command, ObjectID* id) {
    if (!Exists(*id)) return;
    const ObjectID gone = *id;
    *id = ObjectID{};
    CallCommand(L, command, nullptr, [&] {
      PushID(L, gone);
      return 1;
    });
  };
  // Users go before what they use: the display shows the picture, and the picture was made from
  // the brush.
  free_one("FreeDisplay", &d->backfill_display_id);
  free_one("FreeBGPic", &d->backfill_picture_id);
  free_one("FreeBrush", &d->backfill_brush_id);
}

// A full-screen display can always go back to a window, apart from the two kinds refused first. A
// windowed one needs a monitor that no other display fills.
int CanToggleFullScreen(const Display* d) {
  if (d->backfill_display || d->resource_monitor_display) return 0;
  if (d->full_screen) return 1;
  // The monitor is worked out from the window's position, since the window may have left the one
  // in d->monitor.
  const int32_t monitor = FindDisplayMonitor(const_cast<Display*>(d));
  for (const Display* other = DisplayListHead(); other != nullptr; other = NextDisplay(other)) {
    if (other != d && other->full_screen && static_cast<int32_t>(other->monitor) == monitor) return 0;
  }
  return 1;
}

// Returns the index, from 0, of the last monitor in the list that the framed window overlaps, or 0
// when it overlaps none. With monitors at 0 and 1920, each 1920 wide, a window from 1900 to 2100
// gives 1.
int32_t FindDisplayMonitor(Display* d) {
  MonitorNode* monitors = GetMonitorList(d);
  int32_t found = 0, index = 0;
  // The sums are made in 64 bits, so extreme positions cannot overflow.
  const int64_t left = d->x, top = d->y, right = left + d->width + d->frame_width,
                bottom = top + d->height + d->frame_height;
  for (const MonitorNode* m = monitors; m != nullptr; m = m->next, ++index) {
    // The comparisons are strict, so a window that merely touches a monitor's edge does not
    // overlap it.
    if (left < int64_t{m->x} + m->width && right > m->x && top < int64_t{m->y} + m->height && bottom > m->y) {
      found = index;
    }
  }
  FreeMonitorList(monitors);
  return found;
}

}  // namespace ov
