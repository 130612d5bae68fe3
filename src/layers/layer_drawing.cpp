// Drawing into layers: a layer selected as output target is drawn into
// through a private copy of the object it shows (copy-on-write), so that the
// script's object and other layers showing it keep their picture.
#include "layers/layer_drawing.h"

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "draw/shape_layer.h"
#include "graphics/async_draw.h"
#include "graphics/bitmap.h"
#include "imaging/bitmap_scaling.h"
#include "layers/layer_decorations.h"
#include "layers/layer_engine_core.h"
#include "os/os_memory.h"
#include "pictures/anim_access.h"
#include "pictures/bgpic_record.h"
#include "pictures/brush_record.h"
#include "pictures/layer_objects.h"
#include "pictures/output_target.h"
#include "plugins/image_handle.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

// The brush the layer shows, layer-owned copies included.
int32_t LayerBrush(const ovLayer* layer, BrushRecord** out) {
  return GetBrush(nullptr, layer->object, out, BRUSH_LAYER_OWNED | BRUSH_HARDWARE);
}

// Makes the layer's brush one that only this layer shows.
int32_t DetachLayerBrush(VMState* L, ovLayer* layer, BrushRecord** brush) {
  if ((*brush)->layer_owned && !IsObjectUsedByLayer(OBJ_BRUSH, layer->object, layer, nullptr, nullptr)) return 0;
  ObjectID id{0, reinterpret_cast<void*>(1)};
  BrushRecord* copy = nullptr;
  if (int32_t e = CopyBrushRecord(L, *brush, &id, false, nullptr, &copy)) return e;
  // The layer is still found by the identifier it was made from.
  layer->object = copy->header.Identifier();
  *brush = copy;
  return 0;
}

// Makes the layer's background picture one that only this layer shows,
// and from then on its loaded pixels at every size: what is drawn into it
// is what the layer shows.
int32_t DetachLayerBGPic(VMState* L, ovLayer* layer, BGPic** picture) {
  BGPic* p = *picture;
  if (!p->pending_free || IsObjectUsedByLayer(OBJ_BGPICPART, layer->object, layer, nullptr, nullptr)) {
    ObjectID id{0, reinterpret_cast<void*>(1)};
    BGPic* copy = nullptr;
    if (int32_t e = CopyBGPicRecord(L, p, &id, &copy)) return e;
    // Freed with the last layer that shows it.
    copy->pending_free = 1;
    layer->object = copy->header.Identifier();
    p = copy;
  }
  FreeBGPicDerivedBitmaps(p);
  if (p->source_image) ReleaseImageHandle(p->source_image);
  p->source_image = nullptr;
  p->kind = 0;
  p->fill.fill_valid = 0;
  p->drawing_width = p->display_width = p->loaded_width;
  p->drawing_height = p->display_height = p->loaded_height;
  *picture = p;
  return 0;
}

// The slots of frame `frame` (1-based) of an anim layer's anim, made one
// that only this layer shows first when asked.
int32_t LayerAnimFrame(VMState* L, ovLayer* layer, int32_t frame, bool detach, AnimFrameSlots* slots) {
  const AnimAccess& anims = GetAnimAccess();
  if (detach) {
    ObjectID shown = layer->object;
    if (int32_t e = anims.detachLayerAnim(L, layer, &shown)) return e;
    layer->object = shown;
  }
  return anims.frameSlots(L, layer->object, frame, ANIMLOOKUP_PENDING, slots);
}

