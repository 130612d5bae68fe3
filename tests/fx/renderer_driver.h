// Drives one renderer the way the transition driver does, against plain
// bitmaps: fills the state from the pictures, runs the phases, and cleans
// the renderer's work up. Each test harness keeps its pictures and a
// driver declared after them, so the renderer cleans up before they go.
#pragma once

#include <gtest/gtest.h>

#include "fx/fx_renderers.h"
#include "fx/fx_state.h"
#include "fx_fallback_display.h"
#include "graphics/bitmap.h"
#include "graphics/safe_blt.h"
#include "graphics/soft_pixel_bitmap.h"
#include "os/os_memory.h"
#include "pictures/output_target.h"

namespace ov {

namespace fxtest {
// The speed arguments of a transition: the default and the two named ones.
inline constexpr int32_t kNormal = -1, kFast = -2, kSlow = -3;
}  // namespace fxtest

struct RendererDriver {
  TransitionFxState state{};

  RendererDriver() = default;
  RendererDriver(const RendererDriver&) = delete;
  RendererDriver& operator=(const RendererDriver&) = delete;
  ~RendererDriver() {
    if (state.cleanupFn != nullptr && state.priv != nullptr) state.cleanupFn(&state, 1);
    OSFree(state.priv);
    SetConfiguredPixelFormat(-1);
  }

  // The renderer of `effect` over a w x h area at (x, y) of `screen`; the
  // renderers' work pictures take `format`, the display's.
  void Attach(int32_t effect, int32_t w, int32_t h, int32_t speed, int32_t parameter, BitmapHandle* newImage,
              BitmapHandle* oldImage, BitmapHandle* screen, int32_t format, int32_t x = 0, int32_t y = 0) {
    state.effect = effect;
    state.x = x;
    state.y = y;
    state.width = w;
    state.height = h;
    state.targetWidth = screen->width;
    state.targetHeight = screen->height;
    state.step = state.speed = speed;
    state.parameter = parameter;
    state.newImage = newImage;
    state.oldImage = oldImage;
    state.target = screen;
    state.bltFlags = SAFEBLT_NO_SPRITES | SAFEBLT_NO_DISPLAY_OK;
    const FxRenderer renderer = FxRendererFor(effect);
    state.renderFn = renderer.render;
    state.cleanupFn = renderer.cleanup;
    SetConfiguredPixelFormat(format);
  }

  int32_t Prepare() {
    state.phase = FX_PHASE_PREPARE;
    const int32_t err = state.renderFn(&state, nullptr);
    state.phase = FX_PHASE_NEXT_FRAME;
    return err;
  }
  // One frame: its error; *done is set on the last.
  int32_t Step(int32_t* done) { return state.renderFn(&state, done); }
  // Draws frame n directly, as an asynchronous transition seeks.
  int32_t SeekTo(int32_t frame) {
    int32_t scratch = 0;
    state.frame = frame;
    state.phase = FX_PHASE_SEEK;
    const int32_t err = state.renderFn(&state, &scratch);
    state.phase = FX_PHASE_NEXT_FRAME;
    return err;
  }
};

}  // namespace ov
