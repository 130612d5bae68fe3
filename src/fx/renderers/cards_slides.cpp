/*
 * Draws two transitions in which the old and the new picture are moved by an offset that changes
 * with every frame. The prepare phase must come first: it allocates the record in s->priv, turns
 * the speed into a step of 1 to 30 pixels and sets the frame count. A played frame takes its
 * position from the record, a seek computes it from s->frame; both then store the position of the
 * following frame, so that play goes on from where a seek ended.
 */
#include "fx/renderers/cards_slides.h"

#include <algorithm>

#include "fx/fx_frame.h"
#include "fx/fx_layer_frames.h"
#include "fx/fx_speed.h"
#include "fx/fx_state.h"
#include "fx/renderers/picture_pieces.h"

namespace ov {

namespace {

constexpr int32_t SLIDELEFT = 101, SLIDERIGHT = 102, SLIDETOP = 103, CARDTOP = 111;

struct CardPrivate {
  int32_t p;
};
// p runs to twice the distance, once for each picture. lastX and lastY hold the offset drawn last,
// where SLIDELEFT and SLIDETOP begin their strip of colour.
struct SlidePrivate {
  int32_t p, lastX, lastY;
};

// Lines [from, to) of a picture, full width, drawn from line `at`.
void Lines(TransitionFxState* s, const BitmapHandle* picture, int32_t from, int32_t to, int32_t at, int32_t flags) {
  FxDrawPicturePart(s, picture, nullptr, nullptr, s->width, s->height, 0, from, 0, at, s->width, to - from, flags);
}
void Whole(TransitionFxState* s, const BitmapHandle* picture, int32_t x, int32_t y, int32_t flags) {
  FxDrawPicturePart(s, picture, nullptr, nullptr, s->width, s->height, 0, 0, x, y, s->width, s->height, flags);
}

}  // namespace

int32_t FxRenderCard(TransitionFxState* s, int32_t* done) {
  const int32_t h = s->height;
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t e = FxAllocPrivate(s, sizeof(CardPrivate))) return e;
    s->step = std::clamp(FxSpeedToStep(s->speed, std::max(s->width, h), 60, 30, 120), 1, 30);
    static_cast<CardPrivate*>(s->priv)->p = s->step;
    // With h 480 and step 10 this gives 470 / 10 + 1 = 48 frames, at positions 10, 20 and so on up
    // to 480.
    s->frameCount = FxStepCount(h - s->step, s->step, 0);
    return 0;
  }
  auto* c = static_cast<CardPrivate*>(s->priv);
  int32_t p = s->step * s->frame;
  if (s->phase == FX_PHASE_NEXT_FRAME) {
    FxShowLayer(s);
    p = s->frame == 0 ? s->step : c->p;
  }
  const int32_t flags = FxFrameFlags(s);
  if (p >= h) {
    p = h;
    if (done != nullptr) *done = 1;
  }
  const bool firstHalf = p < h / 2;
  const int32_t n = firstHalf ? p : h - p;
  if (s->bgpicEmu != 0) FxRefreshImages(s, 3);
  if (s->effect == CARDTOP) {
    if (firstHalf) {
      Lines(s, s->newImage, n, 2 * n, 0, flags);
      Lines(s, s->oldImage, 0, h - n, n, flags);
    } else {
      Lines(s, s->newImage, n, h, 0, flags);
      Lines(s, s->oldImage, h - 2 * n, h - n, h - n, flags);
    }
  } else if (firstHalf) {
    Lines(s, s->oldImage, n, h, 0, flags);
    Lines(s, s->newImage, h - 2 * n, h - n, h - n, flags);
  } else {
    Lines(s, s->oldImage, n, 2 * n, 0, flags);
    Lines(s, s->newImage, 0, h - n, n, flags);
  }
  c->p = p + s->step;
  if (s->phase == FX_PHASE_NEXT_FRAME) FxFinishFrame(s);
  return 0;
}

int32_t FxRenderSlide(TransitionFxState* s, int32_t* done) {
  const bool across = s->effect == SLIDELEFT || s->effect == SLIDERIGHT;
  const int32_t w = s->width, h = s->height, d = across ? w : h;
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t e = FxAllocPrivate(s, sizeof(SlidePrivate))) return e;
    if (s->parameter == -1) s->parameter = 0;
    s->step = std::clamp(FxSpeedToStep(s->speed, d, 60, 30, 120), 1, 30);
    static_cast<SlidePrivate*>(s->priv)->p = s->step;
    s->frameCount = FxStepCount(2 * d - s->step, s->step, 0);
    return 0;
  }
  auto* sl = static_cast<SlidePrivate*>(s->priv);
  const uint32_t colour = FxParameterColour(s);
  int32_t p = 0;
  if (s->phase == FX_PHASE_SEEK) {
    // A seek cannot build on strips filled by earlier frames, so the whole area takes the colour
    // first.
    FxFillRect(s, 0, 0, w, h, colour, FXBLIT_NO_UPDATE);
    p = s->step * s->frame;
  } else {
    FxShowLayer(s);
    if (s->frame == 0) *sl = {s->step, 0, 0};
    p = sl->p;
  }
  const int32_t flags = FxFrameFlags(s);
  bool finished = false;
  if (p >= 2 * d) {
    p = 2 * d;
    finished = true;
    if (done != nullptr) *done = 1;
  }
  const bool firstHalf = p <= d;
  // The moving picture's offset, and how much of it is still in the area.
  int32_t ox = 0, oy = 0, visibleW = w, visibleH = h;
  switch (s->effect) {
    // With w 640, p 200 puts the old picture at 200, and p 1000 puts the new one at 1280 - 1000 =
    // 280.
    case SLIDELEFT: ox = firstHalf ? p : 2 * w - p, visibleW = w - ox; break;
    case SLIDERIGHT: ox = firstHalf ? -p : p - 2 * w, visibleW = firstHalf ? w - p : w; break;
    case SLIDETOP: oy = firstHalf ? p : 2 * h - p, visibleH = h - oy; break;
    default: oy = firstHalf ? -p : p - 2 * h, visibleH = firstHalf ? h - p : h; break;
  }
  if (s->bgpicEmu != 0) FxRefreshImages(s, firstHalf ? 3 : 2);
  const bool visible = visibleW >= 1 && visibleH >= 1;
  if (finished) {
    Whole(s, s->newImage, 0, 0, flags);
  } else if (firstHalf) {
    if (s->phase == FX_PHASE_NEXT_FRAME) {
      // The strip the old picture has just left.
      switch (s->effect) {
        case SLIDELEFT: FxFillRect(s, sl->lastX, sl->lastY, s->step, h, colour, flags); break;
        case SLIDERIGHT: FxFillRect(s, w - p, 0, s->step, h, colour, flags); break;
        case SLIDETOP: FxFillRect(s, sl->lastX, sl->lastY, w, s->step, colour, flags); break;
        default: FxFillRect(s, 0, h - p, w, s->step, colour, flags); break;
      }
    }
    if (visible) Whole(s, s->oldImage, ox, oy, flags);
  } else if (visible) {
    Whole(s, s->newImage, ox, oy, flags);
  }
  // Stored after a seek too, so the next played frame fills its strip from the offset shown now.
  sl->lastX = ox;
  sl->lastY = oy;
  sl->p = p + s->step;
  if (s->phase == FX_PHASE_NEXT_FRAME) FxFinishFrame(s);
  return 0;
}

}  // namespace ov
