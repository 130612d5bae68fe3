/*
 * Creates, replaces and destroys the layers in a BGPic's list, and frees the images, names, data
 * items and shape records they own. AddLayer fills a record, links it at its position, renders any
 * transformation and, for a replacement, takes over from the old layer before deleting it.
 * DeleteLayer and FreeLayerList free a layer's content, unlink it, and only then stop videos and
 * purge objects waiting to be freed. While a BGPic effect is active, AddLayer gathers redraws into
 * one shared rectangle, which RedrawDeferredLayers later invalidates.
 */
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/object_data.h"
#include "display/dirty_rects.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/event_buttons.h"
#include "draw/shape_layer.h"
#include "graphics/async_draw.h"
#include "graphics/bitmap.h"
#include "graphics/clip_region.h"
#include "graphics/clip_regions.h"
#include "layers/layer_engine_core.h"
#include "layers/sprites.h"
#include "os/os_memory.h"
#include "pictures/anim_access.h"
#include "pictures/bgpic_record.h"
#include "pictures/brush_record.h"
#include "pictures/draw_tags.h"
#include "pictures/layer_objects.h"
#include "pictures/output_target.h"
#include "pictures/text_object_access.h"
#include "pictures/video_access.h"
#include "runtime/error_codes.h"
#include "runtime/int_range.h"

