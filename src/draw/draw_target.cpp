/*
 * Describes the current output target to the drawing code and puts finished bitmaps onto it, by a
 * direct blit or as a layer. The description is a snapshot of pointers and sizes, so a selection
 * has to be prepared before it is taken. Delivery does not use the snapshot but reads the current
 * display and target again. A plain shape delivered as a layer also goes through the direct path,
 * so that it appears at once. The sprite and video queries answer false while their service is not
 * installed.
 */
#include "draw/draw_target.h"

#include "display/display_list.h"
#include "display/display_record.h"
#include "display/display_services.h"
#include "draw/shape_layer.h"
#include "graphics/bitmap.h"
#include "graphics/clip_region.h"
#include "graphics/display_adapter.h"
#include "graphics/output_settings.h"
#include "graphics/plane_access.h"
#include "graphics/safe_blt.h"
#include "pictures/bgpic_record.h"
#include "pictures/double_buffer.h"
#include "pictures/draw_tags.h"
#include "pictures/layer_engine.h"
#include "pictures/object_drawing.h"
#include "pictures/output_target.h"
#include "runtime/error_codes.h"

namespace ov {

bool IsSelectionOutput(int32_t kind) {
  return kind == OUTPUT_SELECTION || kind == OUTPUT_MASK || kind == OUTPUT_ALPHA;
}

int32_t PrepareDrawTarget(VMState* L) {
  const Display* d = CurrentDisplay;
  if (d && IsSelectionOutput(d->output_kind)) return PrepareOutputTarget(L);
  return 0;
}

DrawTarget CurrentDrawTarget() {
  DrawTarget t{};
  Display* d = CurrentDisplay;
  // With no display the zeroed target goes back, its pointers all null.
  if (!d) return t;
  t.display = d;
  t.record = CurrentOutputTarget();
  t.kind = d->output_kind;
  t.bitmap = d->target_bitmap;
  t.mask = d->target_mask;
  t.alpha = d->target_alpha;
  t.video = d->target_is_video != 0;
  if (t.record) {
    t.region = t.record->clip_region;
    if (t.region) {
      t.clip = ClipRegionRect(*t.region);
      // The mask rows are borrowed from the clip region, not copied, so the snapshot must not be
      // used after that region is changed or freed.
      const PlaneData m = MaskData(t.region->mask);
      t.clipMask = m.data;
      t.clipMaskRowBytes = m.bytesPerRow;
    } else {
      // Without a region the whole drawing area is open and clipMask stays null.
      t.clip = ClipRect{0, 0, t.record->drawing_width, t.record->drawing_height};
    }
  }
  const DisplayAdapter* adapter = ActiveDisplayAdapter();
  t.adapterAlpha = adapter && (adapter->flags & ADAPTERFLAG_ALPHA_IS_TRANSPARENCY);
  return t;
}

bool TargetSpritesInRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  const BlitDisplayServices& s = GetBlitDisplayServices();
  return s.spritesInRect && s.spritesInRect(x, y, width, height) != 0;
}

bool VideoShownOn(const Display* display) {
  const auto shown = GetDisplayServices().video_on_display;
  return shown && shown(display, false, false);
}

bool TargetSpriteCoversPoint(int32_t x, int32_t y) {
  const LayerEngine& engine = GetLayerEngine();
  BGPic* target = CurrentOutputTarget();
  return engine.spriteCoversPoint && target && engine.spriteCoversPoint(target, x, y) != 0;
}

int32_t DeliverToTarget(VMState* L, BitmapHandle* bitmap, BitmapHandle** mask, BitmapHandle** alpha, int32_t x,
                        int32_t y, int32_t w, int32_t h, const DrawTagsStyle* style) {
  // Runs before the blit because it can replace the mask and alpha, which are then read back
  // through the same pointers. It also runs before the display check, so the pieces may be altered
  // even when nothing is drawn.
  if (int32_t e = ApplyDrawStyleEffects(style, bitmap, mask, alpha, w, h)) return e;
  Display* d = CurrentDisplay;
  if (!d) return 0;
  // A display scaled by its layers shows nothing drawn beside them at
  // another scale.
  if (d->output_kind == OUTPUT_DISPLAY && d->layer_scale && d->scaled_width && d->scaled_height &&
      (d->scale_x != 1.0 || d->scale_y != 1.0))
    return 0;
  if (d->double_buffer && !d->adapter_double_buffer) MarkDirtyRect(x, y, w, h);
  const BGPic* target = CurrentOutputTarget();
  SafeBlt(L, bitmap, 0, 0, d->target_bitmap, x, y, w, h, w, h, target ? target->drawing_width : 0,
          target ? target->drawing_height : 0, kObjectBltFlags, *mask, *alpha, target ? target->clip_region : nullptr);
  return 0;
}

