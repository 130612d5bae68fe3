/*
 * Reads the X events of every live connection, updates the display each belongs to and posts the
 * script's events. HandleXEvents runs a pass: it clears the per-pass marks in the windows, hands
 * queued events to HandleEvent, then calls FinishDisplay for each window. Handlers mostly only set
 * marks for the costly work (refresh, mode switch, resize, quit), so that a burst of events causes
 * it once, after the queue has been read. Moves and resizes of borderless windows last over
 * several passes and keep their state in the window. Work that belongs to other modules is called
 * through g_services, whose entries may be null.
 */
#include "platform/x11/x_event_pump.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/event_queue.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "os/os_time.h"
#include "platform/x11/desktop_libraries.h"
#include "platform/x11/joysticks.h"
#include "platform/x11/platform.h"
#include "platform/x11/platform_hooks.h"
#include "platform/x11/x11_back_end.h"
#include "platform/x11/x_clipboard.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_drag_drop.h"
#include "platform/x11/x_extension_library.h"
#include "platform/x11/x_window.h"
#include "runtime/attention.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

// Limits one pass to 50 ms of reading, so that a flood of events cannot keep the script from
// running.
constexpr long kPassBudgetMicroseconds = 50000;
// Edges 0 to 3 are the corners top left, bottom left, top right and bottom right; 4 to 7 are left,
// right, top and bottom. 8 stands for none of them.
constexpr int32_t kNoEdge = 8;

// Indexes into button_states. X numbers differently: its button 2 is the middle one and its button
// 3 the right one.
enum ButtonState : int { BUTTON_LEFT = 0, BUTTON_RIGHT = 1, BUTTON_MIDDLE = 2 };

// These must agree with the codes in kKeysyms. The keypad's Enter has its own code, 273, and so
// does not count as Return.
constexpr int32_t kKeyReturn = 274;
constexpr int32_t kKeyEscape = 275;
constexpr int32_t kKeySpace = 276;

XEventPumpServices g_services{};

// A range maps by distance from its start: XK_F3 lies two after XK_F1 and gives 261 + 2 = 263.
struct KeysymRow {
  unsigned long first, last;
  int32_t code;  // of `first`; the rows of a range count up from it
};
// Searched in order.
constexpr KeysymRow kKeysyms[] = {
    {XK_BackSpace, XK_BackSpace, 271}, {XK_Tab, XK_Tab, 272},
    {XK_Return, XK_Return, 274},       {XK_KP_Enter, XK_KP_Enter, 273},
    {XK_Escape, XK_Escape, 275},       {XK_Delete, XK_Delete, 277},
    {XK_Up, XK_Up, 256},               {XK_Down, XK_Down, 257},
    {XK_Right, XK_Right, 258},         {XK_Left, XK_Left, 259},
    {XK_Help, XK_Help, 260},           {XK_Insert, XK_Insert, 280},
    {XK_Prior, XK_Prior, 283},         {XK_Next, XK_Next, 284},
    {XK_Print, XK_Print, 285},         {XK_Pause, XK_Pause, 286},
    {XK_Home, XK_Home, 281},           {XK_End, XK_End, 282},
    {XK_F1, XK_F10, 261},              {XK_F11, XK_F11, 278},
    {XK_F12, XK_F12, 279},             {XK_F13, XK_F16, 287},
    {XK_KP_Decimal, XK_KP_Decimal, '.'}, {XK_KP_Separator, XK_KP_Separator, ','},
    {XK_KP_Add, XK_KP_Add, '+'},       {XK_KP_Subtract, XK_KP_Subtract, '-'},
    {XK_KP_Multiply, XK_KP_Multiply, '*'}, {XK_KP_Divide, XK_KP_Divide, '/'},
    {XK_KP_0, XK_KP_9, '0'},
};

