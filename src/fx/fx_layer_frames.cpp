/*
 * Draws a transition into a layer and keeps the screen in step. A changed rectangle goes through
 * FxBlitRect or FxFillRect into the work picture of the displayed view and, unless an update is
 * held back, on to FxUpdateLayerRect, which copies it straight out or has the layers recomposed.
 * PrepareLayerWorkImages creates the work pictures and needs the state's size, effect and, for a
 * hide, its new picture set beforehand; RestoreFxLayer takes them back. The state and the
 * displayed view are shared by nearly all of it, so coordinates change between layer and target
 * along the way.
 */
#include "fx/fx_layer_frames.h"

#include <algorithm>
#include <cstring>

#include "display/display_list.h"
#include "display/display_primitives.h"
#include "display/display_record.h"
#include "fx/fx_effects.h"
#include "fx/fx_state.h"
#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "graphics/clip_rect.h"
#include "graphics/clip_region.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"
#include "graphics/safe_blt.h"
#include "imaging/bitmap_scaling.h"
#include "layers/layer_decorations.h"
#include "layers/layer_engine_core.h"
#include "layers/layer_model.h"
#include "pictures/bgpic_record.h"
#include "pictures/output_target.h"
#include "runtime/error_codes.h"
#include "runtime/object_header.h"

