// One pass of the X11 event loop: drains what the X connections delivered
// within a time budget, turns window-system events into queued events,
// keeps the displays' input state current, moves and sizes borderless
// windows the user drags, and applies what must wait for the end of the
// pass. It never calls the script: the dispatcher delivers the posted
// events later.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>

namespace ov {

struct Display;
struct DisplayRegionRecord;
struct VMState;
struct X11Window;

// 1 when the script must stop, with the error (or 0 for a quit) in *error;
// else 0. A lost server ends the script with ERR_XDISPLAY.
int HandleXEvents(VMState* state, int32_t* error);

// The edge of a borderless window's size region under the pointer: 0
// top-left, 1 bottom-left, 2 top-right, 3 bottom-right, 4 left, 5 right, 6
// top, 7 bottom, 8 none; the offsets of the pointer from the dragged edges
// go to offset_x / offset_y (unchanged where the edge does not say).
int32_t BorderHitTest(const Display* display, int32_t x, int32_t y, const DisplayRegionRecord& region,
                      int32_t* offset_x, int32_t* offset_y);

// The key code of a keysym, or 0 when it gives no key event.
int32_t KeyCodeOfKeysym(unsigned long keysym);

// What the pump needs of the display and drawing layers above
// it; each is installed by its layer, and an empty entry does nothing.
struct XEventPumpServices {
  // Hands the frames video threads queued to their displays.
  int32_t (*draw_queued_video_frames)(VMState* state);
  // Copies the display's back buffer to its window again.
  void (*refresh_display)(VMState* state, Display* display);
  // Opens the display's window again for its requested mode (reason 5).
  int32_t (*reopen_display_window)(VMState* state, Display* display);
  // Resizes the display to the size the user dragged, keeping its place.
  int32_t (*resize_display)(VMState* state, Display* display, int32_t width, int32_t height);
  // Whether the display may switch between window and full screen.
  int (*can_toggle_full_screen)(const Display* display);
};
void SetXEventPumpServices(const XEventPumpServices* services);
const XEventPumpServices& GetXEventPumpServices();

// Asks for the display to switch to full screen (1) or back to a window
// (0): stores the requested mode and size and opens its window again. 0 or
// the error of the reopening.
int32_t ReopenForModeSwitch(VMState* state, Display* display, int32_t full_screen);

}  // namespace ov
