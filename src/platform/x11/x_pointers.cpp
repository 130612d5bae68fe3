// Pointer images of display windows: ARGB images through the Xcursor
// library, made into an X cursor for each connection they are shown on.
#include <X11/Xcursor/Xcursor.h>

#include <cstring>
#include <new>

#include "display/display_record.h"
#include "platform/x11/desktop_libraries.h"
#include "platform/x11/x11_back_end.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_extension_library.h"
#include "platform/x11/x_window.h"
#include "runtime/error_codes.h"

namespace ov {

// A pointer is the first record of a list; the image lives in the first,
// each further record holds the cursor made for one more connection.
struct XPointerRecord {
  XPointerRecord* next;
  // Null in the first record, which is why the search for a connection starts at the second one.
  X11Display* connection;
  XcursorImage* image;
  Cursor cursor;
};

namespace {

// The window that requests may go to; null while it is not open or once its server is lost, and
// the callers below then do nothing.
X11Window* LiveWindow(const Display* display) {
  auto* w = static_cast<X11Window*>(display->platform_window);
  return w != nullptr && w->x_display != nullptr && w->window != 0 && !w->connection->lost.load() ? w : nullptr;
}

}  // namespace

// The caller owns *out on success and frees it with FreeXPointer; an error leaves *out alone. The
// X cursor itself is made later, by SetXPointer.
int32_t CreateXPointer(const uint32_t* pixels, int32_t hot_x, int32_t hot_y, XPointerRecord** out,
                       const int32_t* width, const int32_t* height) {
  if (!DesktopLibraryReady(LIB_XCURSOR) || XcursorImageCreate == nullptr || XcursorImageLoadCursor == nullptr) {
    return ERR_XCURSOR;
  }
  auto* record = new (std::nothrow) XPointerRecord{};
  if (record == nullptr) return ERR_MEM;
  record->image = XcursorImageCreate(*width, *height);
  if (record->image == nullptr) {
    delete record;
    return ERR_MEM;
  }
  // Four bytes a pixel, rows without padding: a 32 x 32 image copies 32 * 32 * 4 = 4096 bytes.
  std::memcpy(record->image->pixels, pixels, static_cast<size_t>(*width) * static_cast<size_t>(*height) * 4);
  record->image->xhot = static_cast<XcursorDim>(hot_x);
  record->image->yhot = static_cast<XcursorDim>(hot_y);
  *out = record;
  return 0;
}

void FreeXPointer(XPointerRecord* pointer) {
  while (pointer != nullptr) {
    XPointerRecord* next = pointer->next;
    if (pointer->image != nullptr && XcursorImageDestroy != nullptr) XcursorImageDestroy(pointer->image);
    // A lost connection gets no more requests; its record is still deleted.
    if (pointer->cursor != 0 && pointer->connection != nullptr && !pointer->connection->lost.load()) {
      XFreeCursor(pointer->connection->display, pointer->cursor);
    }
    delete pointer;
    pointer = next;
  }
}

// Kind 0 gives None, so the window shows its parent's cursor; 1 gives the busy cursor; other kinds
// give the image, or None when pointer is null.
int32_t SetXPointer(Display* display, XPointerRecord* pointer, int32_t kind) {
  X11Window* w = LiveWindow(display);
  if (w == nullptr) return 0;
  Cursor cursor = None;
  if (kind == 1) {
    cursor = BusyCursor(w->connection);
  } else if (kind != 0 && pointer != nullptr) {
    XPointerRecord* match = pointer->next;
    while (match != nullptr && match->connection != w->connection) match = match->next;
    if (match == nullptr) {
      match = new (std::nothrow) XPointerRecord{};
      if (match == nullptr) return 0;
      match->connection = w->connection;
      // Made once for each connection, as a cursor id means nothing on another one. The record
      // joins the end of the list, where a second window on this connection finds it.
      match->cursor = XcursorImageLoadCursor(w->x_display, pointer->image);
      XPointerRecord** tail = &pointer->next;
      while (*tail != nullptr) tail = &(*tail)->next;
      *tail = match;
    }
    cursor = match->cursor;
  }
  // Kept for ShowXPointer, which restores it after HideXPointer.
  w->current_cursor = cursor;
  const int32_t result = XDefineCursor(w->x_display, w->window, cursor);
  XFlush(w->x_display);
  return result;
}

void HideXPointer(Display* display) {
  if (X11Window* w = LiveWindow(display)) {
    XDefineCursor(w->x_display, w->window, InvisibleCursor(w->connection));
    XFlush(w->x_display);
  }
}

void ShowXPointer(Display* display) {
  if (X11Window* w = LiveWindow(display)) {
    XDefineCursor(w->x_display, w->window, w->current_cursor);
    XFlush(w->x_display);
  }
}

void MoveXPointer(Display* display, int32_t x, int32_t y) {
  if (X11Window* w = LiveWindow(display)) {
    // With None as the source window the pointer moves from wherever it is; x and y count from
    // this window's top-left corner.
    XWarpPointer(w->x_display, None, w->window, 0, 0, 0, 0, x, y);
    XFlush(w->x_display);
  }
}

}  // namespace ov
