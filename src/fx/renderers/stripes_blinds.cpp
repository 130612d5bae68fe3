/*
 * Wipes the new picture in by drawing, on each frame, only the strips that have become visible
 * since the frame before; earlier strips stay as they are. RenderStripes and RenderBlinds each
 * serve both directions through a flag that swaps the axes, and the four public functions only
 * choose that flag. The prepare phase fixes thickness or size, step and frame count, and later
 * calls advance a position kept in the private block. Since that position moves only by drawing,
 * frames have to come in order from frame 0.
 */
#include "fx/renderers/stripes_blinds.h"

#include <cstdlib>

#include "fx/fx_frame.h"
#include "fx/fx_speed.h"
#include "fx/fx_state.h"

namespace ov {

namespace {

struct StripesPrivate {
  int32_t thickness;
  int32_t position;
};

struct BlindsPrivate {
  int32_t size;
  int32_t count;
  // Far end of the strip to draw next, measured from the start of each blind.
  int32_t position;
};

// The first stripe effect of each direction takes its thickness from the
// parameter; the others from their number (2, 4, ... 64).
int32_t StripeThickness(const TransitionFxState* s, int32_t firstEffect, int32_t distance) {
  const int32_t index = s->effect - firstEffect;
  int32_t thickness = 0;
  if (index > 0) {
    thickness = 1 << index;
  } else if (s->parameter == -1) {
    const int32_t r1 = std::rand();
    const int32_t r2 = std::rand();
    // Divides by 2 to 9, so a random stripe is always thinner than half the distance. With a
    // distance of 640 and a divisor of 5, the thickness falls between 0 and 127.
    const int32_t divisor = distance / (r2 % 8 + 2);
    thickness = divisor > 0 ? r1 % divisor : 1;
  } else {
    thickness = s->parameter;
  }
  // A thickness of 0 would keep the drawing loops, which advance by twice the thickness, from ever
  // ending.
  return thickness < 1 ? 1 : thickness;
}

int32_t RenderStripes(TransitionFxState* s, int32_t* done, bool horizontal) {
  const int32_t distance = horizontal ? s->width : s->height;
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t err = FxAllocPrivate(s, sizeof(StripesPrivate))) return err;
    auto* p = static_cast<StripesPrivate*>(s->priv);
    // Horizontal stripes are effects 0 to 6, vertical ones 7 to 13.
    p->thickness = StripeThickness(s, horizontal ? 0 : 7, distance);
    s->step = FxSpeedToStep(s->speed, distance, 70, 30, 200);
    // A picture of a single pixel still needs a step that moves.
    if (distance <= s->step) s->step = distance - 1 > 0 ? distance - 1 : 1;
    s->frameCount = FxStepCount(distance - s->step, s->step, 0);
    return 0;
  }
  auto* p = static_cast<StripesPrivate*>(s->priv);
  // The prepare phase leaves the position unset, so frame 0 must set it.
  if (s->frame == 0) p->position = 0;
  FxShowLayer(s);
  const int32_t step = s->step, t = p->thickness;
  // The final strip is pulled back to end exactly at the edge, overlapping the one before. With
  // distance 100 and step 30 the positions are 0, 30, 60 and then 70 instead of 90.
  const int32_t last = distance - step > 0 ? distance - step : 0;
  if (p->position >= last) {
    p->position = last;
    if (done != nullptr) *done = 1;
  }
  const int32_t pos = p->position;
  const int32_t across = horizontal ? s->height : s->width;
  {
    // The stripes of the two directions never share a pixel, so each
    // direction is drawn in one sweep.
    FxNewPieces pieces(s);
    for (int32_t b = 0; b < across; b += 2 * t) {
      if (horizontal) pieces.Draw(pos, b, step, t);
      else pieces.Draw(b, pos, t, step);
    }
    // The odd stripes mirror the position, coming from the far edge: at distance 100 and step 30
    // they begin at 70 and finish at 0.
    for (int32_t b = t; b < across; b += 2 * t) {
      if (horizontal) pieces.Draw(distance - pos - step, b, step, t);
      else pieces.Draw(b, distance - pos - step, t, step);
    }
  }
  p->position += step;
  FxFinishFrame(s);
  return 0;
}

int32_t RenderBlinds(TransitionFxState* s, int32_t* done, bool horizontal) {
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t err = FxAllocPrivate(s, sizeof(BlindsPrivate))) return err;
    auto* p = static_cast<BlindsPrivate*>(s->priv);
    // Five sizes in each direction, from 8 to 128 pixels: effect 17 gives 8 << 3 = 64.
    p->size = 8 << ((s->effect - 14) % 5);
    p->count = (horizontal ? s->height : s->width) / p->size;
    s->step = FxSpeedToStep(s->speed, p->size, 8, 3, 20);
    // Caps the step at half a blind, so even the smallest blinds take at least two frames to open.
    if (s->step > p->size / 2) s->step = p->size / 2;
    p->position = s->step;
    s->frameCount = FxStepCount(p->size - s->step, s->step, 0);
    return 0;
  }
  auto* p = static_cast<BlindsPrivate*>(s->priv);
  if (s->frame == 0) p->position = s->step;
  FxShowLayer(s);
  // Clamping makes the last strip end on the blind's edge. For size 16 and step 6 the strips cover
  // 0-5, 6-11 and then 10-15.
  if (p->position >= p->size) {
    p->position = p->size;
    if (done != nullptr) *done = 1;
  }
  const int32_t step = s->step;
  {
    // The inner block ends the life of pieces before FxFinishFrame is called.
    FxNewPieces pieces(s);
    // Runs up to and including count to cover a remainder: 100 rows with size 32 give count 3, and
    // the fourth blind starts at row 96.
    for (int32_t i = 0; i <= p->count; ++i) {
      const int32_t start = i * p->size + p->position - step;
      if (horizontal) pieces.Draw(0, start, s->width, step);
      else pieces.Draw(start, 0, step, s->height);
    }
  }
  p->position += step;
  FxFinishFrame(s);
  return 0;
}

}  // namespace

int32_t RenderHStripes(TransitionFxState* state, int32_t* done) { return RenderStripes(state, done, true); }
int32_t RenderVStripes(TransitionFxState* state, int32_t* done) { return RenderStripes(state, done, false); }
int32_t RenderHBlinds(TransitionFxState* state, int32_t* done) { return RenderBlinds(state, done, true); }
int32_t RenderVBlinds(TransitionFxState* state, int32_t* done) { return RenderBlinds(state, done, false); }

}  // namespace ov
