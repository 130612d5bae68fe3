// Connections to X servers: one X11Display per server, opened on demand
// and kept until the platform shuts down, each with a thread that samples
// the pointer; and the blocking wait of the event loop on the wake-up pipe
// and every connection. Only the main thread touches a connection; a poll
// thread uses a second connection of its own.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace ov {

struct Display;

inline constexpr int kEdgeCursorCount = 8;

struct XMonitorArea {
  int32_t x, y, width, height;
};

struct X11Display {
  X11Display* next;
  char server_name[256];  // empty for the default server
  ::Display* display;
  int32_t screen;
  int32_t connection_descriptor;
  Window root;
  Visual* argb_visual;       // 32-bit TrueColor 0xFF0000/0xFF00/0xFF; null when none
  Colormap argb_colormap;
  int32_t root_depth;
  int32_t pixel_format;  // of the default visual: 10, 11, 12, 4, or -1
  // The window manager's frame of a decorated window; 0 when unknown.
  int32_t frame_left, frame_top, frame_width, frame_height;
  // Asked when a window first needs Xfixes (XFixesReady); 0 until then.
  int32_t xfixes_event_base;
  int32_t xfixes_major, xfixes_minor;
  bool xfixes_asked;
  uint32_t edge_cursor_shown;
  Cursor busy_cursor;  // this and the next two: 0 until first shown
  Cursor move_cursor;
  Cursor invisible_cursor;
  Cursor edge_cursors[kEdgeCursorCount];  // by edge number
  uint32_t vidmode_known;
  uint32_t randr_known;
  // The first event number of RandR once the root's RandR changes are
  // watched, else 0.
  int32_t randr_event_base;
  // The monitors as last read from RandR: kept while its changes are
  // watched and none came since the read, so that opening a window asks
  // the server once.
  std::vector<XMonitorArea> monitors;
  bool monitors_known;
  pthread_t poll_thread;
  bool poll_thread_running;
  std::atomic<uint32_t> poll_stop;
  // Cuts the thread's pause between two polls short when it is told to
  // stop, so that closing a connection does not wait out a poll interval.
  int poll_wake;
  std::atomic<int32_t> last_pointer_x, last_pointer_y;
  // Set when the poll thread's own connection failed or was lost.
  std::atomic<uint32_t> poll_connection_lost;
  // Set when the server went away: the connection is dead, only closing it
  // is left.
  std::atomic<uint32_t> lost;
};

// The pixel format of a TrueColor visual with these masks: 10, 11, 12 or
// 4, or -1 for none of them.
int32_t PixelFormatOfMasks(unsigned long red, unsigned long green, unsigned long blue);

// The connections in creation order.
X11Display* XConnectionList();
// The connection's font cursors and its invisible cursor, made on first use.
Cursor BusyCursor(X11Display* record);
Cursor InvisibleCursor(X11Display* record);
Cursor MoveCursor(X11Display* record);
Cursor EdgeCursor(X11Display* record, int edge);

// The record of the named server (null or "" for the default one), opened
// when new: 0, ERR_MEM, ERR_XDISPLAY, ERR_PIXELFORMAT or ERR_THREAD.
int32_t OpenXConnection(const char* server_name, X11Display** where);

// Reads _NET_FRAME_EXTENTS of a window: left, top, left + right and
// top + bottom; all 0 unless the window manager set it.
void GetXFrameExtents(::Display* display, Window window, int32_t* left, int32_t* top, int32_t* width,
                      int32_t* height);

// Non-zero once the main connection of some server was lost.
bool XConnectionLost();

// Closes every connection after stopping its poll thread.
void CloseXConnections();

// Installs the error handlers: errors are reported and the program goes
// on; a lost server marks its connection instead of ending the process.
void InstallXErrorHandlers();
// Lets a connection report its loss into `lost` instead of ending the
// process.
void WatchXConnection(::Display* display, std::atomic<uint32_t>* lost);
// Puts the player's handlers back after a toolkit started in the process
// replaced them. Errors on the toolkit's own connection `foreign` (if any)
// still go to the handler the toolkit installed; the loss of that
// connection is noted in `lost` instead of ending the process.
void ReclaimXErrorHandlers(::Display* foreign, std::atomic<uint32_t>* lost);

// Set by the event pump when it left events unread; the next wait then
// returns at once.
extern int32_t XPumpStoppedEarly;

// Whether new connections get a pointer-polling thread.
bool PointerPollingWanted();

// Whether Xfixes can serve the connection: loads the library when first
// wanted and tells the server the version the player speaks (which must come
// before any other Xfixes request), once per connection. On the main thread.
bool XFixesReady(X11Display* record);

}  // namespace ov
