// Display windows: opening them with the hints the desktop needs, the small
// window operations, the screen saver, and the window icons.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <new>
#include <thread>
#include <vector>

#include "display/display_list.h"
#include "display/monitors.h"
#include "display/window_icons.h"
#include "graphics/bitmap.h"
#include "os/os_memory.h"
#include "platform/x11/builtin_icons.h"
#include "platform/x11/desktop_libraries.h"
#include "platform/x11/x11_back_end.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_extension_library.h"
#include "platform/x11/x_clipboard.h"
#include "platform/x11/x_window.h"
#include "platform/x11/x_word_property.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

// Whether the screen saver runs, for the whole program.
int32_t g_screen_saver_enabled = 1;

// Bounds the wait in WaitXWindowMapped: where nothing ever shows the window, opening, showing or
// activating it stalls for about this long and then goes on without the focus.
constexpr auto kMapWaitLimit = std::chrono::seconds(2);

// _MOTIF_WM_HINTS flags and functions.
constexpr long kMotifFunctionsGiven = 1, kMotifDecorationsGiven = 2;
// With the kMotifAll bit set, the other bits name functions taken away rather than granted, so
// SetWindowHints starts from it and adds what the display forbids. 0x12 joins the resize bit (2)
// and the maximize bit (0x10).
constexpr long kMotifAll = 1, kMotifMove = 4, kMotifMinimize = 8, kMotifResizeMaximize = 0x12, kMotifClose = 0x20;

// Selected at the end of OpenXWindow, once the window has been mapped; until then the window
// reports StructureNotifyMask alone.
constexpr long kWindowEventMask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                                  EnterWindowMask | LeaveWindowMask | PointerMotionMask | ButtonMotionMask |
                                  ExposureMask | VisibilityChangeMask | StructureNotifyMask | FocusChangeMask |
                                  PropertyChangeMask | OwnerGrabButtonMask;
constexpr unsigned kGrabPointerMask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ButtonMotionMask;
constexpr long kClipboardWatchMask = 7;  // owner changes, window destroyed, client closed

// Null before AllocX11Window and after FreeX11Window, so callers that may run then test the
// result.
X11Window* WindowOf(const Display* display) { return static_cast<X11Window*>(display->platform_window); }

// The window's connection is usable: a window exists on a live server.
bool Live(const X11Window* w) {
  // The order of the tests matters: a record whose window was never opened has a null connection,
  // and the zero window stops the test before the connection is read.
  return w != nullptr && w->x_display != nullptr && w->window != 0 && !w->connection->lost.load();
}

// Format-32 properties travel as arrays of long, whatever the host's width.
void SetLongProperty(::Display* dpy, Window window, Atom property, Atom type, const long* values, int count) {
  // Xlib reads format-32 data as longs, 8 bytes each on a 64-bit host, and sends 32 bits of each.
  // An array of int32_t passed here would be read past its end. The count is of elements, not
  // bytes.
  XChangeProperty(dpy, window, property, type, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(values),
                  count);
}

// The rectangles of the pixels that count (mask bit set, alpha not 0) of
// each row, merged with the same span on the next rows.
std::vector<XRectangle> ShapeRectangles(const BitmapHandle* plane, int32_t width, int32_t height, bool is_mask) {
  // All four bounds are inclusive, so a single pixel has left equal to right and top equal to
  // bottom.
  struct Span {
    int32_t left, right, top, bottom;
  };
  BitmapLock lock{};
  std::vector<Span> spans;
  // A plane that cannot be locked gives the same empty list as one in which no pixel counts.
  if (!LockBitmapPixels(plane, LOCKBITMAP_READ, &lock)) return {};
  const auto* bytes = static_cast<const uint8_t*>(lock.pixels);
  // A plane smaller than the display leaves the rest of the window outside the shape; a larger one
  // is cut off at the display's size.
  const int32_t columns = std::min(width, lock.width), rows = std::min(height, lock.height);
  for (int32_t row = 0; row < rows; ++row) {
    const uint8_t* line = bytes + static_cast<ptrdiff_t>(row) * lock.rowLength;
    // A mask holds eight pixels a byte with the leftmost in the highest bit: x = 10 is byte 1, bit
    // 0x80 >> 2 = 0x20. An alpha plane holds a byte a pixel, and any value but 0 counts, however
    // faint.
    auto counts = [&](int32_t x) { return is_mask ? (line[x >> 3] & (0x80 >> (x & 7))) != 0 : line[x] != 0; };
    for (int32_t x = 0; x < columns;) {
      if (!counts(x)) {
        ++x;
        continue;
      }
      const int32_t left = x;
      while (x < columns && counts(x)) ++x;
      spans.push_back({left, x - 1, row, row});
    }
  }
  UnlockBitmapPixels(&lock);
  // Sorted by left edge and then by row, spans that continue each other downwards become
  // neighbours, so one pass can merge them. In row order, a second span on the same row would
  // stand between them.
  std::stable_sort(spans.begin(), spans.end(),
                   [](const Span& a, const Span& b) { return a.left != b.left ? a.left < b.left : a.top < b.top; });
  std::vector<XRectangle> rectangles;
  for (size_t i = 0; i < spans.size();) {
    Span merged = spans[i++];
    // A span joins when both edges match and it lies on the very next row. Rows 0 to 2 that each
    // hold columns 5 to 9 become one rectangle at 5,0 of 5 by 3; a gap of one row or a different
    // right edge starts a new one.
    while (i < spans.size() && spans[i].left == merged.left && spans[i].right == merged.right &&
           spans[i].top == merged.bottom + 1) {
      merged.bottom = spans[i++].bottom;
    }
    // The inclusive bounds need the added 1: columns 5 to 9 are 5 wide.
    rectangles.push_back({static_cast<short>(merged.left), static_cast<short>(merged.top),
                          static_cast<unsigned short>(merged.right - merged.left + 1),
                          static_cast<unsigned short>(merged.bottom - merged.top + 1)});
  }
  return rectangles;
}

}  // namespace

