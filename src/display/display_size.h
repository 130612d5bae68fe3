// The two sizes of a display: the size of its background picture (what
// scripts draw on) and, while scaling, the size it is shown at. Resizes
// asked by scripts, by the window system or by plugin hooks; the start-up's
// preparation of the background with auto scaling and fit-to-monitor; the
// letterbox around a scaled picture that keeps its proportions; the default
// and clamped drag and size regions; and the fill of a display's own
// background picture.
#pragma once

#include <cstdint>

#include "display/display_record.h"
#include "graphics/gradient_def.h"
#include "runtime/object_header.h"

namespace ov {

struct BitmapHandle;
struct VMState;

// How a display's own background picture is filled.
enum DisplayFillStyle : int32_t {
  FILLSTYLE_COLOR = 1,
  FILLSTYLE_GRADIENT = 2,
  FILLSTYLE_TEXTURE = 3,
};

struct DisplayFill {
  int32_t style;  // DisplayFillStyle
  uint32_t colour;
  GradientDef gradient;
  ObjectID texture_brush;
  int32_t texture_x, texture_y;
  // A private copy of the texture brush's bitmap (owned by whoever keeps
  // the settings), and the brush's size.
  BitmapHandle* texture_copy;
  int32_t texture_width, texture_height;
};
// The fill settings of the display record, and back (the texture copy is
// not the display's: it stays null there).
DisplayFill DisplayFillOf(const Display* display);
void StoreDisplayFill(Display* display, const DisplayFill& fill);
// Whether two settings fill alike (style, colour, gradient, texture and its
// offsets).
bool SameDisplayFill(const DisplayFill& a, const DisplayFill& b);

// Fills a bitmap, or (when `image` is given) width x height ARGB words, by
// the settings: a gradient, tiles of the texture brush from the texture
// offset (a private copy is made unless `keep_texture` and one exists), or
// the colour. 0, the brush lookup's error, ERR_BITMAP or ERR_MEM.
int32_t RenderDisplayFill(VMState* state, DisplayFill* fill, BitmapHandle* bitmap, int32_t width, int32_t height,
                          uint32_t* image, bool keep_texture);

// The shown picture's drawing size (the display's size without one).
void DisplayPictureSize(const Display* display, int32_t* width, int32_t* height);
// Whether the shown picture has a mask or an alpha channel: a shaped window.
bool DisplayPictureIsShaped(const Display* display);

// With keep-proportions (and a picture without mask or alpha channel) the
// largest size of the picture's proportions inside width x height becomes
// the scaled size, centred by the four letterbox borders; otherwise the
// scaled size is width x height without borders.
void ComputeLetterbox(Display* display, int32_t picture_width, int32_t picture_height, bool shaped, int32_t width,
                      int32_t height);

// Auto or layer scaling is on.
bool Scaling(const Display* d);
// A scaled size is set (both dimensions).
bool ScaledSizeSet(const Display* d);

// Each region is cut to the display and keeps at least 1 x 1 inside it.
void ClampDisplayRegions(const Display* display, DisplayRegionRecord* regions, uint32_t count);
// The script's regions, or one drag region along the top and one size
// region in the bottom-right corner.
void SetDefaultDisplayRegions(Display* display);

// Moves and sizes the window to the record (unless `keep_window`), and puts
// the default regions in place of those the script did not give.
int32_t ApplyWindowGeometry(Display* display, bool keep_window);

// Gives the display a new size: by a script (the window moves to x, y,
// special coordinates allowed) or as the window system or a hook reports
// it (x = y = KEEPPOSITION). With `no_window` the window is not touched;
// `from_hook` keeps the hooks from being told.
inline constexpr int32_t KEEPPOSITION = 100000;
int32_t ResizeDisplay(VMState* state, Display* display, int32_t x, int32_t y, int32_t width, int32_t height,
                      bool by_script, int32_t smooth, bool no_window, bool from_hook);

// A size the window system or a display adapter reports, and one a plugin's
// hook asks for (the hooks are not told of it): the display keeps its place.
int32_t ResizeKeepingPlace(VMState* state, Display* display, int32_t width, int32_t height);
int32_t ResizeAskedByHook(VMState* state, Display* display, int32_t width, int32_t height);

// The display's buffers from its picture, then auto scaling and fitting to
// the monitor. Run after creation and when objects are realized.
int32_t PrepareDisplayBackground(VMState* state, Display* display);

// ChangeDisplaySize(width, height, [options or smooth]).
int32_t ChangeDisplaySizeCommand(VMState* L);

}  // namespace ov
