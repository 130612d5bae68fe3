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
  if (s->phase == FX_PHASE_SEEK && zoomIn)
    FxFillRect(s, 0, 0, s->width, s->height, FxParameterColour(s), FXBLIT_NO_UPDATE);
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
    if (int32_t e = FxDrawScaledPart(s, picture, 0, 0, s->width, s->height, r.x, r.y, r.w, r.h, flags)) return e;
    if (s->phase == FX_PHASE_NEXT_FRAME && firstHalf) {
      // The margins the shrinking picture leaves, one pixel into it.
      const Rect& o = z->last;
      const uint32_t colour = FxParameterColour(s);
      FxFillRect(s, o.x, o.y, r.x - o.x + 1, o.h, colour, flags);
      FxFillRect(s, o.x, o.y, o.w, r.y - o.y + 1, colour, flags);
      FxFillRect(s, r.x + r.w - 1, o.y, o.x + o.w + 1 - (r.x + r.w), o.h, colour, flags);
      FxFillRect(s, o.x, r.y + r.h - 1, o.w, o.y + o.h + 1 - (r.y + r.h), colour, flags);
      z->last = r;
    }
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
  const uint32_t colour = FxParameterColour(s);
  if (s->phase == FX_PHASE_SEEK) FxFillRect(s, 0, 0, s->width, s->height, colour, FXBLIT_NO_UPDATE);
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
  if (s->phase == FX_PHASE_NEXT_FRAME && firstHalf) {
    // What the narrowing coin leaves, one pixel into the new rectangle.
    const Rect& o = c->last;
    switch (s->effect) {
      case VFLIPCOIN:
        FxFillRect(s, o.x, o.y, o.w, r.y - o.y + 1, colour, flags);
        FxFillRect(s, o.x, r.y + t - 1, o.w, o.y + o.h + 1 - (r.y + t), colour, flags);
        break;
      case VLOWFLIPCOIN: FxFillRect(s, 0, o.y, o.w, o.h - t, colour, flags); break;
      case HFLIPCOIN:
        FxFillRect(s, o.x, o.y, r.x - o.x + 1, o.h, colour, flags);
        FxFillRect(s, r.x + t - 1, o.y, o.x + o.w + 1 - (r.x + t), o.h, colour, flags);
        break;
      default: FxFillRect(s, o.x, 0, o.w - t, o.h, colour, flags); break;
    }
    c->last = r;
  }
  const BitmapHandle* picture = firstHalf ? s->oldImage : s->newImage;
  if (int32_t e = FxDrawScaledPart(s, picture, 0, 0, s->width, s->height, r.x, r.y, r.w, r.h, flags)) return e;
  EndFrame(s, &c->p, p);
  return 0;
}

int32_t FxRenderTurnDown(TransitionFxState* s, int32_t* done) {
  const bool rows = s->effect == TURNDOWNTOP || s->effect == TURNDOWNBOTTOM;
  const bool nearStart = s->effect == TURNDOWNTOP || s->effect == TURNDOWNLEFT;
  const int32_t d = rows ? s->height : s->width, h = d / 2, odd = d % 2;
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
  if (s->phase == FX_PHASE_SEEK && p > h) whole(s->newImage, FXBLIT_NO_UPDATE);
  bool finished = false;
  if (p >= d) {
    p = d;
    finished = true;
    if (done != nullptr) *done = 1;
  }
  const int32_t refreshed = s->bgpicEmu != 0 ? FxRefreshImages(s, 3) : 0;
  const int32_t nearFrom = nearStart ? 0 : h, farFrom = nearStart ? h : 0;
  int32_t e = 0;
  if (p <= h) {
    if ((refreshed & 1) != 0) e = band(s->oldImage, farFrom, h, farFrom, h, flags);
    const int32_t t = h < p + s->step ? h : p;
    if (e == 0) e = band(s->newImage, nearFrom, h, nearStart ? 0 : d - t, t, flags);
    if (e == 0 && h - t > 0) e = band(s->oldImage, nearFrom, h, nearStart ? t : h, h - t, flags);
  } else {
    if ((refreshed & 1) != 0) e = band(s->oldImage, farFrom, h + odd, farFrom, h + odd, flags);
    if (e == 0 && (refreshed & 2) != 0) e = band(s->newImage, nearFrom, h, nearFrom, h, flags);
    const int32_t at = nearStart ? h : d - p + odd;
    const int32_t q = std::min(p - h, d - at);
    if (e == 0) e = band(s->newImage, farFrom, h + odd, at, q, flags);
  }
  if (e != 0) return e;
  if (finished) whole(s->newImage, flags);
  EndFrame(s, &c->p, p);
  return 0;
}

}  // namespace ov
