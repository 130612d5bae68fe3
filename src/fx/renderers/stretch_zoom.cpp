/*
 * Draws the new picture scaled into a rectangle whose size follows a progress counted in pixels.
 * The prepare phase sets the step, the first progress and the frame count; each later call turns
 * the progress into a rectangle with StretchRect, draws it and stores the next progress through
 * Advance. A seek works out its progress from the frame number instead, and stepping carries on
 * from there. In a real-time layer the mask and alpha are passed on and uncovered margins erased;
 * elsewhere the result is drawn opaque.
 */
#include "fx/renderers/stretch_zoom.h"

#include <algorithm>

#include "fx/fx_frame.h"
#include "fx/fx_kernel_observer.h"
#include "fx/fx_layer_frames.h"
#include "fx/fx_speed.h"
#include "fx/fx_state.h"
#include "fx/renderers/picture_pieces.h"
#include "graphics/bitmap.h"
#include "imaging/bitmap_scaling.h"
#include "layers/layer_model.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

constexpr int32_t STRETCHLEFT = 55, STRETCHRIGHT = 56, STRETCHBOTTOM = 58, HSTRETCHCENTER = 59, VSTRETCHCENTER = 60,
                  ZOOMCENTER = 61, ZOOMNORTHWEST = 69;

struct Rect {
  int32_t x, y, w, h;  // in the area's coordinates
};

struct StretchPrivate {
  // Progress of the next frame to draw, in pixels along the distance of the effect; it is already
  // one step in when the prepare phase ends.
  int32_t p;
  // Starts as the whole area, so the first frame of a shrinking layer erases from the full picture
  // inwards.
  Rect last;
  BitmapHandle* work;  // reverse runs only
};

bool IsZoom(int32_t effect) { return effect >= ZOOMCENTER && effect <= ZOOMNORTHWEST; }
// True where the width changes. The other stretches, 57 and HSTRETCHCENTER among them, change the
// height.
bool Across(int32_t effect) {
  return effect == STRETCHLEFT || effect == STRETCHRIGHT || effect == VSTRETCHCENTER;
}
int32_t Larger(const TransitionFxState* s) { return std::max(s->width, s->height); }
// The value at which the rectangle fills the area, or at which it starts when shrinking. Zooms
// count along the longer side, so the shorter one follows by ratio.
int32_t Distance(const TransitionFxState* s) {
  if (IsZoom(s->effect)) return Larger(s);
  return Across(s->effect) ? s->width : s->height;
}
// 56 and 58 run p down toward 0 where the others run it up.
bool Falls(const TransitionFxState* s) {
  // Running backwards flips the direction: 56 falls when run forwards and rises in reverse, while
  // 55 does the opposite.
  const bool fromFarEdge = s->effect == STRETCHRIGHT || s->effect == STRETCHBOTTOM;
  return fromFarEdge != (s->reverse != 0);
}

// The rectangle of progress p, and whether the effect is complete there.
bool StretchRect(const TransitionFxState* s, int32_t* p, Rect* r) {
  const int32_t w = s->width, h = s->height, e = s->effect;
  const bool reverse = s->reverse != 0;
  *r = {0, 0, w, h};
  if (IsZoom(e)) {
    const int32_t l = Larger(s);
    // A finished zoom skips the scaling below: forwards it keeps the full area set above, in
    // reverse it returns an empty rectangle, which callers don't draw.
    if ((!reverse && *p >= l) || (reverse && *p < 1)) {
      if (reverse) *r = {0, 0, 0, 0};
      return true;
    }
    // Keeps the proportions of the area. For 200x100 and p = 50 the ratio is 0.5, giving 50x25;
    // centred, that lands at x = 75, y = 37. The shorter side is held at 1 or more, so a thin
    // picture doesn't vanish while the zoom still runs.
    const double ratio = l > 0 ? static_cast<double>(std::min(w, h)) / l : 0.0;
    const int32_t other = std::max(static_cast<int32_t>(*p * ratio), 1);
    if (w < h) r->w = other, r->h = *p;
    else r->w = *p, r->h = other;
    // Compass points from ZOOMCENTER on: centre, N, NE, E, SE, S, SW, W, NW.
    constexpr int8_t kColumn[9] = {1, 1, 2, 2, 2, 1, 0, 0, 0};  // 0 left, 1 centre, 2 right
    constexpr int8_t kRow[9] = {1, 0, 0, 1, 2, 2, 2, 1, 0};
    const int32_t i = e - ZOOMCENTER;
    r->x = kColumn[i] == 0 ? 0 : kColumn[i] == 1 ? (w - r->w) / 2 : w - r->w;
    r->y = kRow[i] == 0 ? 0 : kRow[i] == 1 ? (h - r->h) / 2 : h - r->h;
    return false;
  }
  const bool across = Across(e);
  const int32_t size = across ? w : h;
  int32_t start = 0, length = size;
  bool complete = false;
  if (e == STRETCHRIGHT || e == STRETCHBOTTOM) {
    // Writes the clamped value back through p, so a step that overshoots, say to -4, still gives a
    // rectangle inside the area, and Advance continues from the clamped value.
    if (!reverse && *p < 1) *p = 0, complete = true;
    else if (reverse && *p >= size) *p = size, complete = true;
    // Here p is the moving edge itself: with a size of 100 and p = 90, the picture fills the last
    // 10 pixels.
    start = *p;
    length = size - *p;
  } else {
    if (!reverse && *p >= size) *p = size, complete = true;
    else if (reverse && *p <= 0) *p = 0, complete = true;
    // Here p is the length. Effects 55 and 57 keep start at 0; the centre ones split the rest
    // evenly, so size 100 and p = 30 give start 35.
    length = *p;
    if (e == HSTRETCHCENTER || e == VSTRETCHCENTER) start = (size - length) / 2;
  }
  if (across) r->x = start, r->w = length;
  else r->y = start, r->h = length;
  return complete;
}

