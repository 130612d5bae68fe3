/*
 * Carries a transition from the script's request to its last frame. RunTransitionFx copies the
 * request into a heap state, checks the output, turns the object into pictures or a layer, grabs
 * the old picture where the effect needs it, and calls the renderer once to prepare. An
 * asynchronous run then passes the state to a draw object; a synchronous one pumps events and
 * draws frames until the renderer reports done or the display is resized. The state records which
 * pictures it owns and which lock it took, so FreeFxState can release them wherever a run stops.
 * FinishLayerFx applies the outcome of a completed run to the layer and has to come before
 * FreeFxState.
 */
#include "fx/fx_driver.h"

#include <cstring>
#include <new>

#include "display/display_list.h"
#include "display/display_primitives.h"
#include "display/display_record.h"
#include "display/event_group.h"
#include "fx/fx_async.h"
#include "fx/fx_effect_choice.h"
#include "fx/fx_effects.h"
#include "fx/fx_layer_frames.h"
#include "fx/fx_renderers.h"
#include "fx/fx_state.h"
#include "graphics/async_draw.h"
#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "graphics/geometry.h"
#include "graphics/pixel_ops.h"
#include "graphics/safe_blt.h"
#include "imaging/bitmap_scaling.h"
#include "layers/layer_engine_core.h"
#include "layers/layer_model.h"
#include "os/os_memory.h"
#include "pictures/bgpic_commands.h"
#include "pictures/bgpic_record.h"
#include "pictures/brush_record.h"
#include "pictures/display_background.h"
#include "pictures/double_buffer.h"
#include "pictures/layer_engine.h"
#include "pictures/output_target.h"
#include "pictures/text_object_access.h"
#include "pictures/video_access.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/object_header.h"
#include "vm/vm.h"

