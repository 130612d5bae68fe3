// Plot, ReadPixel and Cls: single pixels and clearing the output target.
#include <algorithm>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "display/display_list.h"
#include "display/display_primitives.h"
#include "display/display_record.h"
#include "display/display_services.h"
#include "draw/draw_commands.h"
#include "draw/draw_target.h"
#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "graphics/clip_region.h"
#include "graphics/geometry.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"
#include "graphics/plane_access.h"
#include "graphics/safe_blt.h"
#include "pictures/bgpic_record.h"
#include "pictures/double_buffer.h"
#include "pictures/layer_engine.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

// Whether the point lies inside the target's clip rectangle and, for a
// region given by a mask, on one of its set bits.
bool InsideClip(const DrawTarget& t, int32_t x, int32_t y) {
  const ClipRect& c = t.clip;
  // The lower bounds are tested first, so the differences compared with the size are not negative.
  // The right and bottom borders are exclusive.
  if (x < c.x || y < c.y || x - c.x >= c.width || y - c.y >= c.height) return false;
  if (!t.clipMask) return true;
  const int32_t mx = x - c.x, my = y - c.y;
  // The mask starts at the clip rectangle's corner and holds one bit per pixel, leftmost in the
  // high bit: mx = 10 reads byte 1 with 0x80 >> 2 = 0x20.
  return (t.clipMask[static_cast<std::ptrdiff_t>(my) * t.clipMaskRowBytes + (mx >> 3)] & (0x80 >> (mx & 7))) != 0;
}

// Special coordinates lie in COORD_CENTER - 4999 .. COORD_BOTTOMOUT + 4999;
// plain ones (the common case of pixel loops) need no resolving.
bool IsSpecialCoordinate(int32_t v) { return v >= COORD_CENTER - 4999 && v <= COORD_BOTTOMOUT + 4999; }

// Reads the point from arguments 1 and 2. Special coordinates are resolved for an object one pixel
// wide and high.
void ResolvePoint(VMState* L, int32_t* x, int32_t* y) {
  *x = NumberToInt32(CheckArgNumber(L, 1));
  *y = NumberToInt32(CheckArgNumber(L, 2));
  if (IsSpecialCoordinate(*x)) *x = ResolveXPosition(*x, 1, 0, 0);
  if (IsSpecialCoordinate(*y)) *y = ResolveYPosition(*y, 1, 0, 0);
}

uint8_t ReadAlphaByte(const BitmapHandle* alpha, int32_t x, int32_t y) {
  const PlaneData a = AlphaData(alpha);
  // Pixels without alpha data count as opaque. Only the upper borders are tested, so the caller
  // has to rule out negative coordinates.
  if (!a.data || x >= a.width || y >= a.height) return 255;
  return a.data[static_cast<std::ptrdiff_t>(y) * a.bytesPerRow + x];
}

// The flag alone is not enough: with a scaled side of 0 the display counts as unscaled.
bool Scaled(const Display* d) { return d->auto_scale && d->scaled_width && d->scaled_height; }

// A video that draws into the window itself keeps its pixels there.
bool VideoCoversPoint(const Display* d, int32_t x, int32_t y) {
  // The service is optional, and without it no point is covered. It is given the array's capacity
  // of 64 along with the array.
  const auto rectangles = GetDisplayServices().video_rectangles;
  if (!rectangles) return false;
  VideoRect r[64];
  const int32_t n = rectangles(d, r, 64);
  for (int32_t i = 0; i < n; ++i)
    if (x >= r[i].x && x < r[i].x + r[i].width && y >= r[i].y && y < r[i].y + r[i].height) return true;
  return false;
}

}  // namespace

