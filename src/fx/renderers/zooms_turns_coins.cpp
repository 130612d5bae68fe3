#include "fx/renderers/zooms_turns_coins.h"

#include <algorithm>
#include <cstdlib>

#include "fx/fx_frame.h"
#include "fx/fx_layer_frames.h"
#include "fx/fx_speed.h"
#include "fx/fx_state.h"
#include "fx/renderers/picture_pieces.h"

namespace ov {

namespace {

constexpr int32_t ZOOMIN = 118, CRUSHLEFT = 120, CRUSHRIGHT = 121, CRUSHTOP = 122, VFLIPCOIN = 124,
                  VLOWFLIPCOIN = 125, HFLIPCOIN = 126, TURNDOWNTOP = 128, TURNDOWNBOTTOM = 129,
                  TURNDOWNLEFT = 130;

struct Rect {
  int32_t x, y, w, h;
};
struct ZoomPrivate {
  Rect last;
  int32_t p;
};
struct ProgressPrivate {
  int32_t p;
};
struct CoinPrivate {
  int32_t p;
  Rect last;
};

// Everything these families share about a frame's start: the layer shows,
// and the progress is the stored one, or that of the frame for a direct draw.
int32_t FrameProgress(TransitionFxState* s, int32_t* stored) {
  if (s->phase == FX_PHASE_SEEK) return s->step * s->frame;
  FxShowLayer(s);
  if (s->frame == 0) *stored = s->step;
  return *stored;
}

// The end of a frame: progress moves on, a played frame is shown and counted.
void EndFrame(TransitionFxState* s, int32_t* stored, int32_t p) {
  *stored = p + s->step;
  if (s->phase == FX_PHASE_NEXT_FRAME) FxFinishFrame(s);
}

int32_t Prepare(TransitionFxState* s, size_t privateSize, int32_t distance, int32_t total) {
  if (int32_t e = FxAllocPrivate(s, privateSize)) return e;
  s->step = FxSpeedToStep(s->speed, distance, 60, 30, 120);
  s->frameCount = FxStepCount(total - s->step, s->step, 0);
  return 0;
}

void RefreshIfEmulated(TransitionFxState* s, int32_t which) {
  if (s->bgpicEmu != 0) FxRefreshImages(s, which);
}

// Fills with the colour what lies between the rectangle drawn last and the
// frame's own, which the frame's picture then covers. The rectangles of
// these families nest, shrinking toward the middle frame and growing after
// it: every frame reached by steps then shows the colour all round its
// rectangle, and a frame drawn directly fills from the whole area, so it
// shows the same. The frame's rectangle becomes the one drawn last.
void FillAroundRect(TransitionFxState* s, Rect* last, const Rect& r, int32_t flags) {
  const Rect o = s->phase == FX_PHASE_SEEK ? Rect{0, 0, s->width, s->height} : *last;
  const uint32_t colour = FxParameterColour(s);
  FxFillRect(s, o.x, o.y, r.x - o.x, o.h, colour, flags);
  FxFillRect(s, o.x, o.y, o.w, r.y - o.y, colour, flags);
  FxFillRect(s, r.x + r.w, o.y, o.x + o.w - (r.x + r.w), o.h, colour, flags);
  FxFillRect(s, o.x, r.y + r.h, o.w, o.y + o.h - (r.y + r.h), colour, flags);
  *last = r;
}

}  // namespace

int32_t FxRenderZoomInOut(TransitionFxState* s, int32_t* done) {
  const int32_t l = std::max(s->width, s->height), shortSide = std::min(s->width, s->height);
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t e = Prepare(s, sizeof(ZoomPrivate), l, 2 * l)) return e;
    auto* z = static_cast<ZoomPrivate*>(s->priv);
    z->p = s->step;
    z->last = {0, 0, s->width, s->height};
    if (s->effect == ZOOMIN && s->parameter == -1) s->parameter = 0;
    return 0;
  }
  auto* z = static_cast<ZoomPrivate*>(s->priv);
  int32_t p = FrameProgress(s, &z->p);
  const int32_t flags = FxFrameFlags(s);
  const bool zoomIn = s->effect == ZOOMIN;
  Rect r{0, 0, s->width, s->height};
  if (p >= 2 * l) {
    p = 2 * l;
    if (done != nullptr) *done = 1;
  } else {
    const int32_t e = std::max(std::abs(p - l), 1);
    const int32_t other = std::max(static_cast<int32_t>(static_cast<double>(e) * shortSide / l + 1.0), 1);
    // The short side gains a pixel where it is as long as the long one (a
    // single pixel): the rectangle stays inside the area.
    if (s->width >= s->height) r.w = e, r.h = std::min(other, s->height);
    else r.w = std::min(other, s->width), r.h = e;
    r.x = (s->width - r.w) / 2;
    r.y = (s->height - r.h) / 2;
  }
  const bool firstHalf = p <= l;
  RefreshIfEmulated(s, firstHalf ? 3 : 2);
  const BitmapHandle* picture = firstHalf ? s->oldImage : s->newImage;
  if (zoomIn) {
    FillAroundRect(s, &z->last, r, flags);
    if (int32_t e = FxDrawScaledPart(s, picture, 0, 0, s->width, s->height, r.x, r.y, r.w, r.h, flags)) return e;
  } else if (int32_t e = FxDrawScaledPart(s, picture, r.x, r.y, r.w, r.h, 0, 0, s->width, s->height, flags)) {
    return e;
  }
  EndFrame(s, &z->p, p);
  return 0;
}

