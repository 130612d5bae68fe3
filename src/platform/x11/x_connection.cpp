#include "platform/x11/x_connection.h"
#include "platform/x11/x_shared_pixels.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <new>

#include "display/display_list.h"
#include "graphics/display_adapter.h"
#include "graphics/kernels/pixel_layouts.h"
#include "graphics/soft_pixel_bitmap.h"
#include "os/os_thread.h"
#include "os/os_wakeup_pipe.h"
#include "platform/x11/desktop_libraries.h"
#include "platform/x11/platform.h"
#include "platform/x11/x_extension_library.h"
#include "platform/x11/x_queued_events.h"
#include "platform/x11/x_window.h"
#include "runtime/attention.h"
#include "runtime/error_codes.h"

namespace ov {

int32_t XPumpStoppedEarly = 0;

namespace {

X11Display* g_connections = nullptr;
std::atomic<uint32_t> g_main_connection_lost{0};

constexpr unsigned int kEdgeCursorShapes[kEdgeCursorCount] = {
    XC_top_left_corner, XC_bottom_left_corner, XC_top_right_corner, XC_bottom_right_corner,
    XC_left_side,       XC_right_side,         XC_top_side,         XC_bottom_side,
};

constexpr long kFrameProbeMicroseconds = 100000;
constexpr int kPointerPollMilliseconds = 20;

// A toolkit that shares the process (the requester dialogs) keeps its own
// connection and its own error handler for it: its error traps depend on
// that handler seeing the errors of its requests.
std::atomic<::Display*> g_foreign_connection{nullptr};
std::atomic<XErrorHandler> g_foreign_error_handler{nullptr};

// Reports an X protocol error and lets the program go on: a request that
// names a window another client has just destroyed must not end the player.
int ReportXError(::Display* display, XErrorEvent* event) {
  if (display == g_foreign_connection.load()) {
    if (XErrorHandler foreign = g_foreign_error_handler.load()) return foreign(display, event);
  }
  char text[160];
  XGetErrorText(display, event->error_code, text, sizeof text);
  std::fprintf(stderr, "X error: %s (request %d.%d)\n", text, event->request_code, event->minor_code);
  return 0;
}

// The server went away. What to do about it is the exit handler's: a
// watched connection only notes the loss.
int NoteXConnectionLoss(::Display*) { return 0; }

void MarkLost(::Display*, void* flag) { static_cast<std::atomic<uint32_t>*>(flag)->store(1); }

void MarkMainConnectionLost(::Display*, void* record) {
  static_cast<X11Display*>(record)->lost.store(1);
  g_main_connection_lost.store(1);
}

long MonotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000L + now.tv_nsec / 1000;
}

// Whether a window manager says it answers frame requests: without one
// the probe could only wait out its time, which every start-up would pay.
bool WindowManagerAnswersFrameRequests(::Display* dpy, Window root, Atom supported, Atom request) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool answers = false;
  if (XGetWindowProperty(dpy, root, supported, 0, 4096, False, XA_ATOM, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr) {
    if (type == XA_ATOM && format == 32) {
      const auto* atoms = reinterpret_cast<const Atom*>(data);  // Xlib hands format-32 items as longs
      for (unsigned long i = 0; i < count && !answers; ++i) answers = atoms[i] == request;
    }
    XFree(data);
  }
  return answers;
}

// Asks the window manager for the frame it would give a decorated window;
// a server without one costs at most the probe's time.
void ProbeFrameExtents(X11Display* record) {
  ::Display* dpy = record->display;
  // Asked for together: one round trip rather than one each.
  char* names[] = {const_cast<char*>("_NET_FRAME_EXTENTS"), const_cast<char*>("_NET_REQUEST_FRAME_EXTENTS"),
                   const_cast<char*>("_NET_SUPPORTED")};
  Atom atoms[std::size(names)] = {};
  XInternAtoms(dpy, names, static_cast<int>(std::size(names)), False, atoms);
  const Atom extents = atoms[0], request = atoms[1];
  if (!WindowManagerAnswersFrameRequests(dpy, record->root, atoms[2], request)) return;
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask | StructureNotifyMask;
  Window probe = XCreateWindow(dpy, record->root, 0, 0, 640, 480, 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWEventMask, &attributes);
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = probe;
  message.xclient.message_type = request;
  message.xclient.format = 32;
  XSendEvent(dpy, record->root, False, SubstructureNotifyMask | SubstructureRedirectMask, &message);
  XFlush(dpy);

  const long start = MonotonicMicroseconds();
  bool arrived = false;
  while (!arrived && !record->lost.load()) {
    while (!arrived && XPending(dpy) > 0) {
      XEvent event;
      XNextEvent(dpy, &event);
      arrived = event.type == PropertyNotify && event.xproperty.window == probe && event.xproperty.atom == extents;
    }
    const long left = kFrameProbeMicroseconds - (MonotonicMicroseconds() - start);
    if (arrived || left <= 0) break;
    // Sleeping on the connection rather than spinning keeps the wait cheap.
    pollfd entry{record->connection_descriptor, POLLIN, 0};
    poll(&entry, 1, static_cast<int>((left + 999) / 1000));
  }
  if (arrived) {
    GetXFrameExtents(dpy, probe, &record->frame_left, &record->frame_top, &record->frame_width,
                     &record->frame_height);
  }
  XDestroyWindow(dpy, probe);
  XFlush(dpy);
}

// The thread's connection speaks the protocol through XCB alone: XCB
// reports a lost server as a state of the connection, while an Xlib
// connection lost before its exit handler is set (during its own opening)
// would end the process. Opened here, so start-up does not wait for it.
void* PointerPollThread(void* argument) {
  auto* record = static_cast<X11Display*>(argument);
  int screen_number = 0;
  xcb_connection_t* own = xcb_connect(record->server_name[0] ? record->server_name : nullptr, &screen_number);
  xcb_window_t root = XCB_NONE;
  if (xcb_connection_has_error(own) == 0) {
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(own));
    for (int i = 0; screens.rem > 0 && i < screen_number; ++i) xcb_screen_next(&screens);
    if (screens.rem > 0) root = screens.data->root;
  }
  // No connection: the pointer outside the windows goes unreported.
  if (root == XCB_NONE) record->poll_connection_lost.store(1);
  while (!record->poll_stop.load() && !record->poll_connection_lost.load()) {
    // Data the main thread has not read yet is work for the event loop,
    // also while the script runs without waiting (a lost server too).
    pollfd main_connection{record->connection_descriptor, POLLIN, 0};
    if (poll(&main_connection, 1, 0) > 0) RaiseAttention(ATTENTION_WAKEUP);
    xcb_generic_error_t* error = nullptr;
    xcb_query_pointer_reply_t* pointer = xcb_query_pointer_reply(own, xcb_query_pointer(own, root), &error);
    free(error);
    if (pointer == nullptr) {
      if (xcb_connection_has_error(own) != 0) record->poll_connection_lost.store(1);
    } else {
      if (pointer->same_screen &&
          (pointer->root_x != record->last_pointer_x.load() || pointer->root_y != record->last_pointer_y.load())) {
        record->last_pointer_x.store(pointer->root_x);
        record->last_pointer_y.store(pointer->root_y);
        PostPipeMessage(PIPE_POINTER_MOVED, reinterpret_cast<uint64_t>(record));
      }
      free(pointer);
    }
    pollfd wake{record->poll_wake, POLLIN, 0};
    if (!record->poll_stop.load() && !record->poll_connection_lost.load()) poll(&wake, 1, kPointerPollMilliseconds);
  }
  // This connection may see the server go before the main one does; a
  // script that never waits only learns of it through the attention word,
  // so wait (briefly) for the main connection's end to become readable.
  for (int tries = 0; tries < 200 && !record->poll_stop.load(); ++tries) {
    pollfd main_connection{record->connection_descriptor, POLLIN, 0};
    if (poll(&main_connection, 1, 10) > 0) {
      RaiseAttention(ATTENTION_WAKEUP);
      break;
    }
  }
  xcb_disconnect(own);
  return nullptr;
}

