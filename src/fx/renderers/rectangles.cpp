#include "fx/renderers/rectangles.h"

#include <algorithm>

#include "fx/fx_frame.h"
#include "fx/fx_speed.h"
#include "fx/fx_state.h"

namespace ov {

namespace {

struct RectPrivate {
  int32_t size;
  int32_t previousX, previousY;  // the shrinking hole of the frame before
};

enum class Anchor : uint8_t { Start, Centre, End };
struct Anchors {
  Anchor x, y;
};

// Where RECTCENTER .. RECTNORTHWEST grow from; the shrinking rectangles of
// the same compass name close toward the opposite side.
constexpr Anchors kGrowFrom[] = {
    {Anchor::Centre, Anchor::Centre}, {Anchor::Centre, Anchor::Start}, {Anchor::End, Anchor::Start},
    {Anchor::End, Anchor::Centre},    {Anchor::End, Anchor::End},      {Anchor::Centre, Anchor::End},
    {Anchor::Start, Anchor::End},     {Anchor::Start, Anchor::Centre}, {Anchor::Start, Anchor::Start},
};

Anchor Opposite(Anchor a) {
  return a == Anchor::Start ? Anchor::End : a == Anchor::End ? Anchor::Start : Anchor::Centre;
}

struct Box {
  int32_t x, y, w, h;
};

// A rectangle of size n is n long on the area's longer side and keeps the
// area's proportions on the other; nothing for a size of 0 or less.
Box RectOfSize(const TransitionFxState* s, int32_t n) {
  if (n <= 0) return {0, 0, 0, 0};
  const int32_t longer = std::max(s->width, s->height), shorter = std::min(s->width, s->height);
  const double ratio = static_cast<double>(shorter) / static_cast<double>(longer);
  const int32_t across = std::max(1, static_cast<int32_t>(n * ratio + 1.0));
  return s->width < s->height ? Box{0, 0, across, n} : Box{0, 0, n, across};
}

int32_t Place(Anchor a, int32_t extent, int32_t size) {
  return a == Anchor::Start ? 0 : a == Anchor::End ? extent - size : (extent - size) / 2;
}

// The outer box without the inner one, as at most four strips.
void DrawRing(TransitionFxState* s, Box outer, Box inner) {
  const int32_t ix0 = std::max(inner.x, outer.x), iy0 = std::max(inner.y, outer.y);
  const int32_t ix1 = std::min(inner.x + inner.w, outer.x + outer.w);
  const int32_t iy1 = std::min(inner.y + inner.h, outer.y + outer.h);
  if (ix1 <= ix0 || iy1 <= iy0) {
    FxDrawNewPiece(s, outer.x, outer.y, outer.w, outer.h);
    return;
  }
  FxDrawNewPiece(s, outer.x, outer.y, outer.w, iy0 - outer.y);
  FxDrawNewPiece(s, outer.x, iy1, outer.w, outer.y + outer.h - iy1);
  FxDrawNewPiece(s, outer.x, iy0, ix0 - outer.x, iy1 - iy0);
  FxDrawNewPiece(s, ix1, iy0, outer.x + outer.w - ix1, iy1 - iy0);
}

int32_t PrepareRect(TransitionFxState* s, bool growing) {
  if (int32_t err = FxAllocPrivate(s, sizeof(RectPrivate))) return err;
  const int32_t longer = std::max(s->width, s->height);
  s->step = FxSpeedToStep(s->speed, longer, 70, 30, 200);
  if (s->step <= 0 || s->step > longer / 4) s->step = 1;
  auto* r = static_cast<RectPrivate*>(s->priv);
  r->size = growing ? s->step : longer - s->step;
  s->frameCount = FxStepCount(longer - s->step, s->step, 0);
  return 0;
}

// A centred rectangle whose distance to the edges is odd grows by the odd
// pixel on its right (bottom) side.
void PlaceCentredAxis(Anchor a, int32_t extent, int32_t* pos, int32_t* size) {
  *pos = Place(a, extent, *size);
  if (a == Anchor::Centre && (extent - *size) % 2 != 0) ++*size;
}

// The previous rectangle inside the new one at the same anchor: a centred
// axis keeps the odd pixel on the right (bottom).
int32_t Inside(Anchor a, int32_t outerPos, int32_t outerSize, int32_t innerSize) {
  return a == Anchor::Start ? outerPos : a == Anchor::End ? outerPos + outerSize - innerSize
                                                          : outerPos + (outerSize - innerSize) / 2;
}

}  // namespace

int32_t RenderRect(TransitionFxState* s, int32_t* done) {
  if (s->phase == FX_PHASE_PREPARE) return PrepareRect(s, true);
  auto* r = static_cast<RectPrivate*>(s->priv);
  const int32_t longer = std::max(s->width, s->height);
  if (s->frame == 0) r->size = s->step;
  FxShowLayer(s);
  const Anchors anchor = kGrowFrom[(s->effect - 38) % 9];
  Box now{0, 0, s->width, s->height};
  if (r->size < longer) {
    now = RectOfSize(s, r->size);
  } else {
    FxSetDone(done);
    r->size -= s->step;
  }
  PlaceCentredAxis(anchor.x, s->width, &now.x, &now.w);
  PlaceCentredAxis(anchor.y, s->height, &now.y, &now.h);
  Box before = RectOfSize(s, r->size - s->step);
  before.x = Inside(anchor.x, now.x, now.w, before.w);
  before.y = Inside(anchor.y, now.y, now.h, before.h);
  DrawRing(s, now, before);
  r->size += s->step;
  FxFinishFrame(s);
  return 0;
}

int32_t RenderRectBack(TransitionFxState* s, int32_t* done) {
  if (s->phase == FX_PHASE_PREPARE) return PrepareRect(s, false);
  auto* r = static_cast<RectPrivate*>(s->priv);
  const int32_t longer = std::max(s->width, s->height);
  if (s->frame == 0) {
    r->size = longer - s->step;
    r->previousX = r->previousY = 0;
  }
  FxShowLayer(s);
  const Anchors grow = kGrowFrom[(s->effect - 88) % 9];
  Box hole = RectOfSize(s, r->size);
  if (r->size <= 0) FxSetDone(done);
  hole.x = Place(Opposite(grow.x), s->width, hole.w);
  hole.y = Place(Opposite(grow.y), s->height, hole.h);
  Box before = RectOfSize(s, r->size + s->step);
  before.x = r->previousX;
  before.y = r->previousY;
  DrawRing(s, before, hole);
  r->previousX = hole.x;
  r->previousY = hole.y;
  r->size -= s->step;
  FxFinishFrame(s);
  return 0;
}

}  // namespace ov