struct ModifierRow {
  unsigned long keysym;
  int state;
};
// XK_ISO_Level3_Shift is what many layouts send for the right Alt key, so both keysyms share one
// state.
constexpr ModifierRow kModifiers[] = {
    {XK_Control_L, MOD_LEFT_CONTROL}, {XK_Control_R, MOD_RIGHT_CONTROL},    {XK_Alt_L, MOD_LEFT_ALT},
    {XK_Alt_R, MOD_RIGHT_ALT},        {XK_ISO_Level3_Shift, MOD_RIGHT_ALT}, {XK_Shift_L, MOD_LEFT_SHIFT},
    {XK_Shift_R, MOD_RIGHT_SHIFT},    {XK_Super_L, MOD_LEFT_SUPER},         {XK_Super_R, MOD_RIGHT_SUPER},
};

// The monotonic clock does not jump when the system time is set, so differences between two
// readings can be trusted as durations.
long MonotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000L + now.tv_nsec / 1000;
}

// While a display adapter is active there is no X window to speak of: the null makes the loops
// over the displays pass them by.
X11Window* WindowOf(const Display* display) {
  if (IsDisplayAdapterActive()) return nullptr;
  return static_cast<X11Window*>(display->platform_window);
}

// The first display whose window on this connection got the event. The
// windows ask for owner-grab button events, so while the user drags a
// borderless window the pointer's motions and release are reported to
// whichever of the player's windows is under it: they still belong to
// the window being dragged.
Display* DisplayOfEvent(const X11Display* connection, const XEvent& event) {
  if (event.type == MotionNotify || event.type == ButtonRelease) {
    for (Display* display = DisplayListHead(); display != nullptr; display = NextDisplay(display)) {
      const X11Window* window = WindowOf(display);
      if (window != nullptr && window->x_display == connection->display && (window->moving || window->resizing)) {
        return display;
      }
    }
  }
  for (Display* display = DisplayListHead(); display != nullptr; display = NextDisplay(display)) {
    const X11Window* window = WindowOf(display);
    if (window != nullptr && window->x_display == connection->display && window->window == event.xany.window) {
      return display;
    }
  }
  return nullptr;
}

void Post(Display* display, int32_t type, int32_t a = 0, int32_t b = 0, int32_t c = 0) {
  PostEvent(display, type, a, b, c, nullptr);
}

// The pointer's mask over the window: button 1 held or not.
bool LeftButtonHeld(const X11Window* window) {
  Window root, child;
  int root_x, root_y, x, y;
  unsigned int mask = 0;
  // False means that the pointer is on another screen; the button then counts as not held.
  if (!XQueryPointer(window->x_display, window->window, &root, &child, &root_x, &root_y, &x, &y, &mask)) return false;
  return (mask & Button1Mask) != 0;
}

// The right and bottom bounds are exclusive: a region at x = 10 with width 5 holds 10 to 14.
bool InRegion(const DisplayRegionRecord& region, int32_t x, int32_t y) {
  return region.x <= x && x < region.x + region.width && region.y <= y && y < region.y + region.height;
}

bool InDragRegion(const Display* display, int32_t x, int32_t y) {
  for (uint32_t i = 0; i < display->drag_region_count && i < kMaxRegions; ++i) {
    if (InRegion(display->drag_regions[i], x, y)) return true;
  }
  return false;
}

// The first size region under the point with an edge: its edge, else 8.
int32_t SizeEdgeAt(const Display* display, int32_t x, int32_t y, int32_t* offset_x, int32_t* offset_y) {
  for (uint32_t i = 0; i < display->size_region_count && i < kMaxRegions; ++i) {
    const DisplayRegionRecord& region = display->size_regions[i];
    if (!InRegion(region, x, y)) continue;
    const int32_t edge = BorderHitTest(display, x, y, region, offset_x, offset_y);
    if (edge != kNoEdge) return edge;
  }
  return kNoEdge;
}

