/*
 * Brings in the new picture over a run of levels, either mixed with the old picture or by way of a
 * colour. The prepare phase allocates a record in s->priv and sets up one of two ways to draw: if
 * FxWorkView gives a layer, the frames write its work bitmap and alpha channel, otherwise they
 * compose off-screen bitmaps that ShowWhole puts on the target. Played frames advance the progress
 * kept in the record, while a seek computes it from s->frame. The cleanup functions need s->priv
 * to find the bitmaps they release.
 */
#include "fx/renderers/fade_blend_crossfade.h"

#include <cstdlib>

#include "fx/fx_frame.h"
#include "fx/fx_speed.h"
#include "fx/fx_state.h"
#include "fx/renderers/masked_frames.h"
#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "graphics/pixel_ops.h"
#include "graphics/safe_blt.h"
#include "imaging/bitmap_filters.h"
#include "layers/layer_model.h"
#include "pictures/bgpic_record.h"
#include "pictures/output_target.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

constexpr int32_t kEffectFade = 116;

struct FadePrivate {
  BitmapHandle* workA;
  BitmapHandle* workB;
  // Stays unscaled: each frame scales it afresh into the layer's fxAlpha, so losses do not add up.
  BitmapHandle* sourceAlpha;
  uint32_t colour;
  // Runs up to 511: the level rises with it to 255, then falls back to 0 from 256 on.
  int32_t progress;
};

struct CrossfadePrivate {
  int32_t level;
  BitmapHandle* composition;
  BitmapHandle* sourceAlpha;
};

// Levels per frame. Speed 0 and negative speeds without a case of their own give 10; speed 300
// with limit 255 gives 255.
int32_t LevelStep(int32_t speed, int32_t limit) {
  switch (speed) {
    case -2: return 20;
    case -1: return 10;
    case -3: return 5;
    default: return speed < 1 ? 10 : (speed > limit ? limit : speed);
  }
}

void ShowWhole(TransitionFxState* s, const BitmapHandle* picture) {
  const BGPic* output = CurrentOutputTarget();
  SafeBlt(s->vm, picture, 0, 0, s->target, s->x, s->y, s->width, s->height, s->width, s->height, s->targetWidth,
          s->targetHeight, s->bltFlags, nullptr, nullptr, output != nullptr ? output->clip_region : nullptr);
}

// The source alpha channel made (again); with `colour` the layer's work
// picture becomes the colour, else its work alpha the source alpha.
int32_t PrepareFadeLayer(TransitionFxState* s, FadePrivate* p, bool colour) {
  DeleteAlphaBitmap(p->sourceAlpha);
  p->sourceAlpha = MakeSourceAlpha(s->newMask, s->newAlpha, s->width, s->height);
  if (p->sourceAlpha == nullptr) return ERR_MEM;
  LayerData* v = FxWorkView(s);
  if (colour) FillBitmapRect(v->fxBitmap, 0, 0, s->width, s->height, p->colour);
  else ScaleAlphaChannel(p->sourceAlpha, v->fxAlpha, s->height, 255);
  return 0;
}

// The layer shows the fading colour (FADE) or fades out (reverse runs).
bool InVisibilityPhase(const TransitionFxState* s, int32_t progress) {
  if (s->effect == kEffectFade && s->reverse == 0) return progress < 256;
  return progress > 256 && s->reverse != 0;
}

}  // namespace

int32_t FxRenderFadeBlend(TransitionFxState* s, int32_t* done) {
  const bool fade = s->effect == kEffectFade;
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t err = FxAllocPrivate(s, sizeof(FadePrivate))) return err;
    auto* p = static_cast<FadePrivate*>(s->priv);
    s->step = LevelStep(s->speed, 255);
    p->colour = static_cast<uint32_t>(s->parameter == -1 ? std::rand() : s->parameter) & 0xFFFFFFu;
    p->progress = s->step;
    // With step 10, 501 / 10 rounds up to 51, and one more makes 52 frames: 10 to 510, then 520,
    // cut to 511.
    s->frameCount = FxStepCount(511 - s->step, s->step, 0);
    if (FxWorkView(s) != nullptr) return PrepareFadeLayer(s, p, fade && s->reverse == 0);
    p->workA = CreateBitmap(s->width, s->height, 0, nullptr);
    p->workB = CreateBitmap(s->width, s->height, 0, nullptr);
    return p->workA != nullptr && p->workB != nullptr ? 0 : ERR_BITMAP;
  }
  auto* p = static_cast<FadePrivate*>(s->priv);
  LayerData* v = FxWorkView(s);
  if (s->phase == FX_PHASE_SEEK) {
    p->progress = s->step * s->frame;
    // A seek can land in either half, so the layer's work picture or its alpha is set up again to
    // suit that half.
    if (v != nullptr)
      if (int32_t err = PrepareFadeLayer(s, p, InVisibilityPhase(s, p->progress)))
        return err;
  } else {
    FxShowLayer(s);
  }
  int32_t level = 0;
  if (p->progress > 510) {
    p->progress = 511;
    if (done != nullptr) *done = 1;
  } else {
    // Progress 100 gives 100, 256 gives 255, and 510 gives 255 - 254 = 1.
    level = p->progress < 256 ? p->progress : 255 - (p->progress % 256);
  }
  if (v != nullptr) {
    // Just the alpha changes in this phase. The bitmap keeps the colour from PrepareFadeLayer or,
    // in a backward run, from the last frame that painted it.
    if (InVisibilityPhase(s, p->progress)) {
      ScaleAlphaChannel(p->sourceAlpha, v->fxAlpha, s->height, level);
      s->blendLevel = level;
    } else {
      BltBitmap(s->newImage, 0, 0, v->fxBitmap, 0, 0, s->width, s->height);
      if (level > 0) FillRectAlpha(v->fxBitmap, 0, 0, s->width, s->height, p->colour, level);
      // The alpha scaled down while the colour faded in is whole again, so
      // the finished layer is opaque and a seek agrees with a play.
      ScaleAlphaChannel(p->sourceAlpha, v->fxAlpha, s->height, 255);
      s->blendLevel = 255;
    }
  } else {
    // FADE changes pictures around the highest colour level, where the exchange shows least; the
    // other effect colours the new picture throughout.
    const BitmapHandle* base = fade && p->progress <= 255 ? s->oldImage : s->newImage;
    constexpr uint32_t kWorkFlags = SAFEBLT_NO_CLIP | SAFEBLT_NO_SPRITES | SAFEBLT_NO_DISPLAY_OK;
    BltBitmap(base, 0, 0, p->workB, 0, 0, s->width, s->height);
    if (level > 0) FillRectAlpha(p->workB, 0, 0, s->width, s->height, p->colour, level);
    // The old picture lies underneath, to show where the new mask or alpha lets it through.
    BltBitmap(s->oldImage, 0, 0, p->workA, 0, 0, s->width, s->height);
    SafeBlt(s->vm, p->workB, 0, 0, p->workA, 0, 0, s->width, s->height, s->width, s->height, s->width, s->height,
            kWorkFlags, s->newMask, s->newAlpha, nullptr);
    ShowWhole(s, p->workA);
  }
  if (s->phase != FX_PHASE_NEXT_FRAME) return 0;
  p->progress += s->step;
  FxFinishWorkFrame(s);
  return 0;
}

