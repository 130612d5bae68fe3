#include "fx/renderers/strange_push.h"

#include <algorithm>
#include <utility>

#include "fx/fx_frame.h"
#include "fx/fx_layer_frames.h"
#include "fx/fx_speed.h"
#include "fx/fx_state.h"
#include "fx/renderers/picture_pieces.h"
#include "graphics/bitmap.h"
#include "graphics/adapter_drawing.h"
#include "graphics/blits.h"
#include "graphics/display_adapter.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"
#include "graphics/plane_access.h"
#include "graphics/safe_blt.h"
#include "layers/layer_model.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

constexpr int32_t HSTRANGEPUSH = 99;

struct StrangePushPrivate {
  int32_t p;
  BitmapHandle* work;  // outside the real-time layer mode
  BitmapHandle* masks[2];
  BitmapHandle* alphas[2];
  int32_t targetShowsWork;  // the target shows the work picture as the last frame left it
  // Frames drawn straight to the target whose bands the work picture has not
  // received yet: `behindSteps` frames from progress `behindFirst` on, one
  // step apart, then, when `behindEnd` is set, one at progress `behindLast`.
  int32_t behindFirst, behindSteps, behindEnd, behindLast;
};

void FreeInterlacedMasks(StrangePushPrivate* sp) {
  for (int32_t i = 0; i < 2; ++i) {
    if (sp->masks[i] != nullptr) DeleteMaskBitmap(sp->masks[i]);
    if (sp->alphas[i] != nullptr) DeleteAlphaBitmap(sp->alphas[i]);
    sp->masks[i] = sp->alphas[i] = nullptr;
  }
}

// Two copies of the new picture's transparency, the first without its even
// lines, the second without its odd ones.
int32_t MakeInterlacedMasks(TransitionFxState* s) {
  auto* sp = static_cast<StrangePushPrivate*>(s->priv);
  const int32_t w = s->width, h = s->height;
  for (int32_t i = 0; i < 2; ++i) {
    if (s->newAlpha != nullptr) {
      if ((sp->alphas[i] = CopyAlphaChannel(s->newAlpha, w, h)) == nullptr) return ERR_ALLOCALPHA;
      for (int32_t y = i; y < h; y += 2) FillAlphaRect(sp->alphas[i], 0, y, w, 1, 0);
    } else {
      if ((sp->masks[i] = CreateMask(s->newImage, w, h, true, nullptr, 0)) == nullptr) return ERR_ALLOCMASK;
      if (s->newMask != nullptr) BltMaskToMask(s->newMask, 0, 0, sp->masks[i], 0, 0, w, h, MASKVANILLACOPY, nullptr, 0);
      else FillMaskRect(sp->masks[i], 0, 0, w, h, MASKVISIBLE);
      for (int32_t y = i; y < h; y += 2) FillMaskRect(sp->masks[i], 0, y, w, 1, MASKINVISIBLE);
    }
  }
  return 0;
}

// The two bands at progress p, each as source x, y, destination x, y, width
// and height: the far end of the new picture at the near edge through the
// first mask, its near end at the far edge through the second.
struct Bands {
  int32_t at[2][6];
  Bands(const TransitionFxState* s, int32_t p) {
    const bool across = s->effect == HSTRANGEPUSH;
    const int32_t w = s->width, h = s->height;
    const int32_t first[6] = {across ? w - p : 0, across ? 0 : h - p, 0, 0, across ? p : w, across ? h : p};
    const int32_t second[6] = {0, 0, across ? w - p : 0, across ? 0 : h - p, across ? p : w, across ? h : p};
    std::copy_n(first, 6, at[0]);
    std::copy_n(second, 6, at[1]);
  }
};

// The rows of band `band` (rectangle b) that its interlaced mask lets through
// when the new picture has no mask of its own: every second row from row
// *first of the rectangle. Their number.
int32_t InterlacedRows(int32_t band, const int32_t b[6], int32_t* first) {
  // Mask `band` hides the source lines of its own parity.
  *first = (b[1] % 2 == band) ? 1 : 0;
  return std::max((b[5] - *first + 1) / 2, 0);
}

// The rows of a band that its interlaced mask lets through, when the new
// picture has neither mask nor alpha channel: every second line of the
// rectangle, copied straight into the work picture. False when the pictures
// cannot be read directly, and the band must go through its mask.
bool CopyInterlacedRows(const TransitionFxState* s, BitmapHandle* work, int32_t band, const int32_t b[6]) {
  if (s->newMask != nullptr || s->newAlpha != nullptr || AdapterDraws(work, BLTCAP_MASKED)) return false;
  const ScopedLock source(s->newImage, LOCKBITMAP_READ), dest(work, 0);
  if (!source.ok() || !dest.ok()) return false;
  const BitmapLock &from = source.lock(), &to = dest.lock();
  if (from.format != to.format || from.bytesPerPixel != to.bytesPerPixel) return false;
  if (b[0] + b[4] > from.width || b[1] + b[5] > from.height || b[2] + b[4] > to.width || b[3] + b[5] > to.height)
    return false;
  int32_t first = 0;
  const int32_t rows = InterlacedRows(band, b, &first);
  if (rows == 0) return true;
  // Every second row: rows twice as long, starting at the first row drawn.
  const auto rowStart = [](const BitmapLock& l, int32_t y) {
    return static_cast<uint8_t*>(l.pixels) + static_cast<intptr_t>(y) * l.rowLength * l.bytesPerPixel;
  };
  SoftBltBitmap(rowStart(from, b[1] + first), b[0], 0, rowStart(to, b[3] + first), b[2], 0, b[4], rows,
                2 * from.rowLength, 2 * to.rowLength, from.bytesPerPixel);
  return true;
}

