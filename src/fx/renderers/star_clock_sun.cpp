#include "fx/renderers/star_clock_sun.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "fx/fx_frame.h"
#include "fx/fx_layer_frames.h"
#include "fx/fx_speed.h"
#include "fx/fx_state.h"
#include "fx/renderers/masked_frames.h"
#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "graphics/geometry.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"
#include "graphics/plane_access.h"
#include "layers/layer_model.h"
#include "os/os_memory.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

// Clipping a polygon against each of the four edges can at most double its
// points per pass; the buffers hold that many, plus the closing spare.
constexpr int32_t kClipGrowth = 16;
constexpr int32_t kStarPoints = 11;
constexpr int32_t kSunPoints = 361;
constexpr int32_t kClockPoints = 9;

struct ShapeRect {
  int32_t x, y, w, h;
};

struct ShapePrivate {
  BitmapHandle* work;
  BitmapHandle* effectMask;
  BitmapHandle* effectAlpha;
  // Where the target holds the last frame's composite (empty: nowhere) and
  // the effect mask that composite was made with.
  ShapeRect shown;
  BitmapHandle* shownMask;
  // The rows in which this frame may have set mask bits.
  int32_t gainedFirst, gainedLast;
  // The points of the shape that set them (0: the whole mask was set).
  int32_t filledPoints;
  PolygonPoint* points;  // two arrays of `capacity` points each
  int32_t* crossings;    // `capacity` entries for the scanline fill
  int32_t capacity;
  int32_t size;  // the star's size s or the sun's diameter d
  int32_t targetShowsOld;  // the driver's word, for the drawing call under way
  int32_t counting;
  // Clock wipe.
  PolygonPoint hand, previous;
  int32_t stage;
  int32_t corner;
  int32_t fullPolygon;
};

ShapePrivate* Private(TransitionFxState* s) { return static_cast<ShapePrivate*>(s->priv); }

int32_t ShapeStep(const TransitionFxState* s) {
  const int32_t step = FxSpeedToStep(s->speed, std::max(s->width, s->height), 12, 6, 24);
  return std::clamp(step, 1, 100);
}

int32_t PrepareShape(TransitionFxState* s, int32_t maxPoints) {
  if (int32_t err = FxAllocPrivate(s, sizeof(ShapePrivate))) return err;
  ShapePrivate* p = Private(s);
  p->work = CreateBitmap(s->width, s->height, 0, nullptr);
  if (p->work == nullptr) return ERR_BITMAP;
  p->effectMask = CreateMask(s->newImage, s->width, s->height, true, nullptr, 0);
  if (p->effectMask == nullptr) return ERR_ALLOCMASK;
  p->capacity = maxPoints * kClipGrowth + 1;
  p->points = static_cast<PolygonPoint*>(OSAlloc(sizeof(PolygonPoint) * 2 * static_cast<size_t>(p->capacity), 1));
  p->crossings = static_cast<int32_t*>(OSAlloc(sizeof(int32_t) * static_cast<size_t>(p->capacity), 1));
  if (p->points == nullptr || p->crossings == nullptr) return ERR_MEM;
  if (s->newAlpha != nullptr && s->reverse == 0) {
    p->effectAlpha = CreateAlphaChannel(s->width, s->height, true, nullptr, 0);
    if (p->effectAlpha == nullptr) return ERR_ALLOCALPHA;
  }
  return 0;
}

void CleanupShape(TransitionFxState* s) {
  ShapePrivate* p = Private(s);
  if (p == nullptr) return;
  OSFree(p->points);
  OSFree(p->crossings);
  DeleteBitmap(p->work);
  DeleteMaskBitmap(p->effectMask);
  DeleteMaskBitmap(p->shownMask);
  DeleteAlphaBitmap(p->effectAlpha);
  p->points = nullptr;
  p->crossings = nullptr;
  p->work = p->effectMask = p->effectAlpha = p->shownMask = nullptr;
}