void FxCleanupFade(TransitionFxState* s, int32_t) {
  auto* p = static_cast<FadePrivate*>(s->priv);
  if (p == nullptr) return;
  DeleteBitmap(p->workA);
  DeleteBitmap(p->workB);
  DeleteAlphaBitmap(p->sourceAlpha);
  // Null pointers keep a second call from releasing the same bitmaps again.
  p->workA = p->workB = p->sourceAlpha = nullptr;
}

int32_t FxRenderCrossfade(TransitionFxState* s, int32_t* done) {
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t err = FxAllocPrivate(s, sizeof(CrossfadePrivate))) return err;
    auto* p = static_cast<CrossfadePrivate*>(s->priv);
    s->step = LevelStep(s->speed, 120);
    // Step 10 gives 26 frames: levels 10 to 250, then 260, cut to 255.
    s->frameCount = FxStepCount(255, s->step, 1);
    if (LayerData* v = FxWorkView(s)) {
      // Frames in a layer change just the alpha, so the picture is copied here and again on a
      // seek.
      BltBitmap(s->newImage, 0, 0, v->fxBitmap, 0, 0, s->width, s->height);
      p->sourceAlpha = MakeSourceAlpha(s->newMask, s->newAlpha, s->width, s->height);
      return p->sourceAlpha != nullptr ? 0 : ERR_MEM;
    }
    p->composition = CreateBitmap(s->width, s->height, 0, nullptr);
    return p->composition != nullptr ? 0 : ERR_BITMAP;
  }
  auto* p = static_cast<CrossfadePrivate*>(s->priv);
  LayerData* v = FxWorkView(s);
  if (s->phase == FX_PHASE_SEEK) {
    if (v != nullptr) {
      BltBitmap(s->newImage, 0, 0, v->fxBitmap, 0, 0, s->width, s->height);
      DeleteAlphaBitmap(p->sourceAlpha);
      p->sourceAlpha = MakeSourceAlpha(s->newMask, s->newAlpha, s->width, s->height);
      if (p->sourceAlpha == nullptr) return ERR_MEM;
    }
    p->level = s->step * s->frame;
  } else {
    FxShowLayer(s);
    // Raised before drawing: the record starts at 0, and the first frame already shows one step.
    p->level += s->step;
  }
  if (p->level > 254) {
    p->level = 255;
    if (done != nullptr) *done = 1;
  }
  // In a backward run level 60 gives 195, and the last frame gives 0.
  const int32_t shown = s->reverse != 0 ? 255 - p->level : p->level;
  s->blendLevel = shown;
  if (v != nullptr) {
    ScaleAlphaChannel(p->sourceAlpha, v->fxAlpha, s->height, shown);
  } else {
    BltBitmap(s->newImage, 0, 0, p->composition, 0, 0, s->width, s->height);
    // The old picture is mixed over the new one with the remaining weight, 195 at level 60; at 255
    // none remains and the new picture stands alone.
    if (p->level != 255)
      MixBitmaps(p->composition, s->oldImage, nullptr, 0, 0, 0, 0, s->width, s->height, 255 - p->level, nullptr, 0,
                 0);
    ShowWhole(s, p->composition);
  }
  if (s->phase != FX_PHASE_NEXT_FRAME) return 0;
  FxFinishWorkFrame(s);
  return 0;
}

void FxCleanupCrossfade(TransitionFxState* s, int32_t) {
  auto* p = static_cast<CrossfadePrivate*>(s->priv);
  if (p == nullptr) return;
  DeleteBitmap(p->composition);
  DeleteAlphaBitmap(p->sourceAlpha);
  p->composition = p->sourceAlpha = nullptr;
}

}  // namespace ov