// Tracks modifiers by keysym and keys by hardware keycode, then posts one key event. Quitting and
// mode switching are only noted here and acted on later in the pass.
void HandleKey(Display* display, X11Window* window, XKeyEvent* event, bool* quit) {
  const bool press = event->type == KeyPress;
  char text[10];
  KeySym keysym = NoSymbol;
  XLookupString(event, text, sizeof text, &keysym, nullptr);
  for (const ModifierRow& row : kModifiers) {
    if (row.keysym == keysym) window->modifier_states[row.state] = press ? 1 : 0;
  }
  int32_t code = KeyCodeOfKeysym(keysym);
  // A key reports one code from its press to its release: "A" released
  // after Shift must not leave "A" down for good (nor "a" go up unpressed),
  // and the repeats of a held key stay that key.
  if (event->keycode < std::size(window->pressed_codes)) {
    int32_t& pressed = window->pressed_codes[event->keycode];
    // The stored code must be taken before the slot is cleared. Shift and "a" store 65; if Shift
    // goes up first, the release looks up 97 but still reports 65, then empties the slot.
    if (pressed != 0) code = pressed;
    pressed = press ? code : 0;
  }
  const bool alt = window->modifier_states[MOD_LEFT_ALT] || window->modifier_states[MOD_RIGHT_ALT];
  // The switch is asked for on the release and carried out by FinishDisplay, because reopening the
  // window amid its own events would pull it away from the handlers. The key event is still
  // posted.
  if (!press && code == kKeyReturn && alt) {
    const bool allowed = g_services.can_toggle_full_screen != nullptr && g_services.can_toggle_full_screen(display);
    if (allowed && !(display->flags & DISPF_NOMODESWITCH) && !display->requester_open) {
      window->toggle_request = display->full_screen ? 0 : 1;
    }
  }
  const bool control = window->modifier_states[MOD_LEFT_CONTROL] || window->modifier_states[MOD_RIGHT_CONTROL];
  // This looks at the keysym of lower-case "c" (0x63), not at the remembered code, so Control with
  // a capital "C" does not quit.
  if (control && keysym == 0x63 && CtrlCQuit) *quit = true;
  // Keysyms without a code end here: they leave last_key alone and post nothing, though modifiers
  // have been noted above.
  if (code == 0) return;
  window->last_key = code;
  // Codes past the end of the state table are still posted; they just have no state to look up.
  if (code < kKeyStateCount) display->key_states[code] = press ? 1 : 0;
  Post(display, EVENT_KEY, press ? 1 : 0, 0, code);
}

// A press of button 1 on a borderless window may start a move or a resize:
// true when it did (nothing is posted for it).
bool StartMoveOrResize(Display* display, X11Window* window, const XButtonEvent& event) {
  // Root coordinates are kept because the window itself moves under the pointer during a drag,
  // which makes window coordinates useless as a fixed reference.
  window->press_x = event.x_root;
  window->press_y = event.y_root;
  if (!(display->flags & DISPF_FIXED) && InDragRegion(display, event.x, event.y)) {
    window->moving = 1;
    window->window_x = display->x;
    window->window_y = display->y;
    return true;
  }
  if (!(display->flags & DISPF_SIZEABLE)) return false;
  // BorderHitTest writes only the offsets of the axes its edge touches, so the window's present
  // values are passed in to survive for the other axis.
  int32_t offset_x = window->offset_x, offset_y = window->offset_y;
  const int32_t edge = SizeEdgeAt(display, event.x, event.y, &offset_x, &offset_y);
  if (edge == kNoEdge) return false;
  window->resized_edge = edge;
  window->offset_x = offset_x;
  window->offset_y = offset_y;
  window->resizing = 1;
  // Set from the start, this makes the ConfigureNotify events of the drag record sizes only, and
  // has FinishDisplay settle the size once the button is up.
  window->resize_pending = 1;
  window->edge_left = display->x;
  window->edge_top = display->y;
  // The right and bottom edges are the last pixels inside the window, hence the - 1; FollowDrag
  // adds it back when it computes the size.
  window->edge_right = display->x + display->width - 1;
  window->edge_bottom = display->y + display->height - 1;
  // A click on the size region that never moves keeps the size.
  window->new_width = display->width;
  window->new_height = display->height;
  if (window->shape_region != 0 && DesktopLibraryLoaded(LIB_XFIXES)) {
    // The shape would clip the window while it grows.
    XRectangle whole{0, 0, 16000, 16000};
    XserverRegion region = XFixesCreateRegion(window->x_display, &whole, 1);
    XFixesSetWindowShapeRegion(window->x_display, window->window, ShapeBounding, 0, 0, region);
    XFixesSetWindowShapeRegion(window->x_display, window->window, ShapeInput, 0, 0, region);
    XFixesDestroyRegion(window->x_display, region);
  }
  return true;
}