// Splits into two routes: pictures, masks and other off-screen targets are written plane by plane,
// while the display gets both its window and its background buffer updated.
int32_t PlotCommand(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  const auto colour = static_cast<uint32_t>(OptArgInteger(L, 3, 0));
  if (CurrentDisplay && CurrentDisplay->layers_on) return ERR_LAYERSUPPORT2;
  if (int32_t e = PrepareDrawTarget(L)) return e;
  // Taken after PrepareDrawTarget, so the copy reflects whatever that call set up.
  const DrawTarget t = CurrentDrawTarget();
  int32_t x, y;
  ResolvePoint(L, &x, &y);
  // A point that is clipped or hidden by a sprite is no error here; nothing is drawn. ReadPixel,
  // in contrast, reports a clipped point.
  if (!t.display || !InsideClip(t, x, y) || TargetSpriteCoversPoint(x, y)) return 0;
  const uint32_t c = colour & 0xFFFFFF;
  const auto tr = static_cast<int32_t>(colour >> 24);
  Display* d = t.display;
  // With an adapter double buffer the drawing goes through the display route below, whatever
  // target is selected.
  if (t.kind != OUTPUT_DISPLAY && !d->adapter_double_buffer) {
    if (t.bitmap) {
      uint32_t pixel = c;
      // A video target takes the transparency in the pixel's top byte if the adapter has alpha,
      // and otherwise drops it. A bitmap with an alpha channel gets the pure colour, as its
      // transparency is stored there. The rest are mixed with the old pixel: transparency 64
      // weighs the new colour with 255 - 64 = 191.
      if (tr && t.video) pixel = t.adapterAlpha ? c | static_cast<uint32_t>(tr) << 24 : c;
      else if (tr && !t.alpha) pixel = MixColors(ReadBitmapPixel(t.bitmap, x, y, false), c, 255 - tr);
      WriteBitmapPixel(t.bitmap, x, y, pixel, false);
    }
    if (t.mask) WriteBitmapPixel(t.mask, x, y, static_cast<uint32_t>(TargetMaskValue(t)), true);
    if (t.alpha) FillAlphaRect(t.alpha, x, y, 1, 1, static_cast<uint8_t>(TargetAlphaValue(t, tr)));
    if (d->double_buffer) MarkDirtyRect(x, y, 1, 1);
    return 0;
  }
  BitmapHandle* bg = d->background_buffer;
  uint32_t pixel = c;
  uint32_t windowPixel = c;
  // Two values are needed: the background buffer takes the mixed colour, while the window can take
  // the raw colour with its transparency when the adapter has alpha.
  if (tr) {
    pixel = MixColors(ReadBitmapPixel(bg, x, y, false), c, 255 - tr);
    windowPixel = t.adapterAlpha ? c | static_cast<uint32_t>(tr) << 24 : pixel;
  }
  const bool scaled = Scaled(d) && !d->adapter_double_buffer;
  // The direct write is left out when the window is scaled, as x and y are unscaled and the blit
  // below updates it instead. It is also left out while a double buffer is saved or a video
  // occupies the point.
  if (!scaled && !d->double_buffer_saved && !VideoCoversPoint(d, x, y)) DispWritePixel(d, x, y, windowPixel);
  if (!d->adapter_double_buffer && bg) {
    WriteBitmapPixel(bg, x, y, pixel, false);
    if (scaled) {
      WriteBitmapPixel(d->back_buffer, x, y, pixel, false);
      BltToDisplayWindow(d->back_buffer, 0, 0, d, 0, 0, d->width, d->height, WINDOWBLT_SCALE);
    }
  }
  return 0;
}