// Erases what a shrinking layer no longer covers: the margins between the
// rectangle drawn last and the new one.
void EraseMargins(TransitionFxState* s, const Rect& o, const Rect& r) {
  LayerData* v = s->layer->displayedView;
  int32_t flags = FXBLIT_ERASE;
  if (s->seeking != 0 || s->layerDecorated != 0 || s->displayFlag23 != 0) flags |= FXBLIT_NO_UPDATE;
  // Top, left, right and bottom, each taken across the full extent of the old rectangle, so
  // corners may be erased twice. Going from 100x50 to 90x45 at the origin leaves a right strip 10
  // wide and a bottom strip 5 high; the other two are empty and skipped. An empty new rectangle
  // makes the right and bottom strips cover all of the old one.
  const Rect margins[4] = {{o.x, o.y, o.w, r.y - o.y},
                           {o.x, o.y, r.x - o.x, o.h},
                           {r.x + r.w, o.y, o.x + o.w - (r.x + r.w), o.h},
                           {o.x, r.y + r.h, o.w, o.y + o.h - (r.y + r.h)}};
  for (const Rect& m : margins)
    if (m.w > 0 && m.h > 0)
      FxBlitRect(nullptr, 0, 0, v->fxBitmap, v->fxMask, v->fxAlpha, m.x, m.y, m.w, m.h, s->width, s->height,
                 s->width, s->height, nullptr, nullptr, s, flags);
}

// Outside the layer the scaled picture is drawn opaque: where it is
// transparent, the old picture under the rectangle shows.
void DrawComposed(TransitionFxState* s, OwnedPlanes& scaled, const Rect& r, int32_t flags) {
  if ((scaled.mask != nullptr || scaled.alpha != nullptr) && s->oldImage != nullptr) {
    if (BitmapHandle* composed = CreateBitmap(r.w, r.h, 0, nullptr)) {
      // The old picture goes in first because the masked blit only replaces the pixels that the
      // scaled picture covers. The composed bitmap then takes the place of the scaled one, which
      // is deleted here as nothing else would hold it.
      FxCopyRect(s->oldImage, r.x, r.y, composed, 0, 0, r.w, r.h, s->width, s->height, r.w, r.h);
      FxBlitIntoWork(s, scaled.bitmap, 0, 0, r.w, r.h, composed, 0, 0, r.w, r.h, scaled.mask, scaled.alpha);
      DeleteBitmap(scaled.bitmap);
      scaled.bitmap = composed;
    }
  }
  FxDrawPicturePart(s, scaled.bitmap, nullptr, nullptr, r.w, r.h, 0, 0, r.x, r.y, r.w, r.h, flags);
}

// Every drawn frame ends here: the next one's progress, and the rectangle
// a shrinking layer erases its margins from.
void Advance(TransitionFxState* s, StretchPrivate* sp, int32_t p, const Rect& r) {
  // Runs after a seek too, so the next stepped frame follows the one sought. Only a regular next
  // frame is reported through FxFinishFrame.
  sp->p = Falls(s) ? p - s->step : p + s->step;
  sp->last = r;
  if (s->phase == FX_PHASE_NEXT_FRAME) FxFinishFrame(s);
}

}  // namespace