void HandleButton(Display* display, X11Window* window, const XButtonEvent& event) {
  const bool press = event.type == ButtonPress;
  // The grab keeps the release coming to this window even when the pointer has left it. With
  // grab_held set, neither call is made, so a button going up does not end the grab that is
  // already in force.
  if (!window->grab_held) {
    if (press) {
      XGrabPointer(window->x_display, window->window, False,
                   ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ButtonMotionMask, GrabModeAsync,
                   GrabModeAsync, None, None, CurrentTime);
    } else {
      XUngrabPointer(window->x_display, CurrentTime);
    }
  }
  // During a drag no button reaches the script, and the release of any button ends it. A move then
  // needs a redraw; a resize is completed by FinishDisplay through resize_pending.
  if (window->moving || window->resizing) {
    if (!press && window->moving) {
      window->moving = 0;
      window->refresh_wanted = 1;
    } else if (!press) {
      window->resizing = 0;
    }
    return;
  }
  if (press && event.button == Button1 && (display->flags & DISPF_BORDERLESS) &&
      StartMoveOrResize(display, window, event)) {
    return;
  }
  const int32_t state = press ? 1 : 0;
  switch (event.button) {
    case Button1:
      display->button_states[BUTTON_LEFT] = state;
      // Remembers the press for the whole pass: when the release is read in the same pass,
      // button_states is already back to 0 by the time FinishDisplay looks.
      if (press) window->left_pressed = 1;
      Post(display, EVENT_LEFTMOUSE, event.x, event.y, state);
      break;
    case Button2:
      display->button_states[BUTTON_MIDDLE] = state;
      Post(display, EVENT_MIDMOUSE, event.x, event.y, state);
      break;
    case Button3:
      display->button_states[BUTTON_RIGHT] = state;
      Post(display, EVENT_RIGHTMOUSE, event.x, event.y, state);
      break;
    // X reports a wheel step as a press and release of button 4 or 5. Only the press counts, or
    // each step would be posted twice.
    case Button4:
      if (press) Post(display, EVENT_WHEELUP, event.x, event.y, 0);
      break;
    case Button5:
      if (press) Post(display, EVENT_WHEELDOWN, event.x, event.y, 0);
      break;
    default: break;
  }
}

