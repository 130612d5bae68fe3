#include "fx/fx_async.h"

#include <cmath>

#include "display/display_list.h"
#include "fx/fx_driver.h"
#include "fx/fx_effects.h"
#include "fx/fx_frame.h"
#include "fx/fx_layer_frames.h"
#include "fx/fx_state.h"
#include "graphics/async_draw.h"
#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "graphics/kernels/copy_fill.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"
#include "graphics/safe_blt.h"
#include "layers/layer_engine_core.h"
#include "layers/layer_model.h"
#include "os/os_memory.h"
#include "pictures/bgpic_record.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

constexpr int32_t kScrollFirst = 47, kScrollLast = 54;

bool IsScroll(int32_t effect) { return effect >= kScrollFirst && effect <= kScrollLast; }

// The work picture at the current progress: what was revealed so far,
// through the new picture's own transparency, with the new pixels.
void RebuildWorkPicture(TransitionFxState* s) {
  LayerData* v = s->layer != nullptr ? s->layer->displayedView : nullptr;
  if (v == nullptr || v->fxBitmap == nullptr) return;
  if (s->newMask != nullptr && v->fxMask != nullptr) {
    if (s->maskCopy != nullptr) BltMaskToMask(s->maskCopy, 0, 0, v->fxMask, 0, 0, s->width, s->height, MASKVANILLACOPY, nullptr, 0);
    BltMaskToMask(s->newMask, 0, 0, v->fxMask, 0, 0, s->width, s->height, MASKAND, nullptr, 0);
  } else if (s->newAlpha != nullptr && v->fxAlpha != nullptr) {
    if (s->alphaCopy != nullptr)
      CombineAlphaChannels(s->alphaCopy, 0, 0, v->fxAlpha, 0, 0, s->width, s->height, COMBINEALPHA_COPY, 0);
    CombineAlphaChannels(s->newAlpha, 0, 0, v->fxAlpha, 0, 0, s->width, s->height, COMBINEALPHA_INTERSECT, 0);
  }
  BltBitmap(s->newImage, 0, 0, v->fxBitmap, 0, 0, s->width, s->height);
}

