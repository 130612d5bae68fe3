/*
 * Composes a picture from its background, its layers from bottom to top, and its sprites, and
 * decides how a changed area reaches the screen. RedrawLayers cuts the wanted area down for each
 * layer, asks GetShownLayerBitmaps for the pictures to show and hands them to DrawLayerImage.
 * RedrawLayer tries to paint a single layer straight to the window and otherwise invalidates its
 * area. InvalidateDisplayRect then refreshes the display at once or notes the area for later,
 * depending on the output. A scratch picture for masked blending is shared between calls and freed
 * by FreeLayerScratch.
 */
#include <algorithm>

#include "display/dirty_rects.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "draw/shape_layer.h"
#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "graphics/clip_region.h"
#include "graphics/safe_blt.h"
#include "layers/layer_decorations.h"
#include "layers/layer_engine_core.h"
#include "layers/sprites.h"
#include "pictures/anim_access.h"
#include "pictures/bgpic_record.h"
#include "imaging/bitmap_filters.h"
#include "pictures/brush_record.h"
#include "pictures/double_buffer.h"
#include "pictures/output_target.h"
#include "pictures/text_object_access.h"
#include "runtime/console.h"
#include "runtime/error_codes.h"
#include "runtime/int_range.h"

namespace ov {

namespace {

constexpr uint32_t kBackgroundBltFlags = SAFEBLT_NO_CLIP | SAFEBLT_NO_SPRITES | SAFEBLT_NO_DISPLAY_OK;  // 19
constexpr uint32_t kLayerBltFlags = SAFEBLT_NO_SPRITES | SAFEBLT_NO_DISPLAY_OK;                         // 18
// Used for the copy from the back buffer to the window, where the destination passed is null; the
// other two sets are for drawing into bitmaps.
constexpr uint32_t kWindowBltFlags = SAFEBLT_NO_CLIP | SAFEBLT_NO_SPRITES;                              // 3

// Transparent blends through a clip mask go through one picture that grows
// as needed and is kept for the next.
BitmapHandle* g_scratch = nullptr;

// Width and height grow separately: a 100 by 50 picture asked for 60 by 80 becomes 100 by 80. The
// old contents are not carried over, the result stays owned here and a later call may replace it,
// and it is null when the picture cannot be created.
BitmapHandle* Scratch(int32_t w, int32_t h) {
  if (g_scratch && g_scratch->width >= w && g_scratch->height >= h) return g_scratch;
  const int32_t nw = std::max(w, g_scratch ? g_scratch->width : 0);
  const int32_t nh = std::max(h, g_scratch ? g_scratch->height : 0);
  DeleteBitmap(g_scratch);
  g_scratch = CreateBitmap(nw, nh, 0, nullptr);
  return g_scratch;
}

// An outline-only shape or path in its border's colour is all border: its
// own picture drawn over it would only make the border darker where the
// outline runs.
bool OutlineIsBorder(const ovLayer* l) {
  const ShapeLayerRecord* r = l->shapeRecord;
  return l->borderOn && r && (IsShapeLayerType(l->type) || l->type == OBJ_VECTORPATH) &&
         r->style.fillStyle == FILLNONE && r->colour == l->borderColor;
}

}  // namespace

// Cuts the first rectangle to the part inside the second and returns false when nothing is left,
// in which case the first is unchanged. Rectangles that only touch have no common part.
bool IntersectRect(int32_t* x, int32_t* y, int32_t* w, int32_t* h, int32_t ox, int32_t oy, int32_t ow, int32_t oh) {
  // The far edges are added in 64 bits, since x + w can exceed 32. For example 0 to 100 cut with
  // 60 to 140 gives x 60 and width 40.
  const int64_t x1 = std::max(*x, ox), y1 = std::max(*y, oy);
  const int64_t x2 = std::min(int64_t{*x} + *w, int64_t{ox} + ow), y2 = std::min(int64_t{*y} + *h, int64_t{oy} + oh);
  if (x2 <= x1 || y2 <= y1) return false;
  *x = static_cast<int32_t>(x1);
  *y = static_cast<int32_t>(y1);
  *w = ClampToInt32(x2 - x1);
  *h = ClampToInt32(y2 - y1);
  return true;
}

void FreeLayerScratch() {
  DeleteBitmap(g_scratch);
  g_scratch = nullptr;
}

// Finds the pictures of a layer's content without filters or transitions. The caller must not free
// them. objectImages tells it that they are whole object pictures, so a part's offset still has to
// be added. On an error the picture and size outputs are not written.
int32_t GetLayerBitmaps(VMState* L, const ovLayer* layer, const LayerData* view, BitmapHandle** bitmap,
                        BitmapHandle** mask, BitmapHandle** alpha, int32_t* width, int32_t* height,
                        bool* objectImages) {
  *objectImages = false;
  // Images made for the view take precedence over the object's own and come with their own size.
  if (view->srcBitmap) {
    *bitmap = view->srcBitmap;
    *mask = view->srcMask;
    *alpha = view->srcAlpha;
    *width = view->srcBitmap->width;
    *height = view->srcBitmap->height;
    // A video layer keeps each whole frame and shows its part of it.
    *objectImages = layer->type == OBJ_VIDEO && view == layer->sourceView;
    return 0;
  }
  switch (layer->type) {
    case OBJ_BRUSH:
    case OBJ_BRUSHPART: {
      BrushRecord* b = nullptr;
      if (int32_t e = GetBrush(L, layer->object, &b, BRUSH_LAYER_OWNED | BRUSH_HARDWARE)) return e;
      if (!b->bitmap) return ERR_BITMAP;
      *bitmap = b->bitmap;
      *mask = b->mask;
      *alpha = b->alpha;
      *width = b->width;
      *height = b->height;
      break;
    }
    case OBJ_BGPICPART: {
      BGPic* p = nullptr;
      if (int32_t e = GetBGPic(L, layer->object, &p, BGPIC_PENDING)) return e;
      if (!p->drawing.bitmap) return ERR_BITMAP;
      *bitmap = p->drawing.bitmap;
      *mask = p->drawing.mask;
      *alpha = p->drawing.alpha;
      *width = p->drawing_width;
      *height = p->drawing_height;
      break;
    }
    case OBJ_ANIM: {
      // Frames kept in memory are shown from the anim; frames decoded from
      // disk are the view's own images (above).
      const AnimAccess& anims = GetAnimAccess();
      AnimFrameImages f;
      if (int32_t e = anims.loadFrame(L, layer->object, view->frame, ANIMLOOKUP_PENDING, &f)) return e;
      // Nobody would free an owned frame after this returns, so it is dropped here and counts as
      // having no picture.
      if (f.owned) {
        DropOwnedFrame(&f);
        return ERR_BITMAP;
      }
      *bitmap = f.bitmap;
      *mask = f.mask;
      *alpha = f.alpha;
      *width = f.width;
      *height = f.height;
      break;
    }
    case OBJ_TEXTOBJECT: {
      // The layer shows the object itself, also once the script freed it.
      TextObjectImages t;
      if (int32_t e = FindTextObjectImages(L, layer->object, &t, TEXTOBJECTS_PENDING)) return e;
      if (!t.bitmap) return ERR_BITMAP;
      *bitmap = t.bitmap;
      *mask = t.mask;
      *alpha = t.alpha;
      *width = t.width;
      *height = t.height;
      break;
    }
    default:
      // Content of other kinds is drawn into the view's own images.
      return ERR_BITMAP;
  }
  *objectImages = true;
  return 0;
}

// A transition running in the layer shows its work picture instead of the
// layer's content. The work picture is drawn from the filtered pictures,
// unless a filter moves pixels: such filters run on the work picture.
int32_t GetShownLayerBitmaps(VMState* L, const ovLayer* layer, LayerData* v, BitmapHandle** bm, BitmapHandle** mask,
                             BitmapHandle** alpha, int32_t* iw, int32_t* ih, bool* objectImages) {
  if (layer->type == OBJ_NOOBJECT) return ERR_WRONGUSAGE;
  // Has to run before v->bitmap is tested below, because that picture may be created or renewed
  // here.
  EnsureFilteredView(L, layer, v, true);
  // The transition's picture is taken unless a displacing filter has produced a finished picture;
  // then the filtered one is fetched instead.
  if (v->fxBitmap != nullptr && !(v->bitmap != nullptr && layer->displacingFilter != 0)) {
    *bm = v->fxBitmap;
    *mask = v->fxMask;
    *alpha = v->fxAlpha;
    *iw = v->fxBitmap->width;
    *ih = v->fxBitmap->height;
    *objectImages = false;
    return 0;
  }
  return GetFilteredLayerBitmaps(L, layer, v, bm, mask, alpha, iw, ih, objectImages);
}

void DrawLayerImage(VMState* L, const BitmapHandle* image, int32_t sx, int32_t sy, BitmapHandle* dest, int32_t dx,
                    int32_t dy, int32_t w, int32_t h, int32_t iw, int32_t ih, int32_t dw, int32_t dh,
                    const BitmapHandle* mask, const BitmapHandle* alpha, int32_t transparency,
                    const ClipRegion* clip) {
  // MixBitmaps knows no clip region, so the direct blend is allowed only without a clip mask; a
  // purely rectangular region has already been cut off by the caller. Transparency is turned into
  // strength: 100 blends with 155.
  if (transparency > 0 && !(clip && clip->mask)) {
    MixBitmaps(dest, image, mask, dx, dy, sx, sy, w, h, 255 - transparency, alpha, iw, ih);
    return;
  }
  if (transparency > 0) {
    if (BitmapHandle* tmp = Scratch(w, h)) {
      // The destination is copied out, the layer is blended onto the copy, and the copy goes back
      // through the clip mask, so pixels outside the mask keep their old content.
      BltBitmap(dest, dx, dy, tmp, 0, 0, w, h);
      MixBitmaps(tmp, image, mask, 0, 0, sx, sy, w, h, 255 - transparency, alpha, iw, ih);
      SafeBlt(L, tmp, 0, 0, dest, dx, dy, w, h, tmp->width, tmp->height, dw, dh, kLayerBltFlags, nullptr, nullptr,
              clip);
      return;
    }
  }
  // Reached for opaque layers, and also when no scratch picture could be made; the layer is then
  // drawn without its transparency.
  SafeBlt(L, image, sx, sy, dest, dx, dy, w, h, iw, ih, dw, dh, kLayerBltFlags, mask, alpha, clip);
}

void RedrawLayers(VMState* L, Display* d, BGPic* bgpic, BitmapHandle* dest, int32_t x, int32_t y, int32_t w,
                  int32_t h, int32_t flags) {
  if (w < 1 || h < 1) {
    PrintF("ERROR! REDRAW CALLED WITH WIDTH/HEIGHT <= 0\n");
    return;
  }
  if (x < 0 || y < 0) {
    PrintF("ERROR! REDRAW CALLED WITH NEGATIVE X/Y COORDINATES\n");
    return;
  }
  if (!dest) {
    PrintF("ERROR! REDRAW CALLED WITHOUT DSTBM\n");
    return;
  }
  if (!bgpic) return;
  // Unscaled drawing uses the drawing's size, its own bitmap and the transformed views; otherwise
  // the display size and the displayed views apply. The two must not be mixed, as their
  // coordinates differ.
  const bool unscaled = flags & REDRAWLAYERS_UNSCALED;
  const int32_t W = unscaled ? bgpic->drawing_width : bgpic->display_width;
  const int32_t H = unscaled ? bgpic->drawing_height : bgpic->display_height;
  // Only the far edges need cutting because negative origins were refused above. In a picture 640
  // wide, x 600 with width 100 leaves 40, and x 700 leaves less than 1 and ends the call.
  if (x + w > W) w = W - x;
  if (y + h > H) h = H - y;
  if (w < 1 || h < 1) return;
  if (flags & REDRAWLAYERS_SPRITES_ONLY) {
    DrawSpriteInstances(L, bgpic, dest, x, y, w, h, W, H);
    return;
  }

  const BitmapHandle* background = nullptr;
  if (unscaled) background = bgpic->drawing.bitmap;
  else if (!(flags & REDRAWLAYERS_OWN_BACKGROUND) && d &&
           ((flags & REDRAWLAYERS_DISPLAY_BACKGROUND) || bgpic == d->bgpic))
    background = d->background_buffer;
  else background = bgpic->display.bitmap;
  if (background)
    SafeBlt(L, background, x, y, dest, x, y, w, h, background->width, background->height, dest->width,
            dest->height, kBackgroundBltFlags, nullptr, nullptr, nullptr);

  for (ovLayer* l = FirstLayer(bgpic); l; l = NextLayer(l)) {
    if (l->type == OBJ_NOOBJECT || l->hidden || l->fxHidden) continue;
    LayerData* v = unscaled ? l->transformedView : l->displayedView;
    // Each layer starts again from the whole area, as the cuts below change these values.
    int32_t rx = x, ry = y, rw = w, rh = h;
    if (v->clipRegion &&
        !IntersectRect(&rx, &ry, &rw, &rh, v->clipRegion->x, v->clipRegion->y, v->clipRegion->width,
                   v->clipRegion->height))
      continue;
    EnsureFilteredView(L, l, v, true);
    // Shadow and border may reach beyond the layer's own rectangle, so they are drawn before the
    // area is cut to it. They also lie beneath the layer's picture.
    if ((l->shadowOn || l->borderOn) &&
        !DrawLayerDecorations(L, l, v, dest, rx, ry, rw, rh, W, H, v->clipRegion))
      continue;
    if (OutlineIsBorder(l)) continue;
    if (!IntersectRect(&rx, &ry, &rw, &rh, v->drawX, v->drawY, v->drawWidth, v->drawHeight)) continue;
    BitmapHandle *bm = nullptr, *mask = nullptr, *alpha = nullptr;
    int32_t iw = 0, ih = 0;
    bool objectImages = false;
    // A layer whose pictures cannot be had is left out, and the ones above it are still drawn.
    if (GetShownLayerBitmaps(L, l, v, &bm, &mask, &alpha, &iw, &ih, &objectImages)) continue;
    // The start within the layer's picture: a layer drawn at 50 with an area starting at 80 begins
    // at its column 30.
    int32_t sx = rx - v->drawX, sy = ry - v->drawY;
    // Only whole object pictures need the part's offset; images made for the view are addressed
    // from its own corner.
    if (objectImages && HasPartOffset(l->type)) {
      sx += v->partX;
      sy += v->partY;
    }
    DrawLayerImage(L, bm, sx, sy, dest, rx, ry, rw, rh, iw, ih, W, H, mask, alpha, l->transparency, v->clipRegion);
  }
  // Sprites come last and use the original area, so they lie above the layers.
  if (!(flags & REDRAWLAYERS_NO_SPRITES)) DrawSpriteInstances(L, bgpic, dest, x, y, w, h, W, H);
}

// Mode 0 only has the layer's bounds repainted, which also works for a layer just hidden. Other
// modes try to paint the layer directly and fall back to the same kind of repaint.
void RedrawLayer(VMState* L, ovLayer* layer, int32_t mode) {
  if (mode == 0) {
    int32_t x, y, w, h;
    GetLayerBounds(layer, layer->displayedView, &x, &y, &w, &h);
    InvalidateDisplayRect(L, x, y, w, h);
    return;
  }
  if (layer->hidden) return;
  Display* d = CurrentDisplay;
  BGPic* bgpic = d ? d->bgpic : nullptr;
  LayerData* v = layer->displayedView;
  if (!d || !bgpic || !d->back_buffer) return;
  int32_t x = v->drawX, y = v->drawY, w = v->drawWidth, h = v->drawHeight;
  int32_t sx = 0, sy = 0;
  if (v->clipRegion && !IntersectRect(&x, &y, &w, &h, v->clipRegion->x, v->clipRegion->y, v->clipRegion->width,
                                  v->clipRegion->height))
    return;
  if (!IntersectRect(&x, &y, &w, &h, 0, 0, bgpic->display_width, bgpic->display_height)) return;
  sx = x - v->drawX;
  sy = y - v->drawY;
  BitmapHandle *bm = nullptr, *mask = nullptr, *alpha = nullptr;
  int32_t iw = 0, ih = 0;
  bool objectImages = false;
  const int32_t e = GetShownLayerBitmaps(L, layer, v, &bm, &mask, &alpha, &iw, &ih, &objectImages);
  // The direct way does not handle clip masks, so such a layer is composed in the usual way.
  if (v->clipRegion && v->clipRegion->mask) {
    InvalidateDisplayRect(L, x, y, w, h);
    return;
  }
  if (e == 0 && objectImages && HasPartOffset(layer->type)) {
    sx += v->partX;
    sy += v->partY;
  }
  // Direct painting is right only if nothing lies over the layer and no blending is needed, and
  // only while the display is the output. A failed picture lookup also ends in the repaint at the
  // bottom.
  if (e == 0 && !alpha && layer->transparency == 0 && IsLayerUncovered(bgpic, layer) &&
      d->output_kind == OUTPUT_DISPLAY) {
    const bool scaled = d->auto_scale && d->scaled_width && d->scaled_height;
    if (!mask && !scaled) {
      // Back buffer and window get the same pixels, so a later refresh from the buffer does not
      // bring back the old image.
      BltBitmap(bm, sx, sy, d->back_buffer, x, y, w, h);
      BltToDisplayWindow(bm, sx, sy, d, x, y, w, h, 0);
      return;
    }
    // With a mask or scaling the layer goes into the back buffer first, and the finished area is
    // then copied to the window.
    SafeBlt(L, bm, sx, sy, d->back_buffer, x, y, w, h, iw, ih, bgpic->display_width, bgpic->display_height,
            kLayerBltFlags, mask, nullptr, v->clipRegion);
    SafeBlt(L, d->back_buffer, x, y, nullptr, x, y, w, h, d->back_buffer->width, d->back_buffer->height,
            bgpic->display_width, bgpic->display_height, kWindowBltFlags, nullptr, nullptr, nullptr);
    return;
  }
  InvalidateDisplayRect(L, x, y, w, h);
}

void MarkLayerDirty(DirtyRectList* list, const ovLayer* layer, const LayerData* view) {
  int32_t x, y, w, h;
  GetLayerBounds(layer, view, &x, &y, &w, &h);
  AddDirtyRect(list, x, y, w, h, true);
}

// On the display the area is refreshed at once; with a picture as output it is only noted in the
// display's dirty list. For other outputs nothing happens.
void InvalidateDisplayRect(VMState* L, int32_t x, int32_t y, int32_t w, int32_t h) {
  Display* d = CurrentDisplay;
  if (!d) return;
  if (d->output_kind == OUTPUT_DISPLAY) RefreshDisplayRect(L, x, y, w, h);
  else if (d->output_kind == OUTPUT_BGPIC) AddDirtyRect(&d->dirty_rects, x, y, w, h, true);
}

void RefreshDirtyRects(VMState* L, DirtyRectList* list) {
  // When everything is marked dirty the single rectangles no longer matter, and the whole output
  // target is refreshed once.
  if (IsAllDirty(*list)) {
    const BGPic* t = CurrentOutputTarget();
    if (t) RefreshDisplayRect(L, 0, 0, t->display_width, t->display_height);
    return;
  }
  for (int32_t i = 0; i < list->count; ++i) {
    const DirtyRect r = list->rects[i];
    // Dropped entries stay in the list and are skipped. The far edges are inclusive, hence the 1:
    // x1 10 and x2 19 give a width of 10. The sum is done in 64 bits and clamped, so extreme edges
    // cannot overflow.
    if (r.x1 != kDroppedDirtyRect)
      RefreshDisplayRect(L, r.x1, r.y1, ClampToInt32(int64_t{r.x2} - r.x1 + 1), ClampToInt32(int64_t{r.y2} - r.y1 + 1));
  }
}

}  // namespace ov
