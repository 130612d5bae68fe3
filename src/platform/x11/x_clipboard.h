// The X11 CLIPBOARD selection: offering UTF-8 text and PNG pictures to other
// programs, answering their requests, and reading what another program
// offers (TARGETS first, then the data, in one piece or incrementally). The
// clipboard lives in the X11 window record of the first display that has a
// window. The event pump hands every window's SelectionRequest,
// SelectionClear, SelectionNotify and PropertyNotify events to
// HandleClipboardEvent.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>

namespace ov {

struct BitmapHandle;
struct VMState;
struct X11Window;

enum ClipboardType : int32_t {
  CLIPBOARD_NONE = 0,
  CLIPBOARD_TEXT = 1,
  CLIPBOARD_IMAGE = 2,
};

// What a read delivers; the caller owns it afterwards (the text is an
// OSAlloc block, the bitmaps are freed with DeleteBitmap / DeleteAlphaBitmap).
struct ClipboardReadRecord {
  char* text;  // ISO-8859-1, zero-terminated
  int32_t width, height;
  BitmapHandle* bitmap;
  BitmapHandle* mask;   // always null
  BitmapHandle* alpha;  // null without alpha
};

// What SetXClipboard offers: the text, or a picture with its mask and
// alpha channel (either may be null).
struct ClipboardOffer {
  const char* text;  // ISO-8859-1
  int32_t width, height;
  BitmapHandle* bitmap;
  BitmapHandle* mask;
  BitmapHandle* alpha;
};

// Each fails with ERR_CLIPOPEN while a display adapter is active or no
// display has a window.
int32_t ClearXClipboard();
// Reads the clipboard into `out`; *type becomes CLIPBOARD_NONE, _TEXT or
// _IMAGE. An owner that does not answer ends the read with ERR_CLIPREAD.
int32_t ReadXClipboard(VMState* state, ClipboardReadRecord* out, int32_t* type);
// The type of what the clipboard holds, without fetching it.
int32_t PeekXClipboard(VMState* state, int32_t* type);
int32_t SetXClipboard(int32_t type, const ClipboardOffer* offer);

// Frees what the window offers and what a read fetched; nothing is offered
// afterwards. Called when the window goes.
void ClearClipboardContents(X11Window* window);
void FreeFetchedClipboard(X11Window* window);

// The property's whole data (XFree) and its byte count, or null when it is
// missing or empty. With `incremental`, a property of type INCR sets it and
// gives null. `format`, when given, receives the property's format (8, 16
// or 32; 32-bit items arrive as longs).
void* ReadXProperty(X11Window* window, Atom property, int32_t* length, uint32_t* incremental,
                    int* format = nullptr);

// One step of a pending read: the answer to TARGETS, the data, or a part of
// an incremental transfer.
void HandleClipboardReply(X11Window* window);

// The pump's entry: handles the event when it belongs to the clipboard of
// this window (true), else leaves it (false).
bool HandleClipboardEvent(X11Window* window, const XEvent& event);

// Closes the character-set converters (platform shutdown).
void CloseClipboardConverters();

}  // namespace ov
