// What the picture, drawing and button code reach of the layer engine
// through the records they keep: installed when the layers group opens.
#include <algorithm>

#include "display/display_list.h"
#include "display/display_record.h"
#include "display/display_services.h"
#include "display/event_buttons.h"
#include "draw/shape_layer.h"
#include "graphics/bitmap.h"
#include "graphics/clip_region.h"
#include "graphics/attribute_query.h"
#include "graphics/plane_access.h"
#include "graphics/safe_blt.h"
#include "layers/collision.h"
#include "layers/layer_commands.h"
#include "layers/layer_decorations.h"
#include "layers/layer_drawing.h"
#include "layers/layer_engine_core.h"
#include "layers/sprites.h"
#include "os/os_memory.h"
#include "pictures/anim_access.h"
#include "pictures/bgpic_record.h"
#include "pictures/layer_engine.h"
#include "pictures/layer_objects.h"
#include "pictures/output_target.h"
#include "runtime/error_codes.h"
#include "stdlib/system_group.h"
#include "vm/vm.h"

namespace ov {

namespace {

// Lets code that holds layers only as untyped pointers work with the layer engine. Most entries
// cast the pointer back to ovLayer and forward the call; a few add work of their own, such as
// building a view, swapping in a video frame or choosing images. The functions after the unnamed
// namespace choose anim frames, set them and insert image layers, and the entries call them as
// well. Where a layer's content changes, the source view is updated first, then the transformed or
// scaled view is made from it, and the repaint comes last. InstallLayerEngine hands the entries
// over through function records, so it has to run before those records are used.
ovLayer* AsLayer(void* l) { return static_cast<ovLayer*>(l); }

void* EntryFirstLayer(BGPic* b) { return FirstLayer(b); }
void* EntryNextLayer(void* l) { return NextLayer(AsLayer(l)); }
int32_t EntryObjectType(void* l) { return AsLayer(l)->type; }
ObjectID* EntryObjectID(void* l) { return &AsLayer(l)->object; }
// Gives the address of the view's clip region field, so the caller can replace the region as well
// as read it. View 0 is the source, 1 the transformed and any other number the displayed view.
// Views can share one record, so two numbers may lead to the same field. Null when the view does
// not exist.
ClipRegion** EntryViewClipRegion(void* l, int32_t view) {
  ovLayer* layer = AsLayer(l);
  LayerData* v = view == 0 ? layer->sourceView : view == 1 ? layer->transformedView : layer->displayedView;
  return v ? &v->clipRegion : nullptr;
}

// Layers that were on when a selection began stay on for composing.
bool LayersShown(const Display* d) {
  // The saved flag counts only while a saved text state exists; without one, its value says
  // nothing about the present.
  return d->layers_on || (d->text_state_saved && d->saved_layers_on);
}

// The shortcut for switched-off layers applies only to the picture the display itself shows.
// Another picture, or a call without a display, goes to RedrawLayers, which receives the mode as
// its flags.
void EntryRedrawLayers(VMState* L, Display* d, BGPic* bgpic, BitmapHandle* dest, int32_t x, int32_t y, int32_t w,
                       int32_t h, int32_t mode) {
  // A display whose layers are off shows its picture without them; they
  // come back with the next composition once layers are on again.
  if (d && bgpic == d->bgpic && !LayersShown(d)) {
    // A sprites-only pass must not lay the background over what is already drawn, and the
    // background buffer is not copied onto itself when it is the destination.
    if (mode != REDRAW_SPRITES && d->background_buffer && dest != d->background_buffer)
      SafeBlt(L, d->background_buffer, x, y, dest, x, y, w, h, d->background_buffer->width,
              d->background_buffer->height, dest->width, dest->height,
              SAFEBLT_NO_CLIP | SAFEBLT_NO_SPRITES | SAFEBLT_NO_DISPLAY_OK, nullptr, nullptr, nullptr);
    // Sprites do not depend on the layers being on. They are drawn after the background copy,
    // which would otherwise cover them.
    if (mode != REDRAW_NO_SPRITES)
      DrawSpriteInstances(L, bgpic, dest, x, y, w, h, bgpic->display_width, bgpic->display_height);
    return;
  }
  RedrawLayers(L, d, bgpic, dest, x, y, w, h, mode);
}

// A zero-filled source view of an object placed at (x, y), or null.
LayerData* NewLayerView(int32_t x, int32_t y, int32_t w, int32_t h) {
  // What is not set here stays zero, so the view starts without images, clip region or part
  // offset. The callers add the part offset or the frame numbers.
  auto* view = static_cast<LayerData*>(OSAlloc(sizeof(LayerData), 1));
  if (!view) return nullptr;
  view->x = x;
  view->y = y;
  view->width = w;
  view->height = h;
  return view;
}

int32_t EntryInsertImageLayer(VMState* L, int32_t type, const ObjectID* id, int32_t sx, int32_t sy, int32_t x,
                              int32_t y, int32_t w, int32_t h, const DrawTagsTransform* transform,
                              const DrawTagsStyle* style, BitmapHandle* bitmap, BitmapHandle* mask,
                              BitmapHandle* alpha, int32_t flags, void** outLayer) {
  ovLayer* layer = nullptr;
  if (int32_t e =
          InsertImageLayer(L, type, id, sx, sy, x, y, w, h, transform, style, bitmap, mask, alpha, -1, flags, &layer))
    return e;
  if (outLayer) *outLayer = layer;
  return 0;
}

// Takes over the three bitmaps: they are deleted here when no view can be made, and from AddLayer
// on they belong to the engine. The frame is 0-based, as in the view.
int32_t EntryInsertAnimLayer(VMState* L, const ObjectID* id, int32_t frame, int32_t frameCount, int32_t x, int32_t y,
                             int32_t w, int32_t h, const DrawTagsTransform* transform, const DrawTagsStyle* style,
                             BitmapHandle* bitmap, BitmapHandle* mask, BitmapHandle* alpha, int32_t flags,
                             void** outLayer) {
  BGPic* bgpic = CurrentOutputTarget();
  // A missing output target and a failed allocation both leave the view null, so one branch cleans
  // up for both and picks the error by whether there was a target.
  LayerData* view = bgpic ? NewLayerView(x, y, w, h) : nullptr;
  if (!view) {
    DeleteBitmap(bitmap);
    DeleteMaskBitmap(mask);
    DeleteAlphaBitmap(alpha);
    return bgpic ? ERR_MEM : ERR_NOLAYERS;
  }
  view->frame = frame;
  view->frameCount = frameCount;
  ovLayer* layer = nullptr;
  // AddLayer has already released the bitmaps and the view when it fails, so freeing them here
  // would free them twice.
  if (int32_t e = AddLayer(L, bgpic, OBJ_ANIM, id, x, y, w, h, transform, style, bitmap, mask, alpha, view, -1, flags,
                           &layer))
    return e;
  // No caller blits an anim frame itself: the new layer is shown from the
  // composition.
  if (!layer->hidden) RedrawLayer(L, layer, 0);
  if (outLayer) *outLayer = layer;
  return 0;
}

// Takes over the frame: it becomes the source view's image or is deleted. A null frame keeps the
// present image and only makes the views and the picture again.
int32_t EntrySetVideoLayerFrame(VMState* L, Display* display, void* l, BitmapHandle* frame) {
  ovLayer* layer = AsLayer(l);
  LayerData* source = layer->sourceView;
  if (!source) {
    DeleteBitmap(frame);
    return 0;
  }
  if (frame) {
    // A layer shows a part of every whole frame; a frame that does not hold
    // that part is not shown.
    if (frame->width < source->partX + source->width || frame->height < source->partY + source->height) {
      // For example, a part 200 wide starting at 100 needs a frame at least 300 wide; with one of
      // 280 the layer keeps its previous image.
      DeleteBitmap(frame);
      return 0;
    }
    DeleteBitmap(source->srcBitmap);
    source->srcBitmap = frame;
  }
  // The views and the repaint work on the display the video plays on, which
  // need not be the one the script draws to.
  Display* const current = CurrentDisplay;
  // From here to the restoring line nothing may return early, or the script would go on drawing to
  // the video's display. This is why errors are collected in a variable.
  CurrentDisplay = display;
  // The views are brought up to date in any case, but a repaint makes sense only while this
  // display shows the layer's picture with its layers on.
  const bool shown = display && display->bgpic == FindLayerBGPic(layer) && display->layers_on;
  int32_t error = 0;
  // A separate transformed view is rendered from the new source, and that call repaints by itself
  // unless flag 2 is given. Without one, the scaled view is renewed first and the repaint follows,
  // as it would otherwise show the old frame.
  if (layer->transformedView != source) {
    error = RenderLayerTransformed(L, layer, shown ? 0 : 2);
  } else {
    if (layer->displayedView != source) error = RenderLayerScaledView(L, layer);
    if (error == 0 && shown && !layer->hidden) RedrawLayer(L, layer, 1);
  }
  CurrentDisplay = current;
  return error;
}

int32_t EntrySetAnimLayerFrame(VMState* L, void* layer, int32_t frame) {
  return SetAnimLayerFrame(L, AsLayer(layer), frame, true);
}

void EntryMarkLayerDirty(VMState*, DirtyRectList* list, void* l) {
  MarkLayerDirty(list, AsLayer(l), AsLayer(l)->displayedView);
}
int32_t EntryCountLayers(BGPic* b) { return CountLayers(b); }
int32_t EntrySpritesInRect(BGPic* b, int32_t x, int32_t y, int32_t w, int32_t h) { return SpritesInRect(b, x, y, w, h); }
int32_t EntrySpriteCoversPoint(BGPic* b, int32_t x, int32_t y) { return SpriteCoversPoint(b, x, y); }
void* EntryLayerByIndex(BGPic* b, int32_t n) { return GetLayerByIndex(b, n); }
void EntryClearSelectionMarks(BGPic* b) {
  // Clears only the temporary mark. Layers with their own hidden flag stay hidden, and nothing is
  // repainted here.
  for (ovLayer* l = FirstLayer(b); l; l = NextLayer(l)) l->fxHidden = 0;
}
void EntryPurgeAfterRemoval(VMState* L) { PurgePendingFrees(L, 31); }
// Its sprites' instances go with a picture too.
void EntryFreeLayerList(VMState* L, BGPic* b) {
  FreeLayerList(L, b, false, false);
  FreeSpriteInstances(b);
}

// Layer buttons name their layer by position or name.
void* ButtonLayerArg(VMState* L, int index, BGPic* picture) {
  // The type of the value decides, not its text: the string "2" is looked up as a name, while the
  // number 2 is a position.
  if (VMGetType(L, index) == VT_STRING) return FindLayerByName(picture, VMToString(L, index), nullptr);
  return GetLayerByIndex(picture, CheckArgInteger(L, index));
}
// Either flag is enough to hide the layer from its buttons: its own hidden state or the temporary
// mark that EntryClearSelectionMarks takes away.
int ButtonLayerVisible(const void* l) {
  const ovLayer* layer = static_cast<const ovLayer*>(l);
  return !layer->hidden && !layer->fxHidden;
}
// Returns 0 and leaves the output untouched when the layer has no displayed view; otherwise the
// whole record is reset before it is filled, so an unclipped layer reports no clip.
int ButtonLayerView(const void* l, LayerHitView* out) {
  const LayerData* v = static_cast<const ovLayer*>(l)->displayedView;
  if (!v) return 0;
  *out = LayerHitView{};
  // The drawn rectangle is used rather than the view's x and y, so hits are tested where the
  // picture really lies.
  out->x = v->drawX;
  out->y = v->drawY;
  out->width = v->drawWidth;
  out->height = v->drawHeight;
  if (v->clipRegion) {
    out->clipped = 1;
    out->clip_x = v->clipRegion->x;
    out->clip_y = v->clipRegion->y;
    out->clip_width = v->clipRegion->width;
    out->clip_height = v->clipRegion->height;
    // Only the pointer to the mask's rows is handed out, so the hit view must not be used after
    // the clip region or its mask has gone.
    const PlaneData mask = MaskData(v->clipRegion->mask);
    out->clip_mask = mask.data;
    out->clip_mask_row_bytes = mask.bytesPerRow;
  }
  return 1;
}
// The layer's buttons test its pixels as they are composed.
int ButtonLayerPixelHit(VMState* L, const void* l, int32_t x, int32_t y) {
  // The cast is needed because LayerCoversPoint takes a layer it may change, while buttons hold
  // theirs as const.
  return LayerCoversPoint(L, const_cast<ovLayer*>(static_cast<const ovLayer*>(l)), x, y);
}
// A layer made into a brush gives what it shows: for parts the part of the
// object's planes, for anim layers showing their anim's frames the frame
// asked for.
int32_t EntryLayerPicture(VMState* L, int index, int32_t frame, LayerPicture* out, AnimFrameImages* decoded) {
  ovLayer* layer = nullptr;
  if (int32_t e = OutputLayerArg(L, index, &layer)) return e;
  LayerData* v = layer->displayedView;
  const bool anim = layer->type == OBJ_ANIM;
  // The frame argument is 1-based and is checked for anim layers only; other types ignore it.
  if (anim && (frame < 1 || frame > v->frameCount)) return ERR_ANIMFRAME;
  bool objectImages = false;
  if (int32_t e = GetShownLayerBitmaps(L, layer, v, &out->bitmap, &out->mask, &out->alpha, &out->width,
                                       &out->height, &objectImages))
    return e;
  out->x = out->y = 0;
  // Images of the layer's own already hold just what it shows, so they are used from (0, 0) with
  // the size reported above.
  if (!objectImages) return 0;
  if (HasPartOffset(layer->type)) {
    // The object's images are whole, so the part's offset and the drawn size cut out what the
    // layer shows.
    out->x = v->partX;
    out->y = v->partY;
    out->width = v->drawWidth;
    out->height = v->drawHeight;
  } else if (anim && frame - 1 != v->frame) {
    // The view counts frames from 0: asking for frame 3 while the view holds 2 needs no loading.
    // For another frame the output points to the images in `decoded`, which the caller must keep
    // until it is done with the picture.
    const AnimAccess& anims = GetAnimAccess();
    if (int32_t e = anims.loadFrame(L, layer->object, frame - 1, ANIMLOOKUP_PENDING, decoded)) return e;
    out->bitmap = decoded->bitmap;
    out->mask = decoded->mask;
    out->alpha = decoded->alpha;
    out->width = decoded->width;
    out->height = decoded->height;
  }
  return 0;
}

int32_t ButtonLayerIndex(VMState*, const ovBGPicButton* button, const char** name) {
  const auto* layer = static_cast<const ovLayer*>(button->layer);
  // A position above 0 means found. The name points to the layer's own string and is valid only
  // while the layer keeps it; a nameless layer gives "", never null.
  const auto indexIn = [&](const BGPic* b) {
    const int32_t n = GetLayerIndexIn(b, layer);
    if (n > 0) *name = layer->name ? layer->name : "";
    return n;
  };
  *name = "";
  // The cast relies on the header lying at the very start of a BGPic.
  for (ObjectHeader* h = BGPicListHead(); h; h = h->next)
    if (const int32_t n = indexIn(reinterpret_cast<const BGPic*>(h)); n > 0) return n;
  // A display's own picture is not listed.
  if (const Display* d = CurrentDisplay; d && d->bgpic)
    if (const int32_t n = indexIn(d->bgpic); n > 0) return n;
  return 0;
}

int32_t EntryParseFilterTable(VMState* L, int32_t table, void* slots) {
  int32_t e = 0;
  // The parser reports its error through the last argument, which starts at 0 so that a parse
  // without an error returns success. The slots must really be FilterSlot records, as the cast
  // cannot check it.
  ParseFilterTable(L, table, static_cast<FilterSlot*>(slots), &e);
  return e;
}

int32_t EntryMakeLayerDrawable(VMState* L, void* l, int32_t frame, BitmapHandle** bitmap, BitmapHandle** mask,
                               BitmapHandle** alpha, int32_t* width, int32_t* height) {
  return MakeLayerDrawable(L, AsLayer(l), frame, bitmap, mask, alpha, width, height);
}
void EntryLayerMaskSlots(void* l, int32_t frame, BitmapHandle*** mask, BitmapHandle*** alpha) {
  GetLayerSourceMaskSlots(AsLayer(l), frame, mask, alpha);
}
void EntryRedrawSelectedLayer(VMState* L, void* l, int32_t frame, bool planeTarget) {
  RedrawSelectedLayer(L, AsLayer(l), frame, planeTarget);
}

// A display that starts scaling its layers has its layers on.
int32_t EntryEnableLayers(VMState*, Display* d) { return EnableLayersCore(d); }

int32_t EntryResetLayerScaling(VMState* L, Display* d, BGPic* b) { return ResetLayerScaling(L, d, b, true); }

// A shape has no object behind it, so the identifier is null and the part offset 0; its content
// comes from the record, which passes to InsertImageLayer along with its ownership.
int32_t EntryInsertShapeLayer(VMState* L, int32_t kind, int32_t x, int32_t y, int32_t w, int32_t h,
                              const DrawTagsTransform* transform, const DrawTagsStyle* style, BitmapHandle* bitmap,
                              BitmapHandle* mask, BitmapHandle* alpha, ShapeLayerRecord* record, int32_t flags,
                              void** outLayer) {
  ovLayer* layer = nullptr;
  if (int32_t e = InsertImageLayer(L, kind, nullptr, 0, 0, x, y, w, h, transform, style, bitmap, mask, alpha, -1,
                                   flags, &layer, record))
    return e;
  if (outLayer) *outLayer = layer;
  return 0;
}

// The system group's object data names a layer of the current output by
// position or name; the layer carries its own items.
int32_t LayerDataItems(VMState* L, int arg, ObjectDataItem*** list) {
  // The caller gets the address of the list's head inside the layer, so a first item it adds is
  // stored in the layer itself. The address is good only as long as the layer lives.
  ovLayer* layer = nullptr;
  if (int32_t e = OutputLayerArg(L, arg, &layer)) return e;
  *list = &layer->dataItems;
  return 0;
}

}  // namespace

// The source view must exist, as its frame and frame count are read without a check.
int32_t RequestedLayerFrame(const ovLayer* layer, int32_t requested, int32_t* out) {
  return RequestedFrame(layer->sourceView->frame, layer->sourceView->frameCount, requested, out);
}

// With 5 frames and frame 4 shown, a request of 0 gives (4 + 1) % 5 = 0, the first frame again; -1
// gives 4, 3 gives 2, and 6 is an error that leaves *out unchanged.
int32_t RequestedFrame(int32_t current, int32_t count, int32_t requested, int32_t* out) {
  // A count of 0 is taken as one frame, which keeps the remainder below from dividing by zero.
  count = std::max(1, count);
  if (requested == 0) *out = (current + 1) % count;
  else if (requested == -1) *out = count - 1;
  else if (requested >= 1 && requested <= count) *out = requested - 1;
  else return ERR_ANIMFRAME;
  return 0;
}

int32_t SetAnimLayerFrame(VMState* L, ovLayer* layer, int32_t frame, bool repaint) {
  LayerData* source = layer->sourceView;
  // Frames read from disk are decoded for the layer, which keeps them.
  AnimFrameImages f;
  const AnimAccess& anims = GetAnimAccess();
  // Loading comes before any change, so a frame that cannot be loaded leaves the layer as it was.
  if (int32_t e = anims.loadFrame(L, layer->object, frame, ANIMLOOKUP_PENDING, &f)) return e;
  // A border or shadow follows the frame's silhouette: what the old frame
  // covered is repainted with what the new one covers.
  const bool decorated = layer->shadowOn || layer->borderOn;
  int32_t x = 0, y = 0, w = 0, h = 0;
  // The old bounds must be taken now, while the view still has the old frame and its decorations.
  if (repaint && decorated) GetLayerBounds(layer, layer->displayedView, &x, &y, &w, &h);
  // A new frame is new content: what was made from the old one goes.
  FreeLayerBitmaps(layer);
  // Border and shadow images are made from the frame's outline, so they are dropped for both
  // repainting and silent changes.
  FreeLayerBorderBitmaps(layer);
  FreeLayerShadowAlpha(layer);
  // Two of these pointers may be the same record; setting the number twice does no harm.
  for (LayerData* v : {layer->sourceView, layer->transformedView, layer->displayedView})
    if (v) v->frame = frame;
  // Owned images pass from the load result to the source view, whose previous ones are deleted
  // first. Otherwise the images stay with the anim, and the frame number alone selects what is
  // shown.
  if (f.owned) {
    DeleteBitmap(source->srcBitmap);
    DeleteMaskBitmap(source->srcMask);
    DeleteAlphaBitmap(source->srcAlpha);
    source->srcBitmap = f.bitmap;
    source->srcMask = f.mask;
    source->srcAlpha = f.alpha;
  }
  // A transformed view is rendered anew, which repaints its picture.
  const bool plainRepaint = repaint && !decorated;
  // Flag 2 holds back the repaint for a decorated layer, whose area is invalidated once at the end
  // instead, and for callers that asked for none.
  if (layer->transformedView != source) {
    if (int32_t e = RenderLayerTransformed(L, layer, plainRepaint ? 0 : 2)) return e;
  } else {
    if (layer->displayedView != source)
      if (int32_t e = RenderLayerScaledView(L, layer)) return e;
    if (plainRepaint && !layer->hidden) RedrawLayer(L, layer, 1);
  }
  if (!repaint || !decorated || layer->hidden) return 0;
  int32_t nx, ny, nw, nh;
  GetLayerBounds(layer, layer->displayedView, &nx, &ny, &nw, &nh);
  // The union covers both outlines: old bounds from 10, 50 wide, and new ones from 40, 60 wide,
  // give 10 to 100, so no edge of the old shadow remains.
  UnionRect(&x, &y, &w, &h, nx, ny, nw, nh);
  InvalidateDisplayRect(L, x, y, w, h);
  return 0;
}

int32_t InsertImageLayer(VMState* L, int32_t type, const ObjectID* id, int32_t sx, int32_t sy, int32_t x, int32_t y,
                         int32_t w, int32_t h, const DrawTagsTransform* transform, const DrawTagsStyle* style,
                         BitmapHandle* bitmap, BitmapHandle* mask, BitmapHandle* alpha, int32_t position,
                         int32_t flags, ovLayer** out, ShapeLayerRecord* record) {
  BGPic* bgpic = CurrentOutputTarget();
  // The record is owned from the moment of the call, so it is freed on the early exits as well;
  // later AddLayer answers for it.
  if (!bgpic) {
    FreeShapeLayerRecord(record);
    return ERR_NOLAYERS;
  }
  // A copy is made so that replacing the number -1 below does not change the caller's identifier.
  ObjectID shown = id ? *id : ObjectID{};
  // Number -1 names the picture the display shows.
  if (type == OBJ_BGPICPART && id && !id->IsAutomatic() && id->number == -1 && CurrentDisplay &&
      CurrentDisplay->bgpic)
    shown = CurrentDisplay->bgpic->header.Identifier();
  LayerData* view = NewLayerView(x, y, w, h);
  if (!view) {
    FreeShapeLayerRecord(record);
    return ERR_MEM;
  }
  // x and y place the layer on the picture, while sx and sy say where in the object the shown part
  // begins.
  view->partX = sx;
  view->partY = sy;
  // A null identifier stays null rather than becoming the address of the empty copy, so AddLayer
  // can tell a layer without an object.
  return AddLayer(L, bgpic, type, id ? &shown : nullptr, x, y, w, h, transform, style, bitmap, mask, alpha, view,
                  position, flags, out, record);
}

void InstallLayerEngine() {
  // Starts from the record already installed, so members not set here keep their values when it is
  // written back.
  LayerEngine e = GetLayerEngine();
  e.access.firstLayer = EntryFirstLayer;
  e.access.nextLayer = EntryNextLayer;
  e.access.objectType = EntryObjectType;
  e.access.objectID = EntryObjectID;
  e.access.viewClipRegion = EntryViewClipRegion;
  e.redrawLayers = EntryRedrawLayers;
  e.insertImageLayer = EntryInsertImageLayer;
  e.insertAnimLayer = EntryInsertAnimLayer;
  e.insertShapeLayer = EntryInsertShapeLayer;
  e.setAnimLayerFrame = EntrySetAnimLayerFrame;
  e.setVideoLayerFrame = EntrySetVideoLayerFrame;
  e.freeLayerList = EntryFreeLayerList;
  // This member and a few others take engine functions directly, because their parameters already
  // fit the record and need no cast.
  e.freeAllLayers = FreeAllLayers;
  e.markLayerDirty = EntryMarkLayerDirty;
  e.countLayers = EntryCountLayers;
  e.spritesInRect = EntrySpritesInRect;
  e.spriteCoversPoint = EntrySpriteCoversPoint;
  e.removeSprites = RemoveSpriteInstances;
  e.layerByIndex = EntryLayerByIndex;
  e.clearSelectionMarks = EntryClearSelectionMarks;
  e.purgeAfterRemoval = EntryPurgeAfterRemoval;
  e.parseFilterTable = EntryParseFilterTable;
  e.makeLayerDrawable = EntryMakeLayerDrawable;
  e.layerMaskSlots = EntryLayerMaskSlots;
  e.redrawSelectedLayer = EntryRedrawSelectedLayer;
  e.buttonLayerArg = ButtonLayerArg;
  e.buttonLayerVisible = ButtonLayerVisible;
  e.buttonLayerView = ButtonLayerView;
  e.buttonLayerPixelHit = ButtonLayerPixelHit;
  e.buttonLayerIndex = ButtonLayerIndex;
  e.layerPicture = EntryLayerPicture;
  e.rerenderAllLayers = RerenderAllLayers;
  e.resetLayerScaling = EntryResetLayerScaling;
  SetLayerEngine(e);
  SetAttributeAnswerer(OBJ_LAYER, LayerAttribute);
  // Read, changed and put back like the engine record, so the other system services stay in place.
  SystemServices system = GetSystemServices();
  system.layer_data_items = LayerDataItems;
  // The script's garbage collection also frees what no layer shows any more.
  system.purge_pending_frees = PurgePendingFrees;
  InstallSystemServices(system);
  // Unlike the other two, this record starts empty and passes on nothing but the enabling of
  // layers.
  DisplayServices display{};
  display.enable_layers = EntryEnableLayers;
  InstallDisplayServices(display);
}

}  // namespace ov