// Both bands at progress p into the work picture.
void BandsIntoWork(TransitionFxState* s, StrangePushPrivate* sp, int32_t p) {
  const Bands bands(s, p);
  for (int32_t i = 0; i < 2; ++i) {
    const int32_t* b = bands.at[i];
    if (b[4] <= 0 || b[5] <= 0 || CopyInterlacedRows(s, sp->work, i, b)) continue;
    FxBlitIntoWork(s, s->newImage, b[0], b[1], s->width, s->height, sp->work, b[2], b[3], b[4], b[5], sp->masks[i],
                   sp->alphas[i]);
  }
}

// Gives the work picture the bands of the frames drawn straight to the
// target, in their order, before anything reads it.
void CatchUpWork(TransitionFxState* s, StrangePushPrivate* sp) {
  const int32_t step = s->reverse != 0 ? -s->step : s->step;
  for (int32_t k = 0; k < sp->behindSteps; ++k) BandsIntoWork(s, sp, sp->behindFirst + k * step);
  if (sp->behindEnd != 0) BandsIntoWork(s, sp, sp->behindLast);
  sp->behindSteps = sp->behindEnd = 0;
}

// Notes a frame at progress p drawn straight to the target.
void FallBehind(TransitionFxState* s, StrangePushPrivate* sp, int32_t p) {
  const int32_t step = s->reverse != 0 ? -s->step : s->step;
  if (sp->behindEnd == 0 && sp->behindSteps > 0 && p == sp->behindFirst + sp->behindSteps * step) {
    ++sp->behindSteps;
  } else if (sp->behindEnd == 0 && sp->behindSteps > 0) {
    sp->behindEnd = 1;
    sp->behindLast = p;
  } else {
    CatchUpWork(s, sp);
    sp->behindFirst = p;
    sp->behindSteps = 1;
  }
}

bool SameLayout(const BitmapHandle* a, const BitmapHandle* b) {
  const ScopedLock first(a, LOCKBITMAP_READ), second(b, LOCKBITMAP_READ);
  return first.ok() && second.ok() && first.lock().format == second.lock().format &&
         first.lock().bytesPerPixel == second.lock().bytesPerPixel;
}

// Without a mask or alpha channel a frame changes only the rows its bands
// let through, and a target that shows the last frame needs only those: they
// go straight from the new picture to the target, and the work picture gets
// them only when something reads it. False when the rows cannot be copied
// directly, and the frame must go through the work picture.
bool DrawRowsStraight(TransitionFxState* s, StrangePushPrivate* sp, int32_t p) {
  if (sp->targetShowsWork == 0 || s->phase != FX_PHASE_NEXT_FRAME || s->newMask != nullptr ||
      s->newAlpha != nullptr || s->newImage == nullptr || sp->work == nullptr || !SameLayout(s->newImage, sp->work))
    return false;
  const int32_t w = s->width, h = s->height;
  SafeBltBatch batch(s->vm, s->newImage, s->target, w, h, s->targetWidth, s->targetHeight, s->bltFlags,
                     FxTargetClipRegion(), ClipRect{s->x, s->y, w, h});
  if (!batch.Direct()) return false;
  const Bands bands(s, p);
  for (int32_t i = 0; i < 2; ++i) {
    const int32_t* b = bands.at[i];
    if (b[4] <= 0 || b[5] <= 0) continue;
    int32_t first = 0;
    const int32_t rows = InterlacedRows(i, b, &first);
    batch.BltRows(b[0], b[1] + first, s->x + b[2], s->y + b[3] + first, b[4], rows, 2);
  }
  FallBehind(s, sp, p);
  return true;
}

