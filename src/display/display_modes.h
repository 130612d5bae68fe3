// Display modes: windowed, full screen (the monitor switched to a screen
// mode), fake full screen (a borderless window over a backdrop covering the
// monitor), or chosen when the display opens by asking the user or from the
// list of screen modes. Every display window is opened through
// OpenDisplayWindow; ChangeDisplayMode and the keyboard toggle of the event
// pumps switch an open display between window and full screen.
#pragma once

#include <cstdint>

#include "display/display_record.h"

namespace ov {

struct VMState;

enum OpenDisplayWindowFlag : uint32_t {
  OPENWINDOW_MONITOR_FROM_POSITION = 1,  // take the monitor from the window's position
  OPENWINDOW_FIRST_OPENING = 2,          // realize the objects first
  OPENWINDOW_MODE_CHANGE = 4,            // an open display changes mode
  OPENWINDOW_MONITOR_CHANGED = 8,
};
// The flags the event pumps pass when the user toggles full screen.
inline constexpr uint32_t kToggleFullScreenFlags = OPENWINDOW_MONITOR_FROM_POSITION | OPENWINDOW_MODE_CHANGE;

// Resolves the display's mode and opens its window (and its backdrop).
int32_t OpenDisplayWindow(VMState* state, Display* display, uint32_t flags);

// ChangeDisplayMode(mode, [width, height], [options]) on the current display.
int32_t ChangeDisplayModeCommand(VMState* L);

// The monitor-sized backdrop picture of the backfill record; the height
// lost to a title bar goes to *top_offset.
int32_t CreateBackfillPicture(VMState* state, Display* display, const DisplaySettings& backfill, int32_t* top_offset);
// Frees the backdrop display, picture and brush that exist.
void FreeBackfillObjects(VMState* state, Display* display);

// Whether the keyboard shortcut may toggle the display's full screen.
int CanToggleFullScreen(const Display* display);
// The last monitor that the window overlaps (0 when none).
int32_t FindDisplayMonitor(Display* display);

}  // namespace ov