namespace ov {

namespace {

// True in FxUpdateLayerRect widens the changed rectangle to the bounds of the whole layer and
// rules out the direct copy to the screen.
bool HasDecoration(const ovLayer* layer) {
  return layer->shadowOn != 0 || layer->displacingFilter != 0 || layer->borderOn != 0;
}

// Recomposes a rectangle of the display's picture with all its layers into
// the back buffer and, unless the whole buffer goes out after the frame,
// copies it to the window.
void RecomposeToWindow(TransitionFxState* s, Display* d, int32_t x, int32_t y, int32_t w, int32_t h, int32_t flags) {
  // Composition needs both the background picture and the back buffer; with either absent the
  // screen stays as it is.
  if (d->back_buffer == nullptr || d->bgpic == nullptr) return;
  RedrawLayers(s->vm, d, d->bgpic, d->back_buffer, x, y, w, h, 0);
  // FXBLIT_FORCE_WINDOW overrides double buffering, so the rectangle reaches the window at once.
  if (s->doubleBuffered != 0 && (flags & FXBLIT_FORCE_WINDOW) == 0) return;
  // One x, y pair serves both sides because back buffer and window share coordinates. The caller
  // has already cut the rectangle to the target size.
  SafeBlt(s->vm, d->back_buffer, x, y, nullptr, x, y, w, h, d->back_buffer->width, d->back_buffer->height,
          s->targetWidth, s->targetHeight, SAFEBLT_NO_CLIP | SAFEBLT_NO_SPRITES, nullptr, nullptr, nullptr);
}

}  // namespace

void FxWorkPicturesChanged(ovLayer* layer) {
  if (layer->shadowOn != 0) FreeLayerShadowAlpha(layer);
  if (layer->displacingFilter != 0) FreeLayerBitmaps(layer);
}

// Clips once, then updates the work mask or alpha, then the pixels, and last the screen, so that
// composition reads finished work pictures. A source mask takes precedence over a source alpha
// channel.
void FxBlitRect(const BitmapHandle* source, int32_t sx, int32_t sy, BitmapHandle* dest, BitmapHandle* destMask,
                BitmapHandle* destAlpha, int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t sourceWidth,
                int32_t sourceHeight, int32_t destWidth, int32_t destHeight, const BitmapHandle* sourceMask,
                const BitmapHandle* sourceAlpha, TransitionFxState* state, int32_t flags) {
  // A negative source origin drops the whole blit; a negative destination goes on to be clipped.
  if (sx < 0 || sy < 0) return;
  ClipBlitRect(nullptr, &sx, &sy, &dx, &dy, &w, &h, sourceWidth, sourceHeight, destWidth, destHeight, false);
  if (w <= 0 || h <= 0) return;
  // A null state has no copies to keep in step, and folding that in here guards the
  // state->alphaCopy and state->maskCopy reads below.
  const bool keepCopies = (flags & FXBLIT_KEEP_COPIES) != 0 || state == nullptr;
  if ((flags & FXBLIT_ERASE) != 0) {
    // Erasing changes only visibility: the pixels of dest stay, and source is not read. A work
    // alpha is preferred to a work mask when both are given.
    const bool visible = (flags & FXBLIT_ERASE_VISIBLE) != 0;
    if (destAlpha != nullptr) {
      FillAlphaRect(destAlpha, dx, dy, w, h, visible ? 255 : 0);
      if (!keepCopies && state->alphaCopy != nullptr) FillAlphaRect(state->alphaCopy, dx, dy, w, h, visible ? 255 : 0);
    } else {
      if (destMask != nullptr) FillMaskRect(destMask, dx, dy, w, h, visible ? MASKVISIBLE : MASKINVISIBLE);
      if (!keepCopies && state->maskCopy != nullptr)
        FillMaskRect(state->maskCopy, dx, dy, w, h, visible ? MASKVISIBLE : MASKINVISIBLE);
    }
  } else {
    if (sourceMask != nullptr) {
      if (destMask != nullptr)
        BltMaskToMask(sourceMask, sx, sy, destMask, dx, dy, w, h,
                      (flags & FXBLIT_COMBINE_ALT) != 0 ? MASKVISIBLE : MASKVANILLACOPY, nullptr, 0);
      // The copy receives the plain rectangle, not the shape of the source mask, so it records the
      // area drawn, holes included.
      if (!keepCopies && state->maskCopy != nullptr) FillMaskRect(state->maskCopy, dx, dy, w, h, MASKVISIBLE);
    } else if (sourceAlpha != nullptr) {
      if (destAlpha != nullptr)
        CombineAlphaChannelsClipped(sourceAlpha, sx, sy, destAlpha, dx, dy, w, h, sourceWidth, sourceHeight,
                                    destWidth, destHeight, (flags & FXBLIT_COMBINE_ALT) != 0 ? 1 : 0, 0);
      if (!keepCopies && state->alphaCopy != nullptr) FillAlphaRect(state->alphaCopy, dx, dy, w, h, 255);
    } else if (destMask != nullptr) {
      // A picture without mask or alpha is solid, so the rectangle must become visible in the work
      // mask or its new pixels would stay hidden.
      FillMaskRect(destMask, dx, dy, w, h, MASKVISIBLE);
    } else if (destAlpha != nullptr) {
      // A work alpha without a source channel: the rectangle is opaque now.
      FillAlphaRect(destAlpha, dx, dy, w, h, 255);
    }
    // Without FXBLIT_BLEND all pixels of the rectangle are copied, masked ones too, and the work
    // mask or alpha alone carries the shape. With it, the source's own mask or alpha decides what
    // reaches dest.
    if ((flags & FXBLIT_BLEND) != 0 && sourceMask != nullptr) {
      BltBitmapMasked(source, sx, sy, dest, dx, dy, w, h, sourceMask);
    } else if ((flags & FXBLIT_BLEND) != 0 && sourceAlpha != nullptr) {
      AlphaChannelDraw draw{};
      draw.colourSource = source;
      draw.intensity = 255;
      BltAlphaChannel(sourceAlpha, sx, sy, dest, dx, dy, w, h, draw);
    } else {
      BltBitmap(source, sx, sy, dest, dx, dy, w, h);
    }
  }
  // Adding the state's position turns layer coordinates into target ones: dx 10 with the layer at
  // x 100 updates from column 110. The source is passed rather than dest, since the direct copy is
  // taken only when both would show the same solid pixels.
  if (state != nullptr && (flags & FXBLIT_NO_UPDATE) == 0 && state->layer != nullptr)
    FxUpdateLayerRect(state, source, sx, sy, dx + state->x, dy + state->y, w, h, sourceWidth, sourceHeight,
                      sourceMask, sourceAlpha, flags);
}

void FxFadeDecorations(TransitionFxState* s, int32_t frameIndex) {
  ovLayer* layer = s->layer;
  if (layer == nullptr || !HasDecoration(layer) || s->noBorderFade != 0) return;
  // A blending effect already holds its strength in blendLevel, so shadow and border take that
  // level instead of a share of the frames.
  if (FxEffectHas(s->effect, &FxEffectInfo::blends)) {
    layer->shadowFade = layer->borderFade = s->blendLevel + 1;
    return;
  }
  // Frame 3 of 12 gives a share of 0.25 and a level of 63, or 192 in reverse; the fade stored is
  // one more, 64 or 193. A frame count of zero counts as finished, level 255, and avoids the
  // division.
  const double share = s->frameCount > 0 ? static_cast<double>(frameIndex) / s->frameCount : 1.0;
  auto level = static_cast<int32_t>(share * 255.0);
  if (s->reverse != 0) level = 255 - level;
  layer->borderFade = level + 1;
}

// Takes the rectangle in target coordinates, clips it, and picks between a direct copy of
// `picture` and a recomposition of the layers beneath and above.
void FxUpdateLayerRect(TransitionFxState* s, const BitmapHandle* picture, int32_t sx, int32_t sy, int32_t screenX,
                       int32_t screenY, int32_t w, int32_t h, int32_t pictureWidth, int32_t pictureHeight,
                       const BitmapHandle* mask, const BitmapHandle* alpha, int32_t flags) {
  ovLayer* layer = s->layer;
  Display* d = CurrentDisplay;
  if (layer == nullptr || d == nullptr) return;
  LayerData* v = layer->displayedView;
  if (HasDecoration(layer)) {
    // The whole layer with its decorations goes out, as recomposed.
    GetLayerBounds(layer, v, &screenX, &screenY, &w, &h);
    // The rectangle is now the whole layer, so the picture's size is replaced too; otherwise the
    // clipping below would cut the decorations to the size of the blitted picture. The picture
    // itself is not read on this path.
    sx = sy = 0;
    pictureWidth = w;
    pictureHeight = h;
    // Must come before the recomposition, which would otherwise reuse a shadow or filtered copy
    // made from the previous frame.
    FxWorkPicturesChanged(layer);
    FxFadeDecorations(s, s->frame);
  }
  ClipRect region{};
  const ClipRect* clip = nullptr;
  // Only the region's rectangle takes part in the clipping; a region that also has a mask is dealt
  // with by refusing the direct copy below.
  if (v->clipRegion != nullptr) {
    region = ClipRegionRect(*v->clipRegion);
    clip = &region;
  }
  ClipBlitRect(clip, &sx, &sy, &screenX, &screenY, &w, &h, pictureWidth, pictureHeight, s->targetWidth,
               s->targetHeight, clip != nullptr);
  if (w <= 0 || h <= 0) return;
  const bool clipMasked = v->clipRegion != nullptr && v->clipRegion->mask != nullptr;
  // The direct copy skips composition, so it is allowed only where the picture's pixels are
  // exactly what the screen shows: solid, undecorated, not erased, and with no layer over them.
  // Any new property that changes a layer's look has to be tested here as well.
  const bool fast = (flags & FXBLIT_ERASE) == 0 && !clipMasked && mask == nullptr && alpha == nullptr &&
                    layer->transparency == 0 && !HasDecoration(layer) && IsLayerUncovered(d->bgpic, layer);
  if (fast) {
    if (s->doubleBuffered != 0) {
      if (d->back_buffer != nullptr) BltBitmap(picture, sx, sy, d->back_buffer, screenX, screenY, w, h);
    } else {
      BltToDisplayWindow(picture, sx, sy, d, screenX, screenY, w, h, 0);
    }
    return;
  }
  RecomposeToWindow(s, d, screenX, screenY, w, h, flags);
}

void FxFillRect(TransitionFxState* s, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, int32_t flags) {
  if (w <= 0 || h <= 0) return;
  // In the real-time layer mode x and y are relative to the work picture, and only its pixels are
  // filled; the work mask and alpha stay as they are.
  if (s->realtime != 0 && s->layer != nullptr) {
    LayerData* v = s->layer->displayedView;
    if (v->fxBitmap == nullptr) return;
    int32_t cx = std::max(x, 0), cy = std::max(y, 0);
    // The right edge is cut before the clipped left edge is subtracted: x -5 with w 20 gives cx 0
    // and cw 15, not 20.
    const int32_t cw = std::min(x + w, v->fxBitmap->width) - cx, ch = std::min(y + h, v->fxBitmap->height) - cy;
    if (cw <= 0 || ch <= 0) return;
    FillBitmapRect(v->fxBitmap, cx, cy, cw, ch, colour);
    // drawX and drawY move the rectangle from the work picture to its place on the target.
    if ((flags & FXBLIT_NO_UPDATE) == 0)
      FxUpdateLayerRect(s, v->fxBitmap, cx, cy, cx + v->drawX, cy + v->drawY, cw, ch, v->fxBitmap->width,
                        v->fxBitmap->height, nullptr, nullptr, flags);
    return;
  }
  Display* d = CurrentDisplay;
  // The back buffer comes first, then the background buffer, then the state's own target. If the
  // one chosen is null, the fill goes to the display itself, without the clipping done for
  // bitmaps.
  BitmapHandle* dest = s->target;
  if (d != nullptr && s->doubleBuffered != 0) dest = d->back_buffer;
  else if (d != nullptr && s->displayFlag23 != 0) dest = d->background_buffer;
  if (dest == nullptr) {
    if (d != nullptr) DispRectFill(d, x, y, w, h, colour);
    return;
  }
  const int32_t cx = std::max(x, 0), cy = std::max(y, 0);
  const int32_t cw = std::min(x + w, dest->width) - cx, ch = std::min(y + h, dest->height) - cy;
  if (cw > 0 && ch > 0) FillBitmapRect(dest, cx, cy, cw, ch, colour);
}

void FxCopyRect(const BitmapHandle* source, int32_t sx, int32_t sy, BitmapHandle* dest, int32_t dx, int32_t dy,
                int32_t w, int32_t h, int32_t sourceWidth, int32_t sourceHeight, int32_t destWidth,
                int32_t destHeight) {
  ClipBlitRect(nullptr, &sx, &sy, &dx, &dy, &w, &h, sourceWidth, sourceHeight, destWidth, destHeight, false);
  if (w > 0 && h > 0) BltBitmap(source, sx, sy, dest, dx, dy, w, h);
}

// Composes into a scratch picture as large as the target, so that the layers can be drawn at their
// usual coordinates, then copies the wanted part out. Without a display or output target it
// returns 0 and leaves dest untouched.
int32_t FxGrabScreen(TransitionFxState* s, BitmapHandle* dest, int32_t x, int32_t y, int32_t w, int32_t h) {
  Display* d = CurrentDisplay;
  BGPic* target = CurrentOutputTarget();
  if (d == nullptr || target == nullptr) return 0;
  BitmapHandle* scratch = CreateBitmap(s->targetWidth, s->targetHeight, 0, nullptr);
  if (scratch == nullptr) return ERR_BITMAP;
  // The part of the rectangle on the output target, and where it lies in
  // the destination, whatever the rectangle's place.
  int32_t dx = 0, dy = 0;
  ClipBlitRect(nullptr, &x, &y, &dx, &dy, &w, &h, s->targetWidth, s->targetHeight, dest->width, dest->height, false);
  if (w > 0 && h > 0) {
    RedrawLayers(s->vm, d, target, scratch, x, y, w, h, REDRAWLAYERS_NO_SPRITES);
    BltBitmap(scratch, x, y, dest, dx, dy, w, h);
  }
  DeleteBitmap(scratch);
  return 0;
}

// A picture is recomposed only if its bit is asked for, its layers changed and it exists. When it
// does not exist the change flag stays set, so a later call can still pick the change up.
int32_t FxRefreshImages(TransitionFxState* s, int32_t which) {
  int32_t done = 0;
  Display* d = CurrentDisplay;
  BGPic* target = CurrentOutputTarget();
  if ((which & 1) != 0 && target != nullptr && target->layers_changed != 0 && s->oldImage != nullptr) {
    int32_t hidden = 0;
    // The old picture must not contain the layer being animated, so it is hidden for the
    // recomposition and then given back its earlier state.
    if (s->layer != nullptr) {
      hidden = s->layer->hidden;
      s->layer->hidden = 1;
    }
    RedrawLayers(s->vm, d, target, s->oldImage, 0, 0, s->width, s->height, REDRAWLAYERS_NO_SPRITES);
    if (s->layer != nullptr) s->layer->hidden = hidden;
    target->layers_changed = 0;
    done |= 1;
  }
  if ((which & 2) != 0 && s->emuBGPic != nullptr && s->emuBGPic->layers_changed != 0 && s->newImage != nullptr) {
    RedrawLayers(s->vm, d, s->emuBGPic, s->newImage, 0, 0, s->width, s->height,
                 REDRAWLAYERS_NO_SPRITES | REDRAWLAYERS_OWN_BACKGROUND);
    s->emuBGPic->layers_changed = 0;
    done |= 2;
  }
  return done;
}

// Fetches, cuts, then copies. The out pointers are written only after the last step that can fail,
// so on an error they keep their former values and the caller owns nothing new.
int32_t GetLayerImages(TransitionFxState* s, ovLayer* layer, BitmapHandle** picture, BitmapHandle** mask,
                       BitmapHandle** alpha, int32_t* width, int32_t* height, int32_t* ownsPicture,
                       int32_t* ownsMask, int32_t* ownsAlpha) {
  LayerData* v = layer->displayedView;
  BitmapHandle *bm = nullptr, *mk = nullptr, *al = nullptr;
  int32_t w = 0, h = 0;
  bool objectImages = false;
  // The run draws from the filtered pictures; filters that move pixels run
  // on its work picture instead, as the layer is composed.
  if (int32_t e = layer->displacingFilter != 0
                      ? GetLayerBitmaps(s->vm, layer, v, &bm, &mk, &al, &w, &h, &objectImages)
                      : GetFilteredLayerBitmaps(s->vm, layer, v, &bm, &mk, &al, &w, &h, &objectImages))
    return e;
  // The object's own pictures are cut to the part the view shows.
  const int32_t px = objectImages ? v->partX : 0;
  const int32_t py = objectImages ? v->partY : 0;
  // A view starting at partX 50 with a draw size of 80 x 60 gets an 80 x 60 copy from column 50 of
  // the object's picture. Pictures that are not the object's start at 0, and only their size may
  // be cut.
  if (HasPartOffset(layer->type) && (px != 0 || py != 0 || v->drawWidth != w || v->drawHeight != h)) {
    w = v->drawWidth;
    h = v->drawHeight;
  }
  // The run keeps copies of its own: the layer's pictures and the object it
  // shows may be replaced or freed by any command while the run goes on.
  BitmapHandle *cb = nullptr, *cm = nullptr, *ca = nullptr;
  if (int32_t e = CopyBitmapPart(bm, mk, al, px, py, w, h, false, nullptr, nullptr, &cb,
                                 mask != nullptr ? &cm : nullptr, alpha != nullptr ? &ca : nullptr))
    return e;
  *picture = cb;
  if (mask != nullptr) *mask = cm;
  if (alpha != nullptr) *alpha = ca;
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  if (ownsPicture != nullptr) *ownsPicture = 1;
  // The mask and alpha flags are set only when a copy was made, which is what FxReleaseNewImages
  // relies on to delete them.
  if (ownsMask != nullptr) *ownsMask = cm != nullptr ? 1 : 0;
  if (ownsAlpha != nullptr) *ownsAlpha = ca != nullptr ? 1 : 0;
  return 0;
}

void FxReleaseNewImages(TransitionFxState* s) {
  if (s->ownsNewImage != 0 && s->newImage != nullptr) DeleteBitmap(s->newImage);
  if (s->ownsNewMask != 0 && s->newMask != nullptr) DeleteMaskBitmap(s->newMask);
  if (s->ownsNewAlpha != 0 && s->newAlpha != nullptr) DeleteAlphaBitmap(s->newAlpha);
  // Pictures the state does not own are forgotten without being deleted. Clearing pointers and
  // flags together lets a second call find nothing to do.
  s->newImage = s->newMask = s->newAlpha = nullptr;
  s->ownsNewImage = s->ownsNewMask = s->ownsNewAlpha = 0;
}

void FillWorkAlpha(BitmapHandle* workAlpha, const BitmapHandle* mask, const BitmapHandle* alpha, int32_t width,
                   int32_t height) {
  if (mask != nullptr) MaskToAlpha(mask, 0, 0, workAlpha, 0, 0, width, height, 255);
  else if (alpha != nullptr)
    CombineAlphaChannelsClipped(alpha, 0, 0, workAlpha, 0, 0, width, height, alpha->width, alpha->height,
                                workAlpha->width, workAlpha->height, 0, 0);
  else FillAlphaRect(workAlpha, 0, 0, width, height, 255);
}

int32_t PrepareLayerWorkImages(TransitionFxState* s) {
  ovLayer* layer = s->layer;
  // The view keeps the part it shows: its work picture is told from the
  // object's pictures wherever a part offset applies, so every rendering,
  // restyling or border made from the source while the run goes on sees
  // the part the layer was given.
  LayerData* v = layer->displayedView;
  // On a later error the pictures made so far stay attached to the view, where FreeLayerWorkImages
  // finds them.
  v->fxBitmap = CreateBitmap(s->width, s->height, 0, nullptr);
  if (v->fxBitmap == nullptr) return ERR_BITMAP;
  const bool blends = FxEffectHas(s->effect, &FxEffectInfo::blends);
  const bool hiding = s->requestType == FX_REQUEST_HIDELAYER || s->requestType == FX_REQUEST_REMOVELAYER;
  // An alpha channel is needed when the new picture has one or the effect blends; otherwise a mask
  // will do, and a layerUnsafe effect gets neither.
  if (s->newAlpha == nullptr && !blends) {
    if (!FxEffectHas(s->effect, &FxEffectInfo::layerUnsafe)) {
      v->fxMask = CreateMask(v->fxBitmap, s->width, s->height, true, nullptr, 0);
      if (v->fxMask == nullptr) return ERR_ALLOCMASK;
      if (s->newMask != nullptr && s->async != 0) {
        s->maskCopy = CreateMask(v->fxBitmap, s->width, s->height, true, nullptr, 0);
        if (s->maskCopy == nullptr) return ERR_ALLOCMASK;
      }
    }
  } else {
    v->fxAlpha = CreateAlphaChannel(s->width, s->height, true, nullptr, 0);
    if (v->fxAlpha == nullptr) return ERR_ALLOCALPHA;
    if (s->async != 0) {
      s->alphaCopy = CreateAlphaChannel(s->width, s->height, true, nullptr, 0);
      if (s->alphaCopy == nullptr) return ERR_ALLOCALPHA;
    }
    // A hide starts from the fully shown layer. The picture's mask, if any, is turned into alpha
    // here, since a blending effect has no work mask.
    if (blends && hiding) {
      BltBitmap(s->newImage, 0, 0, v->fxBitmap, 0, 0, s->width, s->height);
      FillWorkAlpha(v->fxAlpha, s->newMask, s->newAlpha, s->width, s->height);
    }
  }
  // Has to follow the creation of the work mask or alpha, which this call fills along with the
  // pixels.
  if (!blends && hiding) FillWorkWithNewImage(s);
  return 0;
}

void FillWorkWithNewImage(TransitionFxState* s) {
  LayerData* v = s->layer->displayedView;
  // FXBLIT_NO_UPDATE keeps the screen still, while passing the state also marks the whole area in
  // maskCopy or alphaCopy.
  FxBlitRect(s->newImage, 0, 0, v->fxBitmap, v->fxMask, v->fxAlpha, 0, 0, s->width, s->height, s->width, s->height,
             s->width, s->height, s->newMask, s->newAlpha, s, FXBLIT_NO_UPDATE);
}

void FreeViewWorkImages(LayerData* view) {
  if (view == nullptr) return;
  if (view->fxBitmap != nullptr) DeleteBitmap(view->fxBitmap);
  if (view->fxMask != nullptr) DeleteMaskBitmap(view->fxMask);
  if (view->fxAlpha != nullptr) DeleteAlphaBitmap(view->fxAlpha);
  view->fxBitmap = view->fxMask = view->fxAlpha = nullptr;
}

void FreeLayerWorkImages(ovLayer* layer) {
  // The three view pointers may name the same view, so the comparisons visit each distinct view
  // once.
  FreeViewWorkImages(layer->sourceView);
  if (layer->transformedView != layer->sourceView) FreeViewWorkImages(layer->transformedView);
  if (layer->displayedView != layer->sourceView && layer->displayedView != layer->transformedView)
    FreeViewWorkImages(layer->displayedView);
}

void RestoreFxLayer(TransitionFxState* s) {
  // Changes of the layer from here on are no longer the run's to follow.
  s->layerPrepared = 0;
  ovLayer* layer = s->layer;
  if (layer == nullptr) return;
  // The work pictures go first, so that whatever is rendered after this point comes from the
  // layer's own pictures.
  FreeLayerWorkImages(layer);
  // What composition made from the work pictures goes with them.
  FxWorkPicturesChanged(layer);
  if (HasEnabledFilter(layer->filters)) FreeLayerBitmaps(layer);
  // Deleting takes precedence over restoring. The state's layer pointer is cleared because the
  // layer is gone afterwards.
  if (s->deleteLayer != 0) {
    DeleteLayer(s->vm, CurrentOutputTarget(), layer, false, nullptr, nullptr, nullptr, nullptr, nullptr);
    s->layer = nullptr;
    s->deleteLayer = 0;
  } else if (s->restoreLayer != 0) {
    // The layer stays hidden while its position is set and its view rendered anew. The second
    // positioning then applies the final visibility, which is hidden after an FX_REQUEST_LAYER and
    // shown otherwise.
    layer->hidden = 1;
    SetLayerPosition(s->vm, layer, nullptr, USELAYERPOSITION, USELAYERPOSITION, false, 0, nullptr);
    RenderLayerScaledView(s->vm, layer);
    layer->hidden = s->requestType == FX_REQUEST_LAYER ? 1 : 0;
    SetLayerPosition(s->vm, layer, nullptr, USELAYERPOSITION, USELAYERPOSITION, false, 0, nullptr);
    s->restoreLayer = 0;
  }
}

}  // namespace ov
