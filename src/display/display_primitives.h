// The display primitives: every operation on a display's window, the
// screen, the pointer or the platform's timing. Each goes to the active
// display-adapter plugin (with the display's adapter handle) and otherwise
// to the X11 back end; the drawing primitives then tell the display's hooks
// what was drawn.
#pragma once

#include <cstdint>

#include "display/display_record.h"

namespace ov {

struct DisplayModeEntry;
struct MonitorNode;
struct VMState;

// Flags of DispBltBitMap.
enum DisplayBlitFlag : uint32_t {
  DISPBLT_DIRECT = 0x10,     // everything to the X11 blitter at once, no hooks
  DISPBLT_NO_VIDEO_MASK = 0x20,
  DISPBLT_NO_HOOKS = 0x40,
  DISPBLT_FROM_SCALE_CACHE = 0x100,  // set internally
};

void DispLine(Display* display, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);
void DispWritePixel(Display* display, int32_t x, int32_t y, uint32_t colour);
int32_t DispRectFill(Display* display, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);
// Copies a rectangle of the bitmap (with its mask or alpha channel for the
// adapter) to the window; scaled to the scaled size when that is not 0.
void DispBltBitMap(const BitmapHandle* source, int32_t source_x, int32_t source_y, Display* display, int32_t x,
                   int32_t y, int32_t width, int32_t height, int32_t scaled_width, int32_t scaled_height,
                   uint32_t flags, const BitmapHandle* mask, const BitmapHandle* alpha);
// Waits until the window's server has read the pixels of every window copy
// made with WINDOWBLT_PUT_FOLLOWS (display adapters take each copy at once).
void DispFinishPuts(Display* display);
int32_t DispCls(Display* display, uint32_t colour);
// The pointer relative to the window; on a closed display the position a
// hook reported last.
void DispGetMousePos(Display* display, int32_t* x, int32_t* y);
uint32_t DispGetQualifiers(Display* display);
int32_t DispActivateWindow(Display* display, int32_t activate);
int32_t DispSizeMoveWindow(Display* display);
// Whether the display's window may take this size: the X server's limit
// without a display adapter; an adapter judges sizes itself.
bool DispWindowSizeFits(Display* display, int32_t width, int32_t height);
int32_t DispMoveWindow(Display* display);
int32_t DispShowHideWindow(Display* display, int32_t hide);
int32_t DispSetWindowTitle(Display* display);
// Tells a display adapter whether the script handles close requests of the
// display (its close-handled word); without an adapter nothing is to tell.
int32_t DispSetCloseHandled(Display* display);
// Fills the display's border and frame fields and marks them known.
int32_t DispDetermineBorderSizes(Display* display);
// A platform pointer from ARGB pixels (width and height may be changed by
// the adapter): 0, ERR_POINTERIMG, ERR_XCURSOR or ERR_MEM.
int32_t DispCreatePointer(const uint32_t* pixels, int32_t* width, int32_t* height, void** out, int32_t hot_x,
                          int32_t hot_y);
void DispFreePointer(void* pointer, uintptr_t word);
// Kind 0 the system pointer, 1 the busy pointer, 2 the image; then shown.
void DispSetPointer(Display* display, void* pointer, int32_t kind);
int32_t DispShowHidePointer(Display* display, int32_t show);
int32_t DispMovePointer(Display* display, int32_t x, int32_t y);
// Without a display adapter's own wait: sleeps until the frame interval of
// the frame-rate limit has passed since the display's last frame (an open
// display only, unless forced), then notes the new frame's time.
void LimitFrameRate(VMState* state, Display* display, bool force);
// Waits for the display's next frame, then tells the hooks.
void DispVWait(VMState* state, Display* display, uint32_t word);
// Waits while events keep being handled: 0 or the error that ended it.
int32_t DispSleep(VMState* state, int32_t milliseconds);
// 1 when a display adapter was asked to run its loop once, else 0.
int32_t DispForceEventLoopIteration();
// A new bitmap of a screen rectangle: 0 or ERR_GRABSCREEN.
int32_t DispGrabScreenPixels(Display* display, int32_t x, int32_t y, int32_t width, int32_t height,
                             int32_t option1, int32_t option2, BitmapHandle** out);
int32_t DispFreeMonitorInfo(int32_t kind, void* information);

// The main thread's side of video output: draws the frames video threads
// queued for every display. 0 or the first error.
int32_t DrawQueuedVideoFrames(VMState* state);
// The display whose picture shows the video as a layer, or null.
Display* FindVideoLayerDisplay(const ObjectID& video);
// Where video bitmaps go: the given display (0: the current one) must be
// open when the adapter wants that (ERR_HWBMCLOSEDISP); null for software
// bitmaps.
int32_t GetHardwareBitmapDisplay(const ObjectID* display_id, Display** out);

// The monitors of the display (its adapter's or its server's), or null.
MonitorNode* GetMonitorList(Display* display);
// The screen modes of the display's monitor, sorted by width then height;
// *out is released with OSFree. 0, ERR_NODISPMODES or ERR_MEM.
int32_t GetDisplayModeList(Display* display, DisplayModeEntry** out, int32_t* count);

// Fills the letterbox strips around the scaled image with black.
void ClearDisplayBorders(Display* display);

// The bitmap scaled blits reuse while their size stays; deleted at
// shutdown.
const BitmapHandle* DisplayScaleCache();
void FreeDisplayScaleCache();

// Installs what the layers below the display layer need of it.
void InstallDisplayPrimitiveLinks();

}  // namespace ov