// A layer drawn by another group (a shape) becomes a brush layer showing
// what it shows now, its transform included: the layer's transform is
// reset, so that the picture is not transformed twice.
int32_t TurnIntoBrushLayer(VMState* L, ovLayer* layer) {
  const LayerData* tv = layer->transformedView;
  // A text object's layer shows the object's own images until transformed.
  BitmapHandle *shown = nullptr, *shownMask = nullptr, *shownAlpha = nullptr;
  int32_t iw = 0, ih = 0;
  bool objectImages = false;
  if (GetLayerBitmaps(L, layer, tv, &shown, &shownMask, &shownAlpha, &iw, &ih, &objectImages)) return ERR_WRONGUSAGE;
  const int32_t w = tv->drawWidth, h = tv->drawHeight;
  OwnedPlanes planes;
  if (int32_t e = planes.CopyOf(shown, shownMask, shownAlpha, 0, 0, w, h)) return e;
  auto* view = static_cast<LayerData*>(OSAlloc(sizeof(LayerData), 1));
  if (!view) return ERR_MEM;
  ObjectID id{0, reinterpret_cast<void*>(1)};
  BrushRecord* brush = nullptr;
  if (int32_t e = AddBrush(&id, IMAGETYPE_RASTER, w, h, w, 0, nullptr, planes.bitmap, kNoTransparency, planes.mask,
                           planes.alpha, nullptr, &brush)) {
    OSFree(view);
    return e;
  }
  planes.Release();
  brush->layer_owned = 1;
  view->width = view->drawWidth = w;
  view->height = view->drawHeight = h;
  view->drawX = view->boxX = tv->drawX;
  view->drawY = view->boxY = tv->drawY;
  view->x = tv->drawX + static_cast<int32_t>(w * layer->anchorX);
  view->y = tv->drawY + static_cast<int32_t>(h * layer->anchorY);
  FreeLayerContentViews(L, layer);
  FreeShapeLayerRecord(layer->shapeRecord);
  layer->shapeRecord = nullptr;
  layer->sourceView = layer->transformedView = layer->displayedView = view;
  layer->type = OBJ_BRUSH;
  layer->object = id;
  DrawTagsTransform& t = layer->transform;
  SetIdentityMatrix(t.matrix);
  t.matrix_given = 0;
  t.scale_x = t.scale_y = 1.0;
  t.width = t.height = 0;
  t.rotate = 0;
  return 0;
}

}  // namespace

int32_t MakeLayerDrawable(VMState* L, ovLayer* layer, int32_t frame, BitmapHandle** bitmap, BitmapHandle** mask,
                          BitmapHandle** alpha, int32_t* width, int32_t* height) {
  // A frame names one of an anim layer's frames, which an anim layer needs.
  if (layer->type != OBJ_ANIM && frame != 0) return ERR_NOANMLAYER;
  if (layer->type == OBJ_ANIM) {
    if (frame == 0) return ERR_MISSINGPARAMTR;
    AnimFrameSlots slots;
    if (int32_t e = LayerAnimFrame(L, layer, frame, false, &slots)) return e;
  }
  if (IsUsedByAsyncDraw(layer)) return ERR_RENDERADLAYER;
  if (layer->type == OBJ_VIDEO) return ERR_VIDEOLAYER;
  if (IsShapeLayerType(layer->type) || IsTextLayerType(layer->type) || layer->type == OBJ_VECTORPATH)
    if (int32_t e = TurnIntoBrushLayer(L, layer)) return e;
  switch (layer->type) {
    case OBJ_BRUSH:
    case OBJ_BRUSHPART: {
      BrushRecord* brush = nullptr;
      if (int32_t e = LayerBrush(layer, &brush)) return e;
      if (!brush->bitmap) return ERR_BITMAP;
      if (int32_t e = DetachLayerBrush(L, layer, &brush)) return e;
      brush->layer_owned = 1;
      // From now on the brush is its bitmap.
      brush->kind = IMAGETYPE_RASTER;
      brush->transformed_vector = 0;
      if (brush->source_image) ReleaseImageHandle(brush->source_image);
      brush->source_image = nullptr;
      *bitmap = brush->bitmap;
      *mask = brush->mask;
      *alpha = brush->alpha;
      *width = brush->width;
      *height = brush->height;
      return 0;
    }
    case OBJ_BGPICPART: {
      LayerData* src = layer->sourceView;
      // A part rendered with the picture's layers holds its own copy.
      if (src->srcBitmap) {
        *bitmap = src->srcBitmap;
        *mask = src->srcMask;
        *alpha = src->srcAlpha;
        *width = src->drawWidth;
        *height = src->drawHeight;
        return 0;
      }
      BGPic* picture = nullptr;
      if (int32_t e = GetBGPic(L, layer->object, &picture, BGPIC_PENDING)) return e;
      if (!picture->loaded.bitmap) return ERR_BITMAP;
      if (int32_t e = DetachLayerBGPic(L, layer, &picture)) return e;
      *bitmap = picture->loaded.bitmap;
      *mask = picture->loaded.mask;
      *alpha = picture->loaded.alpha;
      *width = picture->loaded_width;
      *height = picture->loaded_height;
      return 0;
    }
    case OBJ_ANIM: {
      AnimFrameSlots slots;
      if (int32_t e = LayerAnimFrame(L, layer, frame, true, &slots)) return e;
      *bitmap = *slots.bitmap;
      *mask = *slots.mask;
      *alpha = *slots.alpha;
      *width = slots.width;
      *height = slots.height;
      return 0;
    }
    default: return ERR_WRONGUSAGE;
  }
}

