#include "fx/renderers/picture_pieces.h"

#include <algorithm>

#include "fx/fx_effects.h"
#include "fx/fx_frame.h"
#include "fx/fx_kernel_observer.h"
#include "fx/fx_layer_frames.h"
#include "fx/fx_state.h"
#include "graphics/bitmap.h"
#include "graphics/plane_access.h"
#include "graphics/safe_blt.h"
#include "imaging/bitmap_scaling.h"
#include "imaging/software_source.h"
#include "layers/layer_model.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

// Where the area lies in the target: effects that move the old picture too
// draw from the target's origin.
ClipRect AreaPlace(const TransitionFxState* state) {
  const bool fromOrigin = FxEffectHas(state->effect, &FxEffectInfo::layerUnsafe);
  return {fromOrigin ? 0 : state->x, fromOrigin ? 0 : state->y, state->width, state->height};
}

}  // namespace

int32_t FxFrameFlags(const TransitionFxState* state) {
  return state->phase == FX_PHASE_SEEK ? FXBLIT_NO_UPDATE : 0;
}

void FxDrawPicturePart(TransitionFxState* state, const BitmapHandle* picture, const BitmapHandle* mask,
                       const BitmapHandle* alpha, int32_t pictureWidth, int32_t pictureHeight, int32_t sx, int32_t sy,
                       int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t flags) {
  if (picture == nullptr) return;
  // Clip against the source, then against the area, moving the other side along.
  const int32_t leftCut = std::max({0, -sx, -dx}), topCut = std::max({0, -sy, -dy});
  sx += leftCut, dx += leftCut, w -= leftCut;
  sy += topCut, dy += topCut, h -= topCut;
  w = std::min({w, pictureWidth - sx, state->width - dx});
  h = std::min({h, pictureHeight - sy, state->height - dy});
  if (w <= 0 || h <= 0) return;
  if (state->realtime != 0 && state->layer != nullptr) {
    LayerData* v = state->layer->displayedView;
    if (state->seeking != 0 || state->displayFlag23 != 0) flags |= FXBLIT_NO_UPDATE;
    FxBlitRect(picture, sx, sy, v->fxBitmap, v->fxMask, v->fxAlpha, dx, dy, w, h, pictureWidth, pictureHeight,
               state->width, state->height, mask, alpha, state, flags);
    return;
  }
  const ClipRect area = AreaPlace(state);
  SafeBlt(state->vm, picture, sx, sy, state->target, area.x + dx, area.y + dy, w, h, pictureWidth, pictureHeight,
          state->targetWidth, state->targetHeight, state->bltFlags, mask, alpha, FxTargetClipRegion());
}

int32_t FxDrawScaledPart(TransitionFxState* state, const BitmapHandle* picture, int32_t sx, int32_t sy, int32_t sw,
                         int32_t sh, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t flags) {
  if (picture == nullptr || sw < 1 || sh < 1 || dw < 1 || dh < 1) return 0;
  FxObserveScale(state->width, state->height, sx, sy, sw, sh, dx, dy, dw, dh);
  // A layer drawn in real time updates the screen per draw and an adapter's
  // bitmap scales itself: both take the whole scaled band below.
  const bool software = sx >= 0 && sy >= 0 && sw <= picture->width - sx && sh <= picture->height - sy &&
                        !picture->videoFlag && !PixelsWithAdapter(picture) &&
                        !(state->realtime != 0 && state->layer != nullptr);
  if (software) {
    // Where the draw is a plain copy, the band is scaled straight into its
    // place: the scaled pixels are written once, with no picture between.
    const int32_t left = std::max(dx, 0), top = std::max(dy, 0);
    const int32_t right = std::min(dx + dw, state->width), bottom = std::min(dy + dh, state->height);
    if (right <= left || bottom <= top) return 0;
    const ClipRect area = AreaPlace(state);
    SafeBltBatch batch(state->vm, picture, state->target, picture->width, picture->height, state->targetWidth,
                       state->targetHeight, state->bltFlags, FxTargetClipRegion(),
                       ClipRect{area.x + left, area.y + top, right - left, bottom - top});
    if (batch.ScaledBlt(sx, sy, sw, sh, area.x + dx, area.y + dy, dw, dh)) return 0;
  }
  // Otherwise the band is scaled and drawn a few rows at a time: the rows
  // stay in cache between the two steps, where a whole scaled band beside
  // both pictures does not. Each strip is a window of the whole scale, so
  // the pixels are the same.
  constexpr int32_t kStripRows = 32;
  if (dh > kStripRows && software) {
    BitmapHandle* strip = CreateBitmap(dw, kStripRows, 0, nullptr);
    if (strip == nullptr) return ERR_BITMAP;
    int32_t e = 0;
    bool drawn = true;
    for (int32_t y = 0; y < dh && e == 0 && drawn; y += kStripRows) {
      const int32_t rows = std::min(kStripRows, dh - y);
      {
        ScopedLock in(picture, LOCKBITMAP_READ), out(strip, 0);
        const BitmapLock &from = in.lock(), &to = out.lock();
        if (!in.ok() || !out.ok()) {
          e = ERR_LOCKBMAP;
          break;
        }
        // A picture of another pixel size than the strip takes the whole path.
        drawn = from.bytesPerPixel == to.bytesPerPixel && (from.bytesPerPixel == 2 || from.bytesPerPixel == 4);
        if (!drawn) break;
        ScaleLockedWindow(from, sx, sy, sw, sh, to, 0, 0, dw, dh, 0, y, dw, rows);
      }
      FxDrawPicturePart(state, strip, nullptr, nullptr, dw, rows, 0, 0, dx, dy + y, dw, rows, flags);
    }
    DeleteBitmap(strip);
    if (e != 0 || drawn) return e;
  }
  BitmapHandle* scaled = nullptr;
  if (int32_t e = ScaleBitmap(picture, nullptr, nullptr, sx, sy, nullptr, sw, sh, dw, dh, 0, nullptr, &scaled,
                              nullptr, nullptr))
    return e;
  FxDrawPicturePart(state, scaled, nullptr, nullptr, dw, dh, 0, 0, dx, dy, dw, dh, flags);
  DeleteBitmap(scaled);
  return 0;
}

void FxBlitIntoWork(TransitionFxState* state, const BitmapHandle* picture, int32_t sx, int32_t sy,
                    int32_t pictureWidth, int32_t pictureHeight, BitmapHandle* work, int32_t dx, int32_t dy, int32_t w,
                    int32_t h, const BitmapHandle* mask, const BitmapHandle* alpha) {
  SafeBlt(state->vm, picture, sx, sy, work, dx, dy, w, h, pictureWidth, pictureHeight, work->width, work->height,
          SAFEBLT_NO_CLIP | SAFEBLT_NO_SPRITES | SAFEBLT_NO_DISPLAY_OK, mask, alpha, nullptr);
}

uint32_t FxParameterColour(const TransitionFxState* state) {
  return 0xFF000000u | (static_cast<uint32_t>(state->parameter) & 0xFFFFFFu);
}

}  // namespace ov
