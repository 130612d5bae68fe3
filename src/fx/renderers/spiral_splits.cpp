/*
 * Draws the new picture piece by piece in five patterns: a band winding inward, rectangles growing
 * from the corners, rectangles growing inside the quarters, strips parting from two quarter lines,
 * and columns filled downward and upward. Each renderer is first called in the prepare phase,
 * which allocates its private record and fixes the step and the frame count without drawing. Later
 * calls draw only what their frame adds, working from the progress in that record, so frames must
 * run in order. Frame 0 resets the progress, which lets a replay start again. All but the spiral
 * finish by drawing the whole picture, which covers gaps left by rounding.
 */
#include "fx/renderers/spiral_splits.h"

#include <algorithm>

#include "fx/fx_frame.h"
#include "fx/fx_speed.h"
#include "fx/fx_state.h"

namespace ov {

namespace {

constexpr int32_t kNormalSpeed = -1, kFastSpeed = -2, kSlowSpeed = -3;

// `position` runs along the current leg: a y on even legs, an x on odd ones. While `counting` is
// set the band moves without drawing.
struct SpiralPrivate {
  int32_t position, leg, columnX, rowY, columnWidth, rowHeight, counting;
};
// `p` is the length reached along the larger side; the previous sizes bound what the corners
// already show.
struct SwissPrivate {
  int32_t p, previousX, previousY;
};
// `p` runs through both stages, and `changeP` is its value where the second began, so the growth
// there starts from nothing again.
struct QuadRectPrivate {
  int32_t previousWidth, previousHeight, p, changeP, changed, secondStage;
};
struct SplitPrivate {
  int32_t outer, inner;
};
struct UpNDownPrivate {
  int32_t p, pass;
};

int32_t Larger(const TransitionFxState* s) { return std::max(s->width, s->height); }
int32_t Smaller(const TransitionFxState* s) { return std::min(s->width, s->height); }
double SideRatio(const TransitionFxState* s) {
  const int32_t l = Larger(s);
  // An empty area gives 0 instead of dividing by zero.
  return l > 0 ? static_cast<double>(Smaller(s)) / l : 0.0;
}
// The private record and the step, limited to 1..30, of a piece renderer.
int32_t PreparePieces(TransitionFxState* s, size_t privateSize, int32_t normal, int32_t fast, int32_t slow) {
  if (int32_t e = FxAllocPrivate(s, privateSize)) return e;
  // The lower limit of 1 keeps every frame advancing, whatever the speed.
  s->step = std::clamp(FxSpeedToStep(s->speed, Larger(s), normal, fast, slow), 1, 30);
  return 0;
}
// A frame's start: a replay starts over, and the layer shows.
template <typename Private>
Private* StartPieceFrame(TransitionFxState* s) {
  auto* p = static_cast<Private*>(s->priv);
  if (s->frame == 0) *p = {};
  FxShowLayer(s);
  return p;
}
// The side across the larger one, for a length e along it.
void Proportional(const TransitionFxState* s, int32_t e, int32_t* w, int32_t* h) {
  // Adding 1 before truncating keeps the short side from lagging: in an 800x600 area, e = 100
  // gives 76 rather than 75.
  const int32_t other = std::max(static_cast<int32_t>(e * SideRatio(s) + 1.0), 1);
  if (s->width < s->height) *w = other, *h = e;
  else *w = e, *h = other;
}
void DrawWhole(TransitionFxState* s) { FxDrawNewPiece(s, 0, 0, s->width, s->height); }

// The band starts at the top of the right column.
void SpiralResetBand(TransitionFxState* s, SpiralPrivate* p) {
  p->position = 0;
  p->leg = 0;
  p->rowY = 0;
  p->columnX = s->width - p->columnWidth;
}

// Draws the strip at the band's position and moves the band on; 1 when the
// last leg ended.
int32_t SpiralStep(TransitionFxState* s, SpiralPrivate* p) {
  const int32_t st = s->step, w = s->width, h = s->height, cw = p->columnWidth, rh = p->rowHeight;
  const bool draw = p->counting == 0;
  const bool vertical = p->leg % 2 == 0;
  if (draw) {
    // Legs 2 and 3 take edge 0 directly, because `columnX` and `rowY` still hold the right column
    // and the bottom row at that point.
    if (vertical) FxDrawNewPiece(s, p->leg == 2 ? 0 : p->columnX, p->position, cw, st);
    else FxDrawNewPiece(s, p->position, p->leg == 3 ? 0 : p->rowY, st, rh);
  }
  // Each leg runs one way and ends on its bound: down the right column,
  // left along the bottom row, up the left column, right along the top row,
  // and so on inward.
  struct Leg {
    int32_t direction;  // +1 growing, -1 falling
    int32_t bound;
  };
  const Leg legs[12] = {{1, h - 1},      {-1, 0},         {-1, 0},           {1, w - cw},
                        {1, h - rh},     {-1, cw},        {-1, rh},          {1, w - 2 * cw},
                        {1, h - 2 * rh}, {-1, 2 * cw},    {-1, 2 * rh},      {1, w - 3 * cw}};
  const Leg& leg = legs[p->leg];
  // The move is clamped to the bound, so this equality is always met in the end, even on a tiny
  // area where a leg starts beyond its bound. The strip at the bound itself is drawn before the
  // leg changes.
  if (p->position != leg.bound) {
    p->position = leg.direction > 0 ? std::min(p->position + st, leg.bound) : std::max(p->position - st, leg.bound);
    return 0;
  }
  // Sets up the next leg, starting it just past the band it turns away from. The order matters
  // within a case: case 0 uses the old `columnX`, and case 5 the `rowY` set by case 4.
  switch (p->leg) {
    case 0: p->rowY = h - rh, p->position = p->columnX - st; break;
    case 1: p->position = p->rowY - st; break;
    case 2: p->position = cw; break;
    case 3: p->position = rh, p->columnX = w - 2 * cw; break;
    case 4: p->rowY = h - 2 * rh, p->position = p->columnX - st; break;
    case 5: p->columnX = cw, p->position = p->rowY - st; break;
    case 6: p->rowY = rh, p->position = 2 * cw; break;
    case 7: p->position = 2 * rh, p->columnX = w - 3 * cw; break;
    case 8: p->rowY = 3 * rh, p->position = p->columnX - st; break;
    case 9: p->columnX = 2 * cw, p->position = p->rowY - st; break;
    case 10: p->rowY = 2 * rh, p->position = 3 * cw; break;
    default: return 1;
  }
  ++p->leg;
  return 0;
}

}  // namespace

int32_t FxRenderSpiral(TransitionFxState* s, int32_t* done) {
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t e = FxAllocPrivate(s, sizeof(SpiralPrivate))) return e;
    auto* p = static_cast<SpiralPrivate*>(s->priv);
    switch (s->speed) {
      case kFastSpeed: s->step = 15; break;
      case kNormalSpeed: s->step = 10; break;
      case kSlowSpeed: s->step = 5; break;
      default: s->step = std::clamp(s->speed, 1, 30); break;
    }
    p->columnWidth = s->width / 7 + 1;
    p->rowHeight = s->height / 6 + 1;
    // The frame count is the number of strips the legs need: a dry run.
    SpiralResetBand(s, p);
    p->counting = 1;
    // Starts at 1 for the final call, which draws the last strip but returns 1 and so is not
    // counted by the loop.
    int32_t frames = 1;
    while (SpiralStep(s, p) == 0) ++frames;
    s->frameCount = frames;
    p->counting = 0;
    SpiralResetBand(s, p);
    return 0;
  }
  auto* p = static_cast<SpiralPrivate*>(s->priv);
  if (s->frame == 0) SpiralResetBand(s, p);
  FxShowLayer(s);
  if (SpiralStep(s, p) != 0 && done != nullptr) *done = 1;
  FxFinishFrame(s);
  return 0;
}

