// What the shape, dissolve, blend and roll families share: drawing the new
// picture through a coverage over the old one, coverage copies, the source
// alpha channel of a layer's work picture, and showing a frame that changed
// the layer's work images directly.
#pragma once

#include <cstdint>

namespace ov {

struct BitmapHandle;
struct TransitionFxState;

// In the real-time layer mode one FxBlitRect of the source rectangle into
// the layer's displayed view at (dx - x, dy - y); otherwise the old
// picture's rectangle goes into the work picture, the source through the
// mask and alpha on top, and the result to (dx, dy) of the target.
void FxMaskedBlit(const BitmapHandle* source, int32_t sx, int32_t sy, BitmapHandle* target, int32_t dx, int32_t dy,
                  int32_t w, int32_t h, int32_t sourceWidth, int32_t sourceHeight, int32_t targetWidth,
                  int32_t targetHeight, uint32_t bltFlags, int32_t layerFlags, const BitmapHandle* oldPicture,
                  const BitmapHandle* mask, BitmapHandle* work, const BitmapHandle* alpha, TransitionFxState* state);

// Whether the new picture drawn through a mask straight into the target
// leaves what FxMaskedBlit's composite would, wherever the target already
// shows the composite of a mask with fewer bits: outside the real-time
// layer mode, when the frames go into a bitmap rather than straight to the
// window and no selected output mask or alpha channel follows them.
bool FxTargetKeepsMaskedDraws(const TransitionFxState* state);

// The new picture's rectangle through `mask` straight to its place in the
// target, as FxMaskedBlit's last step goes there.
void FxDrawNewThroughMask(TransitionFxState* state, const BitmapHandle* mask, int32_t x, int32_t y, int32_t w,
                          int32_t h);

// Every output alpha byte is the input byte where the mask bit is set and 0
// where clear (the other way round with `invert`).
void MaskedAlphaCopy(const BitmapHandle* mask, BitmapHandle* alphaOut, const BitmapHandle* alphaIn, int32_t width,
                     int32_t height, int32_t invert);

// A new alpha channel: 255 where the mask is set, else a copy of the alpha
// channel, else 255 everywhere; null when it cannot be made.
BitmapHandle* MakeSourceAlpha(const BitmapHandle* mask, const BitmapHandle* alpha, int32_t width, int32_t height);

// The frame tail of families that change the layer's work images in place:
// in the real-time layer mode the layer's whole view is recomposed unless
// frames are being replayed; outside it as FxFinishFrame. Counts the frame.
void FxFinishWorkFrame(TransitionFxState* state);

// The whole area of the layer's work images made invisible (with
// FXBLIT_ERASE_VISIBLE in `flags`, visible); nothing outside the real-time
// layer mode.
void FxEraseView(TransitionFxState* state, int32_t flags);

// The layer's displayed view work images, or null outside the real-time
// layer mode.
struct LayerData* FxWorkView(const TransitionFxState* state);

}  // namespace ov