namespace ov {

namespace {

constexpr size_t kMaxLayerName = 255;

// The bits select the steps of PurgePendingFrees and must stay in step with it. A type with
// nothing to purge gives 0, and DeleteLayer then skips the purge altogether.
int32_t PurgeBitsOf(int32_t type) {
  switch (type) {
    case OBJ_BRUSH:
    case OBJ_BRUSHPART: return 1;
    case OBJ_ANIM: return 2;
    case OBJ_TEXTOBJECT: return 4;
    case OBJ_BGPICPART: return 8;
    case OBJ_VIDEO: return 16;
    default: return 0;
  }
}

bool IsIdentity(const DrawTagsTransform& t) { return IsIdentityMatrix(t.matrix); }

// A replacement hands the old layer's buttons, data items and clip region
// to the new one; a failed replacement gives them back.
void HandOver(BGPic* bgpic, ovLayer* from, ovLayer* to) {
  // Buttons point at their layer, so each one is redirected; otherwise deleting the old layer
  // would take its buttons along. The data items move rather than being copied, leaving one owner,
  // and calling this with the two layers swapped undoes it.
  for (ovBGPicButton* b = bgpic->buttons; b; b = b->next)
    if (b->type == LAYERBUTTON && b->layer == from) b->layer = to;
  to->dataItems = from->dataItems;
  from->dataItems = nullptr;
}

}  // namespace

// The pointers come in by reference and end up null, so a view that lives on holds no dangling
// handles.
void DeleteLayerImages(BitmapHandle*& bitmap, BitmapHandle*& mask, BitmapHandle*& alpha) {
  DeleteBitmap(bitmap);
  DeleteMaskBitmap(mask);
  DeleteAlphaBitmap(alpha);
  bitmap = mask = alpha = nullptr;
}

void FreeLayerDataBitmaps(LayerData* v) { DeleteLayerImages(v->bitmap, v->mask, v->alpha); }

// Drops only the bitmap, mask and alpha of each view; the source, effect, border and shadow images
// stay.
void FreeLayerBitmaps(ovLayer* layer) { ForEachLayerView(layer, [](LayerData* v) { FreeLayerDataBitmaps(v); }); }

// Frees the view itself as well as its images, so the caller's pointer is dead afterwards. For
// OBJ_NOOBJECT nothing is freed, which is why a caller that changes the type temporarily must
// restore it first. A clip region is freed only if it is a copy made for the view; others belong
// elsewhere.
void FreeLayerData(VMState* L, int32_t type, LayerData* v) {
  if (!v || type == OBJ_NOOBJECT) return;
  DeleteLayerImages(v->srcBitmap, v->srcMask, v->srcAlpha);
  DeleteLayerImages(v->fxBitmap, v->fxMask, v->fxAlpha);
  DeleteLayerImages(v->bitmap, v->mask, v->alpha);
  DeleteLayerImages(v->borderBitmap, v->borderMask, v->borderAlpha);
  DeleteAlphaBitmap(v->shadowAlpha);
  if (v->clipRegion && v->clipRegion->copy) FreeClipRegionData(L, v->clipRegion);
  OSFree(v);
}

void FreeLayerContentViews(VMState* L, ovLayer* layer) {
  const int32_t type = layer->type;
  // The three view pointers may name the same LayerData, as they do when AddLayer sets them up, so
  // they must not be freed one by one.
  ForEachLayerView(layer, [&](LayerData* v) { FreeLayerData(L, type, v); });
  layer->sourceView = layer->transformedView = layer->displayedView = nullptr;
}

void FreeLayerContent(VMState* L, ovLayer* layer) {
  FreeLayerContentViews(L, layer);
  FreeShapeLayerRecord(layer->shapeRecord);
  layer->shapeRecord = nullptr;
  OSFree(layer->name);
  layer->name = nullptr;
  FreeObjectDataItems(L, layer->dataItems);
  layer->dataItems = nullptr;
}

// A video plays into its layer; once no layer shows it (a replaced layer
// hands it on to its successor) it must stop drawing.
static void StopVideoOfGoneLayer(VMState* L, const ObjectID& video) {
  if (!IsObjectUsedByLayer(OBJ_VIDEO, video, nullptr, nullptr, nullptr)) GetVideoAccess().lastLayerGone(L, video);
}

// Bits 1, 2, 4, 8 and 16 pick brushes, anims, text objects, BGPics and videos, so 31 means all of
// them. Freed clip regions are purged whatever the mask.
void PurgePendingFrees(VMState* L, int32_t mask) {
  if (mask & 1) PurgeLayerOwnedBrushes(L);
  if (mask & 2) GetAnimAccess().purgePending(L);
  if (mask & 4) PurgePendingTextObjects(L);
  if (mask & 8) FreePendingBGPics(L);
  if (mask & 16) GetVideoAccess().purgePending(L);
  PurgeFreedClipRegions(L);
}

// Names compare without regard to case and unnamed layers are skipped. The position counts from 1
// at the bottom and is left unwritten when nothing matches.
ovLayer* FindLayerByName(const BGPic* bgpic, const char* name, int32_t* position) {
  int32_t n = 1;
  for (ovLayer* l = FirstLayer(bgpic); l; l = NextLayer(l), ++n) {
    if (l->name && strcasecmp(l->name, name) == 0) {
      if (position) *position = n;
      return l;
    }
  }
  return nullptr;
}

int32_t SetLayerNameChecked(BGPic* bgpic, ovLayer* layer, const char* name) {
  if (std::strlen(name) > kMaxLayerName) return ERR_NAMETOOLONG;
  for (ovLayer* l = FirstLayer(bgpic); l; l = NextLayer(l)) {
    // The layer itself is left out of the comparison, so it can be given its own name again, for
    // instance in different case.
    if (l != layer && l->name && strcasecmp(l->name, name) == 0) {
      SetErrorString(name);
      return ERR_NAMEUSED;
    }
  }
  const size_t n = std::strlen(name) + 1;
  // The copy is made before the old name is freed: running out of memory keeps the old name, and
  // passing the layer's current name as the argument still works.
  char* copy = static_cast<char*>(OSAlloc(n, 0));
  if (!copy) return ERR_MEM;
  std::memcpy(copy, name, n);
  OSFree(layer->name);
  layer->name = copy;
  return 0;
}

namespace {

// While this is non-zero, AddLayer adds to g_deferred instead of redrawing.
int32_t g_bgpicFxActive = 0;
// The bounds of the layers left undrawn; right and bottom exclusive.
struct Bounds {
  bool any;
  int32_t left, top, right, bottom;
};
Bounds g_deferred{};

void DeferRedraw(const ovLayer* layer) {
  int32_t x, y, w, h;
  GetLayerBounds(layer, layer->displayedView, &x, &y, &w, &h);
  if (w < 1 || h < 1) return;
  Bounds& b = g_deferred;
  // The first rectangle sets the bounds, later ones widen them. A layer of 50 by 50 at (10, 10)
  // and one of 30 by 20 at (40, 0) give left 10, top 0, right 70, bottom 60, which is invalidated
  // as 60 by 60.
  if (!b.any) b = {true, x, y, x + w, y + h};
  b = {true, std::min(b.left, x), std::min(b.top, y), std::max(b.right, x + w), std::max(b.bottom, y + h)};
}

}  // namespace

int32_t BGPicFxActive() { return g_bgpicFxActive; }
void SetBGPicFxActive(int32_t active) { g_bgpicFxActive = active; }

void RedrawDeferredLayers(VMState* L) {
  // The bounds are emptied before the refresh, so a second call does nothing unless new layers
  // were deferred in between.
  const Bounds b = std::exchange(g_deferred, Bounds{});
  if (b.any) InvalidateDisplayRect(L, b.left, b.top, b.right - b.left, b.bottom - b.top);
}

// Takes ownership of the images, the view and the shape record: every failure frees them, so a
// caller must not touch them after an error. The view must not be null, and its x, y, width and
// height must be set beforehand, as the anchor and box positions are worked out from them.
int32_t AddLayer(VMState* L, BGPic* bgpic, int32_t type, const ObjectID* id, int32_t x, int32_t y, int32_t w,
                 int32_t h, const DrawTagsTransform* transform, const DrawTagsStyle* style, BitmapHandle* bitmap,
                 BitmapHandle* mask, BitmapHandle* alpha, LayerData* view, int32_t position, int32_t flags,
                 ovLayer** out, ShapeLayerRecord* record) {
  auto* layer = static_cast<ovLayer*>(OSAlloc(sizeof(ovLayer), 1));
  if (!layer) {
    // The images are not attached to the view yet, so they are freed separately here; in the later
    // failure path they go with the view.
    DeleteLayerImages(bitmap, mask, alpha);
    FreeLayerData(L, type, view);
    FreeShapeLayerRecord(record);
    return ERR_MEM;
  }
  // What the layer first shows (its transformed view, its border) is drawn
  // from the record.
  layer->shapeRecord = record;
  view->drawX = x;
  view->drawY = y;
  view->drawWidth = w;
  view->drawHeight = h;
  view->boxX = view->x;
  view->boxY = view->y;
  view->srcBitmap = bitmap;
  view->srcMask = mask;
  view->srcAlpha = alpha;
  layer->type = type;
  layer->sourceView = layer->transformedView = layer->displayedView = view;
  // Later failures leave through here. For a replacement, undoHandOver has to run first, otherwise
  // the old layer's data items would be lost with the new layer.
  const auto fail = [&](int32_t e) {
    UnlinkLayer(layer);
    FreeLayerData(L, type, view);
    FreeShapeLayerRecord(layer->shapeRecord);
    OSFree(layer->name);
    OSFree(layer);
    return e;
  };

  const DrawTagsStyle& defaults = DefaultDrawTagsStyle();
  const ShadowOptions& shadow = style ? style->shadow : defaults.shadow;
  const BorderOptions& border = style ? style->border : defaults.border;
  layer->shadowOn = static_cast<int32_t>(shadow.on);
  layer->shadowColor = shadow.colour;
  layer->shadowSize = shadow.size;
  layer->shadowDir = shadow.direction;
  layer->shadowRadius = shadow.radius;
  layer->shadowSigma = shadow.sigma;
  layer->borderOn = static_cast<int32_t>(border.on);
  layer->borderColor = border.colour;
  layer->borderSize = border.size;
  const int32_t count = CountLayers(bgpic);
  if (style) {
    layer->transparency = style->transparency;
    std::memcpy(layer->filters, style->filters, sizeof(layer->filters));
    for (int32_t i = 0; i < kLayerFilterCount; ++i)
      if (layer->filters[i].enabled && IsDisplacingFilter(i)) layer->displacingFilter = 1;
    if (style->hidden) flags |= ADDLAYER_HIDDEN;
    if (style->name[0])
      if (int32_t e = SetLayerNameChecked(bgpic, layer, style->name)) return fail(e);
    // A positive insert_position in the style wins over the position argument and is limited to
    // one past the current top.
    if (style->insert_position > 0) position = std::min(style->insert_position, count + 1);
  }

  const Display* d = CurrentDisplay;
  layer->hidden = (flags & ADDLAYER_HIDDEN) ? 1 : 0;
  // Set for a visible layer added to the current display's own BGPic while that BGPic is also the
  // output target.
  layer->fxHidden = !layer->hidden && d && d->output_kind == OUTPUT_BGPIC && CurrentOutputTarget() == d->bgpic &&
                    bgpic == d->bgpic;
  if (!(flags & ADDLAYER_REPLACE)) {
    const BGPic* target = CurrentOutputTarget();
    view->clipRegion = target ? target->clip_region : nullptr;
  }
  bgpic->layers_changed = 1;

  if (transform) {
    layer->transform = *transform;
    layer->anchorX = transform->anchor_x;
    layer->anchorY = transform->anchor_y;
    if (type != OBJ_LINE) {
      // The anchor is a fraction of the view's size and moves the position back by that much. A
      // view 200 wide with anchor 0.5 placed at x = 300 gets ax = 100 and drawX = 200. The
      // fraction of a pixel is cut off, and AddClamped keeps the sum within range. Lines keep
      // their coordinates unshifted.
      const int64_t ax = static_cast<int64_t>(view->width * layer->anchorX);
      const int64_t ay = static_cast<int64_t>(view->height * layer->anchorY);
      view->drawX = AddClamped(x, -ax);
      view->drawY = AddClamped(y, -ay);
      view->boxX = AddClamped(view->x, -ax);
      view->boxY = AddClamped(view->y, -ay);
    }
  } else {
    InitDrawTagsTransform(&layer->transform);
    SetIdentityMatrix(layer->transform.matrix);
    layer->transform.scale_x = layer->transform.scale_y = 1.0;
    layer->transform.width = layer->transform.height = 0;
    layer->transform.rotate = 0;
    layer->transform.matrix_given = 0;
    layer->transform.anchor_x = layer->transform.anchor_y = 0;
  }
  if (id) layer->object = layer->createdFrom = *id;

  // Position: 1 the bottom, p after the (p - 1)-th layer, anything below 1
  // or beyond the end the top.
  ovLayer* after = nullptr;
  bool belowTop = false;
  // For position 1 after stays null, which stands for linking at the very bottom. With an empty
  // list there is nothing above, so belowTop stays false.
  if (position == 1) {
    belowTop = count > 0;
  } else if (position > 1 && position <= count) {
    after = GetLayerByIndex(bgpic, position - 1);
    belowTop = true;
  } else {
    after = LastLayer(bgpic);
  }
  if ((flags & ADDLAYER_REPLACE) && position >= 1 && position <= count) belowTop = true;
  LinkLayerAfter(bgpic, after, layer);
  ovLayer* replaced = nullptr;
  if (flags & ADDLAYER_REPLACE) {
    // The new layer was linked just below the one it replaces: replacing 2 of 3 links it after
    // layer 1, so the old second layer is now the next. A position past the end finds none, and
    // the layer is simply added on top.
    replaced = NextLayer(layer);
    if (replaced) {
      HandOver(bgpic, replaced, layer);
      layer->noClipTransform = replaced->noClipTransform;
      view->clipRegion = replaced->sourceView ? replaced->sourceView->clipRegion : nullptr;
      // A copied region is freed together with the old view, so sharing the pointer would leave it
      // dangling once the old layer is deleted.
      if (view->clipRegion && view->clipRegion->copy) view->clipRegion = nullptr;
    }
    flags |= ADDLAYER_NO_REPAINT;
  }
  const auto undoHandOver = [&]() {
    if (replaced) HandOver(bgpic, layer, replaced);
  };

  bool repaint = false;
  // Anchors were already worked into the positions, so only the matrix decides whether a
  // transformed view is needed. With an identity matrix, one is rendered only if the caller asked
  // for it, layer scaling is active and a scale factor differs from 1.
  if (!IsIdentity(layer->transform)) {
    if (int32_t e = RenderLayerTransformed(L, layer, 2)) {
      undoHandOver();
      return fail(e);
    }
    flags &= ~ADDLAYER_SCALED_VIEW;
    if (!(flags & ADDLAYER_NO_REPAINT)) repaint = true;
  } else if ((flags & ADDLAYER_SCALED_VIEW) && LayerScalingActive(CurrentDisplay, bgpic) &&
             (CurrentDisplay->scale_x != 1.0 || CurrentDisplay->scale_y != 1.0)) {
    if (int32_t e = RenderLayerTransformed(L, layer, (flags & ADDLAYER_NO_REPAINT) ? 7 : 5)) {
      undoHandOver();
      return fail(e);
    }
  }

  if (replaced) {
    if (flags & ADDLAYER_KEEP_POSITIONS) {
      const auto take = [](LayerData* to, const LayerData* from) {
        to->x = from->x;
        to->y = from->y;
        to->drawX = from->drawX;
        to->drawY = from->drawY;
        to->boxX = from->boxX;
        to->boxY = from->boxY;
      };
      // Views can be shared between the pointers, so the later two are copied only where the new
      // layer has a separate one.
      take(layer->sourceView, replaced->sourceView);
      if (layer->transformedView != layer->sourceView) take(layer->transformedView, replaced->transformedView);
      if (layer->displayedView != layer->transformedView) take(layer->displayedView, replaced->displayedView);
    }
    if (flags & ADDLAYER_KEEP_FILTERS) {
      std::memcpy(layer->filters, replaced->filters, sizeof(layer->filters));
      layer->displacingFilter = replaced->displacingFilter;
    }
    // Asynchronous draws that drive the old layer go on with the new one.
    if (int32_t e = BroadcastAsyncDraw(ADCTRL_LAYER_REPLACED, replaced)) {
      undoHandOver();
      return fail(e);
    }
    // The new layer is already linked and showing its object, so a video used by both keeps
    // playing when the old layer goes. The buttons have moved too and survive this call.
    DeleteLayer(L, bgpic, replaced, true, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  const bool styled = HasEnabledFilter(layer->filters) || layer->transparency || layer->shadowOn || layer->borderOn;
  // A plain visible layer on top causes no redraw here. One is needed when layers lie above it,
  // when it was transformed, or when filters, transparency, shadow or border are in use.
  // Replacements leave repainting to the caller.
  if (!(flags & ADDLAYER_REPLACE) && !layer->hidden && (belowTop || repaint || styled)) {
    if (BGPicFxActive()) DeferRedraw(layer);
    else RedrawLayer(L, layer, 0);
  }
  if (out) *out = layer;
  return 0;
}

void DeleteLayer(VMState* L, BGPic* bgpic, ovLayer* layer, bool noRepaint, int32_t* x, int32_t* y, int32_t* w,
                 int32_t* h, DirtyRectList* list) {
  // The bounds are written only if all four pointers are given, and have to be read before the
  // views are freed.
  if (x && y && w && h) GetLayerBounds(layer, layer->displayedView, x, y, w, h);
  const int32_t type = layer->type;
  if (!noRepaint) {
    // The area is repainted while the layer is still linked but marked as having no object. The
    // real type must be back before FreeLayerContent, or FreeLayerData would return without
    // freeing the views.
    layer->type = OBJ_NOOBJECT;
    if (list) MarkLayerDirty(list, layer, layer->displayedView);
    else RedrawLayer(L, layer, 0);
    layer->type = type;
  }
  RemoveLayerButton(L, bgpic, layer);
  FreeLayerContent(L, layer);
  UnlinkLayer(layer);
  // Runs after unlinking, so the search for other users does not find this layer, and before
  // OSFree, because the video's id is stored in the layer.
  if (type == OBJ_VIDEO) StopVideoOfGoneLayer(L, layer->object);
  OSFree(layer);
  if (int32_t bits = PurgeBitsOf(type)) PurgePendingFrees(L, bits);
}

void FreeLayerList(VMState* L, BGPic* bgpic, bool purge, bool removeButtons) {
  ovLayer* l = FirstLayer(bgpic);
  while (l) {
    // The successor is read first, since the layer is unlinked and freed within this pass. Layers
    // of type OBJ_NOOBJECT skip the content step but are still unlinked and freed.
    ovLayer* next = NextLayer(l);
    if (l->type != OBJ_NOOBJECT) FreeLayerContent(L, l);
    if (removeButtons) RemoveLayerButton(L, bgpic, l);
    UnlinkLayer(l);
    if (l->type == OBJ_VIDEO) StopVideoOfGoneLayer(L, l->object);
    OSFree(l);
    l = next;
  }
  if (purge) PurgePendingFrees(L, 31);
}

bool AnyLayerUsedByAsyncDraw(const BGPic* bgpic) {
  for (ovLayer* l = FirstLayer(bgpic); l; l = NextLayer(l))
    if (IsUsedByAsyncDraw(l)) return true;
  return false;
}

int32_t FreeAllLayers(VMState* L, BGPic* bgpic, DirtyRectList* dirty) {
  // One layer in use by an asynchronous draw refuses the whole call before anything is marked or
  // freed, so the list is never left half emptied.
  if (AnyLayerUsedByAsyncDraw(bgpic)) return ERR_REMADLAYER;
  // Marking needs the displayed views, so it comes before the list is freed. Hidden layers add no
  // area.
  if (dirty)
    for (ovLayer* l = FirstLayer(bgpic); l; l = NextLayer(l))
      if (!l->hidden) MarkLayerDirty(dirty, l, l->displayedView);
  FreeLayerList(L, bgpic, true, true);
  return 0;
}

int32_t EnableLayersCore(Display* d) {
  // Layers already on count as success, before any of the refusals below. Those only test, so a
  // failed call changes nothing.
  if (d->layers_on) return 0;
  // A running asynchronous play or effect keeps the kind of drawing it
  // started with.
  if (HasAsyncDrawForDisplay(d)) return ERR_LAYERSWITCH;
  if (d->double_buffer || d->double_buffer_saved) return ERR_ENDDOUBLEBUFFER;
  if (d->output_kind != OUTPUT_DISPLAY) return ERR_LAYERSON;
  if (d->bgpic && CountSpriteInstances(d->bgpic)) return ERR_NOSPRITES;
  d->layers_on = 1;
  return 0;
}

}  // namespace ov