// The layer's pictures changed under a running real-time transition: take
// them again and carry the transition over, at the same share of its frames
// when the size changed.
int32_t Relayout(TransitionFxState* s, int32_t operation, ovLayer* oldLayer) {
  const int32_t oldW = s->width, oldH = s->height;
  LayerData* oldView = oldLayer->displayedView;
  FreeLayerDataBitmaps(oldView);
  if (operation == ADCTRL_LAYER_REPLACED && oldLayer->prev != nullptr) s->layer = oldLayer->prev;
  ovLayer* layer = s->layer;
  LayerData* v = layer->displayedView;
  FxReleaseNewImages(s);
  s->x = v->drawX;
  s->y = v->drawY;
  if (int32_t e = GetLayerImages(s, layer, &s->newImage, &s->newMask, &s->newAlpha, &s->width, &s->height,
                                 &s->ownsNewImage, &s->ownsNewMask, &s->ownsNewAlpha))
    return e;
  KeepFxAreaInRange(s);
  // Work pictures that went with a view the layer no longer shows are made
  // anew, as for another size.
  const bool kept = v->fxBitmap != nullptr || (operation == ADCTRL_LAYER_REPLACED && oldView->fxBitmap != nullptr);
  if (s->width == oldW && s->height == oldH && kept) {
    if (operation == ADCTRL_LAYER_REPLACED && oldView != v) {
      v->fxBitmap = oldView->fxBitmap;
      v->fxMask = oldView->fxMask;
      v->fxAlpha = oldView->fxAlpha;
      oldView->fxBitmap = oldView->fxMask = oldView->fxAlpha = nullptr;
    }
    int32_t e = 0;
    if (s->frame >= 1) e = FxSeekFrame(s, s->frame, 0);
    s->relayout = 0;
    return e;
  }
  if (operation == ADCTRL_LAYER_RESET) FreeLayerWorkImages(layer);
  if (s->alphaCopy != nullptr) DeleteAlphaBitmap(s->alphaCopy);
  if (s->maskCopy != nullptr) DeleteMaskBitmap(s->maskCopy);
  s->alphaCopy = s->maskCopy = nullptr;
  if (int32_t e = PrepareLayerWorkImages(s)) return e;
  if (s->cleanupFn != nullptr && s->priv != nullptr) s->cleanupFn(s, 0);
  OSFree(s->priv);
  s->priv = nullptr;
  if (s->bgpicEmu != 0 && s->oldImage != nullptr) {
    DeleteBitmap(s->oldImage);
    s->oldImage = CreateBitmap(s->width, s->height, 0, nullptr);
    if (s->oldImage == nullptr) return ERR_BITMAP;
    if (s->emuBGPic != nullptr) s->emuBGPic->layers_changed = 1;
    FxRefreshImages(s, 2);
  }
  const int32_t oldFrame = s->frame, oldCount = s->frameCount;
  s->step = s->speed;
  s->phase = FX_PHASE_PREPARE;
  s->frame = s->frameCount = 0;
  if (int32_t e = RenderFxFrame(s, nullptr)) return e;
  s->phase = FX_PHASE_NEXT_FRAME;
  int32_t frame = 0;
  if (oldFrame != 0 && oldCount > 0) {
    frame = static_cast<int32_t>(std::lround(static_cast<double>(oldFrame) / oldCount * s->frameCount));
    if (frame < 1) frame = 1;
    if (frame > s->frameCount) frame = s->frameCount;
  }
  s->relayout = 1;
  int32_t e = 0;
  if (frame >= 1) e = FxSeekFrame(s, frame, 1);
  s->relayout = 0;
  return e;
}

int32_t LayerChanged(TransitionFxState* s, int32_t operation, ovLayer* layer) {
  if (layer == nullptr || layer != s->layer) return 0;
  // Once the run gave the layer its pictures back there is nothing to redo.
  if (s->realtime != 0) return s->layerPrepared != 0 ? Relayout(s, operation, layer) : 0;
  // The replaced layer goes: the run goes on with its replacement, which
  // its end hides, removes or redraws (the scroll family keeps its motion
  // record on the layer it moves).
  if (operation == ADCTRL_LAYER_REPLACED && layer->prev != nullptr) s->layer = layer->prev;
  if (!IsScroll(s->effect) || s->bgpicEmu == 0) return 0;
  FxReleaseNewImages(s);
  if (int32_t e = GetLayerImages(s, s->layer, &s->newImage, &s->newMask, &s->newAlpha, nullptr, nullptr,
                                 &s->ownsNewImage, &s->ownsNewMask, &s->ownsNewAlpha))
    return e;
  if (s->emuBGPic != nullptr) s->emuBGPic->layers_changed = 1;
  FxRefreshImages(s, 2);
  return 0;
}

}  // namespace

namespace {

void SeekFrame(TransitionFxState* s, int32_t n, int32_t relayout) {
  int32_t scratch = 0;
  if (FxEffectHas(s->effect, &FxEffectInfo::seekable)) {
    s->frame = n;
    s->phase = FX_PHASE_SEEK;
    RenderFxFrame(s, &scratch);
    // The frame drawn directly shows the layer as the frames before it
    // would have; the caller puts it on the screen.
    if (n >= 1) FxShowLayer(s);
    s->phase = FX_PHASE_NEXT_FRAME;
    return;
  }
  if (s->frame == n && relayout == 0) {
    RebuildWorkPicture(s);
    return;
  }
  // The replay starts where the run started: nothing shown, or for a hide
  // the whole picture with its own mask or alpha channel.
  if (s->layer != nullptr && s->layer->displayedView->fxBitmap != nullptr) {
    LayerData* v = s->layer->displayedView;
    if (s->reverse != 0)
      FillWorkWithNewImage(s);
    else
      FxBlitRect(nullptr, 0, 0, v->fxBitmap, v->fxMask, v->fxAlpha, 0, 0, s->width, s->height, s->width, s->height,
                 s->width, s->height, nullptr, nullptr, s, FXBLIT_ERASE | FXBLIT_NO_UPDATE);
  }
  s->seeking = 1;
  s->frame = 0;
  s->phase = FX_PHASE_NEXT_FRAME;
  for (int32_t i = 0; i < n; ++i) RenderFxFrame(s, &scratch);
  s->frame = n;
  s->seeking = 0;
}

}  // namespace