// Waits, within a time limit, until the window is viewable: showing a
// window that is viewable already returns at once. True when it is.
bool WaitXWindowMapped(X11Window* w) {
  // Asks the server again and again instead of reading events, so no map notice is taken from the
  // queue that the event pump reads. The state is looked at once before the limit counts, and a
  // lost connection ends the wait early.
  const auto limit = std::chrono::steady_clock::now() + kMapWaitLimit;
  for (;;) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(w->x_display, w->window, &attributes) && attributes.map_state == IsViewable) return true;
    if (w->connection->lost.load() || std::chrono::steady_clock::now() >= limit) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

namespace {

// Gives up silently when the window does not become viewable in time. It can therefore block its
// caller for as long as WaitXWindowMapped waits.
void FocusWindow(X11Window* w) {
  // Only a viewable window may take the focus. A window manager still
  // minimizing the window could unmap it between the look and the focus:
  // with the server held, nothing comes between them.
  if (!WaitXWindowMapped(w)) return;
  ::Display* dpy = w->x_display;
  // From here to XUngrabServer there must be no early return: the other clients' requests are held
  // up until the release.
  XGrabServer(dpy);
  XWindowAttributes attributes{};
  // Looked at again because the window may have been unmapped between the wait and the grab;
  // focusing a window that is not viewable is an X error.
  if (XGetWindowAttributes(dpy, w->window, &attributes) && attributes.map_state == IsViewable) {
    XSetInputFocus(dpy, w->window, RevertToNone, CurrentTime);
  }
  XUngrabServer(dpy);
  // Flushed at once, since an ungrab left in Xlib's buffer would keep the other programs waiting.
  XFlush(dpy);
}

// Every atom the window uses, asked for together: each XInternAtom waits
// for its own answer, and a window's atoms would cost two dozen round
// trips. Xlib keeps the answers, so the hints' own XInternAtom calls that
// follow are answered without asking the server.
void InternAtoms(X11Window* w, bool full_screen_state) {
  ::Display* dpy = w->x_display;
  // Asked for apart from the others because it must not be created: the answer is None when no
  // client has made this atom yet, and OpenXWindow then sets no protocols.
  w->wm_delete_window = XInternAtom(dpy, "WM_DELETE_WINDOW", True);
  // Each pair ties a field to its atom's name; the answers come back in the same order and are
  // stored by index. OpenXWindow needs these fields filled before it sets the protocols and
  // watches the clipboard.
  const std::pair<Atom*, const char*> atoms[] = {
      {&w->xdnd_enter, "XdndEnter"},       {&w->xdnd_leave, "XdndLeave"},
      {&w->xdnd_position, "XdndPosition"}, {&w->xdnd_status, "XdndStatus"},
      {&w->xdnd_drop, "XdndDrop"},         {&w->xdnd_selection, "XdndSelection"},
      {&w->xdnd_finished, "XdndFinished"}, {&w->xdnd_action_copy, "XdndActionCopy"},
      {&w->xdnd_type_list, "XdndTypeList"}, {&w->primary, "PRIMARY"},
      {&w->clipboard, "CLIPBOARD"},         {&w->targets, "TARGETS"},
      {&w->xclip_out, "XCLIP_OUT"},         {&w->text_plain, "text/plain"},
      {&w->utf8_string, "UTF8_STRING"},     {&w->image_png, "image/png"},
      {&w->incr, "INCR"},                   {&w->text_uri_list, "text/uri-list"},
  };
  // These answers are not stored; asking puts them in Xlib's cache for SetWindowHints, so the
  // names must be spelled as they are there. The two full-screen names must stay last, because
  // leaving them out just shortens the count.
  const char* hint_names[] = {"XdndAware", "_NET_WM_ICON", "_MOTIF_WM_HINTS", "_NET_WM_STATE",
                              "_NET_WM_STATE_FULLSCREEN"};
  constexpr size_t kAtoms = std::size(atoms), kHints = std::size(hint_names);
  // The full-screen state's two are only asked for when the hints set it.
  const size_t hints = full_screen_state ? kHints : kHints - 2;
  // Sized for the longest request: 18 window atoms and 5 hints make 23 names, or 21 without the
  // full-screen state.
  char* names[kAtoms + kHints];
  Atom values[kAtoms + kHints] = {};
  for (size_t i = 0; i < kAtoms; ++i) names[i] = const_cast<char*>(atoms[i].second);
  for (size_t i = 0; i < hints; ++i) names[kAtoms + i] = const_cast<char*>(hint_names[i]);
  XInternAtoms(dpy, names, static_cast<int>(kAtoms + hints), False, values);
  for (size_t i = 0; i < kAtoms; ++i) *atoms[i].first = values[i];
}

// Backfill and resource monitor displays do not count as full-screen here, so they neither take
// the grab nor make another display lose it.
bool IsGrabbingFullScreen(const Display* display) {
  return display->full_screen && !display->backfill_display && !display->resource_monitor_display;
}

// Called once the window is mapped, as the server refuses a grab on a window that is not viewable.
// With one full-screen display it takes the pointer and keyboard; when another one counts as
// full-screen too, it takes nothing and frees the grab already held.
void TakeFullScreenGrab(Display* display) {
  X11Window* w = WindowOf(display);
  w->grab_held = 0;
  if (!IsGrabbingFullScreen(display)) return;
  for (Display* other = DisplayListHead(); other != nullptr; other = NextDisplay(other)) {
    if (other == display || !IsGrabbingFullScreen(other)) continue;
    // Two full-screen displays: nobody keeps the pointer and the keyboard.
    for (Display* holder = DisplayListHead(); holder != nullptr; holder = NextDisplay(holder)) {
      X11Window* hw = WindowOf(holder);
      // Displays without a live window are passed over, as their connection may be gone.
      if (hw == nullptr || !hw->grab_held || !Live(hw)) continue;
      XUngrabKeyboard(hw->x_display, CurrentTime);
      XUngrabPointer(hw->x_display, CurrentTime);
      hw->grab_held = 0;
      break;
    }
    return;
  }
  // With owner_events True, events over the program's other windows still go to those windows; the
  // rest are reported to this one.
  XGrabPointer(w->x_display, w->window, True, kGrabPointerMask, GrabModeAsync, GrabModeAsync, None, None,
               CurrentTime);
  XGrabKeyboard(w->x_display, w->window, True, GrabModeAsync, GrabModeAsync, CurrentTime);
  w->grab_held = 1;
}

// Serves both a failed opening and DestroyXWindow, and must run before x_display is cleared, or
// the server's region would not be destroyed. Each field is zeroed, so a second call finds nothing
// left to free.
void ReleaseShapeResources(X11Window* w) {
  if (w->shape_region != 0 && w->x_display != nullptr && XFixesDestroyRegion != nullptr) {
    XFixesDestroyRegion(w->x_display, w->shape_region);
  }
  w->shape_region = 0;
  DeleteAlphaBitmap(w->shape_alpha);
  w->shape_alpha = nullptr;
  DeleteBitmap(w->composition_bitmap);
  w->composition_bitmap = nullptr;
}

// Turns the mask or alpha plane into a region on the server, which OpenXWindow applies once the
// window exists. Regions came with version 2 of XFixes, and the functions are reached through
// pointers that may be null. A mask wins when both planes are given.
int32_t MakeShape(Display* display, X11Window* w, const BitmapHandle* mask, const BitmapHandle* alpha) {
  if (!XFixesReady(w->connection) || XFixesCreateRegion == nullptr || w->connection->xfixes_major < 2) {
    return ERR_XFIXES;
  }
  const bool use_mask = mask != nullptr;
  std::vector<XRectangle> rectangles;
  // The span and rectangle lists grow with the detail of the picture; running out of memory there
  // becomes an error code instead of leaving through the opening as an exception.
  try {
    rectangles = ShapeRectangles(use_mask ? mask : alpha, display->width, display->height, use_mask);
  } catch (const std::bad_alloc&) {
    return ERR_MEM;
  }
  // A region made of no rectangles is still a valid one, and it leaves nothing of the window
  // visible.
  w->shape_region = XFixesCreateRegion(w->x_display, rectangles.data(), static_cast<int>(rectangles.size()));
  return 0;
}

// Gives the window its own copy of the alpha plane and a bitmap of the display's size to compose
// in. On an error whatever was made stays in the record, and the caller's fail step releases it.
int32_t PrepareAlphaWindow(Display* display, X11Window* w, const BitmapHandle* alpha) {
  w->shape_alpha = CreateAlphaChannel(display->width, display->height, true, nullptr, 0);
  if (w->shape_alpha == nullptr) return ERR_ALLOCALPHA;
  BitmapLock from{}, to{};
  if (LockBitmapPixels(alpha, LOCKBITMAP_READ, &from) && LockBitmapPixels(w->shape_alpha, 0, &to)) {
    // The source may differ in size from the display, so just the part both planes have is copied.
    // The row lengths are taken from each lock, as the two may be padded differently.
    const int32_t rows = std::min(from.height, to.height), columns = std::min(from.width, to.width);
    for (int32_t row = 0; row < rows; ++row) {
      std::memcpy(static_cast<uint8_t*>(to.pixels) + static_cast<ptrdiff_t>(row) * to.rowLength,
                  static_cast<const uint8_t*>(from.pixels) + static_cast<ptrdiff_t>(row) * from.rowLength, columns);
    }
  }
  UnlockBitmapPixels(&from);
  UnlockBitmapPixels(&to);
  w->composition_bitmap = CreateBitmap(display->width, display->height, 0, nullptr);
  return w->composition_bitmap == nullptr ? ERR_BITMAP : 0;
}

// Must run before the window is mapped, since a window manager reads these properties when it
// first handles the window.
void SetWindowHints(Display* display, X11Window* w, bool full_screen_state) {
  ::Display* dpy = w->x_display;
  const long xdnd_version = 5;
  SetLongProperty(dpy, w->window, XInternAtom(dpy, "XdndAware", False), XA_ATOM, &xdnd_version, 1);
  SetWordProperty(dpy, w->window, XInternAtom(dpy, "_NET_WM_ICON", False), XA_CARDINAL, IconBlock(), kIconBlockWords);
  // Writing the state property directly works on a window not yet mapped; afterwards a window
  // manager expects a client message instead.
  if (full_screen_state) {
    const long state = static_cast<long>(XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False));
    SetLongProperty(dpy, w->window, XInternAtom(dpy, "_NET_WM_STATE", False), XA_ATOM, &state, 1);
  }
  XStoreName(dpy, w->window, display->title);
  if (display->owner_display != nullptr) {
    const X11Window* owner = WindowOf(display->owner_display);
    // An owner that is not open has no window to name, so the hint is left out.
    if (owner != nullptr && owner->window != 0) XSetTransientForHint(dpy, w->window, owner->window);
  }
  const bool sizeable = display->flags & DISPF_SIZEABLE;
  // Without PMinSize and PMaxSize the limits that SetXSizeHints fills in are ignored, which is
  // what lets the user resize the window.
  SetXSizeHints(display, sizeable ? PPosition : PPosition | PMinSize | PMaxSize);
  // The bits are distinct, so adding equals or-ing. A window of fixed size that may not be closed
  // gets 1 + 0x20 + 0x12 = 0x33: everything but close, resize and maximize.
  long functions = kMotifAll;
  if (display->flags & DISPF_NOHIDE) functions += kMotifMinimize;
  if (display->flags & DISPF_NOCLOSE) functions += kMotifClose;
  if (display->flags & DISPF_FIXED) functions += kMotifMove;
  if (!sizeable) functions += kMotifResizeMaximize;
  // The fields are flags, functions, decorations, input mode and status. The zero for decorations
  // takes effect just for a borderless window, whose flags say it is given; otherwise the manager
  // decorates as usual.
  const long motif[5] = {
      (display->flags & DISPF_BORDERLESS) ? kMotifFunctionsGiven | kMotifDecorationsGiven : kMotifFunctionsGiven,
      functions, 0, 0, 0};
  Atom motif_atom = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
  SetLongProperty(dpy, w->window, motif_atom, motif_atom, motif, 5);
}

