// Pixel memory shared with the X servers (see x_shared_pixels.cpp).
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstddef>

namespace ov {

struct X11Display;

// Attaches a segment to the server; false when it cannot (a server on
// another machine), whose refusal must not reach the program's error report.
bool AttachSegmentQuietly(::Display* dpy, XShmSegmentInfo* info);
// Installs the shared segments as the graphics layer's shared pixel memory.
void OfferSharedPixelMemory();
// The segment that holds the given bytes, attached to the connection (on
// first use); false when they do not lie within one picture's shared pixels
// (freed ones are not) or the server refused.
bool SharedPixelSegment(X11Display* connection, const void* pixels, size_t bytes, XShmSegmentInfo* info);
// Called before a connection closes: the server detaches on its own.
void ForgetSharedPixelConnection(X11Display* connection);

}  // namespace ov
