// What every renderer does to build and show a frame: copy a rectangle of the
// new picture to its place in the area, and show the finished frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "graphics/safe_blt.h"

namespace ov {

struct TransitionFxState;
struct BitmapHandle;
struct ClipRegion;

// The clip region of the output target the frames go to, or null.
const ClipRegion* FxTargetClipRegion();

// Allocates the renderer's zeroed private record of `size` bytes: 0 or ERR_MEM.
int32_t FxAllocPrivate(TransitionFxState* state, size_t size);

// Copies the rectangle (sx, sy, w, h) of the new picture to the same place in
// the area, clipped to the area; an empty rectangle draws nothing.
void FxDrawNewPiece(TransitionFxState* state, int32_t sx, int32_t sy, int32_t w, int32_t h);

// The pieces of the new picture one frame copies, each drawn as
// FxDrawNewPiece would, with what every copy checks worked out once for the
// frame. Nothing else may draw while it lives.
class FxNewPieces {
 public:
  explicit FxNewPieces(TransitionFxState* state);
  void Draw(int32_t sx, int32_t sy, int32_t w, int32_t h);

 private:
  TransitionFxState* state_;
  std::optional<SafeBltBatch> batch_;  // none: each piece is FxDrawNewPiece
};

// Copies the rectangle (sx, sy, w, h) of `source` through its mask or alpha
// channel to (dx, dy) of the area, clipped to the area. The area lies at
// (originX, originY) of the target: (x, y), or the target's origin for the
// effects that move both pictures. In the real-time layer mode `layerFlags`
// (FxBlitRect flags) are added to the blit's own.
void FxDrawPiece(TransitionFxState* state, const BitmapHandle* source, const BitmapHandle* mask,
                 const BitmapHandle* alpha, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h,
                 int32_t originX, int32_t originY, int32_t layerFlags = 0);

// The lines first .. last of the new picture at their place: full-height
// columns, or full-width rows.
void FxDrawNewLines(TransitionFxState* state, bool columns, int32_t first, int32_t last);

// The common tail of a frame: shows it unless frames are being replayed,
// then counts it.
void FxFinishFrame(TransitionFxState* state);

// Marks the effect complete after the frame being drawn; `done` may be null.
inline void FxSetDone(int32_t* done) {
  if (done != nullptr) *done = 1;
}

// The layer, when the transition has one, becomes visible with the first
// frame, and again with any frame after the script hid it.
void FxShowLayer(TransitionFxState* state);

}  // namespace ov