// The work picture to the target: without a mask or alpha channel it
// changes only under the two bands, so a target that shows the last frame
// needs only those.
void DrawWork(TransitionFxState* s, StrangePushPrivate* sp, int32_t p) {
  const bool across = s->effect == HSTRANGEPUSH;
  const int32_t w = s->width, h = s->height, d = across ? w : h;
  const bool bandsOnly = sp->targetShowsWork != 0 && s->phase == FX_PHASE_NEXT_FRAME && s->newMask == nullptr &&
                         s->newAlpha == nullptr;
  const int32_t near = std::min(p, d), far = d - near;
  if (!bandsOnly || near >= far) {
    FxDrawPicturePart(s, sp->work, nullptr, nullptr, w, h, 0, 0, 0, 0, w, h, 0);
  } else if (near > 0) {
    for (const int32_t at : {0, far}) {
      if (across) FxDrawPicturePart(s, sp->work, nullptr, nullptr, w, h, at, 0, at, 0, near, h, 0);
      else FxDrawPicturePart(s, sp->work, nullptr, nullptr, w, h, 0, at, 0, at, w, near, 0);
    }
  }
  sp->targetShowsWork = 1;
}

}  // namespace

int32_t FxRenderStrangePush(TransitionFxState* s, int32_t* done) {
  const bool across = s->effect == HSTRANGEPUSH;
  const int32_t w = s->width, h = s->height, d = across ? w : h;
  const bool inLayer = s->realtime != 0 && s->layer != nullptr;
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t e = FxAllocPrivate(s, sizeof(StrangePushPrivate))) return e;
    auto* sp = static_cast<StrangePushPrivate*>(s->priv);
    s->step = FxSpeedToStep(s->speed, d, 60, 30, 120);
    if (s->step % 2 != 0) ++s->step;
    if (!inLayer) {
      if ((sp->work = CreateBitmap(w, h, 0, nullptr)) == nullptr) return ERR_BITMAP;
      if (s->oldImage != nullptr) BltBitmap(s->oldImage, 0, 0, sp->work, 0, 0, w, h);
      // The work picture starts as the old one, which the target may show.
      if (std::exchange(s->targetShowsOld, 0) != 0 && s->oldImage != nullptr) sp->targetShowsWork = 1;
    }
    if (int32_t e = MakeInterlacedMasks(s)) return e;
    sp->p = s->reverse != 0 ? d - s->step : s->step;
    s->frameCount = FxStepCount(d - s->step, s->step, 0);
    return 0;
  }
  auto* sp = static_cast<StrangePushPrivate*>(s->priv);
  int32_t p = sp->p;
  if (s->phase == FX_PHASE_SEEK) {
    FreeInterlacedMasks(sp);
    if (int32_t e = MakeInterlacedMasks(s)) return e;
    p = s->reverse != 0 ? d - s->step * s->frame : s->step * s->frame;
  } else {
    FxShowLayer(s);
  }
  if (s->reverse == 0 && p >= d) {
    p = d;
    if (done != nullptr) *done = 1;
  } else if (s->reverse != 0 && p < 1) {
    p = 0;
    if (done != nullptr) *done = 1;
  }
  LayerData* v = inLayer ? s->layer->displayedView : nullptr;
  if (v != nullptr) {
    // Every frame starts from an empty layer.
    if (v->fxMask != nullptr) FillMaskRect(v->fxMask, 0, 0, w, h, MASKINVISIBLE);
    if (v->fxAlpha != nullptr) FillAlphaRect(v->fxAlpha, 0, 0, w, h, 0);
    const Bands bands(s, p);
    for (int32_t i = 0; i < 2; ++i) {
      const int32_t* b = bands.at[i];
      if (b[4] <= 0 || b[5] <= 0) continue;
      FxBlitRect(s->newImage, b[0], b[1], v->fxBitmap, v->fxMask, v->fxAlpha, b[2], b[3], b[4], b[5], w, h, w, h,
                 sp->masks[i], sp->alphas[i], s, FXBLIT_COMBINE_ALT | FXBLIT_BLEND | FXBLIT_NO_UPDATE);
    }
  } else if (!DrawRowsStraight(s, sp, p)) {
    if (sp->work != nullptr) {
      CatchUpWork(s, sp);
      if ((s->newMask != nullptr || s->newAlpha != nullptr) && s->oldImage != nullptr)
        BltBitmap(s->oldImage, 0, 0, sp->work, 0, 0, w, h);
      BandsIntoWork(s, sp, p);
    }
    DrawWork(s, sp, p);
  }
  sp->p = s->reverse != 0 ? p - s->step : p + s->step;
  if (s->phase != FX_PHASE_NEXT_FRAME) return 0;
  if (v != nullptr && s->seeking == 0) {
    FxUpdateLayerRect(s, v->fxBitmap, 0, 0, v->drawX, v->drawY, v->drawWidth, v->drawHeight, v->drawWidth,
                      v->drawHeight, v->fxMask, v->fxAlpha, FXBLIT_FORCE_WINDOW);
    ++s->frame;
  } else {
    FxFinishFrame(s);
  }
  return 0;
}

void FxCleanupStrangePush(TransitionFxState* state, int32_t) {
  auto* sp = static_cast<StrangePushPrivate*>(state->priv);
  FreeInterlacedMasks(sp);
  if (sp->work != nullptr) DeleteBitmap(sp->work);
  sp->work = nullptr;
}

}  // namespace ov