void GetLayerSourceMaskSlots(ovLayer* layer, int32_t frame, BitmapHandle*** mask, BitmapHandle*** alpha) {
  *mask = nullptr;
  *alpha = nullptr;
  if (layer->type == OBJ_BGPICPART) {
    LayerData* src = layer->sourceView;
    if (src->srcBitmap) {
      *mask = &src->srcMask;
      *alpha = &src->srcAlpha;
      return;
    }
    BGPic* picture = nullptr;
    if (GetBGPic(nullptr, layer->object, &picture, BGPIC_PENDING)) return;
    *mask = &picture->loaded.mask;
    *alpha = &picture->loaded.alpha;
    return;
  }
  if (layer->type == OBJ_ANIM) {
    AnimFrameSlots slots;
    if (LayerAnimFrame(nullptr, layer, frame, false, &slots)) return;
    *mask = slots.mask;
    *alpha = slots.alpha;
    return;
  }
  if (layer->type != OBJ_BRUSH && layer->type != OBJ_BRUSHPART) return;
  BrushRecord* brush = nullptr;
  if (LayerBrush(layer, &brush)) return;
  *mask = &brush->mask;
  *alpha = &brush->alpha;
}

void RedrawSelectedLayer(VMState* L, ovLayer* layer, int32_t frame, bool) {
  // Drawing into a frame the anim layer does not show changes nothing on
  // screen.
  if (layer->type == OBJ_ANIM && frame - 1 != layer->displayedView->frame) return;
  // A mask or alpha channel attached to a drawn picture's loaded pixels
  // serves at every size, as they do.
  BGPic* picture = nullptr;
  if (layer->type == OBJ_BGPICPART && !layer->sourceView->srcBitmap &&
      GetBGPic(L, layer->object, &picture, BGPIC_PENDING) == 0 && picture->pending_free)
    picture->drawing = picture->display = picture->loaded;
  // The caches built from the old pixels go; a transformed layer renders
  // its new pixels through its transform.
  FreeLayerBitmaps(layer);
  FreeLayerBorderBitmaps(layer);
  FreeLayerShadowAlpha(layer);
  if (layer->transformedView != layer->sourceView) RenderLayerTransformed(L, layer, 2);
  RedrawLayer(L, layer, 0);
}

int32_t SelectLayerCommand(VMState* L) {
  CheckArgs(L, 1, 4, 0, 0);
  Display* d = CurrentDisplay;
  if (!d) return ERR_NOLAYERS;
  const int32_t frame = OptionalIntegerArg(L, 2, 0);
  const int32_t mode = OptionalIntegerArg(L, 3, 0), combo = OptionalIntegerArg(L, 4, 0);
  // The selection running now ends before the layer is looked for, so the
  // layer is one of the picture drawn into then; a selection that fails
  // leaves the display drawing into itself.
  const BGPic* bgpic = SelectionEndsFirst(d) ? d->bgpic : CurrentOutputTarget();
  const bool layersOn = d->text_state_saved ? d->saved_layers_on : d->layers_on;
  int32_t position = 0;
  const int32_t e = layersOn && bgpic ? GetLayerArg(L, 1, bgpic, &position) : ERR_NOLAYERS;
  if (e) {
    EndSelectionBeforeNext(L, d);
    return e;
  }
  return SelectOutputTarget(L, OBJ_LAYER, ObjectID{position, nullptr}, OUTPUT_SELECTION, frame, mode, combo);
}

}  // namespace ov