int32_t FxRenderCrush(TransitionFxState* s, int32_t* done) {
  const bool across = s->effect == CRUSHLEFT || s->effect == CRUSHRIGHT;
  const int32_t d = across ? s->width : s->height;
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t e = Prepare(s, sizeof(ProgressPrivate), d, d)) return e;
    static_cast<ProgressPrivate*>(s->priv)->p = s->step;
    return 0;
  }
  auto* c = static_cast<ProgressPrivate*>(s->priv);
  int32_t p = FrameProgress(s, &c->p);
  const int32_t flags = FxFrameFlags(s);
  if (p >= d) {
    p = d;
    if (done != nullptr) *done = 1;
  }
  RefreshIfEmulated(s, 3);
  const int32_t rest = d - p, w = s->width, h = s->height;
  // Where the new picture's band goes and where the squeezed old one does.
  int32_t nx = 0, ny = 0, ox = 0, oy = 0;
  switch (s->effect) {
    case CRUSHLEFT: ox = p; break;
    case CRUSHRIGHT: nx = w - p; break;
    case CRUSHTOP: oy = p; break;
    default: ny = h - p; break;
  }
  if (int32_t e = FxDrawScaledPart(s, s->newImage, 0, 0, w, h, nx, ny, across ? p : w, across ? h : p, flags))
    return e;
  if (rest != 0)
    if (int32_t e = FxDrawScaledPart(s, s->oldImage, 0, 0, w, h, ox, oy, across ? rest : w, across ? h : rest, flags))
      return e;
  EndFrame(s, &c->p, p);
  return 0;
}

int32_t FxRenderFlipCoin(TransitionFxState* s, int32_t* done) {
  const bool vertical = s->effect == VFLIPCOIN || s->effect == VLOWFLIPCOIN;
  const int32_t d = vertical ? s->height : s->width;
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t e = Prepare(s, sizeof(CoinPrivate), d, 2 * d)) return e;
    *static_cast<CoinPrivate*>(s->priv) = {s->step, {0, 0, s->width, s->height}};
    if (s->parameter == -1) s->parameter = 0;
    return 0;
  }
  auto* c = static_cast<CoinPrivate*>(s->priv);
  int32_t p = FrameProgress(s, &c->p);
  const int32_t flags = FxFrameFlags(s);
  if (p >= 2 * d) {
    p = 2 * d;
    if (done != nullptr) *done = 1;
  }
  const int32_t t = std::max(std::abs(p - d), 1);
  Rect r{0, 0, s->width, s->height};
  switch (s->effect) {
    case VFLIPCOIN: r.y = (s->height - t) / 2, r.h = t; break;
    case VLOWFLIPCOIN: r.y = s->height - t, r.h = t; break;
    case HFLIPCOIN: r.x = (s->width - t) / 2, r.w = t; break;
    default: r.x = s->width - t, r.w = t; break;
  }
  const bool firstHalf = p <= d;
  RefreshIfEmulated(s, firstHalf ? 3 : 2);
  FillAroundRect(s, &c->last, r, flags);
  const BitmapHandle* picture = firstHalf ? s->oldImage : s->newImage;
  if (int32_t e = FxDrawScaledPart(s, picture, 0, 0, s->width, s->height, r.x, r.y, r.w, r.h, flags)) return e;
  EndFrame(s, &c->p, p);
  return 0;
}