// The two kinds of window need different set-ups because XCopyGC demands equal depths: the default
// GC has the root's depth, which suits an ordinary window but not one of 32 bits.
void MakeGC(X11Window* w, bool alpha) {
  ::Display* dpy = w->x_display;
  XGCValues values{};
  values.function = GXcopy;
  values.fill_style = FillSolid;
  // Otherwise each copy from a drawable would send exposure events back to the program.
  values.graphics_exposures = False;
  if (!alpha) {
    w->gc = XCreateGC(dpy, w->window, GCFunction | GCFillStyle | GCGraphicsExposures, &values);
    XCopyGC(dpy, DefaultGC(dpy, w->screen), GCForeground | GCBackground, w->gc);
    return;
  }
  values.plane_mask = AllPlanes;
  values.foreground = 0;
  values.background = 0;
  values.clip_mask = None;
  w->gc = XCreateGC(dpy, w->window,
                    GCFunction | GCPlaneMask | GCForeground | GCBackground | GCFillStyle | GCGraphicsExposures |
                        GCClipMask,
                    &values);
}

// Returns after the window is viewable or the wait has run out. Without activation, the input hint
// is turned off while the window appears, so that the manager does not hand it the focus.
void MapWindow(X11Window* w, bool activate) {
  ::Display* dpy = w->x_display;
  if (activate) {
    XMapRaised(dpy, w->window);
    FocusWindow(w);
    return;
  }
  XWMHints* hints = XAllocWMHints();
  if (hints != nullptr) {
    hints->flags = InputHint;
    hints->input = False;
    XSetWMHints(dpy, w->window, hints);
  }
  XMapWindow(dpy, w->window);
  // The hint may be restored only after this wait: changed sooner, the manager could read the new
  // value while it handles the map.
  WaitXWindowMapped(w);
  if (hints != nullptr) {
    // From now on the user can focus the window as usual.
    hints->input = True;
    XSetWMHints(dpy, w->window, hints);
    XFree(hints);
  }
}

}  // namespace