// Drags coalesce every queued motion into one move or resize of the window.
void FollowDrag(X11Window* window) {
  XEvent skipped;
  while (XCheckTypedEvent(window->x_display, MotionNotify, &skipped)) {
  }
  Window root, child;
  int rx = 0, ry = 0, x, y;
  unsigned int mask;
  // With the queued motions thrown away, the pointer's present place is asked for instead of
  // following old positions.
  XQueryPointer(window->x_display, window->root, &root, &child, &rx, &ry, &x, &y, &mask);
  if (window->moving) {
    // The window keeps its distance from the pointer: at 100 when pressed at 150, it goes to 170 +
    // 100 - 150 = 120 when the pointer is at 170.
    XMoveWindow(window->x_display, window->window, rx + window->window_x - window->press_x,
                ry + window->window_y - window->press_y);
    return;
  }
  // Only the sides that belong to the edge move; a corner moves two. A left side at 100 grabbed at
  // root x 104 has offset 4, so a pointer at 90 puts it at 86.
  const int32_t edge = window->resized_edge;
  if (edge == 2 || edge == 3 || edge == 5) window->edge_right = rx + window->offset_x;
  if (edge == 0 || edge == 1 || edge == 4) window->edge_left = rx - window->offset_x;
  if (edge == 1 || edge == 3 || edge == 7) window->edge_bottom = ry + window->offset_y;
  if (edge == 0 || edge == 2 || edge == 6) window->edge_top = ry - window->offset_y;
  // A side dragged past its opposite swaps with it, so the size never falls below 1: sides at 300
  // and 200 give a window from 200 to 300, 101 wide.
  const int32_t left = std::min(window->edge_left, window->edge_right);
  const int32_t right = std::max(window->edge_left, window->edge_right);
  const int32_t top = std::min(window->edge_top, window->edge_bottom);
  const int32_t bottom = std::max(window->edge_top, window->edge_bottom);
  XMoveResizeWindow(window->x_display, window->window, left, top, static_cast<unsigned>(right - left + 1),
                    static_cast<unsigned>(bottom - top + 1));
  // The size the display takes when the button goes up: the configure
  // event of this change may come only after the release.
  window->new_width = right - left + 1;
  window->new_height = bottom - top + 1;
}

// Posts no event: the move is left in pointer_moved and move_time. Outside a drag, only borderless
// windows go on, to show by the cursor what a press would start.
void HandleMotion(Display* display, X11Window* window, const XMotionEvent& event) {
  OSGetTime(&display->move_time);
  display->pointer_moved = 1;
  if (window->moving || window->resizing) {
    FollowDrag(window);
    return;
  }
  if (!(display->flags & DISPF_BORDERLESS) || window->connection == nullptr) return;
  X11Display* connection = window->connection;
  // The mark is shared by the connection's windows. It lets the cursor be reset only when a move
  // or edge cursor was showing, so that ordinary motion does not replace a cursor set elsewhere.
  const bool shown_before = connection->edge_cursor_shown != 0;
  connection->edge_cursor_shown = 0;
  if (!(display->flags & DISPF_FIXED) && InDragRegion(display, event.x, event.y)) {
    XDefineCursor(window->x_display, window->window, MoveCursor(connection));
    connection->edge_cursor_shown = 1;
  } else if (display->flags & DISPF_SIZEABLE) {
    int32_t offset_x = 0, offset_y = 0;
    const int32_t edge = SizeEdgeAt(display, event.x, event.y, &offset_x, &offset_y);
    if (edge != kNoEdge) {
      XDefineCursor(window->x_display, window->window, EdgeCursor(connection, edge));
      connection->edge_cursor_shown = 1;
      return;
    }
  }
  if (!connection->edge_cursor_shown && shown_before) XDefineCursor(window->x_display, window->window, None);
}

// Focus changes caused by grabs (other modes) are ignored, and so are those
// of detail NotifyPointer: they tell that keys follow the pointer while the
// focus is on the root, and come beside the window's own change, which
// would otherwise reach the script twice.
bool OwnFocusChange(const XFocusChangeEvent& event) {
  return event.mode == NotifyNormal && event.detail != NotifyPointer;
}