int32_t FxStretchProgress(const TransitionFxState* s, int32_t n) {
  // Not limited to the distance: a large n gives a value past the end, which StretchRect deals
  // with. For a reversed centre zoom of 200x100 with a step of 10, frame 3 gives 200 - 30 = 170.
  const int32_t t = n * s->step;
  const int32_t e = s->effect;
  if (e < STRETCHLEFT || e > ZOOMNORTHWEST) return 0;
  const int32_t distance = Distance(s);
  const bool fromFarEdge = e == STRETCHRIGHT || e == STRETCHBOTTOM;
  return fromFarEdge != (s->reverse != 0) ? distance - t : t;
}

int32_t FxRenderStretchZoom(TransitionFxState* s, int32_t* done) {
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t e = FxAllocPrivate(s, sizeof(StretchPrivate))) return e;
    auto* sp = static_cast<StretchPrivate*>(s->priv);
    if (s->reverse != 0 && (sp->work = CreateBitmap(s->width, s->height, 0, nullptr)) == nullptr) return ERR_BITMAP;
    const int32_t distance = Distance(s);
    s->step = FxSpeedToStep(s->speed, distance, 30, 10, 80);
    // Needs s->step, so it must come after the line above. Frame 1 is the first one drawn.
    sp->p = FxStretchProgress(s, 1);
    sp->last = {0, 0, s->width, s->height};
    // The distance left after the first frame, the same for both directions: with a distance of
    // 300 and a step of 10, p is 10 or 290 and the rest is 290 either way.
    const int32_t rest = Falls(s) || distance == 0 ? sp->p : distance - sp->p;
    s->frameCount = FxStepCount(rest, s->step, 0);
    return 0;
  }
  auto* sp = static_cast<StretchPrivate*>(s->priv);
  int32_t p = sp->p;
  if (s->phase == FX_PHASE_SEEK) p = FxStretchProgress(s, s->frame);
  else FxShowLayer(s);
  const int32_t flags = FxFrameFlags(s);
  Rect r{};
  if (StretchRect(s, &p, &r) && done != nullptr) *done = 1;

  // Outside a layer, a new picture with no mask or alpha channel is drawn
  // opaque as it is: scaled straight into its place where that is a copy.
  const bool inLayer = s->realtime != 0 && s->layer != nullptr;
  if (!inLayer && s->newImage != nullptr && s->newMask == nullptr && s->newAlpha == nullptr) {
    if (r.w > 0 && r.h > 0)
      if (int32_t e = FxDrawScaledPart(s, s->newImage, 0, 0, s->width, s->height, r.x, r.y, r.w, r.h, flags)) return e;
    Advance(s, sp, p, r);
    return 0;
  }
  OwnedPlanes scaled;
  if (r.w > 0 && r.h > 0) {
    FxObserveScale(s->width, s->height, 0, 0, s->width, s->height, r.x, r.y, r.w, r.h);
    // Mask and alpha are requested only if the new picture has them, so a null plane in scaled
    // later means there is none to apply.
    if (int32_t e = ScaleBitmap(s->newImage, s->newMask, s->newAlpha, 0, 0, nullptr, s->width, s->height, r.w, r.h,
                                0, nullptr, &scaled.bitmap, s->newMask != nullptr ? &scaled.mask : nullptr,
                                s->newAlpha != nullptr ? &scaled.alpha : nullptr))
      return e;
  }
  if (inLayer) {
    LayerData* v = s->layer->displayedView;
    // Has to run before Advance replaces sp->last. A seek can't use the margins, since its
    // rectangle need not lie inside the last one, so it erases the whole layer instead.
    if (s->reverse != 0 && s->phase == FX_PHASE_NEXT_FRAME) EraseMargins(s, sp->last, r);
    if (s->phase == FX_PHASE_SEEK)
      FxBlitRect(nullptr, 0, 0, v->fxBitmap, v->fxMask, v->fxAlpha, 0, 0, s->width, s->height, s->width, s->height,
                 s->width, s->height, nullptr, nullptr, s, FXBLIT_ERASE | FXBLIT_NO_UPDATE);
    if (scaled.bitmap != nullptr)
      FxDrawPicturePart(s, scaled.bitmap, scaled.mask, scaled.alpha, r.w, r.h, 0, 0, r.x, r.y, r.w, r.h, flags);
  } else if (scaled.bitmap != nullptr) {
    DrawComposed(s, scaled, r, flags);
  }

  Advance(s, sp, p, r);
  return 0;
}

void FxCleanupStretchZoom(TransitionFxState* state, int32_t) {
  auto* sp = static_cast<StretchPrivate*>(state->priv);
  if (sp->work != nullptr) DeleteBitmap(sp->work);
  // Lets a second cleanup call find nothing to delete.
  sp->work = nullptr;
}

}  // namespace ov
