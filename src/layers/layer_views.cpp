#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#include "display/dirty_rects.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "draw/shape_layer.h"
#include "graphics/async_draw.h"
#include "graphics/bitmap.h"
#include "graphics/clip_region.h"
#include "graphics/clip_regions.h"
#include "graphics/geometry.h"
#include "layers/layer_decorations.h"
#include "layers/layer_engine_core.h"
#include "layers/shape_layer_styles.h"
#include "os/os_memory.h"
#include "pictures/display_background.h"
#include "pictures/output_target.h"
#include "pictures/object_drawing.h"
#include "runtime/error_codes.h"
#include "runtime/int_range.h"
#include "vm/vm.h"

namespace ov {

namespace {

// The layer whose transformed view is being drawn on a display that shows
// a scaled view made after it. That drawing reaches no window: the runs
// that draw into the layer keep their pictures with the view the display
// shows, and take the new ones once that view is made. Told of the
// transformed view, a transition would draw its frame at the unscaled
// place, straight onto the window.
const ovLayer* g_unshownRendering = nullptr;

class UnshownRendering {
 public:
  UnshownRendering(const ovLayer* layer, bool unshown) : outer_(g_unshownRendering) {
    if (unshown) g_unshownRendering = layer;
  }
  ~UnshownRendering() { End(); }
  void End() { g_unshownRendering = outer_; }
  UnshownRendering(const UnshownRendering&) = delete;
  UnshownRendering& operator=(const UnshownRendering&) = delete;