// The record starts zeroed, and the other functions rely on it: zero handles and null pointers
// mean that nothing is there to use or free.
int32_t AllocX11Window(void*, Display* display) {
  auto* w = new (std::nothrow) X11Window{};
  if (w == nullptr) return ERR_MEM;
  display->platform_window = w;
  return 0;
}

// The window goes first, since DestroyXWindow finds it through the record deleted here.
void FreeX11Window(Display* display) {
  X11Window* w = WindowOf(display);
  if (w == nullptr) return;
  if (w->window != 0) DestroyXWindow(display);
  delete w;
  display->platform_window = nullptr;
}

// Builds the window in an order that matters: shape and alpha planes, creation, atoms, hints, map,
// and last the events and grabs that need a mapped window. It returns 0 or an error code, and
// after an error the record can be opened again.
int32_t OpenXWindow(Display* display, int32_t activate, const BitmapHandle* shape_mask,
                    const BitmapHandle* shape_alpha) {
  X11Window* w = WindowOf(display);
  if (w == nullptr) return ERR_MEM;
  X11Display* connection = nullptr;
  if (int32_t error = OpenXConnection(display->x_server, &connection)) return error;
  w->connection = connection;
  w->x_display = connection->display;
  w->screen = connection->screen;
  w->root = connection->root;
  ::Display* dpy = w->x_display;

  if (shape_alpha != nullptr) {
    // Checked first: a screen of too few colours can never show one.
    if (connection->root_depth < 24) return ERR_NEEDCOMPOSITE;
    if (connection->argb_visual == nullptr || connection->argb_colormap == 0) return ERR_NOARGBVISUAL;
  }
  w->visual = shape_alpha != nullptr ? connection->argb_visual : DefaultVisual(dpy, w->screen);
  w->depth = shape_alpha != nullptr ? 32 : connection->root_depth;
  // Undoes a partial opening. The shape resources go while x_display is still set. No GC needs
  // freeing, as the last step that can fail comes before MakeGC.
  auto fail = [&](int32_t error) {
    ReleaseShapeResources(w);
    if (w->window != 0) XDestroyWindow(dpy, w->window);
    w->window = 0;
    w->x_display = nullptr;
    return error;
  };
  if (shape_mask != nullptr || shape_alpha != nullptr) {
    if (int32_t error = MakeShape(display, w, shape_mask, shape_alpha)) return fail(error);
  }
  XSetWindowAttributes attributes{};
  unsigned long value_mask = CWEventMask | CWOverrideRedirect;
  if (shape_alpha != nullptr) {
    if (int32_t error = PrepareAlphaWindow(display, w, shape_alpha)) return fail(error);
    // A window whose depth differs from its parent's needs its own border pixel and colormap;
    // inherited ones make the creation fail with a BadMatch error.
    attributes.background_pixel = 0;
    attributes.border_pixel = 0;
    attributes.colormap = connection->argb_colormap;
    value_mask |= CWBackPixel | CWBorderPixel | CWColormap;
  }
  attributes.event_mask = StructureNotifyMask;
  // The window manager neither frames nor places backfill, full-screen and owned windows.
  attributes.override_redirect =
      display->backfill_display || display->full_screen || display->owner_display != nullptr ? True : False;
  w->window = XCreateWindow(dpy, w->root, display->x, display->y, static_cast<unsigned>(display->width),
                            static_cast<unsigned>(display->height), 0, w->depth, InputOutput, w->visual, value_mask,
                            &attributes);

  MonitorNode* monitors = GetXMonitors(display);
  if (monitors == nullptr) return fail(ERR_GETMONITORINFO);
  const MonitorNode* monitor = monitors;
  // An index past the end settles on the last monitor: index 3 with two monitors gives the second.
  for (uint32_t i = 0; i < display->monitor && monitor->next != nullptr; ++i) monitor = monitor->next;
  // Kept as a plain value because the monitor list is freed before the hints are set.
  const bool full_screen_state = (display->flags & DISPF_BORDERLESS) && display->width == monitor->width &&
                                 display->height == monitor->height;
  FreeMonitorList(monitors);
  InternAtoms(w, full_screen_state);
  SetWindowHints(display, w, full_screen_state);

  if (w->shape_region != 0) {
    // The bounding shape cuts what is seen; the input shape lets clicks outside it through to the
    // windows behind.
    XFixesSetWindowShapeRegion(dpy, w->window, ShapeBounding, 0, 0, w->shape_region);
    XFixesSetWindowShapeRegion(dpy, w->window, ShapeInput, 0, 0, w->shape_region);
  }
  if (w->wm_delete_window != None) XSetWMProtocols(dpy, w->window, &w->wm_delete_window, 1);
  MakeGC(w, shape_alpha != nullptr);
  XMoveWindow(dpy, w->window, display->x, display->y);
  MapWindow(w, activate != 0);
  // Asked after the map, when a window manager has had its chance to put a frame around the
  // window.
  GetXFrameExtents(dpy, w->window, &display->border_left, &display->border_top, &display->frame_width,
                   &display->frame_height);
  XSelectInput(dpy, w->window, kWindowEventMask);
  if (XFixesReady(connection) && XFixesSelectSelectionInput != nullptr) {
    XFixesSelectSelectionInput(dpy, w->window, w->clipboard, kClipboardWatchMask);
  }
  TakeFullScreenGrab(display);
  w->clipboard_type = 0;
  if (display->flags & DISPF_DISABLEBLANKER) SetXScreenSaver(w, 0);
  ClearDisplayInputState(display);
  w->moving = 0;
  w->resizing = 0;
  XFlush(dpy);
  return 0;
}