int32_t StartPointerPolling(X11Display* record) {
  record->poll_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (record->poll_wake < 0) return ERR_THREAD;
  record->poll_thread = OSCreateThread(PointerPollThread, record, 0);
  if (record->poll_thread == 0) {
    close(record->poll_wake);
    record->poll_wake = -1;
    return ERR_THREAD;
  }
  record->poll_thread_running = true;
  return 0;
}

// The font cursors are made when first shown: a theme's cursor (its busy
// cursor is an animation of megabytes) is read as the cursor is made.
Cursor FontCursor(X11Display* record, Cursor* slot, unsigned shape) {
  if (*slot == 0) *slot = XCreateFontCursor(record->display, shape);
  return *slot;
}

}  // namespace

Cursor BusyCursor(X11Display* record) { return FontCursor(record, &record->busy_cursor, XC_watch); }
// Made when the pointer is first hidden: making a pixmap cursor starts
// Xcursor's set-up (a query of the render extension and the resource files),
// which the first window need not wait for.
Cursor InvisibleCursor(X11Display* record) {
  if (record->invisible_cursor != 0) return record->invisible_cursor;
  ::Display* dpy = record->display;
  Pixmap blank = XCreatePixmap(dpy, record->root, 1, 1, 1);
  XGCValues values{};
  values.function = GXclear;
  GC gc = XCreateGC(dpy, blank, GCFunction, &values);
  XFillRectangle(dpy, blank, gc, 0, 0, 1, 1);
  XColor black{};
  record->invisible_cursor = XCreatePixmapCursor(dpy, blank, blank, &black, &black, 0, 0);
  XFreeGC(dpy, gc);
  XFreePixmap(dpy, blank);
  return record->invisible_cursor;
}
Cursor MoveCursor(X11Display* record) { return FontCursor(record, &record->move_cursor, XC_fleur); }
Cursor EdgeCursor(X11Display* record, int edge) {
  return FontCursor(record, &record->edge_cursors[edge], kEdgeCursorShapes[edge]);
}

