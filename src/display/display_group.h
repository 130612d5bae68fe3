// The display command group: its opener with the display list's mutex, the
// command table and constants, the small commands on the current display
// (title, position, show, hide, selection, activation) and the monitor and
// screen-mode queries.
#pragma once

#include <cstdint>

namespace ov {

struct Display;
struct VMState;

int32_t OpenDisplayLib(VMState* L);

// The geometry of the display's monitor; every out pointer may be null.
// 0 or ERR_GETMONITORINFO.
int32_t GetMonitorGeometry(Display* display, int32_t* x, int32_t* y, int32_t* width, int32_t* height);
// How many monitors the display's back end reports (0 when none).
int32_t CountMonitors(Display* display);

// The current display: 0, or ERR_FINDDISPLAY (number 1) while there is
// none, so that no command works on a missing display.
int32_t RequireCurrentDisplay(Display** out);

// How many displays exist.
int32_t CountDisplays();

}  // namespace ov
