// Giving back what a display record owns when the display is freed.
#pragma once

namespace ov {

struct Display;
struct VMState;

// Frees everything the record owns (not the record, and not its place in
// the list): its own picture (left to the picture group at shutdown), its
// buffers, shape planes, platform window record, handler references,
// output records, dirty rectangles, queued video frames, hooks and data
// items.
void FreeDisplayResources(VMState* state, Display* display, bool at_shutdown);

}  // namespace ov