int32_t FxRenderSwiss(TransitionFxState* s, int32_t* done) {
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t e = PreparePieces(s, sizeof(SwissPrivate), 120, 60, 240)) return e;
    s->frameCount = FxStepCount(Larger(s) / 2, s->step, 1);
    return 0;
  }
  auto* p = StartPieceFrame<SwissPrivate>(s);
  p->p += s->step;
  int32_t ex = 0, ey = 0;
  Proportional(s, p->p, &ex, &ey);
  const int32_t px = p->previousX, py = p->previousY, w = s->width, h = s->height;
  if (p->p < Larger(s) / 2) {
    // Each corner grows by an L: a piece beside the old rectangle and one across its end. From
    // 10x8 to 20x16 the top-left corner adds (10, 0, 10, 16) and (0, 8, 20, 8), overlapping where
    // they meet.
    FxDrawNewPiece(s, px, 0, ex - px, ey);
    FxDrawNewPiece(s, 0, py, ex, ey - py);
    FxDrawNewPiece(s, 0, h - ey, ex, ey - py);
    FxDrawNewPiece(s, px, h - py, ex - px, py);
    FxDrawNewPiece(s, w - ex, h - ey, ex, ey - py);
    FxDrawNewPiece(s, w - ex, h - py, ex - px, py);
    FxDrawNewPiece(s, w - ex, 0, ex - px, ey);
    FxDrawNewPiece(s, w - ex, py, ex, ey - py);
  } else {
    DrawWhole(s);
    if (done != nullptr) *done = 1;
  }
  p->previousX = ex;
  p->previousY = ey;
  FxFinishFrame(s);
  return 0;
}