void HandleEvent(VMState* state, X11Display* connection, Display* display, XEvent* event, bool* quit) {
  X11Window* window = WindowOf(display);
  // These two go first because they claim events by content: drag messages are ClientMessages as
  // well and would otherwise end in the close-window case below.
  if (HandleClipboardEvent(window, *event) || HandleDragDropEvent(display, window, *event)) return;
  switch (event->type) {
    case KeyPress:
    case KeyRelease: HandleKey(display, window, &event->xkey, quit); return;
    case ButtonPress:
    case ButtonRelease: HandleButton(display, window, event->xbutton); return;
    case MotionNotify: HandleMotion(display, window, event->xmotion); return;
    case FocusIn:
      if (!OwnFocusChange(event->xfocus)) return;
      Post(display, EVENT_ACTIVEWINDOW);
      display->activate_on_open = 1;
      return;
    case FocusOut:
      if (!OwnFocusChange(event->xfocus)) return;
      Post(display, EVENT_INACTIVEWINDOW);
      display->activate_on_open = 0;
      // Keys released while another window has the focus are not reported here. Without this they
      // would seem held, and pressed_codes would give their old code to the next press.
      std::memset(display->key_states, 0, sizeof display->key_states);
      std::memset(window->pressed_codes, 0, sizeof window->pressed_codes);
      return;
    case Expose:
      // The count tells how many Expose events of the same series still follow; only the last one
      // acts, so a series causes one refresh.
      if (event->xexpose.count != 0) return;
      // While the user is still pulling at the size, the area is just filled with colour 0; the
      // real redraw waits until the size is settled.
      if (window->resize_pending && LeftButtonHeld(window)) {
        // FillXRect adds the letterbox back: the fill lands on the exposed area.
        FillXRect(display, event->xexpose.x - display->letterbox_left, event->xexpose.y - display->letterbox_top,
                  event->xexpose.width, event->xexpose.height, 0);
      } else {
        window->refresh_wanted = 1;
      }
      return;
    case UnmapNotify:
      Post(display, EVENT_HIDEWINDOW);
      // The event is posted in any case, but the display's state follows only when the change
      // counts as settled; otherwise the recheck in FinishDisplay sets it.
      if (VisibilityChangeSettles(window, false)) display->state = DISPSTATE_MINIMIZED;
      return;
    case MapNotify:
      Post(display, EVENT_SHOWWINDOW);
      if (VisibilityChangeSettles(window, true)) display->state = DISPSTATE_OPEN;
      return;
    case ConfigureNotify: {
      const XConfigureEvent& configure = event->xconfigure;
      display->x = configure.x - display->border_left;
      display->y = configure.y - display->border_top;
      window->new_width = configure.width;
      window->new_height = configure.height;
      // A resize is already under way: the newest size has been recorded above, and nothing is
      // posted until it ends.
      if (window->resize_pending) return;
      // An unchanged size means that the window only moved. A new size is merely marked, so that
      // the many configure events of one resize lead to a single EVENT_SIZEWINDOW.
      if (configure.width == display->width && configure.height == display->height) {
        Post(display, EVENT_MOVEWINDOW);
      } else {
        window->resize_pending = 1;
      }
      return;
    }
    case ClientMessage:
      // The zero check matters: with no such atom, any message whose first field is 0 would pass
      // for a close request.
      if (window->wm_delete_window != 0 &&
          static_cast<Atom>(event->xclient.data.l[0]) == window->wm_delete_window) {
        Post(display, EVENT_CLOSEWINDOW);
        window->close_requested = 1;
      }
      return;
    default:
      // The extension's event numbers are assigned by the server at run time, so they cannot be
      // case labels. The base itself is the selection-owner change.
      if (connection->xfixes_event_base > 0 && event->type == connection->xfixes_event_base &&
          DesktopLibraryLoaded(LIB_XFIXES) && display->handlers[HANDLER_CLIPBOARDCHANGE].function != kNoReference) {
        Post(display, EVENT_CLIPBOARDCHANGE);
      }
      return;
  }
}