namespace {

// The first visual of the screen, in the server's order, that `wanted`
// accepts; read from the screen's own lists, which Xlib holds from the
// connection set-up.
template <typename Wanted>
Visual* FirstVisual(::Display* display, int screen, Wanted wanted) {
  const Screen* info = ScreenOfDisplay(display, screen);
  for (int d = 0; d < info->ndepths; ++d) {
    const Depth& depth = info->depths[d];
    for (int v = 0; v < depth.nvisuals; ++v) {
      if (wanted(depth.depth, depth.visuals[v])) return &depth.visuals[v];
    }
  }
  return nullptr;
}

void FindArgbVisual(X11Display* record) {
  record->argb_visual = FirstVisual(record->display, record->screen, [](int depth, const Visual& visual) {
    return depth == 32 && visual.c_class == TrueColor && visual.red_mask == 0xFF0000 &&
           visual.green_mask == 0xFF00 && visual.blue_mask == 0xFF && visual.bits_per_rgb == 8;
  });
  if (record->argb_visual != nullptr) {
    record->argb_colormap = XCreateColormap(record->display, record->root, record->argb_visual, AllocNone);
    XInstallColormap(record->display, record->argb_colormap);
  }
}

// The pixel format of the screen's default visual: the first TrueColor
// visual of the root depth whose masks name a format decides.
int32_t PixelFormatOfScreen(::Display* display, int screen, int root_depth) {
  const Visual* visual = FirstVisual(display, screen, [root_depth](int depth, const Visual& candidate) {
    return depth == root_depth && candidate.c_class == TrueColor &&
           PixelFormatOfMasks(candidate.red_mask, candidate.green_mask, candidate.blue_mask) >= 0;
  });
  return visual != nullptr ? PixelFormatOfMasks(visual->red_mask, visual->green_mask, visual->blue_mask) : -1;
}

void FreeConnection(X11Display* record) {
  ForgetSharedPixelConnection(record);
  if (record->poll_thread_running) {
    record->poll_stop.store(1);
    const uint64_t one = 1;
    if (write(record->poll_wake, &one, sizeof one) < 0) {
      // The thread then ends at its next poll; the join only waits longer.
    }
    pthread_join(record->poll_thread, nullptr);
    close(record->poll_wake);
    record->poll_wake = -1;
  }
  ::Display* dpy = record->display;
  if (!record->lost.load()) {
    auto free_cursor = [dpy](Cursor cursor) {
      if (cursor != 0) XFreeCursor(dpy, cursor);
    };
    free_cursor(record->busy_cursor);
    free_cursor(record->move_cursor);
    free_cursor(record->invisible_cursor);
    for (Cursor cursor : record->edge_cursors) free_cursor(cursor);
    if (record->argb_colormap != 0) XFreeColormap(dpy, record->argb_colormap);
  }
  XCloseDisplay(dpy);
  delete record;
}

}  // namespace

void InstallXErrorHandlers() {
  XSetErrorHandler(ReportXError);
  XSetIOErrorHandler(NoteXConnectionLoss);
}

void ReclaimXErrorHandlers(::Display* foreign, std::atomic<uint32_t>* lost) {
  XErrorHandler previous = XSetErrorHandler(ReportXError);
  XSetIOErrorHandler(NoteXConnectionLoss);
  if (foreign == nullptr) return;
  if (previous != ReportXError) g_foreign_error_handler.store(previous);
  g_foreign_connection.store(foreign);
  WatchXConnection(foreign, lost);
}

void WatchXConnection(::Display* display, std::atomic<uint32_t>* lost) {
  XSetIOErrorExitHandler(display, MarkLost, lost);
}

X11Display* XConnectionList() { return g_connections; }

int32_t PixelFormatOfMasks(unsigned long red, unsigned long green, unsigned long blue) {
  struct Layout {
    unsigned long red, green, blue;
    int32_t format;
  };
  constexpr Layout kLayouts[] = {
      {0xFF0000, 0xFF00, 0xFF, PIXFMT_ARGB32},
      {0xFF00, 0xFF0000, 0xFF000000, PIXFMT_BGRA32},
      {0xFF000000, 0xFF0000, 0xFF00, PIXFMT_RGBA32},
      {0xF800, 0x7E0, 0x1F, PIXFMT_RGB16},
  };
  for (const Layout& layout : kLayouts) {
    if (red == layout.red && green == layout.green && blue == layout.blue) return layout.format;
  }
  return -1;
}