 private:
  const ovLayer* outer_;
};

// The view of a new rendering: the source view's geometry without its
// images, clip region and part.
LayerData* CopyViewForRendering(const LayerData* source) {
  auto* v = static_cast<LayerData*>(OSAlloc(sizeof(LayerData), 1));
  if (!v) return nullptr;
  *v = *source;
  v->srcBitmap = v->srcMask = v->srcAlpha = nullptr;
  v->fxBitmap = v->fxMask = v->fxAlpha = nullptr;
  v->bitmap = v->mask = v->alpha = nullptr;
  v->borderBitmap = v->borderMask = v->borderAlpha = nullptr;
  v->shadowAlpha = nullptr;
  v->clipRegion = nullptr;
  v->partX = v->partY = 0;
  return v;
}

// Renders an image layer's source through the working transform into the
// view that `displayedView` names for the time of the drawing; the box of
// the source is placed with its top left corner at (boxX, boxY).
int32_t DrawTransformedImage(VMState* L, ovLayer* layer, LayerData* view, int32_t old[5],
                             const DrawTagsTransform& t, int32_t boxX, int32_t boxY) {
  const LayerData* src = layer->sourceView;
  BitmapHandle *bm = nullptr, *mask = nullptr, *alpha = nullptr;
  int32_t iw = 0, ih = 0;
  bool objectImages = false;
  if (int32_t e = GetLayerBitmaps(L, layer, src, &bm, &mask, &alpha, &iw, &ih, &objectImages)) return e;
  const int32_t sx = objectImages && HasPartOffset(layer->type) ? src->partX : 0;
  const int32_t sy = objectImages && HasPartOffset(layer->type) ? src->partY : 0;
  TransformedTriple out;
  // The box is turned about its anchor point.
  if (int32_t e = TransformImageTriple(L, TRANSFORM_BITMAPS, nullptr, bm, mask, alpha, sx, sy, boxX, boxY,
                                       src->width, src->height, layer->anchorX, layer->anchorY, t.matrix,
                                       static_cast<int32_t>(t.smooth_scale), nullptr, &out))
    return e;
  // The view places its image by the anchor of the untransformed box.
  const int64_t ax = static_cast<int64_t>(view->width * layer->anchorX);
  const int64_t ay = static_cast<int64_t>(view->height * layer->anchorY);
  UpdateLayerView(L, layer, old, AddClamped(out.x, ax), AddClamped(out.y, ay), out.width, out.height, out.bitmap,
                  out.mask, out.alpha, 0);
  return 0;
}

// A Print or TextOut layer is laid out anew at its transform by the text
// subsystem; the new block is placed where the transformed box lies, by
// the layer's anchor (the text's size at a new scale is not exactly the
// scaled size).
int32_t DrawTransformedText(VMState* L, ovLayer* layer, LayerData* view, int32_t old[5],
                            const DrawTagsTransform& t, int32_t boxX, int32_t boxY) {
  const LayerData* src = layer->sourceView;
  BitmapHandle *bm = nullptr, *mask = nullptr, *alpha = nullptr;
  int32_t w = 0, h = 0;
  if (int32_t e = GetTextLayerRenderers().layOutTransformed(L, layer, t, &bm, &mask, &alpha, &w, &h)) return e;
  int32_t tx = 0, ty = 0, tw = 0, th = 0;
  GetTransformedBounds(boxX, boxY, src->width, src->height, t.matrix, &tx, &ty, &tw, &th, layer->anchorX,
                       layer->anchorY);
  const int32_t x = tx + static_cast<int32_t>(std::lround(layer->anchorX * (tw - w)));
  const int32_t y = ty + static_cast<int32_t>(std::lround(layer->anchorY * (th - h)));
  const int32_t ax = static_cast<int32_t>(view->width * layer->anchorX);
  const int32_t ay = static_cast<int32_t>(view->height * layer->anchorY);
  UpdateLayerView(L, layer, old, x + ax, y + ay, w, h, bm, mask, alpha, 0);
  return 0;
}

// A shape or path layer is drawn again through the working transform, as
// crisp as the shape drawn directly with it.
int32_t DrawTransformedShape(VMState* L, ovLayer* layer, LayerData* view, int32_t old[5],
                             const DrawTagsTransform& t, double fx, double fy) {
  ShapeTransform placed;
  int32_t atX = 0, atY = 0;
  ShapeViewPlacement(layer, t.matrix, fx, fy, &placed, &atX, &atY);
  ShapePieces p{};
  if (int32_t e = RenderShapeLayerTransformed(L, *layer->shapeRecord, atX, atY, placed, &p)) return e;
  // A line's view is placed by its top-left, other views by their anchor.
  const bool line = layer->type == OBJ_LINE;
  const int32_t ax = line ? 0 : static_cast<int32_t>(view->width * layer->anchorX);
  const int32_t ay = line ? 0 : static_cast<int32_t>(view->height * layer->anchorY);
  UpdateLayerView(L, layer, old, p.x + ax, p.y + ay, p.width, p.height, p.bitmap, p.mask, p.alpha, 0);
  return 0;
}

// A clip region's mask turned and scaled as the layer's picture is.
int32_t TransformRegionMask(const BitmapHandle* mask, int32_t width, int32_t height, const double matrix[4],
                            BitmapHandle** outMask, int32_t* outWidth, int32_t* outHeight) {
  TransformedTriple out;
  if (int32_t e = TransformImageTriple(nullptr, TRANSFORM_BITMAPS, nullptr, nullptr, mask, nullptr, 0, 0, 0, 0, width,
                                       height, 0, 0, matrix, 0, nullptr, &out))
    return e;
  DeleteBitmap(out.bitmap);
  DeleteAlphaBitmap(out.alpha);
  *outMask = out.mask;
  *outWidth = out.width;
  *outHeight = out.height;
  return 0;
}

// Where the display's scaled view has the layer: its place scaled by the
// display's factors. Renderings and moves alike place the view by it.
void ScaledViewPosition(const ovLayer* layer, double fx, double fy, int32_t* x, int32_t* y) {
  *x = NumberToInt32(layer->transformedView->x * fx);
  *y = NumberToInt32(layer->transformedView->y * fy);
}

// Where a view renders the layer's box: the display's scaled view puts it
// at the scaled position.
void ViewBoxPosition(const ovLayer* layer, bool scaled, double fx, double fy, int32_t* boxX, int32_t* boxY) {
  const LayerData* src = layer->sourceView;
  *boxX = src->boxX;
  *boxY = src->boxY;
  if (!scaled) return;
  int32_t x = 0, y = 0;
  ScaledViewPosition(layer, fx, fy, &x, &y);
  *boxX = AddClamped(x, -static_cast<int64_t>(src->width * layer->anchorX));
  *boxY = AddClamped(y, -static_cast<int64_t>(src->height * layer->anchorY));
}

// The clip region of a view rendered through `matrix` with its box at
// (boxX, boxY): the source view's region goes with the picture, turned and
// scaled about the layer's anchor point, which lands where the picture's
// does; so it depends on where the layer lies as much as on its transform.
// A region that does not turn with the layer is shared by the transformed
// view and only scaled, about the picture's origin, for the display's
// scaled view. A copy carried off the picture is empty. 0 (a null region
// when the source has none), ERR_BITMAP or ERR_MEM.
int32_t MakeViewClipRegion(const ovLayer* layer, bool scaled, const double matrix[4], double fx, double fy,
                           int32_t boxX, int32_t boxY, ClipRegion** out) {
  const LayerData* src = layer->sourceView;
  *out = nullptr;
  if (!src->clipRegion) return 0;
  if (layer->noClipTransform) {
    if (!scaled) {
      *out = src->clipRegion;
      return 0;
    }
    const double displayScale[4] = {fx, 0, 0, fy};
    return TransformClipRegion(src->clipRegion, displayScale, 0, 0, 0, 0, TransformRegionMask, out);
  }
  const double px = src->width * layer->anchorX, py = src->height * layer->anchorY;
  return TransformClipRegion(src->clipRegion, matrix, src->boxX + px, src->boxY + py, boxX + px, boxY + py,
                             TransformRegionMask, out);
}

void ViewRect(const LayerData* v, int32_t old[4]) {
  old[0] = v->drawX;
  old[1] = v->drawY;
  old[2] = v->drawWidth;
  old[3] = v->drawHeight;
}

bool HasScaledView(const ovLayer* layer) {
  return layer->displayedView != layer->transformedView && layer->displayedView != layer->sourceView;
}

// A region that does not turn with the layer stays where it is.
bool ClipRegionMovesWithLayer(const ovLayer* layer) {
  return layer->sourceView->clipRegion && !layer->noClipTransform;
}

// The copies of the region that the transformed and the scaled view keep
// were made for where the layer lay when they were rendered; after a move
// they are made again for where it lies now, as a rendering there makes
// them (a copy carried off the picture is empty). Both are made before
// either is replaced: 0, or the error with the old ones kept.

int32_t PlaceViewClipRegions(VMState* L, ovLayer* layer) {
  if (!ClipRegionMovesWithLayer(layer)) return 0;
  const Display* d = CurrentDisplay;
  const double fx = d ? d->scale_x : 1.0, fy = d ? d->scale_y : 1.0;
  LayerData* const views[2] = {layer->transformedView != layer->sourceView ? layer->transformedView : nullptr,
                               HasScaledView(layer) ? layer->displayedView : nullptr};
  ClipRegion* made[2] = {nullptr, nullptr};
  for (int32_t i = 0; i < 2; ++i) {
    if (!views[i]) continue;
    const bool scaled = i == 1;
    double matrix[4];
    std::memcpy(matrix, layer->transform.matrix, sizeof(matrix));
    if (scaled) ScaleForDisplay(matrix, fx, fy);
    int32_t boxX = 0, boxY = 0;
    ViewBoxPosition(layer, scaled, fx, fy, &boxX, &boxY);
    if (int32_t e = MakeViewClipRegion(layer, scaled, matrix, fx, fy, boxX, boxY, &made[i])) {
      if (made[0]) FreeClipRegionData(L, made[0]);
      return e;
    }
  }
  for (int32_t i = 0; i < 2; ++i) {
    if (!views[i]) continue;
    if (views[i]->clipRegion && views[i]->clipRegion->copy) FreeClipRegionData(L, views[i]->clipRegion);
    views[i]->clipRegion = made[i];
  }
  return 0;
}

// Where a rendering through `matrix` (null: none) puts the corner of the
// picture drawn for the layer's box at (boxX, boxY), up to what does not
// depend on the place: a picture or a text goes by the bounds of its turned
// box, rounded where they lie; a shape is drawn whole pixels from its place.
void RenderedCorner(const ovLayer* layer, const double* matrix, int32_t boxX, int32_t boxY, int32_t* x, int32_t* y) {
  *x = boxX;
  *y = boxY;
  if (!matrix || layer->shapeRecord) return;
  const LayerData* src = layer->sourceView;
  GetTransformedBounds(boxX, boxY, src->width, src->height, matrix, x, y, nullptr, nullptr, layer->anchorX,
                       layer->anchorY);
}

// Moves a view's picture from where a rendering for the old box put it to
// where one for the new box puts it: the view shows at a place as it shows
// when rendered there, however it got there.
void MoveDrawnPicture(const ovLayer* layer, LayerData* v, const double* matrix, int32_t oldBoxX, int32_t oldBoxY,
                      int32_t boxX, int32_t boxY) {
  int32_t ox = 0, oy = 0, nx = 0, ny = 0;
  RenderedCorner(layer, matrix, oldBoxX, oldBoxY, &ox, &oy);
  RenderedCorner(layer, matrix, boxX, boxY, &nx, &ny);
  v->drawX = AddClamped(v->drawX, int64_t{nx} - ox);
  v->drawY = AddClamped(v->drawY, int64_t{ny} - oy);
}

// Repaints what a new picture of the shown view changed: the old rectangle
// and the new drawn one, unless the layer is hidden or the caller repaints.
void RepaintViewChange(VMState* L, const ovLayer* layer, const int32_t old[5]) {
  if (layer->hidden || layer->fxHidden || old[4]) return;
  const LayerData* v = layer->displayedView;
  int32_t rx = old[0], ry = old[1], rw = old[2], rh = old[3];
  UnionRect(&rx, &ry, &rw, &rh, v->drawX, v->drawY, v->drawWidth, v->drawHeight);
  InvalidateDisplayRect(L, rx, ry, rw, rh);
}

}  // namespace

// A matrix maps (x, y) to (m[0] x + m[2] y, m[1] x + m[3] y), so the x
// factor scales what lands across (m[0], m[2]) and the y factor what lands
// down (m[1], m[3]): a turned layer is scaled along the display's axes, not
// its own.
void ScaleForDisplay(double matrix[4], double fx, double fy) {
  matrix[0] *= fx;
  matrix[1] *= fy;
  matrix[2] *= fx;
  matrix[3] *= fy;
}

bool LayerScalingActive(const Display* d, const BGPic* bgpic) {
  return d && bgpic && d->bgpic == bgpic && d->layer_scale && d->scaled_width && d->scaled_height;
}


void GetLayerBounds(const ovLayer* layer, const LayerData* v, int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
  *x = v->drawX;
  *y = v->drawY;
  *w = v->drawWidth;
  *h = v->drawHeight;
  if (!layer) return;
  // The border and shadow rectangles come with their images, which are
  // cached in the view.
  LayerData* view = const_cast<LayerData*>(v);
  int32_t bx, by, bw, bh;
  if (layer->borderOn) {
    GetLayerBorderRect(nullptr, layer, view, &bx, &by, &bw, &bh);
    UnionRect(x, y, w, h, bx, by, bw, bh);
  }
  if (layer->shadowOn) {
    GetLayerShadowRect(nullptr, layer, view, &bx, &by, &bw, &bh);
    UnionRect(x, y, w, h, bx, by, bw, bh);
  }
}

bool NotifyLayerChanged(ovLayer* layer) {
  if (!IsUsedByAsyncDraw(layer)) return false;
  if (layer == g_unshownRendering) return true;
  BroadcastAsyncDraw(ADCTRL_LAYER_RESET, layer);
  return true;
}

void UpdateLayerView(VMState* L, ovLayer* layer, int32_t old[5], int32_t x, int32_t y, int32_t w, int32_t h,
                     BitmapHandle* bitmap, BitmapHandle* mask, BitmapHandle* alpha, int32_t flags) {
  LayerData* v = layer->displayedView;
  v->drawWidth = w;
  v->drawHeight = h;
  if (layer->type != OBJ_LINE) {
    v->drawX = AddClamped(x, -static_cast<int64_t>(v->width * layer->anchorX));
    v->drawY = AddClamped(y, -static_cast<int64_t>(v->height * layer->anchorY));
  } else if (!(flags & 64)) {
    v->drawX = x;
    v->drawY = y;
  }
  if (bitmap) {
    v->srcBitmap = bitmap;
    v->srcMask = mask;
    v->srcAlpha = alpha;
  }
  if (old[2] == -1) {
    old[0] = v->drawX;
    old[1] = v->drawY;
    old[2] = w;
    old[3] = h;
  }
  FreeLayerDataBitmaps(v);
  // A run drawing into the layer, synchronous or frame by frame, takes the
  // new pictures.
  NotifyLayerChanged(layer);
  RepaintViewChange(L, layer, old);
}

int32_t RenderLayerTransformed(VMState* L, ovLayer* layer, int32_t flags) {
  const bool scaled = flags & 1;
  const Display* d = CurrentDisplay;
  const double fx = d ? d->scale_x : 1.0, fy = d ? d->scale_y : 1.0;
  DrawTagsTransform t = layer->transform;
  if (scaled) {
    ScaleForDisplay(t.matrix, fx, fy);
    t.smooth_scale = d ? d->smooth_scale : 0;
  }
  // With the layer scaling engine at other factors than 1.0, the display
  // shows a scaled view made after the transformed one.
  const bool scaledViewFollows = !scaled && LayerScalingActive(d, CurrentOutputTarget()) && (fx != 1.0 || fy != 1.0);
  LayerData* nv = CopyViewForRendering(layer->sourceView);
  if (!nv) return ERR_MEM;
  LayerData* const oldTransformed = layer->transformedView;
  LayerData* const oldDisplayed = layer->displayedView;
  if (oldDisplayed->fxBitmap && !scaledViewFollows) {
    nv->fxBitmap = oldDisplayed->fxBitmap;
    nv->fxMask = oldDisplayed->fxMask;
    nv->fxAlpha = oldDisplayed->fxAlpha;
    oldDisplayed->fxBitmap = oldDisplayed->fxMask = oldDisplayed->fxAlpha = nullptr;
  }
  const auto giveFxBack = [&]() {
    if (!nv->fxBitmap) return;
    oldDisplayed->fxBitmap = nv->fxBitmap;
    oldDisplayed->fxMask = nv->fxMask;
    oldDisplayed->fxAlpha = nv->fxAlpha;
    nv->fxBitmap = nv->fxMask = nv->fxAlpha = nullptr;
  };
  const auto fail = [&](int32_t e) {
    layer->transformedView = oldTransformed;
    layer->displayedView = oldDisplayed;
    giveFxBack();
    FreeLayerData(L, layer->type, nv);
    return e;
  };
  int32_t old[5] = {0, 0, -1, 0, (flags & 2) ? 1 : 0};
  if (scaled && !(flags & 4)) ViewRect(HasScaledView(layer) ? oldDisplayed : oldTransformed, old);
  else if (!scaled) ViewRect(oldTransformed, old);
  int32_t boxX = 0, boxY = 0;
  ViewBoxPosition(layer, scaled, fx, fy, &boxX, &boxY);
  LayerData* remembered = nullptr;
  if (scaled) {
    ScaledViewPosition(layer, fx, fy, &nv->x, &nv->y);
    layer->displayedView = nv;
  } else {
    if (scaledViewFollows) {
      remembered = oldDisplayed;
      old[4] = 1;
    }
    layer->transformedView = nv;
    layer->displayedView = nv;
  }
  int32_t e = 0;
  UnshownRendering unshown(layer, scaledViewFollows);
  // The picture is made before the clip region that goes with it: a
  // transform no picture can take is refused as it is without a region.
  // The view is shown once it has its region.
  const int32_t noRepaint = old[4];
  old[4] = 1;
  bool drawn = true;
  // Text is laid out anew at its transform, shapes, lines and paths drawn
  // anew; other kinds drawn by other groups show the images they were drawn
  // into, transformed.
  if (layer->type == OBJ_PRINT || layer->type == OBJ_TEXTOUT)
    e = DrawTransformedText(L, layer, nv, old, t, boxX, boxY);
  else if (layer->shapeRecord)
    e = DrawTransformedShape(L, layer, nv, old, t, scaled ? fx : 1.0, scaled ? fy : 1.0);
  else if (IsImageLayerType(layer->type) || layer->type == OBJ_TEXTOBJECT || layer->sourceView->srcBitmap)
    e = DrawTransformedImage(L, layer, nv, old, t, boxX, boxY);
  else drawn = false;
  if (e) return fail(e);
  if ((e = MakeViewClipRegion(layer, scaled, t.matrix, fx, fy, boxX, boxY, &nv->clipRegion))) return fail(e);
  old[4] = noRepaint;
  if (drawn) RepaintViewChange(L, layer, old);
  unshown.End();
  if (remembered) {
    layer->displayedView = remembered;
    if ((e = RenderLayerTransformed(L, layer, 1 | (flags & 2)))) {
      // The scaled rendering gave its view back; so does this one.
      layer->transformedView = oldTransformed;
      layer->displayedView = oldDisplayed;
      FreeLayerData(L, layer->type, nv);
      return e;
    }
    // The scaled rendering freed the old displayed view when it was one of
    // its own.
    if (oldTransformed != layer->sourceView && oldTransformed != oldDisplayed)
      FreeLayerData(L, layer->type, oldTransformed);
    return 0;
  }
  if (scaled) {
    if (oldDisplayed != oldTransformed && oldDisplayed != layer->sourceView)
      FreeLayerData(L, layer->type, oldDisplayed);
    return 0;
  }
  if (oldDisplayed != oldTransformed && oldDisplayed != layer->sourceView) FreeLayerData(L, layer->type, oldDisplayed);
  if (oldTransformed != layer->sourceView) FreeLayerData(L, layer->type, oldTransformed);
  return 0;
}

int32_t RenderLayerScaledView(VMState* L, ovLayer* layer) { return RenderLayerTransformed(L, layer, 3); }

int32_t RerenderAllLayers(VMState* L, Display* display, BGPic* bgpic) {
  Display* const savedDisplay = CurrentDisplay;
  BGPic* const savedTarget = CurrentOutputTarget();
  CurrentDisplay = display;
  SetCurrentOutputTarget(bgpic);
  int32_t e = 0;
  for (ovLayer* l = FirstLayer(bgpic); l && !e; l = NextLayer(l)) e = RenderLayerScaledView(L, l);
  CurrentDisplay = savedDisplay;
  SetCurrentOutputTarget(savedTarget);
  return e;
}

int32_t ResetLayerScaling(VMState* L, Display* display, BGPic* bgpic, bool resetBackground) {
  RestoreUnscaledDisplayImages(bgpic);
  if (resetBackground)
    if (int32_t e = SetDisplayBackground(display, bgpic)) return e;
  for (ovLayer* l = FirstLayer(bgpic); l; l = NextLayer(l)) {
    if (!HasScaledView(l)) continue;
    LayerData* v = l->displayedView;
    const bool hadBitmap = v->fxBitmap, hadMask = v->fxMask, hadAlpha = !hadMask && v->fxAlpha;
    FreeLayerData(L, l->type, v);
    l->displayedView = l->transformedView;
    if (!hadBitmap && !l->fxActive) continue;
    if (NotifyLayerChanged(l)) continue;
    // Transitions at work on the layer draw into work images of the size
    // it now shows.
    LayerData* shown = l->displayedView;
    DeleteBitmap(shown->fxBitmap);
    DeleteMaskBitmap(shown->fxMask);
    DeleteAlphaBitmap(shown->fxAlpha);
    shown->fxBitmap = shown->fxMask = shown->fxAlpha = nullptr;
    if (!hadBitmap) continue;
    shown->fxBitmap = CreateBitmap(shown->drawWidth, shown->drawHeight, 0, nullptr);
    if (hadMask && shown->fxBitmap)
      shown->fxMask = CreateMask(shown->fxBitmap, shown->drawWidth, shown->drawHeight, true, nullptr, 0);
    if (hadAlpha) shown->fxAlpha = CreateAlphaChannel(shown->drawWidth, shown->drawHeight, true, nullptr, 0);
    if (!shown->fxBitmap || (hadMask && !shown->fxMask) || (hadAlpha && !shown->fxAlpha)) return ERR_MEM;
  }
  return 0;
}

void PlaceLayerView(ovLayer* layer, LayerData* v, const double* matrix, int32_t x, int32_t y) {
  const int64_t ax = static_cast<int64_t>(layer->sourceView->width * layer->anchorX);
  const int64_t ay = static_cast<int64_t>(layer->sourceView->height * layer->anchorY);
  const int32_t boxX = AddClamped(x, -ax), boxY = AddClamped(y, -ay);
  MoveDrawnPicture(layer, v, matrix, v->boxX, v->boxY, boxX, boxY);
  v->x = x;
  v->y = y;
  v->boxX = boxX;
  v->boxY = boxY;
}

LayerPlace KeepLayerPlace(const ovLayer* layer) {
  LayerPlace place{};
  const LayerData* const views[3] = {layer->sourceView, layer->transformedView, layer->displayedView};
  for (int32_t i = 0; i < 3; ++i)
    place.views[i] = {views[i]->x, views[i]->y, views[i]->drawX, views[i]->drawY, views[i]->boxX, views[i]->boxY};
  return place;
}

void RestoreLayerPlace(VMState* L, ovLayer* layer, const LayerPlace& place) {
  LayerData* const views[3] = {layer->sourceView, layer->transformedView, layer->displayedView};
  for (int32_t i = 0; i < 3; ++i) {
    const LayerPlace::View& p = place.views[i];
    views[i]->x = p.x;
    views[i]->y = p.y;
    views[i]->drawX = p.drawX;
    views[i]->drawY = p.drawY;
    views[i]->boxX = p.boxX;
    views[i]->boxY = p.boxY;
  }
  PlaceViewClipRegions(L, layer);
}

int32_t SetLayerPosition(VMState* L, ovLayer* layer, const int32_t* oldSize, int32_t x, int32_t y, bool noRepaint,
                         int32_t relative, DirtyRectList* list) {
  LayerData* shown = layer->displayedView;
  // A border or shadow reaches beyond the picture: the area it covered
  // before the move is repainted with the rest.
  const bool decorated = !noRepaint && (layer->shadowOn || layer->borderOn);
  int32_t bx = 0, by = 0, bw = 0, bh = 0;
  if (decorated) GetLayerBounds(layer, shown, &bx, &by, &bw, &bh);
  int32_t rx, ry, rw, rh;
  if (x == USELAYERPOSITION && y == USELAYERPOSITION) {
    rx = shown->drawX;
    ry = shown->drawY;
    rw = std::max(shown->drawWidth, oldSize ? oldSize[0] : 0);
    rh = std::max(shown->drawHeight, oldSize ? oldSize[1] : 0);
  } else {
    const LayerData* src = layer->sourceView;
    if (relative & 1) x = AddClamped(x, src->x);
    else if (x == USELAYERPOSITION) x = src->x;
    if (relative & 2) y = AddClamped(y, src->y);
    else if (y == USELAYERPOSITION) y = src->y;
    const int32_t ox = shown->drawX, oy = shown->drawY;
    // The views as they were, for a move whose clip regions cannot be made
    // (only a region that moves with the layer is made anew).
    LayerData* const views[3] = {layer->sourceView, layer->transformedView, shown};
    std::optional<std::array<LayerData, 3>> before;
    if (ClipRegionMovesWithLayer(layer)) before.emplace(std::array<LayerData, 3>{*views[0], *views[1], *views[2]});
    PlaceLayerView(layer, layer->sourceView, nullptr, x, y);
    if (layer->transformedView != layer->sourceView)
      PlaceLayerView(layer, layer->transformedView, layer->transform.matrix, x, y);
    if (HasScaledView(layer)) {
      // The display's view goes where its rendering at the new scaled place
      // puts it.
      const Display* d = CurrentDisplay;
      const double fx = d ? d->scale_x : 1.0, fy = d ? d->scale_y : 1.0;
      double matrix[4];
      std::memcpy(matrix, layer->transform.matrix, sizeof(matrix));
      ScaleForDisplay(matrix, fx, fy);
      const int64_t ax = static_cast<int64_t>(layer->sourceView->width * layer->anchorX);
      const int64_t ay = static_cast<int64_t>(layer->sourceView->height * layer->anchorY);
      int32_t sx = 0, sy = 0;
      ScaledViewPosition(layer, fx, fy, &sx, &sy);
      MoveDrawnPicture(layer, shown, matrix, AddClamped(shown->x, -ax), AddClamped(shown->y, -ay),
                       AddClamped(sx, -ax), AddClamped(sy, -ay));
      shown->x = sx;
      shown->y = sy;
    }
    if (int32_t e = PlaceViewClipRegions(L, layer)) {
      for (int32_t i = 2; i >= 0; --i) *views[i] = (*before)[i];
      return e;
    }
    const int32_t ow = std::max(shown->drawWidth, oldSize ? oldSize[0] : 0);
    const int32_t oh = std::max(shown->drawHeight, oldSize ? oldSize[1] : 0);
    rx = std::min(ox, shown->drawX);
    ry = std::min(oy, shown->drawY);
    rw = ClampToInt32(int64_t{std::max(ox, shown->drawX)} + ow - rx);
    rh = ClampToInt32(int64_t{std::max(oy, shown->drawY)} + oh - ry);
  }
  if (noRepaint) return 0;
  if (decorated) {
    UnionRect(&rx, &ry, &rw, &rh, bx, by, bw, bh);
    GetLayerBounds(layer, shown, &bx, &by, &bw, &bh);
    UnionRect(&rx, &ry, &rw, &rh, bx, by, bw, bh);
  }
  if (list) AddDirtyRect(list, rx, ry, rw, rh, true);
  else InvalidateDisplayRect(L, rx, ry, rw, rh);
  return 0;
}

}  // namespace ov