// Ends the window but keeps the record, so that the display can be opened again. Calling it with
// no window open does nothing. The window and connection fields are cleared last, because the
// steps before them still use them.
void DestroyXWindow(Display* display) {
  X11Window* w = WindowOf(display);
  if (w == nullptr || w->window == 0 || w->x_display == nullptr) return;
  if (display->flags & DISPF_DISABLEBLANKER) SetXScreenSaver(w, 1);
  ReleaseXSharedImage(w);
  if (Live(w)) {
    ::Display* dpy = w->x_display;
    if (w->grab_held) {
      XUngrabKeyboard(dpy, CurrentTime);
      XUngrabPointer(dpy, CurrentTime);
    }
    XUnmapWindow(dpy, w->window);
    if (w->gc != nullptr) XFreeGC(dpy, w->gc);
    XDestroyWindow(dpy, w->window);
    XFlush(dpy);
  } else if (w->gc != nullptr) {
    // The server is gone and Xlib sends nothing more, but the GC record is
    // the client's own memory.
    XFreeGC(w->x_display, w->gc);
  }
  w->grab_held = 0;
  w->gc = nullptr;
  ReleaseShapeResources(w);
  ClearClipboardContents(w);
  w->window = 0;
  w->x_display = nullptr;
}

// Can run before the window is opened: it then opens the connection itself and keeps it in the
// record. The sizes are the connection's frame sizes, not measured on this window; a borderless
// display gets zeros.
int32_t DetermineXBorderSizes(Display* display) {
  X11Window* w = WindowOf(display);
  display->border_left = display->border_top = display->frame_width = display->frame_height = 0;
  if ((display->flags & DISPF_BORDERLESS) || w == nullptr) return 0;
  X11Display* connection = w->connection;
  if (connection == nullptr) {
    if (int32_t error = OpenXConnection(display->x_server, &connection)) return error;
    w->connection = connection;
  }
  display->border_left = connection->frame_left;
  display->border_top = connection->frame_top;
  display->frame_width = connection->frame_width;
  display->frame_height = connection->frame_height;
  return 0;
}