// What waits for the end of the pass: 1 with *error when the pass must end
// at once.
int FinishDisplay(VMState* state, Display* display, X11Window* window, bool* quit, int32_t* error) {
  if (window->refresh_wanted) {
    if (g_services.refresh_display != nullptr) g_services.refresh_display(state, display);
    window->refresh_wanted = 0;
  }
  if ((display->button_states[BUTTON_LEFT] || window->left_pressed) && LeftMouseQuit) *quit = true;
  if (window->last_key == kKeyEscape && EscapeQuit) *quit = true;
  // The request is -1 for none, 0 for windowed and 1 for full screen, so 0 must count as a
  // request.
  if (window->toggle_request >= 0) {
    if (int32_t e = ReopenForModeSwitch(state, display, window->toggle_request)) {
      *error = e;
      return 1;
    }
    Post(display, EVENT_MODESWITCH);
  }
  // A borderless window's own resize ends with the release its events
  // bring, which may still be queued behind the drag's motion.
  if (window->resize_pending && window->window != 0 && !window->resizing && !LeftButtonHeld(window)) {
    Post(display, EVENT_SIZEWINDOW);
    window->resize_pending = 0;
    if (g_services.resize_display != nullptr) {
      if (int32_t e = g_services.resize_display(state, display, window->new_width, window->new_height)) {
        *error = e;
        return 1;
      }
    }
  }
  // With a close handler set, the posted event is all that happens and the script decides; without
  // one, closing the window ends the program.
  if (window->close_requested && !display->close_handler_set) *quit = true;
  if (VisibilityRecheckDue(window)) display->state = window->seen_mapped ? DISPSTATE_OPEN : DISPSTATE_MINIMIZED;
  return 0;
}

}  // namespace

// Copies the table, so the caller's need not outlive the call. Null empties every entry, which
// turns the optional work off.
void SetXEventPumpServices(const XEventPumpServices* services) {
  g_services = services != nullptr ? *services : XEventPumpServices{};
}
const XEventPumpServices& GetXEventPumpServices() { return g_services; }

// The table goes first, then space, which has a code of its own and must be caught before the
// Latin-1 rule would return 32. Other keysyms below 256 are their own character code; the rest
// give 0, meaning no code.
int32_t KeyCodeOfKeysym(unsigned long keysym) {
  for (const KeysymRow& row : kKeysyms) {
    if (row.first <= keysym && keysym <= row.last) return row.code + static_cast<int32_t>(keysym - row.first);
  }
  if (keysym == XK_space) return kKeySpace;
  if (keysym < 256) return static_cast<int32_t>(keysym);
  return 0;
}

// Finds which window border a region lies along, using a margin of about 10 pixels. The region
// decides the edge; the point only yields the offsets. In a 640 by 480 window, a region at 20, 470
// of 600 by 10 has its bottom at 479 and gives edge 7; a point at y 475 gets offset_y 479 - 475 =
// 4.
int32_t BorderHitTest(const Display* display, int32_t x, int32_t y, const DisplayRegionRecord& region,
                      int32_t* offset_x, int32_t* offset_y) {
  const int32_t W = display->width, H = display->height;
  const int32_t right = region.x + region.width - 1, bottom = region.y + region.height - 1;
  int32_t edge = kNoEdge;
  // Corners are tested before sides, since a region in a corner would also pass the test of a side
  // that meets there.
  if (bottom >= 0 && region.y <= 9 && right >= 0 && region.x <= 9) {
    edge = 0;
  } else if (bottom >= H - 10 && region.y < H && right >= 0 && region.x <= 10) {
    edge = 1;
  } else if (bottom >= 0 && region.y <= 9 && right >= W - 10 && region.x < W) {
    edge = 2;
  } else if (bottom >= H - 10 && region.y < H && right >= W - 10 && region.x < W) {
    edge = 3;
  } else if (bottom >= 0 && region.y < H && right >= 0 && region.x <= 9) {
    edge = 4;
  } else if (bottom >= 0 && region.y < H && right >= W - 10 && region.x < W) {
    edge = 5;
  } else if (bottom >= 0 && region.y <= 9 && right >= 0 && region.x < W) {
    edge = 6;
  } else if (bottom >= H - 10 && region.y < H && right >= 0 && region.x < W) {
    edge = 7;
  }
  if (edge == 0 || edge == 1 || edge == 4) *offset_x = x;
  if (edge == 2 || edge == 3 || edge == 5) *offset_x = right - x;
  if (edge == 0 || edge == 2 || edge == 6) *offset_y = y;
  if (edge == 1 || edge == 3 || edge == 7) *offset_y = bottom - y;
  return edge;
}

