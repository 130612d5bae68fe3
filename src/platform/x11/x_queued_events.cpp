#include "platform/x11/x_queued_events.h"

#include "runtime/attention.h"

// Xlibint.h declares the hook that sees every event Xlib queues; it is kept
// to this file, and last, for the macros it defines.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace ov {

namespace {

using WireToEvent = Bool (*)(::Display*, XEvent*, xEvent*);

// Xlib's own converters of the core events, shared by every connection.
WireToEvent g_converters[GenericEvent];

Bool QueueAndRaiseAttention(::Display* dpy, XEvent* event, xEvent* wire) {
  const WireToEvent convert = g_converters[wire->u.u.type & 0x7F];
  const Bool queued = convert(dpy, event, wire);
  if (queued) RaiseAttention(ATTENTION_WINDOW_EVENTS);
  return queued;
}

}  // namespace

void RaiseAttentionOnQueuedEvents(::Display* dpy) {
  for (int type = KeyPress; type < GenericEvent; ++type) {
    const WireToEvent own = XESetWireToEvent(dpy, type, QueueAndRaiseAttention);
    if (own == QueueAndRaiseAttention) continue;
    if (g_converters[type] == nullptr) g_converters[type] = own;
    // A converter of another kind (an extension's) is left in place.
    if (own != g_converters[type]) XESetWireToEvent(dpy, type, own);
  }
}

}  // namespace ov