namespace {

// Long enough for a window manager under load; an answer that never comes
// does not hold the state longer than this.
constexpr std::chrono::nanoseconds kVisibilityAnswerWait = std::chrono::seconds(2);

int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Each new request restarts the time limit for all the answers still due.
void NoteVisibilityRequest(X11Window* window) {
  ++window->visibility_answers_due;
  window->last_visibility_request_ns = SteadyNanoseconds();
}

namespace {

// Not a pure question: once the last request is older than the limit, it also drops the count, so
// later changes settle at once.
bool VisibilityAnswersAwaited(X11Window* window) {
  if (window->visibility_answers_due == 0) return false;
  if (SteadyNanoseconds() - window->last_visibility_request_ns > kVisibilityAnswerWait.count()) {
    window->visibility_answers_due = 0;
    return false;
  }
  return true;
}

}  // namespace

bool VisibilityChangeSettles(X11Window* window, bool mapped) {
  window->seen_mapped = mapped ? 1 : 0;
  // The count drops only while answers are awaited, so it cannot go below zero. After a hide and a
  // quick show two are due: the unmap brings the count to 1 and is set aside, the map brings it to
  // 0 and settles.
  const bool settles = !VisibilityAnswersAwaited(window) || --window->visibility_answers_due == 0;
  window->visibility_recheck = settles ? 0 : 1;
  return settles;
}

// Covers the answer that never came: if the map in that example is missing, this turns true after
// the limit and the state follows the unmap, the last change seen.
bool VisibilityRecheckDue(X11Window* window) {
  if (window->visibility_recheck == 0 || VisibilityAnswersAwaited(window)) return false;
  window->visibility_recheck = 0;
  return true;
}

int32_t ShowHideXWindow(Display* display, int32_t hide) {
  X11Window* w = WindowOf(display);
  if (display->full_screen || !Live(w)) return 0;
  // Counted before the request is sent, so that its answer cannot arrive uncounted.
  NoteVisibilityRequest(w);
  if (hide) {
    XIconifyWindow(w->x_display, w->window, w->screen);
  } else {
    XMapRaised(w->x_display, w->window);
    // A minimize asked for just before may not have reached the window
    // manager yet: the window is still mapped, and the map does nothing.
    // Asked after it, through the same queue, the manager shows it again.
    XEvent activate{};
    activate.xclient.type = ClientMessage;
    activate.xclient.window = w->window;
    activate.xclient.message_type = XInternAtom(w->x_display, "_NET_ACTIVE_WINDOW", False);
    activate.xclient.format = 32;
    activate.xclient.data.l[0] = 1;  // asked by the application
    XSendEvent(w->x_display, w->root, False, SubstructureRedirectMask | SubstructureNotifyMask, &activate);
    FocusWindow(w);
  }
  XFlush(w->x_display);
  return 0;
}

// Neither maps nor raises the window: a minimized one stays so, and the call returns after the
// wait for it runs out.
int32_t ActivateXWindow(Display* display) {
  X11Window* w = WindowOf(display);
  if (!Live(w)) return 0;
  FocusWindow(w);
  XFlush(w->x_display);
  return 0;
}

void MoveXWindow(Display* display) {
  X11Window* w = WindowOf(display);
  if (!Live(w)) return;
  XMoveWindow(w->x_display, w->window, display->x, display->y);
  XFlush(w->x_display);
}

int32_t SetXWindowTitle(Display* display) {
  X11Window* w = WindowOf(display);
  if (!Live(w)) return 0;
  XStoreName(w->x_display, w->window, display->title);
  XFlush(w->x_display);
  return 0;
}

void MoveResizeXWindow(Display* display) {
  X11Window* w = WindowOf(display);
  if (!Live(w)) return;
  // The limits must change before the size does, or a window manager would hold the window to the
  // old minimum and maximum.
  if (!(display->flags & DISPF_SIZEABLE)) SetXSizeHints(display, PMinSize | PMaxSize);
  XMoveResizeWindow(w->x_display, w->window, display->x, display->y, static_cast<unsigned>(display->width),
                    static_cast<unsigned>(display->height));
  XFlush(w->x_display);
}

// Replaces the whole hint property, so flags left out are dropped from the window. Equal minimum
// and maximum pin the window to the display's present size.
void SetXSizeHints(Display* display, long flags) {
  X11Window* w = WindowOf(display);
  if (w == nullptr || w->x_display == nullptr || w->window == 0) return;
  XSizeHints* hints = XAllocSizeHints();
  if (hints == nullptr) return;
  hints->flags = flags;
  hints->x = display->x;
  hints->y = display->y;
  hints->min_width = hints->max_width = display->width;
  hints->min_height = hints->max_height = display->height;
  XSetWMNormalHints(w->x_display, w->window, hints);
  XFree(hints);
}

void SetXScreenSaver(X11Window* w, int32_t enable) {
  enable = enable ? 1 : 0;
  // The state is one for the whole program, so a second request to disable changes nothing and
  // cannot save the already disabled settings as the ones to restore.
  if (enable == g_screen_saver_enabled || w == nullptr || w->x_display == nullptr || w->connection->lost.load()) {
    return;
  }
  ::Display* dpy = w->x_display;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  // Suspending needs version 1.1 of the extension: 1.0 fails the test and falls through to the
  // core settings below, as does a library or function that is absent.
  if (DesktopLibraryReady(LIB_XSCREENSAVER) && XScreenSaverQueryExtension != nullptr &&
      XScreenSaverQueryVersion != nullptr && XScreenSaverSuspend != nullptr &&
      XScreenSaverQueryExtension(dpy, &event_base, &error_base) && XScreenSaverQueryVersion(dpy, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 1))) {
    XScreenSaverSuspend(dpy, enable ? False : True);
    XResetScreenSaver(dpy);
  } else if (!enable) {
    int* saved = w->saved_screen_saver;
    XGetScreenSaver(dpy, &saved[0], &saved[1], &saved[2], &saved[3]);
    // A time-out of 0 turns the saver off; the four values read just before are what enabling puts
    // back.
    XSetScreenSaver(dpy, 0, 0, DontPreferBlanking, DefaultExposures);
  } else {
    const int* saved = w->saved_screen_saver;
    XSetScreenSaver(dpy, saved[0], saved[1], saved[2], saved[3]);
  }
  XFlush(dpy);
  g_screen_saver_enabled = enable;
}