// Clips the `count` points at the start of the first array to the area;
// the result is back in the first array. Returns its count.
int32_t ClipToArea(TransitionFxState* s, int32_t count) {
  ShapePrivate* p = Private(s);
  PolygonPoint* a = p->points;
  PolygonPoint* b = p->points + p->capacity;
  count = ClipPolygonEdge(count, a, b, 0, EDGE_KEEP_X_AT_LEAST);
  count = ClipPolygonEdge(count, b, a, 0, EDGE_KEEP_Y_AT_LEAST);
  count = ClipPolygonEdge(count, a, b, s->width - 1, EDGE_KEEP_X_AT_MOST);
  return ClipPolygonEdge(count, b, a, s->height - 1, EDGE_KEEP_Y_AT_MOST);
}

void FillShape(TransitionFxState* s, int32_t count) {
  ShapePrivate* p = Private(s);
  const PlaneData m = MaskData(p->effectMask);
  p->gainedFirst = 0;
  p->gainedLast = -1;
  p->filledPoints = 0;
  if (m.data == nullptr || count < 3) return;
  FillPolygonBits(m.data, m.bytesPerRow, m.height, p->crossings, p->points, count);
  p->filledPoints = count;
  p->gainedFirst = p->gainedLast = p->points[0].y;
  for (int32_t i = 1; i < count; ++i) {
    p->gainedFirst = std::min(p->gainedFirst, p->points[i].y);
    p->gainedLast = std::max(p->gainedLast, p->points[i].y);
  }
}

// The whole effect mask set: every row may have gained bits.
void FillWholeShape(TransitionFxState* s) {
  ShapePrivate* p = Private(s);
  FillMaskRect(p->effectMask, 0, 0, s->width, s->height, MASKVISIBLE);
  p->gainedFirst = 0;
  p->gainedLast = s->height - 1;
  p->filledPoints = 0;
}

void UpdateWholeLayer(TransitionFxState* s) {
  if (LayerData* v = FxWorkView(s))
    FxUpdateLayerRect(s, v->fxBitmap, 0, 0, v->drawX, v->drawY, v->drawWidth, v->drawHeight, v->drawWidth,
                      v->drawHeight, v->fxMask, v->fxAlpha, FXBLIT_FORCE_WINDOW);
}

// Rows gathered into one rectangle, and the gap in mask bytes below which
// two changed runs of a row band are drawn as one.
constexpr int32_t kBandRows = 16;
constexpr int32_t kRunGap = 4;

