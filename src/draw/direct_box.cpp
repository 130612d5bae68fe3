/*
 * Draws a plain box straight into its target with rectangle operations, whenever nothing about the
 * box or the target calls for composing it first. DrawBoxDirect makes that choice: 0 means nothing
 * was drawn and the box must be drawn another way, while ERR_USERABORT means it is finished. It
 * clips shadow, edge and body and hands them to DrawIntoSelection or DrawOnDisplay. Its refusals
 * come before the first pixel is written. The clip flags travel with each rectangle, so that an
 * outline leaves out the sides that were cut off.
 */
#include "draw/direct_box.h"

#include <algorithm>

#include "display/display_list.h"
#include "display/display_primitives.h"
#include "display/display_record.h"
#include "draw/draw_target.h"
#include "draw/shape_pieces.h"
#include "graphics/blits.h"
#include "graphics/clip_region.h"
#include "graphics/display_adapter.h"
#include "graphics/gradient_def.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"
#include "graphics/plane_access.h"
#include "graphics/safe_blt.h"
#include "pictures/bgpic_record.h"
#include "pictures/double_buffer.h"
#include "pictures/draw_tags.h"
#include "runtime/error_codes.h"

namespace ov {

// Clips the rectangle in place and notes which sides were cut. With x -5 and width 20 against a
// clip from 0 to 10, x becomes 0 and the width 10, with left and right set.
bool ClipRectWithFlags(int32_t* x, int32_t* y, int32_t* w, int32_t* h, const ClipRect& clip, ClipFlags* flags) {
  *flags = ClipFlags{};
  // 64-bit edges: boxes near the coordinate limits do not wrap.
  int64_t x1 = *x, y1 = *y, x2 = int64_t{*x} + *w, y2 = int64_t{*y} + *h;
  const int64_t cx2 = int64_t{clip.x} + clip.width, cy2 = int64_t{clip.y} + clip.height;
  if (x1 < clip.x) { x1 = clip.x; flags->left = true; }
  if (y1 < clip.y) { y1 = clip.y; flags->top = true; }
  if (x2 > cx2) { x2 = cx2; flags->right = true; }
  if (y2 > cy2) { y2 = cy2; flags->bottom = true; }
  // Also catches sizes of zero or less. The position keeps its old value here, so callers have to
  // go by the result or the zero size.
  if (x2 <= x1 || y2 <= y1) {
    *w = *h = 0;
    return false;
  }
  *x = static_cast<int32_t>(x1);
  *y = static_cast<int32_t>(y1);
  *w = static_cast<int32_t>(x2 - x1);
  *h = static_cast<int32_t>(y2 - y1);
  return true;
}

// A null bitmap stands for the current display; without one nothing is drawn.
void FillRectOrWindow(BitmapHandle* bitmap, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  if (bitmap) FillBitmapRect(bitmap, x, y, w, h, colour);
  else if (CurrentDisplay) DispRectFill(CurrentDisplay, x, y, w, h, colour);
}

// Level is the opposite of transparency: callers pass 255 minus the transparency, so 255 is the
// strongest.
void BlendBitmapRect(BitmapHandle* bitmap, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                     int32_t level) {
  ScopedLock lock(bitmap, 0);
  if (!lock.ok() || w <= 0 || h <= 0) return;
  const BitmapLock& l = lock.lock();
  // SoftFillRect is given raw pixels, so the rectangle is cut to the bitmap here: x -3 with width
  // 10 leaves columns 0 to 6.
  const int32_t x1 = std::max(x, 0), y1 = std::max(y, 0);
  const int32_t x2 = std::min(x + w, l.width), y2 = std::min(y + h, l.height);
  if (x2 <= x1 || y2 <= y1) return;
  SoftFillRect(l.pixels, x1, y1, x2 - x1, y2 - y1, colour, level, l.rowLength, l.format);
}

// Draws up to four one-pixel sides, skipping those the flags report as cut: the rectangle then
// ends at the clip border, where the box has no side of its own.
void DrawRectOutline(BitmapHandle* bitmap, BitmapHandle* mask, BitmapHandle* alpha, int32_t x, int32_t y, int32_t w,
                     int32_t h, const ClipFlags& flags, uint32_t colour, int32_t transparency, int32_t alphaValue,
                     int32_t maskValue) {
  if (w <= 0 || h <= 0) return;
  // Rows take the corners; columns only what lies between them, so a
  // blended corner is drawn once.
  const bool top = !flags.top, bottom = !flags.bottom && (h > 1 || flags.top);
  // For y 10 and height 5 the rows are 10 and 14 and the columns cover 11 to 13. A box one pixel
  // high uses its top row alone, unless the top was cut and the row left over is the bottom side.
  const int32_t colY = y + (top ? 1 : 0), colEnd = y + h - (bottom ? 1 : 0);
  const struct {
    bool on;
    int32_t x, y, w, h;
  } sides[4] = {
      {top, x, y, w, 1},
      {bottom, x, y + h - 1, w, 1},
      {!flags.left, x, colY, 1, colEnd - colY},
      {!flags.right && (w > 1 || flags.left), x + w - 1, colY, 1, colEnd - colY},
  };
  for (const auto& s : sides) {
    if (!s.on || s.w <= 0 || s.h <= 0) continue;
    if (transparency == 0) {
      // No bitmap and no plane means the window. With just a mask or alpha plane given, the colour
      // is skipped, so filling a plane does not also paint the window.
      if (bitmap || (!mask && !alpha)) FillRectOrWindow(bitmap, s.x, s.y, s.w, s.h, colour);
    } else if (bitmap) {
      BlendBitmapRect(bitmap, s.x, s.y, s.w, s.h, colour, 255 - transparency);
    }
    if (mask) FillMaskRect(mask, s.x, s.y, s.w, s.h, maskValue);
    if (alpha) FillAlphaRect(alpha, s.x, s.y, s.w, s.h, static_cast<uint8_t>(alphaValue));
  }
}

namespace {

// A value-initialised Rect has visible false, which is how an absent shadow or edge is passed
// along.
struct Rect {
  int32_t x, y, w, h;
  ClipFlags flags;
  bool visible;
};

Rect Clipped(int32_t x, int32_t y, int32_t w, int32_t h, const ClipRect& clip) {
  Rect r{x, y, w, h, {}, false};
  r.visible = ClipRectWithFlags(&r.x, &r.y, &r.w, &r.h, clip, &r.flags);
  return r;
}

// A style counts when it sets a transparency or has at least one enabled filter; either needs the
// composed path.
bool HasStyleEffects(const DrawTagsStyle* s) {
  if (!s) return false;
  if (s->transparency) return true;
  for (const FilterSlot& f : s->filters)
    if (f.enabled) return true;
  return false;
}

// Shows the whole buffer, not just the box's rectangle, scaled to the window.
void ShowBackBuffer(Display* d) {
  BltToDisplayWindow(d->back_buffer, 0, 0, d, 0, 0, d->width, d->height, WINDOWBLT_SCALE);
}

// A selection: the target's bitmap, mask and alpha channel.
int32_t DrawIntoSelection(VMState* L, const ShapeContext& ctx, const DrawTarget& t, const Rect& shadow,
                          const Rect& edge, const Rect& body) {
  // The colour carries its transparency in the top byte: 0x80FF0000 is transparency 128 with
  // colour 0xFF0000.
  const int32_t bodyT = static_cast<int32_t>(ctx.colour >> 24);
  const uint32_t colour = ctx.colour & 0xFFFFFF;
  const bool filled = ctx.fillStyle != FILLNONE;
  if (t.bitmap) {
    // Painted from back to front: the edge is a full rectangle under the body, and the body covers
    // its middle, leaving the rim.
    if (shadow.visible) FillBitmapRect(t.bitmap, shadow.x, shadow.y, shadow.w, shadow.h, ctx.shadowColour);
    if (edge.visible) FillBitmapRect(t.bitmap, edge.x, edge.y, edge.w, edge.h, ctx.edgeColour);
    if (body.visible) {
      // When the target has an alpha channel, the bitmap takes the colour at full strength and the
      // transparency goes into the alpha plane below. Blending here as well would apply it twice.
      switch (ctx.fillStyle) {
        case FILLCOLOR:
          // A video bitmap takes the transparency with the colour; the
          // adapter blends.
          if (t.video) FillBitmapRect(t.bitmap, body.x, body.y, body.w, body.h, ctx.colour);
          else if (bodyT == 0 || t.alpha) FillBitmapRect(t.bitmap, body.x, body.y, body.w, body.h, colour);
          else BlendBitmapRect(t.bitmap, body.x, body.y, body.w, body.h, colour, 255 - bodyT);
          break;
        case FILLNONE:
          DrawRectOutline(t.bitmap, nullptr, nullptr, body.x, body.y, body.w, body.h, body.flags, colour,
                          t.alpha ? 0 : bodyT, 0, 0);
          break;
        case FILLGRADIENT: DrawGradient(t.bitmap, body.x, body.y, body.w, body.h, &ctx.style->gradient); break;
        case FILLTEXTURE:
          if (int32_t e = PrepareFillTexture(L, t.bitmap, body.x, body.y, body.w, body.h, ctx.style,
                                             ctx.transform->matrix))
            return e;
          break;
        default: break;
      }
    }
  }
  // The planes take the silhouette: the edge rectangle when there is one.
  const Rect& outline = ctx.edgeOn ? edge : body;
  if (t.mask) {
    const int32_t value = TargetMaskValue(t);
    if (shadow.visible) FillMaskRect(t.mask, shadow.x, shadow.y, shadow.w, shadow.h, value);
    if (outline.visible) {
      // An unfilled box marks its lines alone, so the inside of the mask keeps its former values.
      if (filled) FillMaskRect(t.mask, outline.x, outline.y, outline.w, outline.h, value);
      else DrawRectOutline(nullptr, t.mask, nullptr, outline.x, outline.y, outline.w, outline.h, outline.flags, 0, 0,
                           0, value);
    }
  }
  if (t.alpha) {
    // One value, taken from the body's transparency, serves shadow and outline alike.
    // DrawBoxDirect relies on this when it refuses mixed transparencies for a selection.
    const auto value = static_cast<uint8_t>(TargetAlphaValue(t, bodyT));
    if (shadow.visible) FillAlphaRect(t.alpha, shadow.x, shadow.y, shadow.w, shadow.h, value);
    if (outline.visible) {
      if (filled) FillAlphaRect(t.alpha, outline.x, outline.y, outline.w, outline.h, value);
      else DrawRectOutline(nullptr, nullptr, t.alpha, outline.x, outline.y, outline.w, outline.h, outline.flags, 0,
                           0, value, 0);
    }
  }
  if (t.display->double_buffer) {
    // Starts as an inside-out rectangle, so with nothing visible x2 stays below x1 and no area is
    // marked.
    int32_t x1 = INT32_MAX, y1 = INT32_MAX, x2 = INT32_MIN, y2 = INT32_MIN;
    for (const Rect* r : {&shadow, &edge, &body}) {
      // A clipped-away rectangle still holds its old position and would stretch the dirty area.
      if (!r->visible) continue;
      x1 = std::min(x1, r->x);
      y1 = std::min(y1, r->y);
      x2 = std::max(x2, r->x + r->w);
      y2 = std::max(y2, r->y + r->h);
    }
    if (x2 > x1) MarkDirtyRect(x1, y1, x2 - x1, y2 - y1);
  }
  return ERR_USERABORT;
}

// The display itself: the window and the background buffer (and, scaled,
// the back buffer the window shows). With the adapter double buffering the
// adapter's buffer is all there is.
int32_t DrawOnDisplay(const ShapeContext& ctx, const DrawTarget& t, const Rect& body) {
  Display* d = t.display;
  const bool adapterBuffer = d->adapter_double_buffer != 0;
  const int32_t bodyT = static_cast<int32_t>(ctx.colour >> 24);
  const uint32_t colour = ctx.colour & 0xFFFFFF;
  // The transparency stays in the top byte when the adapter does the blending; otherwise the
  // window gets a plain colour.
  const uint32_t windowColour =
      colour | (adapterBuffer || t.adapterAlpha ? static_cast<uint32_t>(bodyT) << 24 : 0);
  const bool scaled = !adapterBuffer && d->auto_scale && d->scaled_width && d->scaled_height;
  // A scaled display is served through its back buffer instead, and while double_buffer_saved is
  // set the window is left alone.
  const bool toWindow = !scaled && !d->double_buffer_saved;
  BitmapHandle* bg = adapterBuffer ? nullptr : d->background_buffer;
  switch (ctx.fillStyle) {
    case FILLCOLOR:
      if (toWindow) DispRectFill(d, body.x, body.y, body.w, body.h, windowColour);
      if (!bg) break;
      // The window's adapter blends by itself, but the background buffer is ordinary memory, so
      // the same transparency is blended here to keep the two alike.
      if (bodyT && t.adapterAlpha) BlendBitmapRect(bg, body.x, body.y, body.w, body.h, colour, 255 - bodyT);
      else FillBitmapRect(bg, body.x, body.y, body.w, body.h, colour);
      if (scaled) {
        // Copies the finished box from the background buffer into the back buffer, then shows
        // that.
        BltBitmap(bg, body.x, body.y, d->back_buffer, body.x, body.y, body.w, body.h);
        ShowBackBuffer(d);
      }
      break;
    case FILLGRADIENT:
      // Uses the background buffer without a null test: DrawBoxDirect has already refused
      // gradients on an adapter's buffer and displays that have no background buffer.
      DrawGradient(bg, body.x, body.y, body.w, body.h, &ctx.style->gradient);
      if (!scaled) {
        BltToDisplayWindow(bg, body.x, body.y, d, body.x, body.y, body.w, body.h, 0);
      } else {
        BltBitmap(bg, body.x, body.y, d->back_buffer, body.x, body.y, body.w, body.h);
        ShowBackBuffer(d);
      }
      break;
    default:  // FILLNONE
      if (toWindow)
        DrawRectOutline(nullptr, nullptr, nullptr, body.x, body.y, body.w, body.h, body.flags, windowColour, 0, 0, 0);
      if (!bg) break;
      DrawRectOutline(bg, nullptr, nullptr, body.x, body.y, body.w, body.h, body.flags, colour,
                      t.adapterAlpha ? bodyT : 0, 0, 0);
      if (scaled) {
        BltBitmap(bg, body.x, body.y, d->back_buffer, body.x, body.y, body.w, body.h);
        ShowBackBuffer(d);
      }
      break;
  }
  return ERR_USERABORT;
}

}  // namespace

// Goes through the conditions that rule out direct drawing, then works out the three rectangles.
// The clip-dependent refusals have to wait until those are known.
int32_t DrawBoxDirect(VMState* L, const ShapeContext& ctx, const PlainBoxGeometry& g) {
  const DrawTarget t = CurrentDrawTarget();
  Display* d = t.display;
  if (!d || t.clipMask || HasStyleEffects(ctx.tagStyle)) return 0;
  const int32_t bodyT = static_cast<int32_t>(ctx.colour >> 24);
  const bool edgeOn = g.edgeSize > 0, shadowOn = g.shadowSize > 0;
  const bool patterned = ctx.fillStyle == FILLGRADIENT || ctx.fillStyle == FILLTEXTURE;
  // The adapter's double buffer is the display: what is drawn goes to the
  // window, nowhere else.
  const bool onDisplay = t.kind == OUTPUT_DISPLAY || d->adapter_double_buffer;
  if (t.kind == OUTPUT_DISPLAY) {
    // Layers, textures, edges and shadows on the display have no branch in DrawOnDisplay. The
    // comparison relies on the fill styles after FILLGRADIENT being ones it cannot draw.
    if (d->layers_on || ctx.fillStyle > FILLGRADIENT || edgeOn || shadowOn) return 0;
    if (bodyT && !t.adapterAlpha) return 0;
    if (ctx.fillStyle == FILLGRADIENT && bodyT) return 0;
    if (!d->background_buffer) return 0;
  } else if (!IsSelectionOutput(t.kind)) {
    return 0;
  }
  // DrawIntoSelection fills shadow and edge without blending and writes a single alpha value, so
  // transparency in any of the three parts would come out wrong.
  if (t.kind == OUTPUT_SELECTION && (edgeOn || shadowOn) && (bodyT || ctx.edgeTransparency || ctx.shadowTransparency))
    return 0;
  if (d->adapter_double_buffer) {
    if (patterned || (bodyT && !t.adapterAlpha)) return 0;
    // The window gets the body alone: an edge or a shadow would be lost.
    if (edgeOn || shadowOn) return 0;
  }
  if (t.video && (patterned || (bodyT && ActiveDisplayAdapter() && !t.adapterAlpha))) return 0;
  if (onDisplay && ((d->bgpic && d->bgpic->display.alpha) || VideoShownOn(d))) return 0;

  // The anchor is a fraction of the size: drawX 200, width 100 and anchorX 0.5 give 150. The cast
  // drops the fraction, so a width of 25 moves the box by 12.
  const int32_t x0 = g.drawX - static_cast<int32_t>(ctx.width * ctx.transform->anchorX);
  const int32_t y0 = g.drawY - static_cast<int32_t>(ctx.height * ctx.transform->anchorY);
  const int32_t e = g.edgeSize;
  Rect shadow{}, edge{};
  if (shadowOn) shadow = Clipped(x0 + g.right, y0 + g.bottom, g.boxWithEdgeWidth, g.boxWithEdgeHeight, t.clip);
  if (edgeOn) edge = Clipped(x0 + g.left, y0 + g.top, g.boxWithEdgeWidth, g.boxWithEdgeHeight, t.clip);
  // The body sits inside the edge by its thickness: with x0 150, left 0 and edge size 2, the edge
  // starts at 150 and the body at 152.
  const Rect body = Clipped(x0 + g.left + e, y0 + g.top + e, ctx.width, ctx.height, t.clip);
  // A body outside the clip counts as drawn, since there is nothing to compose either.
  if (onDisplay && !body.visible) return ERR_USERABORT;
  // A cut gradient or texture would shift its pattern: composed instead.
  const ClipFlags& f = body.flags;
  if (ctx.fillStyle == FILLGRADIENT && (f.left || f.right || f.top || f.bottom || !body.visible)) return 0;
  // A cut on the right or bottom is fine, because the texture still starts at the body's own
  // corner.
  if (ctx.fillStyle == FILLTEXTURE && (f.left || f.top)) return 0;
  // Sprites under the body also send the box to the other path; this is asked with the clipped
  // rectangle, so sprites beyond the clip do not matter.
  if (body.visible && TargetSpritesInRect(body.x, body.y, body.w, body.h)) return 0;
  if (onDisplay) return DrawOnDisplay(ctx, t, body);
  return DrawIntoSelection(L, ctx, t, shadow, edge, body);
}

}  // namespace ov