// Pushes one number for whichever plane of the target is selected; an output kind not listed reads
// as 0.
int32_t ReadPixelCommand(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const DrawTarget t = CurrentDrawTarget();
  int32_t x, y;
  ResolvePoint(L, &x, &y);
  if (!t.display || !InsideClip(t, x, y)) return ERR_PIXELRANGE;
  double value = 0;
  switch (t.kind) {
    case OUTPUT_BGPIC:
      value = t.record ? ReadBitmapPixel(t.record->drawing.bitmap, x, y, false) : 0;
      break;
    case OUTPUT_SELECTION:
      if (!t.bitmap || t.video) return ERR_WRONGUSAGE;
      value = ReadBitmapPixel(t.bitmap, x, y, false);
      break;
    // Reads the background buffer, not the window, so the answer does not depend on what covers
    // the window.
    case OUTPUT_DISPLAY: value = ReadBitmapPixel(t.display->background_buffer, x, y, false); break;
    case OUTPUT_MASK:
      if (t.video) return ERR_WRONGUSAGE;
      // A target without a mask reads as 1, and below one without an alpha channel reads as 255,
      // so the missing plane counts as fully visible.
      value = t.mask ? ReadBitmapPixel(t.mask, x, y, true) : 1;
      break;
    case OUTPUT_ALPHA:
      if (t.video) return ERR_WRONGUSAGE;
      value = t.alpha ? ReadAlphaByte(t.alpha, x, y) : 255;
      break;
    default: break;
  }
  VMPushNumber(L, value);
  return 1;
}

// The top byte of the colour is cut off, so a transparency passed in has no effect.
int32_t ClsCommand(VMState* L) {
  CheckArgs(L, 0, 1, 0, 0);
  const uint32_t colour = static_cast<uint32_t>(OptArgInteger(L, 1, 0)) & 0xFFFFFF;
  if (int32_t e = PrepareDrawTarget(L)) return e;
  const DrawTarget t = CurrentDrawTarget();
  Display* d = t.display;
  if (!d) return 0;
  if (t.kind != OUTPUT_DISPLAY && t.kind != OUTPUT_BGPIC) {
    if (d->adapter_double_buffer) {
      DispCls(d, colour);
      return 0;
    }
    // Without a record the size is 0 x 0 and the fills below get an empty area.
    const int32_t w = t.record ? t.record->drawing_width : 0, h = t.record ? t.record->drawing_height : 0;
    if (t.bitmap) FillBitmapRect(t.bitmap, 0, 0, w, h, colour);
    if (t.alpha) FillAlphaRect(t.alpha, 0, 0, w, h, static_cast<uint8_t>(TargetAlphaValue(t, 0)));
    if (t.mask) FillMaskRect(t.mask, 0, 0, w, h, TargetMaskValue(t));
    if (d->double_buffer) MarkDirtyRect(0, 0, w, h);
    return 0;
  }
  // The display shows its background picture again; the colour is not
  // used there. With layers on, that is the picture without its layers: a
  // selected picture repaints their areas when its selection ends. Without
  // layers, that is the picture without its sprites.
  const BGPic* picture = d->bgpic;
  const LayerEngine& engine = GetLayerEngine();
  if (d->layers_on) {
    // The dirty rectangles are passed for a selected picture, whose areas are repainted later. For
    // the display null is passed, because RefreshDisplay below repaints it as a whole.
    if (engine.freeAllLayers && t.record)
      if (int32_t e = engine.freeAllLayers(L, t.record, t.kind == OUTPUT_BGPIC ? &d->dirty_rects : nullptr))
        return e;
  } else {
    // Sprites go first, so that the picture copied next is the final content of the buffers.
    if (engine.removeSprites && t.record) engine.removeSprites(L, t.record);
    if (picture && picture->display.bitmap && d->background_buffer) {
      BltBitmap(picture->display.bitmap, 0, 0, d->background_buffer, 0, 0, d->width, d->height);
      // A scaled display also has an unscaled back buffer, which has to match the background
      // buffer before the refresh.
      if (Scaled(d) && d->back_buffer)
        BltBitmap(picture->display.bitmap, 0, 0, d->back_buffer, 0, 0, d->width, d->height);
    }
  }
  if (t.kind == OUTPUT_DISPLAY) RefreshDisplay(L, d, 0);
  return 0;
}

}  // namespace ov