namespace ov {

namespace {

constexpr uint32_t kNoColourKey = 0xFFFFFFFF;
// Both ends belong to the range. PrepareLayer gives these effects the layer's position and bounds
// but no work pictures. fx_async.cpp has the same pair of numbers, so a change here has to be made
// there too.
constexpr int32_t kScrollFirst = 47, kScrollLast = 54;

// Both scaled dimensions must be set as well: with auto_scale on but one of them still 0, the
// display counts as unscaled.
bool DisplayScales(const Display* d) { return d->auto_scale != 0 && d->scaled_width != 0 && d->scaled_height != 0; }

// One of these looks is enough to make PrepareLayer run the transition inside the layer instead of
// drawing frames straight to the output.
bool HasLayerLook(const ovLayer* l) {
  return l->transparency > 0 || l->shadowOn != 0 || l->displacingFilter != 0 || l->borderOn != 0;
}

// The pointer is cleared even for a borrowed picture, which is then merely forgotten. Clearing
// pointer and flag together makes a second call harmless.
void DeleteOwned(BitmapHandle*& image, int32_t& owned, void (*del)(BitmapHandle*)) {
  if (owned != 0 && image != nullptr) del(image);
  image = nullptr;
  owned = 0;
}

// For pictures without an ownership flag: a non-null pointer alone means the state must delete it,
// so a borrowed picture must not be stored in such a field.
void DeleteIf(BitmapHandle*& image, void (*del)(BitmapHandle*)) {
  if (image != nullptr) del(image);
  image = nullptr;
}

// A layer above this one whose shown rectangle overlaps it.
bool CoveredByUpperLayer(const ovLayer* layer) {
  // The right and bottom edges are inclusive, hence the -1: a layer at drawX 10 with width 100
  // spans 10 to 109, and one starting at 110 does not overlap it. The hidden flag is not
  // consulted, so a hidden upper layer counts too.
  const LayerData* v = layer->displayedView;
  for (const ovLayer* l = NextLayer(layer); l != nullptr; l = NextLayer(l)) {
    const LayerData* o = l->displayedView;
    if (RectsOverlap(v->drawX, v->drawY, v->drawX + v->drawWidth - 1, v->drawY + v->drawHeight - 1, o->drawX,
                     o->drawY, o->drawX + o->drawWidth - 1, o->drawY + o->drawHeight - 1))
      return true;
  }
  return false;
}

// Step 3: whether the output allows the request; *keepSelection when an
// asynchronous run draws beside a selected background. -1: drop the request.
int32_t CheckOutput(const TransitionFxState* s, Display* d, bool* keepSelection) {
  *keepSelection = false;
  const BGPic* target = CurrentOutputTarget();
  switch (d->output_kind) {
    case OUTPUT_DISPLAY:
      return 0;
    case OUTPUT_BGPIC:
      // The selected picture is the very one to be shown, so the selection is no obstacle;
      // RunTransitionFx ends it before the picture is prepared.
      if (s->requestType == FX_REQUEST_BGPIC && target != nullptr && target->header.HasIdentifier(s->object))
        return 0;
      if (s->async != 0 && d->layers_on != 0) {
        // Only the picture the display is showing qualifies. The flag makes RunTransitionFx skip
        // EndSelectOutput, so the script's selection outlives the start of the run.
        if (target == d->bgpic) {
          *keepSelection = true;
          return 0;
        }
        return ERR_SELECTBG;
      }
      return ERR_SELECTBG;
    case OUTPUT_SELECTION:
    case OUTPUT_MASK:
    case OUTPUT_ALPHA:
      if (s->requestType == FX_REQUEST_BRUSH && IsSelectedObject(OBJ_BRUSH, s->object)) return 0;
      if (d->output_kind == OUTPUT_MASK) return ERR_SELECTMASK;
      if (d->output_kind == OUTPUT_ALPHA) return ERR_SELECTALPHACHANNEL;
      if (d->double_buffer == 1) return ERR_ENDDOUBLEBUFFER;
      if (target != nullptr && target->selected_type == OBJ_ANIM) return ERR_SELECTANIM;
      return ERR_SELECTBRUSH;
    default:
      if (d->refresh_block != 0) return ERR_BEGINREFRESH;
      // No error here: RunTransitionFx frees the state and returns 0, so the script goes on as if
      // the effect had run.
      return -1;
  }
}

// The picture, when layers are on, becomes a layer at the top of the
// output target, hidden until the first frame. Planes given are the layer's
// own from then on; without them it shows the object's.
int32_t InsertObjectLayer(TransitionFxState* s, int32_t type, int32_t sx, int32_t sy, OwnedPlanes* own = nullptr) {
  const LayerEngine& engine = GetLayerEngine();
  void* layer = nullptr;
  OwnedPlanes none;
  if (own == nullptr) own = &none;
  const int32_t e = engine.insertImageLayer(s->vm, type, &s->object, sx, sy, s->x, s->y, s->width, s->height, nullptr,
                                            nullptr, own->bitmap, own->mask, own->alpha,
                                            ADDLAYER_HIDDEN | ADDLAYER_SCALED_VIEW, &layer);
  // Released before the error is examined, so the caller's planes are given up whether or not the
  // insertion worked.
  own->Release();
  if (e) return e;
  // Set on success alone. RunTransitionFx takes a non-null layer after the preparation as the sign
  // that the object became one.
  s->layer = static_cast<ovLayer*>(layer);
  return 0;
}

int32_t PrepareBrush(TransitionFxState* s, Display* d) {
  BrushRecord* b = nullptr;
  if (int32_t e = GetBrush(s->vm, s->object, &b, 0)) return e;
  if (b->bitmap == nullptr) return ERR_BITMAP;
  // The lock is counted before any later step can fail, and sourceLock remembers where, so
  // FreeFxState or FinishLayerFx can take it back.
  ++b->locked;
  s->sourceLock = &b->locked;
  // Positions are resolved against the brush's own size, which is why the record has to be fetched
  // first.
  s->x = ResolveXPosition(s->x, b->width, 0, 0.0);
  s->y = ResolveYPosition(s->y, b->height, 0, 0.0);
  s->width = b->width;
  s->height = b->height;
  // With layers on, the picture fields stay unset here; PrepareLayer fills them from the inserted
  // layer.
  if (d->layers_on != 0) return InsertObjectLayer(s, OBJ_BRUSH, 0, 0);
  // These stay the brush's own pictures: no ownership flag is set, so releasing the state does not
  // delete them.
  s->newImage = b->bitmap;
  s->newMask = b->mask;
  s->newAlpha = b->alpha;
  return 0;
}

int32_t PrepareTextObject(TransitionFxState* s, Display* d) {
  TextObjectImages t;
  if (int32_t e = FindTextObjectImages(s->vm, s->object, &t)) return e;
  if (t.bitmap == nullptr) return ERR_BITMAP;
  ++*t.locked;
  s->sourceLock = t.locked;
  // The offset is added after the position is resolved against the width: a text resolved to x 100
  // with offsetX -3 lands at 97.
  s->x = ResolveXPosition(s->x, t.width, 0, 0.0) + t.offsetX;
  s->y = ResolveYPosition(s->y, t.height, 0, 0.0) + t.offsetY;
  s->width = t.width;
  s->height = t.height;
  if (d->layers_on != 0) return InsertObjectLayer(s, OBJ_TEXTOBJECT, 0, 0);
  s->newImage = t.bitmap;
  s->newMask = t.mask;
  s->newAlpha = t.alpha;
  return 0;
}

int32_t PrepareBGPicPart(TransitionFxState* s, Display* d) {
  BGPic* p = nullptr;
  // Number -1 names the picture the display shows.
  if (!s->object.IsAutomatic() && s->object.number == -1 && d->bgpic != nullptr) p = d->bgpic;
  else if (int32_t e = GetBGPic(s->vm, s->object, &p, 0)) return e;
  if (p->drawing.bitmap == nullptr) return ERR_BITMAP;
  ++p->locked;
  s->sourceLock = &p->locked;
  if (s->partX < 0 || s->partY < 0) return ERR_NEGCOORDS;
  if (s->partX >= p->drawing_width || s->partY >= p->drawing_height) return ERR_COORDSRANGE;
  if (s->width <= 0 || s->height <= 0) return ERR_BADDIMENSIONS;
  // Clips the part to the picture: from partX 600 in a picture 640 wide, a requested width of 100
  // becomes 40. The range checks above guarantee at least one column and one row remain.
  if (s->width > p->drawing_width - s->partX) s->width = p->drawing_width - s->partX;
  if (s->height > p->drawing_height - s->partY) s->height = p->drawing_height - s->partY;
  if (d->layers_on != 0) {
    // Resolved after the clipping, so that a position depending on the size uses the size really
    // shown.
    s->x = ResolveXPosition(s->x, s->width, 0, 0.0);
    s->y = ResolveYPosition(s->y, s->height, 0, 0.0);
    // With `layers` the layer keeps the part as the picture looks with its
    // own layers.
    OwnedPlanes rendered;
    if (s->layers != 0)
      if (int32_t e = CopyBGPicViewPart(s->vm, p, s->partX, s->partY, s->width, s->height, &rendered.bitmap))
        return e;
    return InsertObjectLayer(s, OBJ_BGPICPART, s->partX, s->partY, &rendered);
  }
  // The part is copied into pictures of its own, starting at 0, 0, so the renderer needs no part
  // offset. The state owns the copies, unlike a brush's pictures.
  if (int32_t e = CopyBitmapPart(p->drawing.bitmap, p->drawing.mask, p->drawing.alpha, s->partX, s->partY, s->width,
                                 s->height, false, nullptr, nullptr, &s->newImage, &s->newMask, &s->newAlpha))
    return e;
  s->ownsNewImage = 1;
  s->ownsNewMask = s->newMask != nullptr ? 1 : 0;
  s->ownsNewAlpha = s->newAlpha != nullptr ? 1 : 0;
  s->x = ResolveXPosition(s->x, s->width, 0, 0.0);
  s->y = ResolveYPosition(s->y, s->height, 0, 0.0);
  return 0;
}

// Colour key, loaded alpha and display alpha are all looked at, since each of them alone makes the
// picture transparent.
bool HasTransparency(const BGPic* p) {
  return p->transparent_colour != kNoColourKey || p->loaded.alpha != nullptr || p->display.alpha != nullptr;
}

int32_t PrepareBGPic(TransitionFxState* s, Display* d) {
  BGPic* p = nullptr;
  if (int32_t e = GetBGPic(s->vm, s->object, &p, 0)) return e;
  const BGPic* target = CurrentOutputTarget();
  // Neither the new picture nor the one shown now may be transparent. The test comes before
  // DisplayBGPicCore, so a refusal leaves the current picture in place.
  if (HasTransparency(p) || (target != nullptr && HasTransparency(target))) return ERR_WRONGUSAGE;
  if (int32_t e = DisplayBGPicCore(s->vm, s->object, s->bgpicX, s->bgpicY, true, &s->newImage, &s->bgpicImage))
    return e;
  s->ownsNewImage = 1;
  // Read again because DisplayBGPicCore has changed which picture is shown; the end of the run
  // copies this picture's display bitmap to the background buffer.
  s->bgpic = CurrentOutputTarget();
  s->width = s->newImage->width;
  s->height = s->newImage->height;
  // Puts the old picture back in the buffers, so the first frames build on it and not on the new
  // one. TargetShowsOldImage relies on this copy.
  if (d->background_buffer != nullptr) BltBitmap(s->bgpicImage, 0, 0, d->background_buffer, 0, 0, s->width, s->height);
  if (d->back_buffer != nullptr) BltBitmap(s->bgpicImage, 0, 0, d->back_buffer, 0, 0, s->width, s->height);
  return 0;
}

// Grabs the screen under the area with the transition's layer left out.
int32_t GrabWithoutLayer(TransitionFxState* s, BitmapHandle* dest) {
  if (s->layer == nullptr) return FxGrabScreen(s, dest, s->x, s->y, s->width, s->height);
  const int32_t type = s->layer->type;
  // The type is overwritten just for the grab so that the layer is left out, and is put back
  // before the result is looked at, so a failed grab leaves the layer as it was.
  s->layer->type = OBJ_NOOBJECT;
  const int32_t e = FxGrabScreen(s, dest, s->x, s->y, s->width, s->height);
  s->layer->type = type;
  return e;
}

// The screen under the area without the layer: the new picture of a hide
// that does not run in the layer itself.
int32_t GrabScreenWithoutLayer(TransitionFxState* s) {
  s->newImage = CreateBitmap(s->width, s->height, 0, nullptr);
  if (s->newImage == nullptr) return ERR_BITMAP;
  // Ownership is noted before the grab, so that a failing grab still leaves the bitmap to
  // FreeFxState.
  s->ownsNewImage = 1;
  // Pixels the grab does not write, such as those of an area partly off the screen, then hold 0.
  FillBitmapRect(s->newImage, 0, 0, s->width, s->height, 0);
  return GrabWithoutLayer(s, s->newImage);
}

int32_t PrepareLayer(TransitionFxState* s, Display* d) {
  BGPic* target = CurrentOutputTarget();
  if (d->layers_on == 0 || target == nullptr) return ERR_NOLAYERS;
  s->layer = GetLayerByIndex(target, s->object.number);
  if (s->layer == nullptr) return ERR_LAYERRANGE;
  if (IsUsedByAsyncDraw(s->layer)) {
    // The layer belongs to another run. Were the pointer kept, FreeFxState would reset that run's
    // fades, and might hide its layer, while cleaning up this one.
    s->layer = nullptr;
    return ERR_ALREADYASYNC;
  }
  ovLayer* layer = s->layer;
  // A playing video keeps showing new frames in its layer while the
  // effect runs, as an asynchronous effect driven here.
  if (layer->type == OBJ_VIDEO && s->async == 0) {
    // The draw object is created as for an asynchronous run, but videoAsync makes RunTransitionFx
    // drive it through PlayVideoAsync, so the script's call still waits for the end.
    const auto playing = GetVideoAccess().isPlaying;
    if (playing != nullptr && playing(layer->object)) s->videoAsync = s->async = 1;
  }
  LayerData* v = layer->displayedView;
  if (s->bgpicEmu != 0) {
    target->layers_changed = 0;
    if (FxEffectHas(s->effect, &FxEffectInfo::layerUnsafe)) layer->fxMarker = 1;
    if (DisplayScales(d) && s->emuBGPic != nullptr &&
        (d->scaled_width != s->emuBGPic->display_width || d->scaled_height != s->emuBGPic->display_height))
      if (int32_t e = RescaleBGPicForDisplay(s->vm, d, s->emuBGPic, false)) return e;
  }
  s->scrollLayer = s->effect >= kScrollFirst && s->effect <= kScrollLast ? 1 : 0;
  if (s->scrollLayer != 0) {
    const LayerData* t = layer->transformedView;
    // layerX and layerY keep the starting position, because the effect moves the layer and
    // PutBackAfterResize must return it there.
    s->x = s->layerX = t->x;
    s->y = s->layerY = t->y;
    int32_t bx = 0, by = 0;
    // Only the size is used; the offsets of the bounds are dropped.
    GetLayerBounds(layer, t, &bx, &by, &s->width, &s->height);
    if (s->bgpicEmu != 0) {
      layer->fxActive = 1;
      if (int32_t e = GetLayerImages(s, layer, &s->newImage, &s->newMask, &s->newAlpha, nullptr, nullptr,
                                     &s->ownsNewImage, &s->ownsNewMask, &s->ownsNewAlpha))
        return e;
      if (s->emuBGPic != nullptr) s->emuBGPic->layers_changed = 1;
      FxRefreshImages(s, 2);
    }
    return 0;
  }
  const FxEffectInfo* info = FxEffect(s->effect);
  // A real-time run draws into work pictures held by the layer, and the layer is then drawn as
  // usual with its looks, clip region, scaling and the layers above it. Any of the conditions
  // below calls for that; a direct run draws its frames onto the output itself.
  if ((d->flags & DISPF_ADAPTER_TAG4) != 0) {
    s->forceRealtime = 1;
    s->realtime = 1;
  } else if (s->forceRealtime != 0 || s->async != 0 || s->bgpicEmu != 0 || HasLayerLook(layer) ||
             v->clipRegion != nullptr || DisplayScales(d) ||
             (s->reverse != 0 && info != nullptr && info->reverseRealtime) || CoveredByUpperLayer(layer)) {
    s->realtime = 1;
  }
  s->x = v->drawX;
  s->y = v->drawY;
  // A direct hide runs as the reveal of the screen without the layer, so the layer's own pictures
  // are not needed. A real-time hide goes on below and takes them.
  if (s->reverse != 0 && s->realtime == 0) {
    s->width = v->drawWidth;
    s->height = v->drawHeight;
    return GrabScreenWithoutLayer(s);
  }
  if (int32_t e = GetLayerImages(s, layer, &s->newImage, &s->newMask, &s->newAlpha, &s->width, &s->height,
                                 &s->ownsNewImage, &s->ownsNewMask, &s->ownsNewAlpha))
    return e;
  if (s->realtime != 0) {
    s->layerDecorated = layer->shadowOn != 0 || layer->displacingFilter != 0 || layer->borderOn != 0 ? 1 : 0;
    // Set before the work pictures are made, so that if making them fails halfway, FreeFxState
    // still calls RestoreFxLayer.
    s->layerPrepared = 1;
    if (int32_t e = PrepareLayerWorkImages(s)) return e;
    // Only a layer now on the screen needs redrawing with its work pictures; a hidden one waits
    // for its first frame.
    if (d->output_kind == OUTPUT_DISPLAY && layer->hidden == 0 && layer->fxHidden == 0) RedrawLayer(s->vm, layer, 1);
    if (s->bgpicEmu != 0 && s->emuBGPic != nullptr) {
      s->emuBGPic->layers_changed = 1;
      FxRefreshImages(s, 2);
    }
  }
  return 0;
}

// Strict comparisons leave out areas that merely touch an edge: x -100 with width 100 gives 0 and
// is not visible, while x -99 still shows one column.
bool AreaVisible(const TransitionFxState* s) {
  return s->x + s->width > 0 && s->y + s->height > 0 && s->x < s->targetWidth && s->y < s->targetHeight;
}

// Step 11: a masked picture on an effect that cannot draw through a mask
// is drawn over a copy of the screen first.
int32_t FlattenNewImage(TransitionFxState* s) {
  BitmapHandle* flat = CreateBitmap(s->width, s->height, 0, nullptr);
  if (flat == nullptr) return ERR_BITMAP;
  // Until the picture is complete the copy belongs to this function alone, so a failure deletes it
  // here and the state keeps its original pictures.
  if (int32_t e = GrabWithoutLayer(s, flat)) {
    DeleteBitmap(flat);
    return e;
  }
  SafeBlt(s->vm, s->newImage, 0, 0, flat, 0, 0, s->width, s->height, s->width, s->height, s->width, s->height,
          SAFEBLT_NO_CLIP | SAFEBLT_NO_SPRITES, s->newMask, s->newAlpha, nullptr);
  // The planes may go only now, as the blit above read them. Without mask and alpha the effect
  // sees a plain opaque rectangle that already contains the screen behind it.
  DeleteOwned(s->newMask, s->ownsNewMask, DeleteMaskBitmap);
  DeleteOwned(s->newAlpha, s->ownsNewAlpha, DeleteAlphaBitmap);
  DeleteOwned(s->newImage, s->ownsNewImage, DeleteBitmap);
  s->newImage = flat;
  s->ownsNewImage = 1;
  return 0;
}

// The answer depends on the realtime flag, so it holds only once PrepareLayer has decided that.
bool NeedsOldImage(const TransitionFxState* s) {
  const FxEffectInfo* info = FxEffect(s->effect);
  if (info == nullptr) return false;
  switch (info->oldImage) {
    case FxOldImage::Always: return true;
    case FxOldImage::NotRealtime: return s->realtime == 0;
    case FxOldImage::RealtimeOnly: return s->realtime != 0;
    case FxOldImage::Never: return false;
  }
  return false;
}

// Step 12: the area as it was, for effects that show the old picture too.
int32_t GrabOldImage(TransitionFxState* s) {
  if (s->requestType == FX_REQUEST_BGPIC) {
    // Ownership moves from one field to the other; clearing bgpicImage keeps FreeFxState from
    // deleting the same bitmap twice.
    s->oldImage = s->bgpicImage;
    s->bgpicImage = nullptr;
    return 0;
  }
  s->oldImage = CreateBitmap(s->width, s->height, 0, nullptr);
  if (s->oldImage == nullptr) return ERR_BITMAP;
  // Nothing to grab off the screen, but the effect still gets a bitmap of the right size.
  if (!AreaVisible(s)) return 0;
  // A layer being shown must be missing from the old picture. For a hide or removal, effects that
  // ask for it keep the layer in the picture; number 115 keeps it only in a direct run.
  bool hideLayer = s->layer != nullptr;
  if (hideLayer && (s->requestType == FX_REQUEST_HIDELAYER || s->requestType == FX_REQUEST_REMOVELAYER)) {
    const FxEffectInfo* info = FxEffect(s->effect);
    if (s->effect == 115) hideLayer = s->realtime != 0;
    else if (info != nullptr && info->keepLayerVisibleOnGrab) hideLayer = false;
  }
  if (!hideLayer) return FxGrabScreen(s, s->oldImage, s->x, s->y, s->width, s->height);
  const int32_t hidden = s->layer->hidden;
  // Hidden for the length of the grab; the earlier value comes back whatever the grab returned.
  s->layer->hidden = 1;
  const int32_t e = FxGrabScreen(s, s->oldImage, s->x, s->y, s->width, s->height);
  s->layer->hidden = hidden;
  return e;
}

// Whether the frames go where the old picture was just drawn or grabbed
// from: the display's background buffer, which holds exactly the old
// picture over the area when it was drawn there for a background picture,
// or when it was grabbed from the display's own picture without layers. A
// scaled display's second buffer is left out of the promise.
bool TargetShowsOldImage(const TransitionFxState* s, const Display* d) {
  if (s->oldImage == nullptr || s->realtime != 0 || s->target != nullptr || s->doubleBuffered != 0 ||
      d->background_buffer == nullptr || !AreaVisible(s))
    return false;
  // Reads bltFlags, so the flags must be final before this function is called.
  if ((s->bltFlags & SAFEBLT_ALWAYS_BACKGROUND) == 0 && d->layers_on != 0) return false;
  // The old picture was copied to the buffer at 0, 0, so the promise holds for that position
  // alone.
  if (s->requestType == FX_REQUEST_BGPIC) return s->x == 0 && s->y == 0;
  const BGPic* target = CurrentOutputTarget();
  return target != nullptr && target == d->bgpic && CountLayers(target) == 0;
}

// Step 18: a resize stopped the run; the request runs again from the start.
void PutBackAfterResize(TransitionFxState* s, TransitionFxState* request, Display* d, bool insertedLayer) {
  // Tells RunTransitionFx not to put up the final picture of a background transition.
  s->aborted = 1;
  if (s->requestType == FX_REQUEST_BGPIC && s->layer == nullptr) return;
  // Written to the caller's request, because the working copy is freed before the caller can look
  // at it.
  request->repeat = 1;
  if (s->layer == nullptr) return;
  // A layer made for the object goes, whatever the display's scale mode:
  // the repeat inserts it again.
  if (insertedLayer) {
    // In a real-time run the layer still holds work pictures, so it is only marked here. A direct
    // run deletes it at once and clears the pointer, or FreeFxState would use a deleted layer.
    if (s->realtime != 0) {
      s->deleteLayer = 1;
    } else {
      DeleteLayer(s->vm, CurrentOutputTarget(), s->layer, false, nullptr, nullptr, nullptr, nullptr, nullptr);
      s->layer = nullptr;
    }
    return;
  }
  if (d->auto_scale_mode == 0) return;
  if (s->scrollLayer != 0) {
    SetLayerPosition(s->vm, s->layer, nullptr, s->layerX, s->layerY, false, 0, nullptr);
  } else if (s->realtime != 0) {
    s->restoreLayer = 1;
  } else {
    // Restores the visibility from before the run: a layer being shown was hidden, one being
    // hidden or removed was visible.
    s->layer->hidden = s->requestType == FX_REQUEST_LAYER ? 1 : 0;
    SetLayerPosition(s->vm, s->layer, nullptr, USELAYERPOSITION, USELAYERPOSITION, false, 0, nullptr);
  }
}

int32_t AbortWith(TransitionFxState* s, int32_t error) {
  // Copied first because FreeFxState frees the state, and the deferred layers are redrawn after
  // it. The error is passed through so that callers can return the result directly.
  VMState* vm = s->vm;
  SetBGPicFxActive(0);
  FreeFxState(s, 0);
  RedrawDeferredLayers(vm);
  return error;
}

void WaitVBlank(VMState* L) {
  // The display is read anew for each wait, as callbacks run between frames; without one there is
  // no wait.
  if (CurrentDisplay != nullptr) DispVWait(L, CurrentDisplay, 0);
}

int32_t PlayVideoAsync(TransitionFxState* s, AsyncDrawObject* handle) {
  for (;;) {
    int32_t error = 0;
    if (PumpEvents(s->vm, PUMP_ONE_PASS, nullptr, &error)) return error;
    // Read before drawing and passed on as the finish flag. After a call with finish set, the loop
    // returns without touching the handle again.
    const int32_t finish = handle->done;
    if (int32_t e = DrawAsyncFrame(s->vm, handle, finish)) {
      // A draw object that failed would keep its layer marked as driven.
      FreeAsyncDraw(s->vm, handle->header.Identifier(), 0);
      return e;
    }
    if (finish != 0) return 0;
    WaitVBlank(s->vm);
  }
}

}  // namespace

// Returns 0 after a complete or dropped run, 1 with the draw object pushed on the stack for an
// asynchronous one, or an error code.
int32_t RunTransitionFx(TransitionFxState* request) {
  auto* s = static_cast<TransitionFxState*>(OSAlloc(sizeof(TransitionFxState), 0));
  if (s == nullptr) return ERR_MEM;
  // From here on the run changes this copy; the request itself is written again only to ask for a
  // repeat. Every later exit has to free the copy or hand it to the draw object.
  std::memcpy(static_cast<void*>(s), request, sizeof(TransitionFxState));
  // Keeps the step as requested, since Relayout in fx_async.cpp resets the step from it when it
  // prepares the effect again.
  s->speed = s->step;
  if (s->effect == kFxUnnamedEffect) s->effect = RANDOMEFFECT;

  Display* d = CurrentDisplay;
  if (d == nullptr) {
    SetErrorNumber(1);
    return AbortWith(s, ERR_FINDDISPLAY);
  }
  if (d->double_buffer != 0 || d->double_buffer_saved != 0)
    if (int32_t e = EndDoubleBufferCore(s->vm, d)) return AbortWith(s, e);
  bool keepSelection = false;
  const int32_t check = CheckOutput(s, d, &keepSelection);
  if (check < 0) {
    FreeFxState(s, 0);
    return 0;
  }
  if (check != 0) return AbortWith(s, check);

  if (s->effect == RANDOMEFFECT)
    s->effect = PickRandomEffect(s->requestType != FX_REQUEST_BGPIC && s->bgpicEmu == 0);
  // An effect marked layerUnsafe becomes effect 0 unless a background picture is shown or a layer
  // is shown in the bgpicEmu mode. A brush or text still has its own request type here, even if it
  // becomes a layer below.
  const FxEffectInfo* picked = FxEffect(s->effect);
  if (s->requestType != FX_REQUEST_BGPIC && picked != nullptr && picked->layerUnsafe &&
      !(s->requestType == FX_REQUEST_LAYER && s->bgpicEmu != 0))
    s->effect = 0;
  // A number without an effect is refused before the selection ends, the
  // object becomes a layer or the background picture is shown: a refusal
  // changes nothing. (The mirrored number of a reverse run is an effect too.)
  if (FxEffect(s->effect) == nullptr) return AbortWith(s, ERR_WRONGUSAGE);
  if (!keepSelection && d->output_kind != OUTPUT_DISPLAY)
    if (int32_t e = EndSelectOutput(s->vm, d, false)) return AbortWith(s, e);
  if (s->reverse != 0) s->effect = FxReverseEffect(s->effect);
  // Looked up again because the reversal may have changed the number. The keepsMask test further
  // down uses this without a null check, so the mirrored number has to be in the effect table.
  const FxEffectInfo* info = FxEffect(s->effect);

  BGPic* target = CurrentOutputTarget();
  s->targetWidth = target != nullptr ? target->display_width : d->width;
  s->targetHeight = target != nullptr ? target->display_height : d->height;
  int32_t e = 0;
  switch (s->requestType) {
    case FX_REQUEST_BRUSH: e = PrepareBrush(s, d); break;
    case FX_REQUEST_TEXTOBJECT: e = PrepareTextObject(s, d); break;
    case FX_REQUEST_BGPICPART: e = PrepareBGPicPart(s, d); break;
    case FX_REQUEST_BGPIC: e = PrepareBGPic(s, d); break;
    default: break;
  }
  if (e != 0) return AbortWith(s, e);
  const bool insertedLayer = s->layer != nullptr;
  if (insertedLayer) {
    // The object's own layer is now the top layer of the output target.
    s->requestType = FX_REQUEST_LAYER;
    // Layers count from 1 and the new one is on top, so its number equals the count: with three
    // layers before, it is 4. PrepareLayer then finds it like a layer the script named.
    s->object = ObjectID{CountLayers(CurrentOutputTarget()), nullptr};
    s->layer = nullptr;
  }
  if (s->requestType == FX_REQUEST_LAYER || s->requestType == FX_REQUEST_HIDELAYER ||
      s->requestType == FX_REQUEST_REMOVELAYER)
    if ((e = PrepareLayer(s, d)) != 0) return AbortWith(s, e);

  // Fetched a second time, since showing a background picture changes the target and with it the
  // size the area is tested against.
  target = CurrentOutputTarget();
  s->targetWidth = target != nullptr ? target->display_width : d->width;
  s->targetHeight = target != nullptr ? target->display_height : d->height;
  KeepFxAreaInRange(s);
  if (s->realtime == 0 && s->requestType != FX_REQUEST_BGPIC && (s->newMask != nullptr || s->newAlpha != nullptr) &&
      !info->keepsMask && AreaVisible(s))
    if ((e = FlattenNewImage(s)) != 0) return AbortWith(s, e);
  if (NeedsOldImage(s))
    if ((e = GrabOldImage(s)) != 0) return AbortWith(s, e);

  s->target = nullptr;
  s->doubleBuffered = DisplayScales(d) ? 1 : 0;
  s->bltFlags = DisplayScales(d) ? SAFEBLT_BACKGROUND | SAFEBLT_NO_WINDOW : SAFEBLT_BACKGROUND;
  if ((d->flags & DISPF_ADAPTER_TAG4) != 0) {
    s->bltFlags |= SAFEBLT_NO_WINDOW;
    s->displayFlag23 = 1;
  }
  if (s->requestType == FX_REQUEST_BGPIC && d->layers_on != 0) s->bltFlags |= SAFEBLT_ALWAYS_BACKGROUND;
  // Must follow the flags and doubleBuffered set above, both of which TargetShowsOldImage reads.
  s->targetShowsOld = NeedsOldImage(s) && TargetShowsOldImage(s, d) ? 1 : 0;

  const FxRenderer renderer = FxRendererFor(s->effect);
  s->renderFn = renderer.render;
  s->cleanupFn = renderer.cleanup;
  // The first call only prepares: it sets up the effect and its frame count. The phase has to move
  // on before the loop, or the next call would prepare again.
  s->phase = FX_PHASE_PREPARE;
  if ((e = RenderFxFrame(s, nullptr)) != 0) return AbortWith(s, e);
  s->phase = FX_PHASE_NEXT_FRAME;

  if (s->async != 0) {
    AsyncDrawObject* handle = nullptr;
    // If creation fails the state is still this function's to free. Once it succeeds, the draw
    // object frees it through FxFreeEntry.
    if ((e = CreateAsyncDrawObject(ADF_FX, FxAsyncDrawFrameEntry, 0, FxFinishEntry, FxFreeEntry, FxLayerNotifyEntry,
                                   s, &handle)) != 0)
      return AbortWith(s, e);
    if (s->videoAsync != 0) return PlayVideoAsync(s, handle);
    VMPushLightUserdata(s->vm, handle);
    return 1;
  }

  if (s->requestType == FX_REQUEST_BGPIC) SetBGPicFxActive(1);
  int32_t rememberedW = s->targetWidth, rememberedH = s->targetHeight;
  int32_t done = 0;
  {
    // The script's callbacks run while events are pumped between frames:
    // they find the run's layer and display in use, and the run hears of
    // its layer replaced or changed.
    SyncDrawUse use{d, FxLayerNotifyEntry, s, nullptr};
    // The registered record lives on this stack frame, so the loop is left by break, not by
    // return, to reach EndSyncDrawUse.
    BeginSyncDrawUse(&use);
    for (;;) {
      int32_t error = 0;
      if (PumpEvents(s->vm, PUMP_ONE_PASS, nullptr, &error)) {
        e = error;
        break;
      }
      // Looked up in each round because callbacks may change it. With no target the remembered
      // size is used, which counts as no resize.
      target = CurrentOutputTarget();
      const int32_t w = target != nullptr ? target->display_width : rememberedW;
      const int32_t h = target != nullptr ? target->display_height : rememberedH;
      if ((w != rememberedW || h != rememberedH) && d->auto_scale == 0) {
        PutBackAfterResize(s, request, d, insertedLayer);
        break;
      }
      // A renderer that fails would never finish: its error ends the run.
      {
        // The batch ends with this block, so the frame is in the window before the wait for the
        // vertical blank.
        const WindowCopyBatch frame(d);
        e = RenderFxFrame(s, &done);
      }
      if (e != 0) break;
      WaitVBlank(s->vm);
      if (done != 0) break;
      rememberedW = w;
      rememberedH = h;
    }
    EndSyncDrawUse(&use);
  }
  if (e != 0) return AbortWith(s, e);
  // After a resize both e and done are 0: the run is not finished, and PutBackAfterResize has
  // already dealt with the layer.
  if (done != 0) FinishLayerFx(s, 1);
  SetBGPicFxActive(0);
  // Brings window and buffers to the complete new picture, whatever the last frame left there.
  if (s->requestType == FX_REQUEST_BGPIC && s->aborted == 0 && s->newImage != nullptr) {
    BltToDisplayWindow(s->newImage, 0, 0, d, 0, 0, s->width, s->height, DisplayScales(d) ? uint32_t{WINDOWBLT_SCALE} : 0u);
    if (s->bgpic != nullptr && s->bgpic->display.bitmap != nullptr && d->background_buffer != nullptr)
      BltBitmap(s->bgpic->display.bitmap, 0, 0, d->background_buffer, 0, 0, s->width, s->height);
    if (d->back_buffer != nullptr) BltBitmap(s->newImage, 0, 0, d->back_buffer, 0, 0, s->width, s->height);
  }
  // Layers inserted while the frames ran appear over the final picture.
  RedrawDeferredLayers(s->vm);
  // The 1 also covers a resized run, so FreeFxState does not hide a layer whose visibility was
  // just restored.
  FreeFxState(s, 1);
  return 0;
}

// The prepare call, the loop, the seeks and the asynchronous frames all reach the renderer through
// here, so running out of memory in one becomes an ordinary error code. Other exceptions pass
// through.
int32_t RenderFxFrame(TransitionFxState* s, int32_t* done) {
  try {
    return s->renderFn(s, done);
  } catch (const std::bad_alloc&) {
    return ERR_MEM;
  }
}

void FreeFxState(TransitionFxState* s, int32_t final) {
  if (s->sourceLock != nullptr) {
    if (*s->sourceLock > 0) --*s->sourceLock;
    s->sourceLock = nullptr;
  }
  // The layer gets its own pictures back before the effect's private data and the state's pictures
  // are freed.
  if (s->layerPrepared != 0) RestoreFxLayer(s);
  if (s->priv != nullptr) {
    // The cleanup function works on priv, so it must run before the block is freed.
    if (s->cleanupFn != nullptr) s->cleanupFn(s, final);
    OSFree(s->priv);
    s->priv = nullptr;
  }
  FxReleaseNewImages(s);
  DeleteIf(s->oldImage, DeleteBitmap);
  DeleteIf(s->bgpicImage, DeleteBitmap);
  DeleteIf(s->maskCopy, DeleteMaskBitmap);
  DeleteIf(s->alphaCopy, DeleteAlphaBitmap);
  if (ovLayer* layer = s->layer) {
    if (s->reverse != 0) {
      if (layer->shadowOn != 0) DeleteIf(layer->displayedView->shadowAlpha, DeleteAlphaBitmap);
      else if (layer->displacingFilter != 0) FreeLayerBitmaps(layer);
    }
    layer->shadowFade = 0;
    layer->borderFade = 0;
    // The marks of a run in the "bgpicemu" mode go with it: style commands
    // refresh the display themselves again.
    if (s->bgpicEmu != 0) layer->fxMarker = layer->fxActive = 0;
    // A run that stopped before FinishLayerFx leaves the layer it was showing hidden, as it was at
    // the start.
    if (final == 0 && s->requestType == FX_REQUEST_LAYER && s->finished == 0) layer->hidden = 1;
    // Frames may have gone to the window alone; the composed picture
    // follows what the window shows now.
    RedrawLayer(s->vm, layer, 0);
  }
  OSFree(s);
}

void FinishLayerFx(TransitionFxState* s, int32_t final) {
  if (s->layerPrepared != 0) RestoreFxLayer(s);
  if (s->sourceLock != nullptr) {
    if (*s->sourceLock > 0) --*s->sourceLock;
    // Cleared so that the FreeFxState call that follows does not lower the same count again.
    s->sourceLock = nullptr;
  }
  ovLayer* layer = s->layer;
  if (layer != nullptr && s->requestType == FX_REQUEST_HIDELAYER) {
    layer->hidden = 1;
    if (final != 0 && layer->borderOn != 0) {
      layer->borderFade = 0;
      RedrawLayer(s->vm, layer, 0);
    }
  } else if (layer != nullptr && s->requestType == FX_REQUEST_REMOVELAYER) {
    if (final != 0 && layer->borderOn != 0) {
      // The layer is hidden and redrawn before deletion, so the border goes from the screen too.
      layer->borderFade = 0;
      layer->hidden = 1;
      RedrawLayer(s->vm, layer, 0);
    }
    DeleteLayer(s->vm, CurrentOutputTarget(), layer, false, nullptr, nullptr, nullptr, nullptr, nullptr);
    // FreeFxState still runs after this and would otherwise work on the deleted layer.
    s->layer = nullptr;
  }
  // Keeps FreeFxState from hiding a layer whose transition came to its end.
  s->finished = 1;
}

}  // namespace ov
