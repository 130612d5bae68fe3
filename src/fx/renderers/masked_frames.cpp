/*
 * Draws effect frames along one of two paths, chosen by whether FxWorkView yields a view: into the
 * layer's own picture, mask and alpha, or through a work picture to the target. On the second path
 * a renderer may use FxDrawNewThroughMask in place of FxMaskedBlit when FxTargetKeepsMaskedDraws
 * agrees. The alpha helpers build coverage for these draws, and FxFinishWorkFrame closes a frame
 * on either path.
 */
#include "fx/renderers/masked_frames.h"

#include "display/display_list.h"
#include "display/display_record.h"
#include "fx/fx_frame.h"
#include "fx/fx_layer_frames.h"
#include "fx/fx_state.h"
#include "graphics/bitmap.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/plane_access.h"
#include "graphics/safe_blt.h"
#include "layers/layer_model.h"

namespace ov {

// Callers take null as the sign to use the target path, so both the real-time flag and a layer are
// needed.
LayerData* FxWorkView(const TransitionFxState* state) {
  if (state->realtime == 0 || state->layer == nullptr) return nullptr;
  return state->layer->displayedView;
}

void FxEraseView(TransitionFxState* state, int32_t flags) {
  LayerData* v = FxWorkView(state);
  if (v == nullptr) return;
  // The view's images start at the area's corner, hence 0, 0 here rather than the area's place in
  // the target.
  FxBlitRect(nullptr, 0, 0, v->fxBitmap, v->fxMask, v->fxAlpha, 0, 0, state->width, state->height, state->width,
             state->height, state->width, state->height, nullptr, nullptr, state, FXBLIT_ERASE | flags);
}

void FxMaskedBlit(const BitmapHandle* source, int32_t sx, int32_t sy, BitmapHandle* target, int32_t dx, int32_t dy,
                  int32_t w, int32_t h, int32_t sourceWidth, int32_t sourceHeight, int32_t targetWidth,
                  int32_t targetHeight, uint32_t bltFlags, int32_t layerFlags, const BitmapHandle* oldPicture,
                  const BitmapHandle* mask, BitmapHandle* work, const BitmapHandle* alpha, TransitionFxState* state) {
  if (w <= 0 || h <= 0) return;
  if (LayerData* v = FxWorkView(state)) {
    if (state->seeking != 0 || state->displayFlag23 != 0) layerFlags |= FXBLIT_NO_UPDATE;
    // Target coordinates become view coordinates: with the area at x = 100, dx = 120 lands in
    // column 20.
    FxBlitRect(source, sx, sy, v->fxBitmap, v->fxMask, v->fxAlpha, dx - state->x, dy - state->y, w, h, sourceWidth,
               sourceHeight, state->width, state->height, mask, alpha, state, layerFlags);
    return;
  }
  constexpr uint32_t kWorkFlags = SAFEBLT_NO_CLIP | SAFEBLT_NO_SPRITES | SAFEBLT_NO_DISPLAY_OK;
  // The old picture goes down first, so the new one has something to show where the mask leaves it
  // out. It is read at the source's position and with the source's size, so both pictures must
  // share one geometry. Only the finished composite reaches the target, in a single clipped blit.
  SafeBlt(state->vm, oldPicture, sx, sy, work, 0, 0, w, h, sourceWidth, sourceHeight, state->width, state->height,
          kWorkFlags, nullptr, nullptr, nullptr);
  SafeBlt(state->vm, source, sx, sy, work, 0, 0, w, h, sourceWidth, sourceHeight, state->width, state->height,
          kWorkFlags, mask, alpha, nullptr);
  SafeBlt(state->vm, work, 0, 0, target, dx, dy, w, h, state->width, state->height, targetWidth, targetHeight,
          bltFlags, nullptr, nullptr, FxTargetClipRegion());
}

bool FxTargetKeepsMaskedDraws(const TransitionFxState* state) {
  if (FxWorkView(state) != nullptr) return false;
  const Display* d = CurrentDisplay;
  // A selected mask or alpha channel matters only while the flags let the blit follow the
  // display's outputs.
  if (d != nullptr && (state->bltFlags & SAFEBLT_NO_DISPLAY_OK) == 0 &&
      (d->target_mask != nullptr || d->target_alpha != nullptr))
    return false;
  if (state->target != nullptr) return true;
  // Without a target bitmap the draws persist only in a background buffer, and SAFEBLT_BACKGROUND
  // alone counts only while layers are off.
  if (d == nullptr || d->background_buffer == nullptr) return false;
  return (state->bltFlags & SAFEBLT_ALWAYS_BACKGROUND) != 0 ||
         ((state->bltFlags & SAFEBLT_BACKGROUND) != 0 && d->layers_on == 0);
}

void FxDrawNewThroughMask(TransitionFxState* state, const BitmapHandle* mask, int32_t x, int32_t y, int32_t w,
                          int32_t h) {
  SafeBlt(state->vm, state->newImage, x, y, state->target, state->x + x, state->y + y, w, h, state->width,
          state->height, state->targetWidth, state->targetHeight, state->bltFlags, mask, nullptr,
          FxTargetClipRegion());
}

void MaskedAlphaCopy(const BitmapHandle* mask, BitmapHandle* alphaOut, const BitmapHandle* alphaIn, int32_t width,
                     int32_t height, int32_t invert) {
  const PlaneData m = MaskData(mask);
  const PlaneData out = AlphaData(alphaOut);
  const PlaneData in = AlphaData(alphaIn);
  if (!m.data || !out.data || !in.data) return;
  // The smallest of the three planes bounds the loop, so a plane smaller than asked for is not
  // overrun.
  if (width > m.width) width = m.width;
  if (width > out.width) width = out.width;
  if (width > in.width) width = in.width;
  if (height > m.height) height = m.height;
  if (height > out.height) height = out.height;
  if (height > in.height) height = in.height;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* mr = m.data + static_cast<intptr_t>(y) * m.bytesPerRow;
    const uint8_t* ir = in.data + static_cast<intptr_t>(y) * in.bytesPerRow;
    uint8_t* orow = out.data + static_cast<intptr_t>(y) * out.bytesPerRow;
    for (int32_t x = 0; x < width; ++x) {
      // Mask bits run from the high bit down: x = 10 is byte 1, shifted right by 5.
      const bool set = ((mr[x >> 3] >> (7 - (x & 7))) & 1) != 0;
      // A nonzero `invert` swaps the cases: a set bit then gives 0.
      orow[x] = set != (invert != 0) ? ir[x] : 0;
    }
  }
}

BitmapHandle* MakeSourceAlpha(const BitmapHandle* mask, const BitmapHandle* alpha, int32_t width, int32_t height) {
  // A mask takes precedence when both are given. The caller owns the returned channel.
  if (mask == nullptr && alpha != nullptr) return CopyAlphaChannel(alpha, width, height);
  BitmapHandle* out = CreateAlphaChannel(width, height, true, nullptr, 0);
  if (out == nullptr) return nullptr;
  if (mask != nullptr) MaskToAlpha(mask, 0, 0, out, 0, 0, width, height, 255);
  else FillAlphaRect(out, 0, 0, width, height, 255);
  return out;
}

void FxFinishWorkFrame(TransitionFxState* state) {
  LayerData* v = FxWorkView(state);
  if (v == nullptr) {
    FxFinishFrame(state);
    return;
  }
  // A replayed frame is not shown but still counts, so the frame number keeps step.
  if (state->seeking == 0)
    FxUpdateLayerRect(state, v->fxBitmap, 0, 0, v->drawX, v->drawY, v->drawWidth, v->drawHeight, v->drawWidth,
                      v->drawHeight, v->fxMask, v->fxAlpha, FXBLIT_FORCE_WINDOW);
  ++state->frame;
}

}  // namespace ov