namespace {

// The transform a shape's layer keeps: the draw tags the shape was drawn
// with, a size given as the factors it gives the shape's box (which the
// layer's picture need not have), so that restyling one part of the
// transform keeps the others; or the bare matrix.
DrawTagsTransform LayerTransformOf(const ShapeTransform& s, int32_t boxWidth, int32_t boxHeight) {
  DrawTagsTransform t;
  InitDrawTagsTransform(&t);
  if (s.tags) {
    t = *s.tags;
    // A size of 0 stands for the box's own. A 100 x 50 box with width 200 and height 0 gives tw
    // 200 and th 50, so the factors are 2 and 1 and replace any scale in the tags. A box without
    // extent is left out, as it would divide by zero.
    const int32_t tw = t.width ? t.width : boxWidth, th = t.height ? t.height : boxHeight;
    if ((tw != boxWidth || th != boxHeight) && boxWidth > 0 && boxHeight > 0) {
      t.scale_x = static_cast<double>(tw) / boxWidth;
      t.scale_y = static_cast<double>(th) / boxHeight;
    }
    // Cleared in either case, so that the size is carried by the factors alone and not applied a
    // second time.
    t.width = t.height = 0;
  } else if (!IsIdentityMatrix(s.matrix)) {
    for (int i = 0; i < 4; ++i) t.given_matrix[i] = s.matrix[i];
    t.matrix_given = 1;
  }
  // The shape's final matrix and anchor go in last and replace those copied from the tags.
  for (int i = 0; i < 4; ++i) t.matrix[i] = s.matrix[i];
  t.anchor_x = s.anchorX;
  t.anchor_y = s.anchorY;
  return t;
}

}  // namespace

int32_t DeliverAsLayer(VMState* L, int32_t kind, BitmapHandle* bitmap, BitmapHandle* mask, BitmapHandle* alpha,
                       int32_t x, int32_t y, int32_t w, int32_t h, const ShapeTransform& transform, int32_t boxWidth,
                       int32_t boxHeight, const DrawTagsStyle* style, ShapeLayerRecord* record) {
  const LayerEngine& engine = GetLayerEngine();
  Display* d = CurrentDisplay;
  if (!d) {
    // Ownership passes to this function on entry, so the early exit has to free all the pieces and
    // the record; the caller must not free them again.
    DeleteBitmap(bitmap);
    DeleteMaskBitmap(mask);
    DeleteAlphaBitmap(alpha);
    FreeShapeLayerRecord(record);
    return ERR_NOLAYERS;
  }
  DrawTagsTransform t = LayerTransformOf(transform, boxWidth, boxHeight);
  const bool identity = IsIdentityMatrix(transform.matrix);
  const bool line = kind == OBJ_LINE;
  // The offset is cut toward zero: a width of 101 at anchor 0.5 puts the layer at x + 50.
  const int32_t ax = line ? x : x + static_cast<int32_t>(w * transform.anchorX);
  const int32_t ay = line ? y : y + static_cast<int32_t>(h * transform.anchorY);
  void* layer = nullptr;
  // Nothing is freed on error, because the pieces already count as the layer's from this call on.
  if (int32_t e = engine.insertShapeLayer(L, kind, ax, ay, w, h, &t, style, bitmap, mask, alpha, record, 2, &layer))
    return e;
  // The pieces are untransformed, so blitting them for a transformed or filtered shape would show
  // the wrong picture.
  if (!identity || (style && style->effects)) return 0;
  // A plain top layer is drawn as it would be without layers.
  if (d->output_kind == OUTPUT_BGPIC) {
    // This kind of target is not drawn on here; the layer's area is only marked for redrawing.
    engine.markLayerDirty(L, &d->dirty_rects, layer);
    return 0;
  }
  // The style is left out because one with effects has already returned above. The pieces now
  // belong to the layer and are only lent to the blit.
  return DeliverToTarget(L, bitmap, &mask, &alpha, x, y, w, h, nullptr);
}

int32_t TargetMaskValue(const DrawTarget& t) { return t.bitmap ? MASKVANILLACOPY : GetMaskMode(); }

int32_t TargetAlphaValue(const DrawTarget& t, int32_t transparency) {
  // A transparency of 55 gives 200. For a plane alone, an alpha intensity that has been set wins
  // and the transparency is ignored.
  if (t.bitmap) return 255 - transparency;
  const int32_t v = GetAlphaIntensity();
  return v == kVanillaCopy ? 255 - transparency : v;
}

}  // namespace ov