int32_t FxRenderQuadRect(TransitionFxState* s, int32_t* done) {
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t e = PreparePieces(s, sizeof(QuadRectPrivate), 120, 60, 240)) return e;
    s->frameCount = FxStepCount(Larger(s), s->step, 1);
    return 0;
  }
  auto* p = StartPieceFrame<QuadRectPrivate>(s);
  const int32_t mw = s->width / 2, mh = s->height / 2, l = Larger(s);
  p->p += s->step;
  int32_t w = 0, h = 0;
  Proportional(s, p->p - p->changeP, &w, &h);
  const int32_t stageShift = p->secondStage != 0 ? mw : 0;
  int32_t x0 = 0, y0 = 0;
  if (w < mw) {
    x0 = (mw - w) / 2 + stageShift;
    y0 = (mh - h) / 2;
  } else {
    w = mw, h = mh;
    x0 = stageShift;
  }
  const int32_t pw = p->previousWidth, ph = p->previousHeight;
  // Four strips frame the previous rectangle. Half the growth plus 1 makes them overlap it
  // slightly, so an odd difference leaves no gap.
  const int32_t gx = (w - pw) / 2 + 1, gy = (h - ph) / 2 + 1;
  for (int32_t quarter = 0; quarter < 2; ++quarter) {
    FxDrawNewPiece(s, x0, y0, gx, h);
    FxDrawNewPiece(s, x0 + gx, y0, pw, gy);
    FxDrawNewPiece(s, x0 + w - gx, y0, gx, h);
    FxDrawNewPiece(s, x0 + gx, y0 + h - gy, pw, gy);
    // The second rectangle lies diagonally opposite: the first stage fills top left and bottom
    // right, the second top right and bottom left.
    const int32_t dx = mw + s->width % 2;
    x0 += p->secondStage != 0 ? -dx : dx;
    y0 += mh + s->height % 2;
  }
  // Clearing the previous size makes the next rectangles start as solid pieces. At 800x600 with
  // step 10 the stage changes at p = 400, and the next frame measures from there with a length of
  // 10.
  if (p->changed == 0 && p->p >= l / 2) {
    p->previousWidth = p->previousHeight = 0;
    p->changeP = p->p;
    p->changed = p->secondStage = 1;
  } else if (p->p < l) {
    p->previousWidth = w;
    p->previousHeight = h;
  } else {
    DrawWhole(s);
    if (done != nullptr) *done = 1;
  }
  FxFinishFrame(s);
  return 0;
}