// Stores the present size and the wanted mode in the display before the callback reopens the
// window. Without a callback the fields still change and 0, success, is returned.
int32_t ReopenForModeSwitch(VMState* state, Display* display, int32_t full_screen) {
  display->mode.screen_width = display->width;
  display->mode.screen_height = display->height;
  display->mode.mode = full_screen ? DISPMODE_FULLSCREEN : DISPMODE_WINDOWED;
  if (g_services.reopen_display_window == nullptr) return 0;
  return g_services.reopen_display_window(state, display);
}

// Returns 1 when the script must stop. A nonzero *error tells a failure from a plain quit or
// abort, which leave it at 0.
int HandleXEvents(VMState* state, int32_t* error) {
  *error = 0;
  // Messages of the wake-up pipe are read here too, so that a script that
  // never waits still sees fired timers and pointer moves.
  ReadWakeupMessages();
  ReadJoysticks();
  for (Display* display = DisplayListHead(); display != nullptr; display = NextDisplay(display)) {
    // These marks describe one pass and must be clear before its first event. The moving, resizing
    // and resize_pending marks are left alone, as a drag outlasts a pass.
    if (X11Window* window = WindowOf(display)) {
      window->close_requested = 0;
      window->left_pressed = 0;
      window->refresh_wanted = 0;
      window->last_key = -1;
      window->toggle_request = -1;
    }
  }
  if (g_services.draw_queued_video_frames != nullptr) g_services.draw_queued_video_frames(state);

  bool quit = false;
  const long start = MonotonicMicroseconds();
  for (X11Display* connection = XConnectionList(); connection != nullptr; connection = connection->next) {
    if (connection->lost.load()) continue;
    for (;;) {
      // Reads what has arrived without waiting for more, so the XNextEvent below has an event at
      // hand and does not block.
      const int waiting = XEventsQueued(connection->display, QueuedAfterReading);
      if (waiting <= 0 || connection->lost.load()) break;
      // The start time is taken once for all connections, so they share the budget: when it is
      // spent, a later connection with events waiting stops before its first.
      if (MonotonicMicroseconds() - start > kPassBudgetMicroseconds) {
        XPumpStoppedEarly = 1;
        // What is left stays in Xlib's queue, where nothing raises the
        // attention word for it again.
        RaiseAttention(ATTENTION_WINDOW_EVENTS);
        break;
      }
      XEvent event;
      XNextEvent(connection->display, &event);
      // Every event is noted here first, since those that match no display's window are dropped on
      // the next line.
      NoteXScreenEvent(connection, event.type);
      if (Display* display = DisplayOfEvent(connection, event)) HandleEvent(state, connection, display, &event, &quit);
    }
  }
  // Checked before the displays are finished, because that step sends requests to the server.
  if (XConnectionLost()) {
    *error = ERR_XDISPLAY;
    return 1;
  }
  // This runs even when the budget cut the reading short, so marks already set are served in this
  // pass. An error ends it at once and leaves the displays after it unfinished.
  for (Display* display = DisplayListHead(); display != nullptr; display = NextDisplay(display)) {
    X11Window* window = WindowOf(display);
    if (window == nullptr || window->x_display == nullptr) continue;
    if (FinishDisplay(state, display, window, &quit, error)) return 1;
  }
  // A quit waits until every display has been finished, so refreshes and resizes noted in the same
  // pass are still carried out.
  if (quit) {
    VMSetAbortFlag(1);
    return 1;
  }
  return AbortFlag ? 1 : 0;
}

}  // namespace ov