int32_t FxRenderTurnDown(TransitionFxState* s, int32_t* done) {
  const bool rows = s->effect == TURNDOWNTOP || s->effect == TURNDOWNBOTTOM;
  const bool nearStart = s->effect == TURNDOWNTOP || s->effect == TURNDOWNLEFT;
  // The near half is the h lines at the effect's edge; the far half, the
  // rest, holds the middle line of an odd extent. Each lies where it is in
  // the pictures.
  const int32_t d = rows ? s->height : s->width, h = d / 2, farLength = d - h;
  const int32_t nearAt = nearStart ? 0 : farLength, farAt = nearStart ? h : 0;
  // A band of the picture, [from, from + length) across the turning
  // direction, scaled to `thickness` at `at`.
  const auto band = [&](const BitmapHandle* picture, int32_t from, int32_t length, int32_t at, int32_t thickness,
                        int32_t flags) {
    if (rows) return FxDrawScaledPart(s, picture, 0, from, s->width, length, 0, at, s->width, thickness, flags);
    return FxDrawScaledPart(s, picture, from, 0, length, s->height, at, 0, thickness, s->height, flags);
  };
  const auto whole = [&](const BitmapHandle* picture, int32_t flags) {
    FxDrawPicturePart(s, picture, nullptr, nullptr, s->width, s->height, 0, 0, 0, 0, s->width, s->height, flags);
  };
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t e = Prepare(s, sizeof(ProgressPrivate), d, d)) return e;
    static_cast<ProgressPrivate*>(s->priv)->p = s->step;
    if (s->realtime != 0) whole(s->oldImage, FXBLIT_NO_UPDATE);
    return 0;
  }
  auto* c = static_cast<ProgressPrivate*>(s->priv);
  int32_t p = FrameProgress(s, &c->p);
  const int32_t flags = FxFrameFlags(s);
  bool finished = false;
  if (p >= d) {
    p = d;
    finished = true;
    if (done != nullptr) *done = 1;
  }
  // What the frames before this one left in place is drawn again where a
  // picture was taken anew, and all of it when the frame is drawn directly:
  // the old far half and, past the middle, the whole new near half (which
  // the first frame past the middle also draws, as no frame before it may
  // have completed it).
  int32_t restore = s->bgpicEmu != 0 ? FxRefreshImages(s, 3) : 0;
  if (s->phase == FX_PHASE_SEEK) restore = 3;
  if (p > h && p - s->step <= h) restore |= 2;
  int32_t e = (restore & 1) != 0 ? band(s->oldImage, farAt, farLength, farAt, farLength, flags) : 0;
  if (p <= h) {
    // The new near half grows from the edge as the old one folds over it.
    const int32_t t = h < p + s->step ? h : p;
    if (e == 0) e = band(s->newImage, nearAt, h, nearStart ? 0 : d - t, t, flags);
    if (e == 0 && h - t > 0) e = band(s->oldImage, nearAt, h, nearStart ? t : nearAt, h - t, flags);
  } else {
    // The new far half grows from the middle over the old one.
    if (e == 0 && (restore & 2) != 0) e = band(s->newImage, nearAt, h, nearAt, h, flags);
    const int32_t q = std::min(p - h, farLength);
    if (e == 0) e = band(s->newImage, farAt, farLength, nearStart ? h : farLength - q, q, flags);
  }
  if (e != 0) return e;
  if (finished) whole(s->newImage, flags);
  EndFrame(s, &c->p, p);
  return 0;
}

}  // namespace ov
