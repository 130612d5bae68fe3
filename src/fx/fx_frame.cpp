/*
 * Puts the pieces of a transition frame on their destination and closes the frame. A piece is cut
 * to the transition area, then goes either into the images of the layer's displayed view in the
 * real-time layer mode, or straight to the output target. Drawing comes first and FxFinishFrame
 * last, because that call brings held-back drawing to the window and advances the frame counter
 * that FxShowLayer reads.
 */
#include "fx/fx_frame.h"

#include <algorithm>

#include "display/display_list.h"
#include "display/display_record.h"
#include "fx/fx_layer_frames.h"
#include "fx/fx_state.h"
#include "graphics/safe_blt.h"
#include "layers/layer_engine_core.h"
#include "layers/layer_model.h"
#include "os/os_memory.h"
#include "pictures/bgpic_record.h"
#include "pictures/output_target.h"
#include "runtime/error_codes.h"

namespace ov {

// Overwrites the pointer without looking at its old value, so the state must not hold a block when
// this is called. On failure priv is null.
int32_t FxAllocPrivate(TransitionFxState* state, size_t size) {
  state->priv = OSAlloc(size, 1);
  return state->priv != nullptr ? 0 : ERR_MEM;
}

namespace {

// A piece at (dx, dy) of the area cut to the area: its first and end columns
// and rows; false when nothing is left.
bool CutToArea(const TransitionFxState* state, int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t* x0, int32_t* y0,
               int32_t* x1, int32_t* y1) {
  *x0 = std::max(dx, 0);
  *y0 = std::max(dy, 0);
  *x1 = std::min(dx + w, state->width);
  *y1 = std::min(dy + h, state->height);
  return *x1 > *x0 && *y1 > *y0;
}

}  // namespace

const ClipRegion* FxTargetClipRegion() {
  const BGPic* target = CurrentOutputTarget();
  return target != nullptr ? target->clip_region : nullptr;
}

// Callers may pass pieces that stick out of the area. With dx = -10, w = 50 and a wide enough
// area, columns 0..39 remain and the source starts at sx + 10, so the visible part keeps its place
// in the picture.
void FxDrawPiece(TransitionFxState* state, const BitmapHandle* source, const BitmapHandle* mask,
                 const BitmapHandle* alpha, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h,
                 int32_t originX, int32_t originY, int32_t layerFlags) {
  if (source == nullptr) return;
  int32_t x0, y0, x1, y1;
  if (!CutToArea(state, dx, dy, w, h, &x0, &y0, &x1, &y1)) return;
  if (state->realtime != 0 && state->layer != nullptr) {
    LayerData* v = state->layer->displayedView;
    // The layer's images use area coordinates, so originX and originY play no part on this path.
    int32_t flags = layerFlags | (state->reverse != 0 ? FXBLIT_ERASE : 0);
    // Decorated layers and displayFlag23 hold back the update of each piece; FxFinishFrame then
    // updates the whole layer rectangle once. While seeking, it shows nothing either.
    if (state->seeking != 0 || state->layerDecorated != 0 || state->displayFlag23 != 0) flags |= FXBLIT_NO_UPDATE;
    FxBlitRect(source, sx + x0 - dx, sy + y0 - dy, v->fxBitmap, v->fxMask, v->fxAlpha, x0, y0, x1 - x0, y1 - y0,
               state->width, state->height, state->width, state->height, mask, alpha, state, flags);
    return;
  }
  SafeBlt(state->vm, source, sx + x0 - dx, sy + y0 - dy, state->target, originX + x0, originY + y0, x1 - x0,
          y1 - y0, state->width, state->height, state->targetWidth, state->targetHeight, state->bltFlags, mask,
          alpha, FxTargetClipRegion());
}

void FxDrawNewPiece(TransitionFxState* state, int32_t sx, int32_t sy, int32_t w, int32_t h) {
  FxDrawPiece(state, state->newImage, state->newMask, state->newAlpha, sx, sy, sx, sy, w, h, state->x, state->y);
}

// The choice between batch and general blit is made once, here: an empty batch_ sends every Draw
// through FxDrawNewPiece. Images, masks and mode must therefore stay the same while the object is
// in use.
FxNewPieces::FxNewPieces(TransitionFxState* state) : state_(state) {
  // The real-time layer mode draws into the layer's own images; a masked
  // new picture needs the general blit.
  if (state->newImage == nullptr || state->newMask != nullptr || state->newAlpha != nullptr ||
      (state->realtime != 0 && state->layer != nullptr))
    return;
  batch_.emplace(state->vm, state->newImage, state->target, state->width, state->height, state->targetWidth,
                 state->targetHeight, state->bltFlags, FxTargetClipRegion(),
                 ClipRect{state->x, state->y, state->width, state->height});
}

void FxNewPieces::Draw(int32_t sx, int32_t sy, int32_t w, int32_t h) {
  if (!batch_) {
    FxDrawNewPiece(state_, sx, sy, w, h);
    return;
  }
  // The batch gets pieces already cut to the area; source and area positions are equal, so only
  // the target adds the area's origin.
  int32_t x0, y0, x1, y1;
  if (CutToArea(state_, sx, sy, w, h, &x0, &y0, &x1, &y1))
    batch_->Blt(x0, y0, state_->x + x0, state_->y + y0, x1 - x0, y1 - y0);
}

// Both ends are inclusive: first 4 and last 7 draw four lines.
void FxDrawNewLines(TransitionFxState* state, bool columns, int32_t first, int32_t last) {
  if (columns) FxDrawNewPiece(state, first, 0, last - first + 1, state->height);
  else FxDrawNewPiece(state, 0, first, state->width, last - first + 1);
}

void FxFinishFrame(TransitionFxState* state) {
  Display* d = CurrentDisplay;
  if (state->seeking == 0 && d != nullptr) {
    LayerData* v = state->layer != nullptr ? state->layer->displayedView : nullptr;
    // This case has to be tested first, since it makes up for the updates that FxDrawPiece held
    // back, even when the run is also double buffered.
    if (v != nullptr && state->realtime != 0 && (state->layerDecorated != 0 || state->displayFlag23 != 0)) {
      FxUpdateLayerRect(state, v->fxBitmap, 0, 0, v->drawX, v->drawY, v->drawWidth, v->drawHeight, v->drawWidth,
                        v->drawHeight, v->fxMask, v->fxAlpha, FXBLIT_FORCE_WINDOW);
    } else if (state->doubleBuffered != 0) {
      if (d->back_buffer != nullptr)
        BltToDisplayWindow(d->back_buffer, 0, 0, d, 0, 0, state->targetWidth, state->targetHeight, WINDOWBLT_SCALE);
    } else if (state->displayFlag23 != 0) {
      UpdateDisplayRect(state->vm, state->x, state->y, d, state->x, state->y, state->width, state->height);
    }
  }
  // Counts the frame even when seeking or without a display, where nothing is shown.
  ++state->frame;
}

void FxShowLayer(TransitionFxState* state) {
  ovLayer* layer = state->layer;
  if (layer == nullptr) return;
  // Read before the flags are cleared, as afterwards a layer that was hidden could not be told
  // from one already visible.
  const bool shownAgain = layer->hidden != 0 || layer->fxHidden != 0;
  layer->hidden = 0;
  layer->fxHidden = 0;
  // A layer hidden after the first frame shows again all the run drew into
  // it so far: the frame puts only its own part on the screen.
  if (shownAgain && state->realtime != 0 && state->frame > 0 && state->seeking == 0 &&
      state->phase == FX_PHASE_NEXT_FRAME)
    RedrawLayer(state->vm, layer, 0);
}

}  // namespace ov
