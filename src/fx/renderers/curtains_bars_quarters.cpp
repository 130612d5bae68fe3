#include "fx/renderers/curtains_bars_quarters.h"

#include "fx/fx_frame.h"
#include "fx/fx_speed.h"
#include "fx/fx_state.h"

namespace ov {

namespace {

// The two edges of the curtains (closing: left and right, opening: the
// lower and upper inner edge); the position of bars and quarters.
struct EdgesPrivate {
  int32_t a, b;
};

EdgesPrivate* Edges(TransitionFxState* s) { return static_cast<EdgesPrivate*>(s->priv); }

// The vertical curtains draw columns, the horizontal ones rows; every frame
// two strips of step + 1 lines.
int32_t RenderCloseCurtain(TransitionFxState* s, int32_t* done, bool vertical) {
  const int32_t d = vertical ? s->width : s->height;
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t err = FxAllocPrivate(s, sizeof(EdgesPrivate))) return err;
    s->step = FxSpeedToStep(s->speed, d, 140, 60, 320);
    if (s->step > d / 2) s->step = 1;
    s->frameCount = FxStepCount(d / 2, s->step + 1, 0);
    return 0;
  }
  EdgesPrivate* e = Edges(s);
  if (s->frame == 0) {
    e->a = 0;
    e->b = d - 1;
  }
  FxShowLayer(s);
  if (e->a >= d / 2) {
    e->a = d / 2;
    FxSetDone(done);
  }
  FxDrawNewLines(s, vertical, e->a, e->a + s->step);
  FxDrawNewLines(s, vertical, e->b - s->step, e->b);
  e->a += s->step + 1;
  e->b -= s->step + 1;
  FxFinishFrame(s);
  return 0;
}

int32_t RenderOpenCurtain(TransitionFxState* s, int32_t* done, bool vertical) {
  const int32_t d = vertical ? s->width : s->height;
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t err = FxAllocPrivate(s, sizeof(EdgesPrivate))) return err;
    s->step = FxSpeedToStep(s->speed, d, 140, 60, 320);
    if (s->step > d / 4) s->step = d / 4;
    s->frameCount = FxStepCount(d - 1 - (d / 2 - 1) - s->step, s->step + 1, 0);
    return 0;
  }
  EdgesPrivate* e = Edges(s);
  if (s->frame == 0) {
    e->a = d / 2;
    e->b = d / 2 - 1;
  }
  FxShowLayer(s);
  if (e->b >= d - 1 - s->step) {
    e->b = d - 1 - s->step;
    FxSetDone(done);
  }
  if (e->a - s->step < 0) e->a = s->step;
  FxDrawNewLines(s, vertical, e->b, e->b + s->step);
  FxDrawNewLines(s, vertical, e->a - s->step, e->a);
  e->a -= s->step + 1;
  e->b += s->step + 1;
  FxFinishFrame(s);
  return 0;
}

}  // namespace

int32_t RenderOpenCurtainV(TransitionFxState* state, int32_t* done) { return RenderOpenCurtain(state, done, true); }
int32_t RenderCloseCurtainV(TransitionFxState* state, int32_t* done) { return RenderCloseCurtain(state, done, true); }
int32_t RenderOpenCurtainH(TransitionFxState* state, int32_t* done) { return RenderOpenCurtain(state, done, false); }
int32_t RenderCloseCurtainH(TransitionFxState* state, int32_t* done) {
  return RenderCloseCurtain(state, done, false);
}

// First a bar of p + 1 columns grows in every 16-column cell, then a bar of
// p - 7 rows in every 16-row cell; the columns or rows past the last full
// cell are drawn whole all along.
int32_t RenderBars(TransitionFxState* s, int32_t* done) {
  constexpr int32_t kCell = 16;
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t err = FxAllocPrivate(s, sizeof(EdgesPrivate))) return err;
    s->step = FxSpeedToStep(s->speed, kCell, 16, 8, 40);
    if (s->step > 8) s->step = 8;
    s->frameCount = FxStepCount(23, s->step + 1, 0);
    return 0;
  }
  EdgesPrivate* e = Edges(s);
  if (s->frame == 0) e->a = 0;
  FxShowLayer(s);
  if (e->a > 22) {
    e->a = 23;
    FxSetDone(done);
  }
  const int32_t p = e->a;
  const bool columns = p <= 8;
  const int32_t extent = columns ? s->width : s->height;
  const int32_t cells = extent / kCell;
  const int32_t bar = columns ? p : p - 8;
  for (int32_t i = 0; i < cells; ++i) FxDrawNewLines(s, columns, kCell * i, kCell * i + bar);
  if (kCell * cells < extent) FxDrawNewLines(s, columns, kCell * cells, extent - 1);
  e->a += s->step + 1;
  FxFinishFrame(s);
  return 0;
}

// The left quarters are wiped downward, the right ones upward, all four at
// once; an odd column goes with the right half.
int32_t RenderQuarters(TransitionFxState* s, int32_t* done) {
  const int32_t mw = s->width / 2, mh = s->height / 2;
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t err = FxAllocPrivate(s, sizeof(EdgesPrivate))) return err;
    s->step = FxSpeedToStep(s->speed, s->width, 70, 30, 200);
    if (s->step > s->height / 4) s->step = s->height / 4;
    s->frameCount = FxStepCount(s->height - 1 - mh - s->step, s->step + 1, 0);
    return 0;
  }
  EdgesPrivate* e = Edges(s);
  if (s->frame == 0) e->a = 0;
  FxShowLayer(s);
  const int32_t last = s->height - 1 - mh - s->step;
  if (e->a >= last) {
    e->a = last;
    FxSetDone(done);
  }
  const int32_t p = e->a, n = s->step + 1;
  const int32_t rightWidth = s->width - mw;  // mw, or mw + 1 with the odd column
  FxDrawNewPiece(s, 0, p, mw, n);
  FxDrawNewPiece(s, 0, p + mh, mw, n);
  FxDrawNewPiece(s, mw, s->height - p - mh - 1 - s->step, rightWidth, n);
  FxDrawNewPiece(s, mw, s->height - 1 - p - s->step, rightWidth, n);
  e->a += n;
  FxFinishFrame(s);
  return 0;
}

}  // namespace ov
