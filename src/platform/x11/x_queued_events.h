// Events of the window system reach the line hook also while the script
// never waits. Xlib reads every event that has arrived whenever it waits
// for a reply (the sync after a blit, a pointer query), so a script that
// draws in a loop leaves the connection's socket empty while its keys and
// close requests sit in Xlib's queue: nothing would tell the interpreter
// that a pass of the event loop has work.
#pragma once

#include <X11/Xlib.h>

namespace ov {

// Makes every event that Xlib queues on this connection raise the
// attention word (runtime/attention.h). Main thread, once per connection.
void RaiseAttentionOnQueuedEvents(::Display* dpy);

}  // namespace ov
