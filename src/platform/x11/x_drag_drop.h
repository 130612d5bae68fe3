// Files dropped on a display window by the XDND protocol (version 5, this
// program as the drop target, "text/uri-list" data) become drop-file
// events. The event pump hands each window's XDND client messages and
// SelectionNotify events to HandleDragDropEvent, after the clipboard.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>

namespace ov {

struct Display;
struct X11Window;

// A drop posts EVENT_DROPFILES: a = x, b = y in the window, the payload the
// dropped names (OSAlloc), each ended by a zero byte, the list ended by an
// empty name.
//
// Handles the event when it is part of a drag-and-drop exchange with this
// display's window (true), else leaves it (false).
bool HandleDragDropEvent(Display* display, X11Window* window, const XEvent& event);

// Turns `length` bytes of a URI list into the name list in `out` (room for
// length + 2 bytes): "file://" prefixes dropped, %XX decoded, carriage
// returns dropped, one name per line.
void ConvertUriList(const char* in, size_t length, char* out);

}  // namespace ov