int32_t FxSeekFrame(TransitionFxState* s, int32_t n, int32_t relayout) {
  SeekFrame(s, n, relayout);
  if (s->layer == nullptr) return 0;
  FxWorkPicturesChanged(s->layer);
  // The frame sought shows its shadow and border as the run stepped there
  // showed them: that frame was drawn at index n - 1.
  if (n >= 1) FxFadeDecorations(s, n - 1);
  return 0;
}

int32_t FxAsyncDrawFrame(TransitionFxState* s, int32_t* done) {
  // The frame reaches the window in a few copies when it is complete.
  const WindowCopyBatch frame(CurrentDisplay);
  if (s->bgpicEmu != 0 && !FxEffectHas(s->effect, &FxEffectInfo::layerUnsafe) && !IsScroll(s->effect)) {
    if (s->emuBGPic != nullptr && s->emuBGPic->layers_changed != 0) {
      FxRefreshImages(s, 2);
      if (int32_t e = FxSeekFrame(s, s->frame, 0)) return e;
      if (s->layer != nullptr) RedrawLayer(s->vm, s->layer, 0);
    }
    return RenderFxFrame(s, done);
  }
  if (s->realtime != 0 && s->layer != nullptr) {
    s->x = s->layer->displayedView->drawX;
    s->y = s->layer->displayedView->drawY;
    KeepFxAreaInRange(s);
  }
  return RenderFxFrame(s, done);
}

intptr_t FxLayerNotify(int32_t operation, void* argument, TransitionFxState* s) {
  switch (operation) {
    case ADCTRL_LAYER_REPLACED:
    case ADCTRL_LAYER_RESET:
      return LayerChanged(s, operation, static_cast<ovLayer*>(argument));
    case ADCTRL_FRAME_COUNT:
      return s->frameCount;
    case ADCTRL_CURRENT_FRAME:
      return s->frame;
    case ADCTRL_SEEK:
      return FxSeekFrame(s, *static_cast<int32_t*>(argument), 0);
    case ADCTRL_REDRAW:
      if (s->layer != nullptr) RedrawLayer(s->vm, s->layer, 0);
      return 0;
    case ADCTRL_GET_LAYER:
      *static_cast<void**>(argument) = s->layer;
      return 0;
    case ADCTRL_GET_TARGET:
      if (s->bgpicEmu != 0) *static_cast<void**>(argument) = s->emuBGPic;
      return 0;
    case ADCTRL_BGPIC_UPDATE:
      s->seeking = argument != nullptr ? 1 : 0;
      return 0;
    default:
      return 0;
  }
}

int32_t FxAsyncDrawFrameEntry(void* state, int32_t* done) {
  return FxAsyncDrawFrame(static_cast<TransitionFxState*>(state), done);
}
void FxFinishEntry(void* state, int32_t done) { FinishLayerFx(static_cast<TransitionFxState*>(state), done); }
void FxFreeEntry(void* state, int32_t finished) { FreeFxState(static_cast<TransitionFxState*>(state), finished); }
intptr_t FxLayerNotifyEntry(int32_t operation, void* argument, void* state) {
  return FxLayerNotify(operation, argument, static_cast<TransitionFxState*>(state));
}

}  // namespace ov
