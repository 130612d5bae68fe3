#include "fx/renderers/reveals_lines_diagonal.h"

#include <algorithm>

#include "fx/fx_frame.h"
#include "fx/fx_speed.h"
#include "fx/fx_state.h"

namespace ov {

namespace {

// Positions: the reveal's strip, the two line counters, or the diagonal's
// front and its number of cells.
struct CountersPrivate {
  int32_t a, b;
};

CountersPrivate* Counters(TransitionFxState* s) { return static_cast<CountersPrivate*>(s->priv); }

// One strip of step + 1 lines a frame, from the first line forward or from
// the last backward. A large step on the columns falls back to 1, on the
// rows to half the height.
int32_t RenderReveal(TransitionFxState* s, int32_t* done, bool columns, bool backward) {
  const int32_t d = columns ? s->width : s->height;
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t err = FxAllocPrivate(s, sizeof(CountersPrivate))) return err;
    s->step = FxSpeedToStep(s->speed, d, 70, 30, 200);
    if (s->step > d / 2) s->step = columns ? 1 : d / 2;
    s->frameCount = FxStepCount(d - 1 - s->step, s->step + 1, 0);
    return 0;
  }
  CountersPrivate* c = Counters(s);
  if (s->frame == 0) c->a = backward ? d - 1 : 0;
  FxShowLayer(s);
  const int32_t step = s->step;
  if (!backward) {
    if (c->a >= d - 1 - step) {
      c->a = d - 1 - step;
      FxSetDone(done);
    }
    FxDrawNewLines(s, columns, c->a, c->a + step);
    c->a += step + 1;
  } else {
    if (c->a <= step) {
      c->a = step;
      FxSetDone(done);
    }
    FxDrawNewLines(s, columns, c->a - step, c->a);
    c->a -= step + 1;
  }
  FxFinishFrame(s);
  return 0;
}

// Two lines a frame: the even ones from the first line on, the odd ones
// from the last odd line back.
int32_t RenderLinePairs(TransitionFxState* s, int32_t* done, bool columns) {
  const int32_t d = columns ? s->width : s->height;
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t err = FxAllocPrivate(s, sizeof(CountersPrivate))) return err;
    s->frameCount = FxStepCount(d, 2, 0);
    return 0;
  }
  CountersPrivate* c = Counters(s);
  if (s->frame == 0) {
    c->a = 0;
    c->b = d % 2 == 0 ? d - 1 : d - 2;
  }
  FxShowLayer(s);
  if (c->a >= d) {
    FxSetDone(done);
    c->a = d - 1;
  }
  if (c->b < 0) c->b = 0;
  FxDrawNewLines(s, columns, c->a, c->a);
  FxDrawNewLines(s, columns, c->b, c->b);
  c->a += 2;
  c->b -= 2;
  FxFinishFrame(s);
  return 0;
}

// One line a frame: the even lines downward, then the odd ones upward.
int32_t RenderLinesDownThenUp(TransitionFxState* s, int32_t* done, bool columns) {
  const int32_t d = columns ? s->width : s->height;
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t err = FxAllocPrivate(s, sizeof(CountersPrivate))) return err;
    s->frameCount = FxStepCount(2 * d, 2, 0);
    return 0;
  }
  CountersPrivate* c = Counters(s);
  if (s->frame == 0) c->a = 0;
  FxShowLayer(s);
  const int32_t q = c->a;
  if (q >= 2 * d) FxSetDone(done);
  int32_t line = q;
  if (q >= d) {
    const int32_t t = 2 * d - q;
    line = std::clamp(t % 2 != 0 ? t : t + 1, 0, d - 1);
  }
  FxDrawNewLines(s, columns, line, line);
  c->a += 2;
  FxFinishFrame(s);
  return 0;
}

}  // namespace

int32_t RenderRevealLeft(TransitionFxState* state, int32_t* done) { return RenderReveal(state, done, true, false); }
int32_t RenderRevealRight(TransitionFxState* state, int32_t* done) { return RenderReveal(state, done, true, true); }
int32_t RenderRevealTop(TransitionFxState* state, int32_t* done) { return RenderReveal(state, done, false, false); }
int32_t RenderRevealBottom(TransitionFxState* state, int32_t* done) { return RenderReveal(state, done, false, true); }
int32_t RenderVLines2(TransitionFxState* state, int32_t* done) { return RenderLinePairs(state, done, true); }
int32_t RenderHLines2(TransitionFxState* state, int32_t* done) { return RenderLinePairs(state, done, false); }
int32_t RenderHLines(TransitionFxState* state, int32_t* done) { return RenderLinesDownThenUp(state, done, false); }
int32_t RenderVLines(TransitionFxState* state, int32_t* done) { return RenderLinesDownThenUp(state, done, true); }

// Frame k draws the k-th anti-diagonal of the grid of step x step cells; the
// front p runs over W + H so that the last diagonal reaches the far corner.
int32_t RenderDiagonal(TransitionFxState* s, int32_t* done) {
  const int32_t w = s->width, h = s->height;
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t err = FxAllocPrivate(s, sizeof(CountersPrivate))) return err;
    s->step = FxSpeedToStep(s->speed, w, 60, 20, 130);
    if (s->step > w / 4) s->step = 1;
    Counters(s)->a = s->step;
    s->frameCount = FxStepCount(w + h - s->step, s->step, 0);
    return 0;
  }
  CountersPrivate* c = Counters(s);
  const int32_t step = s->step;
  if (s->frame == 0) {
    c->a = step;
    c->b = 0;
  }
  FxShowLayer(s);
  if (c->a >= w + h) {
    c->a = w + h;
    FxSetDone(done);
  }
  c->b = std::min(c->b + 1, h / step + 1);
  for (int32_t i = 0; i < c->b; ++i) {
    const int32_t cellX = c->a - (i + 1) * step;
    if (cellX + step <= 0) break;  // every further cell lies farther left
    FxDrawNewPiece(s, cellX, i * step, step, step);
  }
  c->a += step;
  FxFinishFrame(s);
  return 0;
}

}  // namespace ov
