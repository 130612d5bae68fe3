// What the families that move, fold or scale whole pictures share: a
// rectangle of any picture drawn at any place of the area, clipped to both,
// and the same after scaling it.
#pragma once

#include <cstdint>

namespace ov {

struct BitmapHandle;
struct TransitionFxState;

// The blit flags a frame starts with: a direct draw leaves the screen alone.
int32_t FxFrameFlags(const TransitionFxState* state);

// Draws (sx, sy, w, h) of a picture of pictureWidth x pictureHeight at
// (dx, dy) of the area, both rectangles clipped first.
void FxDrawPicturePart(TransitionFxState* state, const BitmapHandle* picture, const BitmapHandle* mask,
                       const BitmapHandle* alpha, int32_t pictureWidth, int32_t pictureHeight, int32_t sx, int32_t sy,
                       int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t flags);

// Scales (sx, sy, sw, sh) of an area-sized picture to dw x dh and draws it at
// (dx, dy). An empty source or size draws nothing; a scaling error is
// returned.
int32_t FxDrawScaledPart(TransitionFxState* state, const BitmapHandle* picture, int32_t sx, int32_t sy, int32_t sw,
                         int32_t sh, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t flags);

// Draws a rectangle of a picture into a work picture of the renderer's own
// through a mask or alpha channel; no display is involved.
void FxBlitIntoWork(TransitionFxState* state, const BitmapHandle* picture, int32_t sx, int32_t sy,
                    int32_t pictureWidth, int32_t pictureHeight, BitmapHandle* work, int32_t dx, int32_t dy, int32_t w,
                    int32_t h, const BitmapHandle* mask, const BitmapHandle* alpha);

// The colour parameter of a family that fills, as a fill colour.
uint32_t FxParameterColour(const TransitionFxState* state);

}  // namespace ov