bool XConnectionLost() { return g_main_connection_lost.load() != 0; }

int32_t OpenXConnection(const char* server_name, X11Display** where) {
  const char* name = server_name != nullptr ? server_name : "";
  for (X11Display* record = g_connections; record != nullptr; record = record->next) {
    if (std::strcmp(record->server_name, name) == 0) {
      *where = record;
      return 0;
    }
  }
  if (std::strlen(name) >= sizeof X11Display::server_name) return ERR_XDISPLAY;
  auto* record = new (std::nothrow) X11Display{};
  if (record == nullptr) return ERR_MEM;
  InstallXErrorHandlers();
  record->display = XOpenDisplay(name[0] ? name : nullptr);
  if (record->display == nullptr) {
    delete record;
    return ERR_XDISPLAY;
  }
  XSetIOErrorExitHandler(record->display, MarkMainConnectionLost, record);
  X11Display** link = &g_connections;
  while (*link != nullptr) link = &(*link)->next;
  *link = record;
  std::strcpy(record->server_name, name);
  ::Display* dpy = record->display;
  record->screen = DefaultScreen(dpy);
  record->connection_descriptor = ConnectionNumber(dpy);
  record->root = RootWindow(dpy, record->screen);
  record->root_depth = DefaultDepth(dpy, record->screen);
  record->pixel_format = PixelFormatOfScreen(dpy, record->screen, record->root_depth);

  if (ActiveDisplayAdapter() != nullptr) {
    *where = record;
    return 0;
  }
  RaiseAttentionOnQueuedEvents(dpy);
  // A connection that cannot serve stays out of the list, so that asking
  // for the same server again fails again.
  auto fail = [&](int32_t error) {
    *link = nullptr;
    FreeConnection(record);
    return error;
  };
  const int32_t program_format = ConfiguredPixelFormat();
  if (record->pixel_format < 0 || (program_format >= 0 && program_format != record->pixel_format)) {
    return fail(ERR_PIXELFORMAT);
  }
  ProbeFrameExtents(record);
  // A held key repeats as presses alone: the server's release before each
  // repeat would tell the script the key went up while it is still held.
  XkbSetDetectableAutoRepeat(dpy, True, nullptr);
  if (PointerPollingWanted()) {
    if (int32_t error = StartPointerPolling(record)) return fail(error);
  }
  FindArgbVisual(record);
  OfferSharedPixelMemory();
  *where = record;
  return 0;
}

bool XFixesReady(X11Display* record) {
  if (!DesktopLibraryReady(LIB_XFIXES) || XFixesQueryVersion == nullptr || XFixesQueryExtension == nullptr) {
    return false;
  }
  if (!record->xfixes_asked) {
    record->xfixes_asked = true;
    int major = 0, minor = 0, event_base = 0, error_base = 0;
    XFixesQueryVersion(record->display, &major, &minor);
    XFixesQueryExtension(record->display, &event_base, &error_base);
    record->xfixes_major = major;
    record->xfixes_minor = minor;
    record->xfixes_event_base = event_base;
  }
  return true;
}

int32_t ConnectXServer(const char* server_name, X11Display** where) {
  X11Display* record = nullptr;
  if (int32_t error = OpenXConnection(server_name, &record)) return error;
  SetConfiguredPixelFormat(record->pixel_format);
  if (where != nullptr) *where = record;
  return 0;
}

int32_t ConnectXDisplay(Display* display) {
  auto* window = static_cast<X11Window*>(display->platform_window);
  X11Display* record = nullptr;
  if (int32_t error = ConnectXServer(display->x_server, &record)) return error;
  if (window != nullptr) window->connection = record;
  return 0;
}

void GetXFrameExtents(::Display* display, Window window, int32_t* left, int32_t* top, int32_t* width,
                      int32_t* height) {
  *left = *top = *width = *height = 0;
  XSync(display, False);
  Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &remaining,
                         &data) == Success &&
      type == XA_CARDINAL && format == 32 && count == 4 && remaining == 0) {
    // Format-32 properties arrive as longs on every host.
    const long* value = reinterpret_cast<const long*>(data);
    *left = static_cast<int32_t>(value[0]);
    *top = static_cast<int32_t>(value[2]);
    *width = static_cast<int32_t>(value[0] + value[1]);
    *height = static_cast<int32_t>(value[2] + value[3]);
  }
  if (data != nullptr) XFree(data);
}

void CloseXConnections() {
  while (g_connections != nullptr) {
    X11Display* record = g_connections;
    g_connections = record->next;
    FreeConnection(record);
  }
  g_main_connection_lost.store(0);
}

}  // namespace ov