int32_t FxRenderSplit(TransitionFxState* s, int32_t* done) {
  const bool horizontal = s->effect == 108;
  const int32_t size = horizontal ? s->width : s->height;
  const int32_t quarter = size / 4, half = size / 2;
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t e = PreparePieces(s, sizeof(SplitPrivate), 120, 60, 240)) return e;
    s->frameCount = FxStepCount(quarter + s->step, s->step, 1);
  }
  auto* p = static_cast<SplitPrivate*>(s->priv);
  if (s->phase == FX_PHASE_PREPARE || s->frame == 0) {
    // One step off on either side, since each frame moves before drawing: the first frame puts
    // both strips exactly on the quarter line.
    p->outer = quarter + s->step;
    p->inner = quarter - s->step;
  }
  if (s->phase == FX_PHASE_PREPARE) return 0;
  FxShowLayer(s);
  const int32_t st = s->step;
  p->outer -= st;
  p->inner += st;
  bool finished = false;
  if (p->outer < 1) {
    p->outer = 0;
    finished = true;
  }
  const int32_t a = p->outer, b = p->inner;
  p->inner = std::min(p->inner, half);
  // Both halves use the same offsets. For a size of 801 the second starts at 401, so each spans
  // 400 lines.
  for (const int32_t start : {0, half + size % 2}) {
    if (horizontal) {
      FxDrawNewPiece(s, start + a, 0, st, s->height);
      FxDrawNewPiece(s, start + b, 0, st, s->height);
    } else {
      FxDrawNewPiece(s, 0, start + a, s->width, st);
      FxDrawNewPiece(s, 0, start + b, s->width, st);
    }
  }
  if (finished) {
    DrawWhole(s);
    if (done != nullptr) *done = 1;
  }
  FxFinishFrame(s);
  return 0;
}

int32_t FxRenderUpNDown(TransitionFxState* s, int32_t* done) {
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t e = PreparePieces(s, sizeof(UpNDownPrivate), 60, 30, 120)) return e;
    s->frameCount = FxStepCount(4 * s->height, s->step, 0);
    return 0;
  }
  auto* p = StartPieceFrame<UpNDownPrivate>(s);
  const int32_t st = s->step, h = s->height, cw = s->width / 8 + 1;
  // A height of 0 counts as past the last pass, so the effect ends on its first frame without
  // dividing by zero.
  const int32_t pass = h > 0 ? p->p / h : 4;
  const int32_t y = h > 0 ? p->p % h : 0;
  // Down and up column of each pass.
  constexpr int32_t kColumns[4][2] = {{0, 1}, {3, 2}, {4, 5}, {7, 6}};
  if (pass >= 1 && pass != p->pass) {
    FxDrawNewPiece(s, 0, y, cw, st + 2);
    FxDrawNewPiece(s, cw, 0, cw, st + 2);
    // Must come before the lookups below, as `kColumns` has rows only for passes 0 to 3.
    if (pass >= 4) {
      DrawWhole(s);
      if (done != nullptr) *done = 1;
      p->p += st;
      FxFinishFrame(s);
      return 0;
    }
    FxDrawNewPiece(s, kColumns[pass][0] * cw, 0, cw, st + 2);
    FxDrawNewPiece(s, kColumns[pass][1] * cw, h - st - 1, cw, st + 2);
    p->pass = pass;
  }
  const int32_t u = std::max(h - y - st, 1);
  FxDrawNewPiece(s, kColumns[p->pass][0] * cw, y, cw, st + 2);
  FxDrawNewPiece(s, kColumns[p->pass][1] * cw, u - 1, cw, st + 2);
  p->p += st;
  FxFinishFrame(s);
  return 0;
}

}  // namespace ov
