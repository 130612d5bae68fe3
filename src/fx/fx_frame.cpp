#include "fx/fx_frame.h"

#include <algorithm>

#include "fx/fx_state.h"
#include "graphics/safe_blt.h"
#include "layers/layer_model.h"
#include "os/os_memory.h"
#include "pictures/bgpic_record.h"
#include "pictures/output_target.h"
#include "runtime/error_codes.h"

namespace ov {

int32_t FxAllocPrivate(TransitionFxState* state, size_t size) {
  state->priv = OSAlloc(size, 1);
  return state->priv != nullptr ? 0 : ERR_MEM;
}

void FxDrawNewPiece(TransitionFxState* state, int32_t sx, int32_t sy, int32_t w, int32_t h) {
  const int32_t x0 = std::max(sx, 0), y0 = std::max(sy, 0);
  const int32_t x1 = std::min(sx + w, state->width), y1 = std::min(sy + h, state->height);
  if (x1 <= x0 || y1 <= y0) return;
  const BGPic* target = CurrentOutputTarget();
  SafeBlt(state->vm, state->newImage, x0, y0, state->target, state->x + x0, state->y + y0, x1 - x0, y1 - y0,
          state->width, state->height, state->targetWidth, state->targetHeight, state->bltFlags, state->newMask,
          state->newAlpha, target != nullptr ? target->clip_region : nullptr);
}

void FxFinishFrame(TransitionFxState* state) {
  if (state->seeking == 0 && state->doubleBuffered == 0 && state->displayFlag23 != 0) {
    if (void* display = GetBlitDisplayServices().currentDisplay ? GetBlitDisplayServices().currentDisplay() : nullptr)
      UpdateDisplayRect(state->vm, state->x, state->y, display, state->x, state->y, state->width, state->height);
  }
  ++state->frame;
}

void FxShowLayer(TransitionFxState* state) {
  if (state->layer == nullptr) return;
  state->layer->hidden = 0;
  state->layer->fxHidden = 0;
}

}  // namespace ov