ShapeRect Intersect(const ShapeRect& a, const ShapeRect& b) {
  const int32_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int32_t x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

bool Contains(const ShapeRect& outer, const ShapeRect& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

// The columns the last filled shape can have reached in rows y0..y1, cut to
// `inside`: from its edges' crossings of those rows, a pixel wider each way
// than the fill rounds. False when it reaches none of them. Without a
// shape (the whole mask set) every column of `inside`.
bool ShapeColumns(const ShapePrivate* p, const ShapeRect& inside, int32_t y0, int32_t y1, int32_t* x0, int32_t* x1) {
  *x0 = inside.x;
  *x1 = inside.x + inside.w - 1;
  const int32_t count = p->filledPoints;
  if (count == 0) return true;
  double lo = 0, hi = -1;
  for (int32_t i = 0; i < count; ++i) {
    PolygonPoint a = p->points[i == 0 ? count - 1 : i - 1], b = p->points[i];
    if (a.y > b.y) std::swap(a, b);
    if (b.y < y0 - 1 || a.y > y1 + 1) continue;
    double from = a.x, to = b.x;
    if (a.y != b.y) {
      const double slope = (static_cast<double>(b.x) - a.x) / (static_cast<double>(b.y) - a.y);
      from = a.x + slope * (std::max(a.y, y0 - 1) - a.y);
      to = a.x + slope * (std::min(b.y, y1 + 1) - a.y);
    }
    if (hi < lo) lo = hi = from;
    lo = std::min({lo, from, to});
    hi = std::max({hi, from, to});
  }
  if (hi < lo) return false;
  *x0 = std::max(*x0, static_cast<int32_t>(std::floor(lo)) - 1);
  *x1 = std::min(*x1, static_cast<int32_t>(std::ceil(hi)) + 1);
  return *x0 <= *x1;
}

// Calls draw over the parts of `inside` where the effect mask differs from
// the one the target shows, a band of rows at a time, looking only where
// the last shape can have set bits. With `sync` the shown mask takes the
// bytes looked at, which then hold every change.
template <typename Draw>
void DrawGainedBits(const ShapePrivate* p, const PlaneData& now, const PlaneData& before, const ShapeRect& inside,
                    bool sync, Draw draw) {
  std::vector<uint8_t> gained(static_cast<size_t>((inside.w >> 3) + 2));
  for (int32_t band = inside.y; band < inside.y + inside.h; band += kBandRows) {
    const int32_t end = std::min(band + kBandRows, inside.y + inside.h);
    int32_t left = 0, right = 0;
    if (!ShapeColumns(p, inside, band, end - 1, &left, &right)) continue;
    const int32_t b0 = left >> 3, bytes = (right >> 3) - b0 + 1;
    int32_t firstRow = -1, lastRow = -1;
    std::fill_n(gained.begin(), bytes, uint8_t{0});
    for (int32_t y = band; y < end; ++y) {
      const uint8_t* n = now.data + static_cast<intptr_t>(y) * now.bytesPerRow + b0;
      uint8_t* b = before.data + static_cast<intptr_t>(y) * before.bytesPerRow + b0;
      if (std::memcmp(n, b, static_cast<size_t>(bytes)) == 0) continue;
      for (int32_t k = 0; k < bytes; ++k) gained[static_cast<size_t>(k)] |= static_cast<uint8_t>(n[k] ^ b[k]);
      if (sync) std::memcpy(b, n, static_cast<size_t>(bytes));
      if (firstRow < 0) firstRow = y;
      lastRow = y;
    }
    if (firstRow < 0) continue;
    const auto emit = [&](int32_t first, int32_t last) {
      const int32_t x0 = std::max((b0 + first) * 8, left);
      const int32_t x1 = std::min((b0 + last + 1) * 8, right + 1);
      draw(x0, firstRow, x1 - x0, lastRow - firstRow + 1);
    };
    int32_t runStart = -1, lastSet = -1;
    for (int32_t k = 0; k < bytes; ++k) {
      if (gained[static_cast<size_t>(k)] == 0) continue;
      if (runStart >= 0 && k - lastSet > kRunGap) {
        emit(runStart, lastSet);
        runStart = -1;
      }
      if (runStart < 0) runStart = k;
      lastSet = k;
    }
    if (runStart >= 0) emit(runStart, lastSet);
  }
}

// Outside the layer mode the target keeps each frame's composite of the old
// and new pictures, and the effect mask only gains bits between frames; so
// where the target is known to show the composite of the shown mask only
// the pixels whose mask bits changed need drawing, and the rest of the
// frame's rectangle is drawn whole. The target is known to show it inside
// the last frame's rectangle, and over the whole area (with an empty mask)
// while it shows the old picture the driver left there. The pixels drawn
// come out as the whole rectangle's would. `draw` makes the composite of a
// rectangle, `drawGained` one where the target shows the shown mask's.
// Answers false when the frame must be drawn whole by the caller.
template <typename Draw, typename DrawGained>
bool DrawChangesOnly(TransitionFxState* s, const ShapeRect& frame, Draw draw, DrawGained drawGained) {
  ShapePrivate* p = Private(s);
  if (FxWorkView(s) != nullptr || s->phase != FX_PHASE_NEXT_FRAME || s->seeking != 0 || frame.w <= 0 ||
      frame.h <= 0 || frame.x < 0 || frame.y < 0 || frame.x + frame.w > s->width || frame.y + frame.h > s->height)
    return false;
  if (p->shownMask == nullptr) {
    p->shownMask = CreateMask(s->newImage, s->width, s->height, true, nullptr, 0);
    p->shown = {};
  }
  const PlaneData now = MaskData(p->effectMask), before = MaskData(p->shownMask);
  if (now.data == nullptr || before.data == nullptr || now.bytesPerRow != before.bytesPerRow) return false;
  if (std::exchange(p->targetShowsOld, 0) != 0) {
    std::memset(before.data, 0, static_cast<size_t>(before.bytesPerRow) * static_cast<size_t>(before.height));
    p->shown = {0, 0, s->width, s->height};
  }
  const ShapeRect in = Intersect(frame, p->shown);
  // The shown mask is kept a copy of the whole effect mask as the last
  // frame left it; rows outside the frame's rectangle never count as drawn.
  // Inside the known part the bytes looked at for changes hold them all.
  int32_t copyFirst = std::max(p->gainedFirst, 0), copyLast = std::min(p->gainedLast, s->height - 1);
  const bool sync = in.w != 0 && Contains(p->shown, frame);
  if (in.w == 0) {
    draw(frame.x, frame.y, frame.w, frame.h);
    copyFirst = 0;
    copyLast = s->height - 1;
  } else {
    const int32_t right = frame.x + frame.w, bottom = frame.y + frame.h;
    if (in.y > frame.y) draw(frame.x, frame.y, frame.w, in.y - frame.y);
    if (in.y + in.h < bottom) draw(frame.x, in.y + in.h, frame.w, bottom - in.y - in.h);
    if (in.x > frame.x) draw(frame.x, in.y, in.x - frame.x, in.h);
    if (in.x + in.w < right) draw(in.x + in.w, in.y, right - in.x - in.w, in.h);
    // Bits gained anywhere the target is known are drawn, so the shown
    // mask stays true there even for a bit outside the frame's rectangle.
    const ShapeRect gained = Intersect(p->shown, {0, copyFirst, s->width, copyLast - copyFirst + 1});
    if (gained.w > 0) DrawGainedBits(p, now, before, gained, sync, drawGained);
  }
  if (!sync && copyFirst <= copyLast)
    std::memcpy(before.data + static_cast<intptr_t>(copyFirst) * before.bytesPerRow,
                now.data + static_cast<intptr_t>(copyFirst) * now.bytesPerRow,
                static_cast<size_t>(copyLast - copyFirst + 1) * static_cast<size_t>(now.bytesPerRow));
  // The known part stays a rectangle: the larger of the two when one holds
  // the other, else the frame's.
  if (!Contains(p->shown, frame)) p->shown = frame;
  return true;
}

// Draws the new picture through the effect mask over the rectangle; in a
// reverse run in the real-time layer mode cuts the shape out of the layer.
void ApplyShape(TransitionFxState* s, int32_t rx, int32_t ry, int32_t rw, int32_t rh, int32_t frameFlags) {
  ShapePrivate* p = Private(s);
  LayerData* v = FxWorkView(s);
  if (v != nullptr && s->reverse != 0) {
    if (s->newAlpha != nullptr && v->fxAlpha != nullptr)
      MaskedAlphaCopy(p->effectMask, v->fxAlpha, s->newAlpha, s->width, s->height, 1);
    else if (v->fxMask != nullptr)
      BltMaskToMask(p->effectMask, 0, 0, v->fxMask, 0, 0, s->width, s->height, MASKINVISIBLE, nullptr, 0);
    if (s->phase == FX_PHASE_NEXT_FRAME && s->seeking == 0) UpdateWholeLayer(s);
    return;
  }
  bool alphaFilled = false;
  if (s->newMask != nullptr && s->reverse == 0) {
    BltMaskToMask(s->newMask, 0, 0, p->effectMask, 0, 0, s->width, s->height, MASKAND, nullptr, 0);
  } else if (s->newAlpha != nullptr && p->effectAlpha != nullptr) {
    MaskedAlphaCopy(p->effectMask, p->effectAlpha, s->newAlpha, s->width, s->height, 0);
    alphaFilled = true;
  }
  const auto draw = [&](int32_t x, int32_t y, int32_t w, int32_t h) {
    FxMaskedBlit(s->newImage, x, y, s->target, s->x + x, s->y + y, w, h, s->width, s->height, s->targetWidth,
                 s->targetHeight, s->bltFlags, frameFlags | FXBLIT_KEEP_COPIES, s->oldImage,
                 alphaFilled ? nullptr : p->effectMask, p->work, alphaFilled ? p->effectAlpha : nullptr, s);
  };
  // Where the target shows the composite of fewer mask bits, the new
  // picture through the mask is all a rectangle still needs; an alpha
  // channel would blend twice what it already blended.
  const bool overShown = !alphaFilled && FxTargetKeepsMaskedDraws(s);
  const auto drawGained = [&](int32_t x, int32_t y, int32_t w, int32_t h) {
    if (overShown) FxDrawNewThroughMask(s, p->effectMask, x, y, w, h);
    else draw(x, y, w, h);
  };
  if (!DrawChangesOnly(s, {rx, ry, rw, rh}, draw, drawGained)) {
    draw(rx, ry, rw, rh);
    p->shown = {};
  }
}

// Takes the driver's word that the target still shows the old picture: it
// holds for the first drawing call only.
void TakeTargetShowsOld(TransitionFxState* s) { Private(s)->targetShowsOld = std::exchange(s->targetShowsOld, 0); }

// The common start of a direct draw: the layer back to its state before the
// run and the effect mask empty. Answers the frame flags.
int32_t StartDirectDraw(TransitionFxState* s) {
  ShapePrivate* p = Private(s);
  LayerData* v = FxWorkView(s);
  if (v != nullptr && s->reverse != 0) BltBitmap(s->newImage, 0, 0, v->fxBitmap, 0, 0, s->width, s->height);
  p->shown = {};
  p->targetShowsOld = 0;
  if (s->relayout == 0) {
    FxEraseView(s, FXBLIT_NO_UPDATE | (s->reverse != 0 ? FXBLIT_ERASE_VISIBLE : 0));
    FillMaskRect(p->effectMask, 0, 0, s->width, s->height, MASKINVISIBLE);
    if (p->effectAlpha != nullptr) FillAlphaRect(p->effectAlpha, 0, 0, s->width, s->height, 0);
  }
  return FXBLIT_NO_UPDATE;
}

// The star and sun: a direct draw starts from the size of its frame, a
// next frame shows the layer. Answers the frame flags.
int32_t StartGrowingFrame(TransitionFxState* s) {
  if (s->phase != FX_PHASE_SEEK) {
    FxShowLayer(s);
    return 0;
  }
  const int32_t flags = StartDirectDraw(s);
  Private(s)->size = s->step * s->frame + 10;
  return flags;
}

// The end of a phase-1 frame: shown unless replayed, then counted.
void EndShapeFrame(TransitionFxState* s) {
  if (s->phase == FX_PHASE_NEXT_FRAME) FxFinishFrame(s);
}

// The frame count of the sun and clock wipe: the renderer run without
// drawing until it reports done. A shape that never closes stops at a bound
// rather than hanging.
template <typename Frame>
void CountFrames(TransitionFxState* s, Frame frame) {
  ShapePrivate* p = Private(s);
  s->phase = FX_PHASE_NEXT_FRAME;
  p->counting = 1;
  s->frame = 0;
  int32_t done = 0;
  const int32_t bound = 4 * (s->width + s->height) + 16;
  while (done == 0 && s->frame < bound) {
    frame(&done);
    ++s->frame;
  }
  s->frameCount = s->frame;
  s->frame = 0;
  s->phase = FX_PHASE_PREPARE;
  p->counting = 0;
}

// ---- Star ----

void StarExtents(const TransitionFxState* s, int32_t size, int32_t* sw, int32_t* sh) {
  if (s->width < s->height) {
    *sw = std::max(static_cast<int32_t>(std::trunc(static_cast<double>(size) * s->width / s->height + 1.0)), 1);
    *sh = size;
  } else {
    *sw = size;
    *sh = std::max(static_cast<int32_t>(std::trunc(static_cast<double>(size) * s->height / s->width + 1.0)), 1);
  }
}

// ---- Sun ----

// The ellipse of diameter d clipped to the area; answers its point count
// and whether it covers the whole area.
int32_t SunPolygon(TransitionFxState* s, bool* covers) {
  ShapePrivate* p = Private(s);
  const int32_t d = p->size;
  int32_t a = d, b = d;
  if (s->width < s->height) a = static_cast<int32_t>(std::trunc(static_cast<double>(d) * s->width / s->height + 1.0));
  else b = static_cast<int32_t>(std::trunc(static_cast<double>(d) * s->height / s->width + 1.0));
  if (a <= 2) a = 3;
  if (b <= 2) b = 3;
  if (a % 2 == 0) ++a;
  if (b % 2 == 0) ++b;
  int32_t count = EllipsePoints(p->points, p->capacity - 1, a / 2, b / 2, 0, 360);
  for (int32_t i = 0; i < count; ++i) {
    p->points[i].x += (s->width - a) / 2;
    p->points[i].y += (s->height - b) / 2;
  }
  count = ClipToArea(s, count);
  *covers = count > 0;
  for (int32_t i = 0; i < count && *covers; ++i) {
    const PolygonPoint& q = p->points[i];
    *covers = (q.x == 0 || q.x == s->width - 1) && (q.y == 0 || q.y == s->height - 1);
  }
  return count;
}

void SunFrame(TransitionFxState* s, int32_t* done, int32_t frameFlags) {
  ShapePrivate* p = Private(s);
  bool covers = false;
  const int32_t count = SunPolygon(s, &covers);
  if (covers && done != nullptr) *done = 1;
  if (p->counting == 0) {
    FillShape(s, count);
    // The last frame leaves the whole new picture, edges included.
    if (covers) FillWholeShape(s);
    ApplyShape(s, 0, 0, s->width, s->height, frameFlags);
  }
  p->size += s->step;
}

// ---- Clock wipe ----

void AdvanceHand(TransitionFxState* s) {
  ShapePrivate* p = Private(s);
  const int32_t w = s->width, h = s->height, step = s->step;
  PolygonPoint& hand = p->hand;
  p->previous = hand;
  switch (p->stage) {
    case 0:
      hand.x += step;
      if (hand.x >= w) {
        hand.y = hand.x - w + 1;
        hand.x = w - 1;
        p->stage = 1;
        p->corner = 1;
      }
      break;
    case 1:
      hand.y += step;
      if (hand.y >= h) {
        hand.y = h - 1;
        hand.x = (w - 1) + (h - 1) - hand.y;
        p->stage = 2;
        p->corner = 1;
      }
      break;
    case 2:
      hand.x -= step;
      if (hand.x < 0) {
        hand.y = h - 1 + hand.x;
        hand.x = 0;
        p->stage = 3;
        p->corner = 1;
      }
      break;
    case 3:
      hand.y -= step;
      if (hand.y < 0) {
        hand.x = -hand.y;
        hand.y = 0;
        p->stage = 4;
        p->corner = 1;
      }
      break;
    case 4:
      hand.x += step;
      if (hand.x > w / 2 + 1) {
        hand.x = w / 2 + 1;
        p->stage = 5;
      }
      break;
    default:
      break;
  }
}

void ClockFrame(TransitionFxState* s, int32_t* done, int32_t frameFlags) {
  ShapePrivate* p = Private(s);
  const int32_t w = s->width, h = s->height;
  const PolygonPoint centre{w / 2, h / 2};
  const bool finished = p->stage == 5;
  if (finished && done != nullptr) *done = 1;
  if (p->counting == 0) {
    PolygonPoint* q = p->points;
    int32_t n = 0;
    q[n++] = centre;
    int32_t bx = 0, by = 0;
    if (p->fullPolygon != 0) {
      q[n++] = {w / 2, 0};
      if (p->stage > 0) q[n++] = {w - 1, 0};
      if (p->stage > 1) q[n++] = {w - 1, h - 1};
      if (p->stage > 2) q[n++] = {0, h - 1};
      if (p->stage > 3) q[n++] = {0, 0};
    } else {
      q[n++] = p->previous;
      const bool movedY = p->hand.y != p->previous.y, movedX = p->hand.x != p->previous.x;
      if (p->corner != 0) {
        if (p->stage == 1 && movedY) q[n++] = {w - 1, p->previous.y};
        else if (p->stage == 2 && movedX) q[n++] = {w - 1, h - 1};
        else if (p->stage == 3 && movedY) q[n++] = {0, h - 1};
        else if (p->stage == 4 && movedX) q[n++] = {0, 0};
      }
      bx = std::min({p->hand.x, p->previous.x, centre.x});
      by = std::min({p->hand.y, p->previous.y, centre.y});
      // The corner passed since the previous frame widens the rectangle.
      for (int32_t i = 0; i < n; ++i) {
        bx = std::min(bx, q[i].x);
        by = std::min(by, q[i].y);
      }
    }
    q[n++] = p->hand;
    q[n++] = centre;
    const int32_t count = ClipToArea(s, n);
    FillShape(s, count);
    if (finished) {
      FillWholeShape(s);
      bx = by = 0;
    }
    bx = std::max(bx, 0);
    by = std::max(by, 0);
    ApplyShape(s, bx, by, w - bx, h - by, p->fullPolygon != 0 ? FXBLIT_NO_UPDATE : frameFlags);
  }
  AdvanceHand(s);
}

}  // namespace

void ResetClockHand(TransitionFxState* s) {
  ShapePrivate* p = Private(s);
  p->previous = {s->width / 2, 0};
  p->hand = {s->width / 2 + s->step, 0};
  p->stage = 0;
  p->corner = 0;
}

int32_t FxRenderStar(TransitionFxState* s, int32_t* done) {
  if (s->phase == FX_PHASE_PREPARE) {
    s->step = ShapeStep(s);
    if (int32_t err = PrepareShape(s, kStarPoints)) return err;
    ShapePrivate* p = Private(s);
    p->size = s->step + 10;
    if (s->width >= s->height) {
      s->frameCount = FxStepCount(4 * s->width - s->step - 10, s->step, 0);
    } else {
      int32_t frames = 1, sw = 0, sh = 0;
      for (int32_t size = p->size;; size += s->step, ++frames) {
        StarExtents(s, size, &sw, &sh);
        if (sw >= 4 * s->width) break;
      }
      s->frameCount = frames;
    }
    return 0;
  }
  ShapePrivate* p = Private(s);
  TakeTargetShowsOld(s);
  const int32_t frameFlags = StartGrowingFrame(s);
  int32_t sw = 0, sh = 0;
  StarExtents(s, p->size, &sw, &sh);
  LayerData* v = FxWorkView(s);
  if (sw >= 4 * s->width) {
    if (done != nullptr) *done = 1;
    if (v != nullptr && s->reverse != 0) {
      if (s->newAlpha != nullptr && v->fxAlpha != nullptr) FillAlphaRect(v->fxAlpha, 0, 0, s->width, s->height, 0);
      else if (v->fxMask != nullptr) FillMaskRect(v->fxMask, 0, 0, s->width, s->height, MASKINVISIBLE);
      if (s->phase == FX_PHASE_NEXT_FRAME && s->seeking == 0) UpdateWholeLayer(s);
    } else {
      p->shown = {};
      FxMaskedBlit(s->newImage, 0, 0, s->target, s->x, s->y, s->width, s->height, s->width, s->height,
                   s->targetWidth, s->targetHeight, s->bltFlags, s->displayFlag23 != 0 ? FXBLIT_NO_UPDATE : frameFlags,
                   s->oldImage, s->newMask, p->work, s->newAlpha, s);
    }
  } else {
    const int32_t cx = (s->width - sw) / 2, cy = (s->height - sh) / 2;
    const auto t = [](double f, int32_t extent) { return static_cast<int32_t>(std::trunc(f * extent)); };
    const PolygonPoint star[kStarPoints] = {
        {cx, cy + t(0.375, sh)},
        {cx + t(0.4, sw), cy + t(0.375, sh)},
        {cx + sw / 2, cy},
        {cx + sw - t(0.4, sw), cy + t(0.375, sh)},
        {cx + sw - 1, cy + t(0.375, sh)},
        {cx + sw - t(0.3, sw), cy + t(0.6, sh)},
        {cx + sw - sw / 5, cy + sh - 1},
        {cx + sw / 2, cy + sh - sh / 4},
        {cx + sw / 5, cy + sh - 1},
        {cx + t(0.3, sw), cy + t(0.6, sh)},
        {cx, cy + t(0.375, sh)},
    };
    std::copy(star, star + kStarPoints, p->points);
    FillShape(s, ClipToArea(s, kStarPoints));
    ApplyShape(s, std::max(cx, 0), std::max(cy, 0), std::min(sw, s->width), std::min(sh, s->height), frameFlags);
  }
  p->size += s->step;
  EndShapeFrame(s);
  return 0;
}

void FxCleanupStar(TransitionFxState* s, int32_t) { CleanupShape(s); }

int32_t FxRenderSun(TransitionFxState* s, int32_t* done) {
  if (s->phase == FX_PHASE_PREPARE) {
    s->step = ShapeStep(s);
    if (int32_t err = PrepareShape(s, kSunPoints)) return err;
    ShapePrivate* p = Private(s);
    p->size = s->step + 10;
    CountFrames(s, [&](int32_t* d) { SunFrame(s, d, 0); });
    p->size = s->step + 10;
    return 0;
  }
  TakeTargetShowsOld(s);
  const int32_t frameFlags = StartGrowingFrame(s);
  SunFrame(s, done, frameFlags);
  EndShapeFrame(s);
  return 0;
}

void FxCleanupSun(TransitionFxState* s, int32_t) { CleanupShape(s); }

int32_t FxRenderClockWipe(TransitionFxState* s, int32_t* done) {
  if (s->phase == FX_PHASE_PREPARE) {
    switch (s->speed) {
      case -2: s->step = 15; break;
      case -1: s->step = 10; break;
      case -3: s->step = 5; break;
      default: s->step = std::clamp(s->speed, 1, 30);
    }
    if (int32_t err = PrepareShape(s, kClockPoints)) return err;
    ResetClockHand(s);
    CountFrames(s, [&](int32_t* d) { ClockFrame(s, d, 0); });
    ResetClockHand(s);
    return 0;
  }
  ShapePrivate* p = Private(s);
  TakeTargetShowsOld(s);
  if (s->phase == FX_PHASE_SEEK) {
    // The hand's path is replayed without drawing, then everything it swept
    // is filled at once.
    StartDirectDraw(s);
    const int32_t n = s->frame;
    s->frame = 0;
    s->phase = FX_PHASE_NEXT_FRAME;
    p->counting = 1;
    ResetClockHand(s);
    int32_t scratch = 0;
    for (int32_t i = 0; i + 1 < n; ++i) ClockFrame(s, &scratch, 0);
    p->counting = 0;
    p->fullPolygon = 1;
    ClockFrame(s, done, FXBLIT_NO_UPDATE);
    p->fullPolygon = 0;
    s->frame = n;
    s->phase = FX_PHASE_SEEK;
    return 0;
  }
  FxShowLayer(s);
  ClockFrame(s, done, 0);
  EndShapeFrame(s);
  return 0;
}

void FxCleanupClockWipe(TransitionFxState* s, int32_t) { CleanupShape(s); }

}  // namespace ov
