// A format-32 property sent straight from 32-bit words.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>

namespace ov {

// Replaces the property with the words as they are. Xlib's own call takes
// longs, which would mean converting the whole block first and copying it
// again into the request buffer; here the words go out as the request's data.
void SetWordProperty(::Display* dpy, Window window, Atom property, Atom type, const uint32_t* words, size_t count);

}  // namespace ov
