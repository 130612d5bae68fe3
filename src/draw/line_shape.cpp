// Line: straight into a window or selection when it is thin and plain,
// otherwise through a small bitmap blitted onto the target.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "display/display_primitives.h"
#include "display/display_record.h"
#include "draw/direct_box.h"
#include "draw/draw_commands.h"
#include "draw/draw_target.h"
#include "draw/form_style.h"
#include "draw/shape_draw.h"
#include "draw/shape_geometry.h"
#include "draw/shape_layer.h"
#include "draw/shape_pieces.h"
#include "draw/shape_raster.h"
#include "draw/shape_tags.h"
#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "graphics/geometry.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/output_settings.h"
#include "graphics/pixel_ops.h"
#include "graphics/safe_blt.h"
#include "pictures/bgpic_record.h"
#include "pictures/double_buffer.h"
#include "runtime/error_codes.h"
#include "runtime/int_range.h"
#include "vm/vm.h"

namespace ov {

namespace {

// Both end points belong to the line, so a segment whose ends coincide still covers one pixel.
struct Segment {
  int32_t x1, y1, x2, y2;
};

// The box of the segment's end points, in 64 bits.
struct SegmentBox {
  int64_t x, y, width, height;
};
// The ends may come in either order: x1 = 10 and x2 = 4 give x = 4 and width 7. The subtraction is
// done in 64 bits because the distance between two 32-bit ends can exceed 32 bits.
SegmentBox BoxOf(const Segment& s) {
  const int64_t x = std::min(s.x1, s.x2), y = std::min(s.y1, s.y2);
  return SegmentBox{x, y, int64_t{std::max(s.x1, s.x2)} - x + 1, int64_t{std::max(s.y1, s.y2)} - y + 1};
}

// The segment cut to the rectangle; false when nothing of it is inside.
bool ClipSegment(Segment* s, const ClipRect& c) {
  // An empty rectangle has to go first, as its last column, c.x + c.width - 1, would lie before
  // its first.
  if (c.width <= 0 || c.height <= 0) return false;
  if (!ClipSegmentToXRange(&s->x1, &s->y1, &s->x2, &s->y2, c.x, c.x + c.width - 1)) return false;
  // The same helper cuts the vertical range because x and y are passed swapped. It works on the
  // ends already moved by the horizontal cut.
  return ClipSegmentToXRange(&s->y1, &s->x1, &s->y2, &s->x2, c.y, c.y + c.height - 1) != 0;
}

// Common starting point of the line fills: an unclipped one-pixel line with its ends in the
// target's coordinates. Callers then set what differs, such as the clip, the mask value or the
// thickness.
ShapeSpanFill LineFill(BitmapHandle* dest, BitmapHandle* mask, BitmapHandle* alpha, const Segment& s,
                       uint32_t colour, int32_t transparency, bool aa) {
  ShapeSpanFill f{};
  f.dest = dest;
  f.mask = mask;
  f.alpha = alpha;
  f.line = true;
  f.lineFrom = IntPoint{s.x1, s.y1};
  f.lineTo = IntPoint{s.x2, s.y2};
  f.thickness = 1;
  f.colour = colour;
  f.transparency = transparency;
  f.antiAlias = aa;
  f.lineWidth = 1;
  return f;
}

void MarkSegmentDirty(const Display* d, const Segment& s) {
  if (!d->double_buffer) return;
  const SegmentBox b = BoxOf(s);
  MarkDirtyRect(static_cast<int32_t>(b.x), static_cast<int32_t>(b.y), ClampToInt32(b.width), ClampToInt32(b.height));
}

// A thin line into the window and the background buffer, or with the
// adapter double buffering into the adapter's buffer alone. False when a
// sprite lies in its way (the bitmap path keeps it above).
bool LineOnDisplay(const DrawTarget& t, Segment s, uint32_t colour, int32_t transparency) {
  Display* d = t.display;
  // A line wholly outside the clip counts as drawn, so the caller stops here instead of rendering
  // a bitmap for it.
  if (!ClipSegment(&s, t.clip)) return true;
  const SegmentBox b = BoxOf(s);
  // The test uses the clipped box, so a sprite touching only the cut-off part does not force the
  // bitmap path. It must precede the drawing, because after false the caller draws the line
  // another way.
  if (TargetSpritesInRect(static_cast<int32_t>(b.x), static_cast<int32_t>(b.y), ClampToInt32(b.width),
                          ClampToInt32(b.height)))
    return false;
  const bool adapterBuffer = d->adapter_double_buffer != 0;
  const bool scaled = !adapterBuffer && d->auto_scale && d->scaled_width && d->scaled_height;
  // Where the adapter takes alpha, the transparency travels in the colour's top byte: 0x40 with
  // 0xFF0000 becomes 0x40FF0000. Otherwise that byte stays 0.
  const uint32_t windowColour =
      colour | (adapterBuffer || t.adapterAlpha ? static_cast<uint32_t>(transparency) << 24 : 0);
  // A scaled window is not drawn to directly, because its pixels do not match the line's
  // coordinates; it is refreshed from the back buffer below. While double_buffer_saved is set,
  // only the buffers receive the line.
  if (!scaled && !d->double_buffer_saved) DispLine(d, s.x1, s.y1, s.x2, s.y2, windowColour);
  if (adapterBuffer) return true;
  for (BitmapHandle* buffer : {d->background_buffer, scaled ? d->back_buffer : nullptr}) {
    if (!buffer) continue;
    // The plain bitmap line takes no transparency, so a translucent line goes through the span
    // fill instead.
    if (transparency == 0) DrawBitmapLine(buffer, s.x1, s.y1, s.x2, s.y2, colour);
    else FillShapeSpans(LineFill(buffer, nullptr, nullptr, s, colour, transparency, false));
  }
  // This has to follow the loop, which has just put the line into the back buffer being copied.
  if (scaled) BltToDisplayWindow(d->back_buffer, 0, 0, d, 0, 0, d->width, d->height, WINDOWBLT_SCALE);
  return true;
}

// A 1-pixel line into the selected bitmap, mask or alpha channel.
void LineIntoSelection(const DrawTarget& t, const Segment& s, uint32_t colour, int32_t transparency, bool aa) {
  ShapeSpanFill f = LineFill(t.bitmap, t.mask, t.alpha, s, colour, transparency, aa);
  f.clip = &t.clip;
  f.clipMask = t.clipMask;
  f.clipMaskRowBytes = t.clipMaskRowBytes;
  f.maskValue = TargetMaskValue(t);
  // With only an alpha channel selected, the alpha intensity replaces the colour's transparency.
  // An intensity of 200 becomes transparency 55 and turns anti-aliasing off, while kVanillaCopy
  // writes at full strength and keeps it.
  if (!t.bitmap && t.alpha) {
    const int32_t intensity = GetAlphaIntensity();
    if (intensity == kVanillaCopy) {
      f.transparency = 0;
    } else {
      f.transparency = 255 - std::clamp(intensity, 0, 255);
      f.antiAlias = false;
    }
  }
  FillShapeSpans(f);
  MarkSegmentDirty(t.display, s);
}

// The record a line layer keeps, the line drawn untransformed at its ends.
ShapeLayerRecord* LineRecordOf(const FormStyle* style, const Segment& s, uint32_t colour, int32_t thickness,
                               const ShapePieces& p) {
  ShapeLayerRecord* r = NewShapeLayerRecord(SHAPE_LINE);
  if (!r) return nullptr;
  r->style = *style;
  r->colour = colour;
  r->x1 = s.x1;
  r->y1 = s.y1;
  r->x2 = s.x2;
  r->y2 = s.y2;
  r->thickness = thickness;
  // The offset runs from the corner of the line's box to the corner of the picture. A line
  // starting at x = 10 with thickness 5 and no anti-aliasing has its picture at 8, so the offset
  // is -2.
  r->offsetX = p.x - std::min(s.x1, s.x2);
  r->offsetY = p.y - std::min(s.y1, s.y2);
  return r;
}

// Resolves and transforms the ends, then tries the direct routes for a plain one-pixel line.
// Whatever they do not take is rendered into pieces and delivered as a layer or to the target.
int32_t DrawLineShape(VMState* L, const FormStyle* style, Segment s, uint32_t colour, int32_t thickness,
                      const ShapeTags& tags) {
  if (int32_t e = PrepareDrawTarget(L)) return e;
  const DrawTarget t = CurrentDrawTarget();
  // With layers the line is drawn untransformed: its layer keeps the
  // transform.
  const bool layers = t.display && t.display->layers_on;
  const ShapeTransform& tf = tags.transform;
  // Each end is resolved as an object one pixel in size, independently of the other end.
  s.x1 = ResolveXPosition(s.x1, 1, 0, tf.anchorX);
  s.y1 = ResolveYPosition(s.y1, 1, 0, tf.anchorY);
  s.x2 = ResolveXPosition(s.x2, 1, 0, tf.anchorX);
  s.y2 = ResolveYPosition(s.y2, 1, 0, tf.anchorY);
  // The pivot of the untransformed line is also passed as the destination, so the line turns and
  // scales about a point that stays in place.
  if (!layers && !IsIdentityMatrix(tf.matrix)) {
    const LineEnds ends{s.x1, s.y1, s.x2, s.y2};
    double px = 0, py = 0;
    LinePivot(ends, tf.anchorX, tf.anchorY, &px, &py);
    const LineEnds moved = TransformLineEnds(ends, tf.matrix, tf.anchorX, tf.anchorY, px, py);
    s = Segment{moved.x1, moved.y1, moved.x2, moved.y2};
    thickness = ScaleSizeByMatrix(thickness, tf.matrix);
  }
  // Clamping comes after the scaling, so a thickness reduced to 0 becomes 1 and can still take the
  // direct routes below.
  thickness = std::clamp(thickness, 1, kMaxLineThickness);
  // The top byte is the transparency, 0 being opaque: 0x80FF0000 splits into 128 and 0xFF0000.
  const auto transparency = static_cast<int32_t>(colour >> 24);
  const uint32_t rgb = colour & 0xFFFFFF;
  const bool aa = (style->flags & FORMSTYLE_ANTIALIAS) != 0;
  Display* d = t.display;
  if (!d) return 0;

  // Style transparency and effects are applied on delivery, so they rule out drawing directly.
  const bool styled = tags.style.transparency != 0 || tags.style.effects;
  if (thickness == 1 && !styled && !layers) {
    const bool adapterBuffer = d->adapter_double_buffer != 0;
    // LineOnDisplay must stay last in this chain because it draws as a side effect. When it
    // returns false nothing has been drawn, and the line falls through to the bitmap path.
    if ((t.kind == OUTPUT_DISPLAY || adapterBuffer) && !aa && !t.clipMask && (transparency == 0 || t.adapterAlpha) &&
        !(d->bgpic && d->bgpic->display.alpha) && (adapterBuffer || d->background_buffer) && !VideoShownOn(d) &&
        LineOnDisplay(t, s, rgb, transparency))
      return 0;
    if (IsSelectionOutput(t.kind) && !adapterBuffer && !t.video) {
      LineIntoSelection(t, s, rgb, transparency, aa);
      return 0;
    }
    // A video bitmap draws the line itself, the transparency in the
    // colour's top byte when its adapter takes it there.
    if (IsSelectionOutput(t.kind) && !adapterBuffer && t.video && t.bitmap && !t.clipMask && !aa &&
        (transparency == 0 || t.adapterAlpha)) {
      DrawBitmapLine(t.bitmap, s.x1, s.y1, s.x2, s.y2, colour);
      return 0;
    }
  }

  ShapePieces p{};
  // A layer's picture may reach kLayerLineReach beyond the clip, since its transform is applied
  // later. A line drawn at once needs only its thickness and a small margin.
  if (int32_t e = RenderLinePieces(aa, s.x1, s.y1, s.x2, s.y2, colour, thickness, t.clip,
                                   layers ? kLayerLineReach : thickness + 4, &p))
    return e;
  // No bitmap without an error means that the line lies out of reach, so there is nothing to
  // deliver.
  if (!p.bitmap) return 0;
  if (layers) {
    // Until the delivery below, the pieces belong to this function and must be freed if the record
    // fails. After DeliverAsLayer neither they nor the record are freed here.
    ShapeLayerRecord* record = LineRecordOf(style, s, colour, thickness, p);
    if (!record) {
      FreeShapePieces(&p);
      return ERR_MEM;
    }
    // Lines take no size tags: their box does not count.
    return DeliverAsLayer(L, SHAPE_LINE, p.bitmap, p.mask, p.alpha, p.x, p.y, p.width, p.height, tf, 0, 0,
                          &tags.style, record);
  }
  const int32_t err = DeliverToTarget(L, p.bitmap, &p.mask, &p.alpha, p.x, p.y, p.width, p.height, &tags.style);
  FreeShapePieces(&p);
  return err;
}

}  // namespace

void LinePivot(const LineEnds& e, double anchorX, double anchorY, double* x, double* y) {
  const SegmentBox b = BoxOf(Segment{e.x1, e.y1, e.x2, e.y2});
  *x = static_cast<double>(b.x) + std::trunc(static_cast<double>(b.width) * anchorX);
  *y = static_cast<double>(b.y) + std::trunc(static_cast<double>(b.height) * anchorY);
}

// Moves the line so that its own pivot lands on (toX, toY). The matrix is stored by columns: with
// {0, 1, -1, 0}, an end 10 pixels right of the pivot ends up 10 pixels below it.
LineEnds TransformLineEnds(const LineEnds& e, const double m[4], double anchorX, double anchorY, double toX,
                           double toY) {
  double px = 0, py = 0;
  LinePivot(e, anchorX, anchorY, &px, &py);
  const auto trunc32 = [](double v) {
    // NaN compares unequal to itself and would pass through the clamp; converting it to an integer
    // is undefined.
    if (!(v == v)) return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
  };
  LineEnds out{};
  const auto move = [&](int32_t x, int32_t y, int32_t* outX, int32_t* outY) {
    const double dx = x - px, dy = y - py;
    *outX = trunc32(toX + m[0] * dx + m[2] * dy);
    *outY = trunc32(toY + m[1] * dx + m[3] * dy);
  };
  move(e.x1, e.y1, &out.x1, &out.y1);
  move(e.x2, e.y2, &out.x2, &out.y2);
  return out;
}

// Renders the line into a bitmap of its own, cut to the clip widened by the reach. The result is
// cleared first, so it stays empty on an error or when nothing is in reach.
int32_t RenderLinePieces(bool aa, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                         int32_t thickness, const ClipRect& clip, int64_t reach, ShapePieces* out) {
  *out = ShapePieces{};
  const Segment s{x1, y1, x2, y2};
  const auto transparency = static_cast<int32_t>(colour >> 24);
  colour &= 0xFFFFFF;
  // The line keeps its own ends, so inside the reach it draws the pixels
  // the whole line would.
  int32_t grow = 0, shift = 0;
  // Room for the pen's width: thickness 5 with anti-aliasing gives shift 4 and grow 10, which
  // leaves 4 pixels before the box and 6 after it.
  if (thickness > 1) {
    grow = thickness + (aa ? 5 : 0);
    shift = thickness / 2 + (aa ? 2 : 0);
  }
  const SegmentBox line = BoxOf(s);
  // Keeps a long line from needing a huge bitmap. A one-pixel line from x = 0 to 100000, with a
  // clip of 0 to 799 and reach 5, gets a picture 805 pixels wide.
  const int64_t bx0 = std::max(line.x - shift, int64_t{clip.x} - reach);
  const int64_t by0 = std::max(line.y - shift, int64_t{clip.y} - reach);
  const int64_t bx1 = std::min(line.x - shift + line.width + grow, int64_t{clip.x} + clip.width + reach);
  const int64_t by1 = std::min(line.y - shift + line.height + grow, int64_t{clip.y} + clip.height + reach);
  if (bx1 <= bx0 || by1 <= by0) return 0;
  const auto w = static_cast<int32_t>(bx1 - bx0), h = static_cast<int32_t>(by1 - by0);
  ShapePieces p{};
  p.x = static_cast<int32_t>(bx0);
  p.y = static_cast<int32_t>(by0);
  p.width = w;
  p.height = h;
  p.bitmap = CreateBitmap(w, h, 0, nullptr);
  if (!p.bitmap) return ERR_BITMAP;
  // The whole bitmap gets the line's colour; the line's form lies in the alpha channel or mask
  // made next.
  FillBitmapRect(p.bitmap, 0, 0, w, h, colour);
  // A mask only switches pixels on or off, so translucent or smoothed edges need an alpha channel.
  if (transparency != 0 || aa) {
    p.alpha = CreateAlphaChannel(w, h, true, nullptr, 0);
    if (!p.alpha) {
      FreeShapePieces(&p);
      return ERR_ALLOCALPHA;
    }
  } else {
    p.mask = CreateMask(p.bitmap, w, h, true, nullptr, 0);
    if (!p.mask) {
      FreeShapePieces(&p);
      return ERR_ALLOCMASK;
    }
  }
  ShapeSpanFill f = LineFill(p.bitmap, p.mask, p.alpha, s, colour, transparency, aa);
  // The ends become relative to the picture and may lie outside it. Cutting them here could change
  // the slope's rounding and so the pixels drawn.
  f.lineFrom = LinePoint{s.x1 - bx0, s.y1 - by0};
  f.lineTo = LinePoint{s.x2 - bx0, s.y2 - by0};
  f.width = w;
  f.height = h;
  f.thickness = thickness;
  const ClipRect whole{0, 0, w, h};
  if (thickness == 1) f.clip = &whole;
  FillShapeSpans(f);
  *out = p;
  return 0;
}

// Takes the four coordinates, then the colour, then either a table of tags or a thickness followed
// by a rotation.
int32_t LineCommand(VMState* L) {
  CheckArgs(L, 4, 7, 0, 0);
  Segment s{NumberToInt32(CheckArgNumber(L, 1)), NumberToInt32(CheckArgNumber(L, 2)),
            NumberToInt32(CheckArgNumber(L, 3)), NumberToInt32(CheckArgNumber(L, 4))};
  const auto colour = static_cast<uint32_t>(OptArgInteger(L, 5, 0));
  // Size of the line's box for the tags, taken in 64 bits and capped, as the ends can be further
  // apart than an int32_t holds.
  const int32_t w = static_cast<int32_t>(std::min<int64_t>(std::llabs(int64_t{s.x2} - s.x1) + 1, INT32_MAX));
  const int32_t h = static_cast<int32_t>(std::min<int64_t>(std::llabs(int64_t{s.y2} - s.y1) + 1, INT32_MAX));
  ShapeTags tags;
  if (int32_t e = ReadShapeDrawTags(L, 6, w, h, true, DRAWTAGS_NO_SIZE, &tags)) return e;
  int32_t thickness = 1;
  if (IsLastTableArg(L, 6)) {
    GetTableIntField(L, 6, "thickness", &thickness, nullptr);
  } else if (VMGetTop(L) >= 6 && VMGetType(L, 6) > VT_NIL) {
    thickness = NumberToInt32(CheckArgNumber(L, 6));
    ReadRotationArg(L, 7, w, h, &tags);
  }
  return DrawLineShape(L, GetFormStyle(), s, colour, thickness, tags);
}

}  // namespace ov