// Walks the icon block, copying each icon into a new list that the caller owns. A loaded icon of
// the same width and height takes the place of the built-in one. Null means that memory ran out.
WindowIconRecord* BuildWindowIconList() {
  WindowIconRecord* head = nullptr;
  WindowIconRecord** tail = &head;
  uint32_t* cursor = IconBlock();
  uint32_t* const end = cursor + kIconBlockWords;
  // Each entry is a width, a height and then its pixels, a word each: a 16 by 16 icon takes 2 +
  // 256 = 258 words. The entries must fill the block exactly for the walk to end at its edge.
  while (cursor < end) {
    const auto width = static_cast<int32_t>(cursor[0]), height = static_cast<int32_t>(cursor[1]);
    uint32_t* pixels = cursor + 2;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    auto* record = static_cast<WindowIconRecord*>(OSAlloc(sizeof(WindowIconRecord), 1));
    uint32_t* copy = record != nullptr ? static_cast<uint32_t*>(OSAlloc(count * 4, 0)) : nullptr;
    if (copy == nullptr) {
      // This record is not yet in the list, so freeing the list would miss it.
      OSFree(record);
      FreeWindowIconList(head);
      return nullptr;
    }
    const WindowIconRecord* loaded = LoadedWindowIcons();
    while (loaded != nullptr && (loaded->width != width || loaded->height != height)) loaded = loaded->next;
    // Written into the block itself as well as the copy, so windows opened later send the loaded
    // icon in their _NET_WM_ICON property.
    if (loaded != nullptr) std::memcpy(pixels, loaded->pixels, count * 4);
    std::memcpy(copy, pixels, count * 4);
    record->pixels = copy;
    record->width = width;
    record->height = height;
    *tail = record;
    // Pointing at the last link keeps the list in the block's order without a special case for the
    // first record.
    tail = &record->next;
    cursor = pixels + count;
  }
  return head;
}

}  // namespace ov
