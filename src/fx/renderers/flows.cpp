#include "fx/renderers/flows.h"

#include <algorithm>
#include <cstring>

#include "fx/fx_frame.h"
#include "fx/fx_layer_frames.h"
#include "fx/fx_speed.h"
#include "fx/fx_state.h"
#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "graphics/kernels/copy_fill.h"
#include "graphics/safe_blt.h"
#include "layers/layer_model.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

// Opaque columns are drawn straight from the new picture; only the copies
// of the front column beyond the front are built, in a strip of this many
// columns drawn again and again across the area: a narrow strip stays in
// the cache, and a few pieces per frame keep the window copies few.
constexpr int32_t kStripColumns = 256;

struct FlowPrivate {
  BitmapHandle* work;  // the frame being built, the size of the area; or the strip
  int32_t front;       // lines behind the front hold the new picture
  int32_t strip;       // the work picture is the strip
};

FlowPrivate* Flow(TransitionFxState* s) { return static_cast<FlowPrivate*>(s->priv); }

// A flow counts its lines from the edge it starts at: rows for the
// horizontal flows, columns for the vertical ones.
struct FlowAxis {
  bool columns;
  bool fromEnd;  // starts at the bottom (right) edge
  int32_t extent;
};

FlowAxis AxisOf(const TransitionFxState* s, bool columns, bool fromEnd) {
  return {columns, fromEnd, columns ? s->width : s->height};
}

struct Span {
  int32_t x, y, w, h;
};

// The lines [first, end) in flow order as a rectangle of the area.
Span Lines(const TransitionFxState* s, FlowAxis axis, int32_t first, int32_t end) {
  first = std::clamp(first, 0, axis.extent);
  end = std::clamp(end, first, axis.extent);
  const int32_t start = axis.fromEnd ? axis.extent - end : first;
  const int32_t count = end - first;
  return axis.columns ? Span{start, 0, count, s->height} : Span{0, start, s->width, count};
}

// Copies of a rectangle of the new picture into the work picture, through
// the new picture's mask or alpha channel.
void NewIntoWork(TransitionFxState* s, Span from, int32_t toX, int32_t toY) {
  if (from.w <= 0 || from.h <= 0) return;
  SafeBlt(s->vm, s->newImage, from.x, from.y, Flow(s)->work, toX, toY, from.w, from.h, s->width, s->height,
          s->width, s->height, SAFEBLT_NO_CLIP | SAFEBLT_NO_SPRITES | SAFEBLT_NO_DISPLAY_OK, s->newMask, s->newAlpha, nullptr);
}

// Opaque columns: every row of the work picture's columns [toX, toX + count)
// takes its row's pixel of the new picture's column fromX, a fill instead
// of a copy per pixel. False when the pixels cannot be reached directly.
bool FillColumns(TransitionFxState* s, int32_t fromX, int32_t toX, int32_t count) {
  BitmapLock from{}, to{};
  if (!LockBitmapPixels(s->newImage, LOCKBITMAP_READ, &from)) return false;
  if (!LockBitmapPixels(Flow(s)->work, 0, &to)) {
    UnlockBitmapPixels(&from);
    return false;
  }
  const int32_t bytes = from.bytesPerPixel;
  const bool usable = bytes == to.bytesPerPixel && (bytes == 2 || bytes == 4);
  if (usable) {
    for (int32_t y = 0; y < s->height; ++y) {
      const auto* row = static_cast<const uint8_t*>(from.pixels) + static_cast<intptr_t>(y) * from.rowLength * bytes;
      uint32_t value = 0;
      std::memcpy(&value, row + static_cast<intptr_t>(fromX) * bytes, static_cast<size_t>(bytes));
      if (bytes == 4) FillRect32(to.pixels, to.rowLength, toX, y, count, 1, value);
      else FillRect16(to.pixels, to.rowLength, toX, y, count, 1, value);
    }
  }
  UnlockBitmapPixels(&to);
  UnlockBitmapPixels(&from);
  return usable;
}

// The work picture's columns [toX, toX + count) become copies of the new
// picture's column fromX.
void CopyColumnInto(TransitionFxState* s, int32_t fromX, int32_t toX, int32_t count) {
  if (FillColumns(s, fromX, toX, count)) return;
  for (int32_t x = toX; x < toX + count; ++x) NewIntoWork(s, {fromX, 0, 1, s->height}, x, 0);
}

// The new picture's lines up to the front in place, and every line from the
// front to the far edge a copy of the line just behind the front; through
// a mask the copies lie over the old picture.
void BuildWork(TransitionFxState* s, FlowAxis axis, int32_t from, int32_t front) {
  const bool transparent = s->newMask != nullptr || s->newAlpha != nullptr;
  if (transparent && s->oldImage != nullptr) {
    const Span beyond = Lines(s, axis, from, axis.extent);
    BltBitmap(s->oldImage, beyond.x, beyond.y, Flow(s)->work, beyond.x, beyond.y, beyond.w, beyond.h);
  }
  const Span behind = Lines(s, axis, from, front);
  NewIntoWork(s, behind, behind.x, behind.y);
  if (front <= 0 || front >= axis.extent) return;
  if (!transparent && axis.columns) {
    const Span beyond = Lines(s, axis, front, axis.extent);
    if (FillColumns(s, Lines(s, axis, front - 1, front).x, beyond.x, beyond.w)) return;
  }
  const Span last = Lines(s, axis, front - 1, front);
  for (int32_t line = front; line < axis.extent; ++line) {
    const Span to = Lines(s, axis, line, line + 1);
    NewIntoWork(s, last, to.x, to.y);
  }
}

// Opaque rows need no work picture: the rows go straight to the screen.
void DrawRowsDirect(TransitionFxState* s, FlowAxis axis, int32_t from, int32_t front) {
  const Span behind = Lines(s, axis, from, front);
  FxDrawNewPiece(s, behind.x, behind.y, behind.w, behind.h);
  if (front <= 0) return;
  const Span last = Lines(s, axis, front - 1, front);
  for (int32_t line = front; line < axis.extent; ++line) {
    const Span to = Lines(s, axis, line, line + 1);
    FxDrawPiece(s, s->newImage, nullptr, nullptr, last.x, last.y, to.x, to.y, to.w, to.h, s->x, s->y);
  }
}

// Opaque columns: the new columns straight from the new picture, and the
// copies of the front column beyond the front from the strip, piece by piece.
void DrawColumnsDirect(TransitionFxState* s, FlowAxis axis, int32_t from, int32_t front) {
  const Span behind = Lines(s, axis, from, front);
  FxDrawNewPiece(s, behind.x, behind.y, behind.w, behind.h);
  if (front <= 0 || front >= axis.extent) return;
  const Span beyond = Lines(s, axis, front, axis.extent);
  const int32_t filled = std::min(beyond.w, kStripColumns);
  CopyColumnInto(s, Lines(s, axis, front - 1, front).x, 0, filled);
  for (int32_t x = beyond.x; x < beyond.x + beyond.w; x += filled) {
    const int32_t w = std::min(filled, beyond.x + beyond.w - x);
    FxDrawPiece(s, Flow(s)->work, nullptr, nullptr, 0, 0, x, 0, w, s->height, s->x, s->y);
  }
}

// The real-time layer mode builds the frame in the layer's work picture:
// the new lines up to the front in place, copies of the front line beyond.
void BuildLayerFrame(TransitionFxState* s, FlowAxis axis, int32_t from, int32_t front) {
  LayerData* v = s->layer->displayedView;
  auto blit = [&](Span source, Span to) {
    if (to.w <= 0 || to.h <= 0) return;
    FxBlitRect(s->newImage, source.x, source.y, v->fxBitmap, v->fxMask, v->fxAlpha, to.x, to.y, to.w, to.h,
               s->width, s->height, s->width, s->height, s->newMask, s->newAlpha, s,
               FXBLIT_NO_UPDATE | FXBLIT_KEEP_COPIES);
  };
  const Span behind = Lines(s, axis, from, front);
  blit(behind, behind);
  if (front <= 0) return;
  const Span last = Lines(s, axis, front - 1, front);
  for (int32_t line = front; line < axis.extent; ++line) blit(last, Lines(s, axis, line, line + 1));
}

int32_t RenderFlowInLayer(TransitionFxState* s, int32_t* done, FlowAxis axis) {
  FlowPrivate* f = Flow(s);
  const int32_t d = axis.extent, step = s->step;
  LayerData* v = s->layer->displayedView;
  if (s->phase == FX_PHASE_SEEK) {
    const int32_t front = std::clamp(s->reverse != 0 ? d - s->frame * step : s->frame * step, 0, d);
    BuildLayerFrame(s, axis, 0, front);
    f->front = s->reverse != 0 ? front - step : front + step;
    return 0;
  }
  FxShowLayer(s);
  if (s->reverse != 0 && f->front <= step) {
    // The last frame of a backward run takes the whole layer away.
    FxSetDone(done);
    int32_t flags = FXBLIT_ERASE;
    if (s->seeking != 0 || s->displayFlag23 != 0) flags |= FXBLIT_NO_UPDATE;
    FxBlitRect(s->newImage, 0, 0, v->fxBitmap, v->fxMask, v->fxAlpha, 0, 0, s->width, s->height, s->width,
               s->height, s->width, s->height, nullptr, nullptr, s, flags);
    FxFinishFrame(s);
    return 0;
  }
  if (s->reverse == 0 && f->front >= d) {
    f->front = d;
    FxSetDone(done);
  }
  const int32_t from = f->front - step;
  BuildLayerFrame(s, axis, from, f->front);
  if (s->seeking == 0) {
    const Span shown = Lines(s, axis, from, d);
    FxUpdateLayerRect(s, v->fxBitmap, shown.x, shown.y, v->drawX + shown.x, v->drawY + shown.y, shown.w, shown.h,
                      s->width, s->height, v->fxMask, v->fxAlpha, 0);
  }
  f->front += s->reverse != 0 ? -step : step;
  FxFinishFrame(s);
  return 0;
}

int32_t RenderFlow(TransitionFxState* s, int32_t* done, bool columns, bool fromEnd) {
  const FlowAxis axis = AxisOf(s, columns, fromEnd);
  const int32_t d = axis.extent;
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t err = FxAllocPrivate(s, sizeof(FlowPrivate))) return err;
    if (s->realtime == 0) {
      FlowPrivate* f = Flow(s);
      f->strip = columns && s->newMask == nullptr && s->newAlpha == nullptr ? 1 : 0;
      f->work = CreateBitmap(f->strip != 0 ? std::min(s->width, kStripColumns) : s->width, s->height, 0, nullptr);
      if (f->work == nullptr) return ERR_BITMAP;
    }
    s->step = columns ? FxSpeedToStep(s->speed, d, 30, 10, 80) : FxSpeedToStep(s->speed, d, 50, 20, 120);
    s->step = std::clamp(s->step, 1, 30);
    Flow(s)->front = s->reverse != 0 ? d - s->step : s->step;
    s->frameCount = s->reverse != 0 ? FxStepCount(d - 2 * s->step, s->step, 0) : FxStepCount(d - s->step, s->step, 0);
    return 0;
  }
  FlowPrivate* f = Flow(s);
  if (f->work == nullptr) {
    if (s->layer == nullptr || s->layer->displayedView == nullptr) {
      FxSetDone(done);
      return 0;
    }
    return RenderFlowInLayer(s, done, axis);
  }
  const bool transparent = s->newMask != nullptr || s->newAlpha != nullptr;
  if (f->strip != 0 && transparent) {
    // A mask or alpha channel arrived after the start: the frame is built
    // whole again.
    DeleteBitmap(f->work);
    f->strip = 0;
    f->work = CreateBitmap(s->width, s->height, 0, nullptr);
    if (f->work == nullptr) return ERR_BITMAP;
  }
  if (s->phase == FX_PHASE_SEEK) {
    const int32_t front = std::min(s->frame * s->step, d);
    // The strip holds nothing a later frame shows; a whole work picture
    // is built as the frame would be.
    if (f->strip == 0) BuildWork(s, axis, 0, front);
    f->front = front + s->step;
    return 0;
  }
  FxShowLayer(s);
  if (f->front >= d) {
    f->front = d;
    FxSetDone(done);
  }
  const int32_t from = f->front - s->step;
  if (!transparent && !columns) {
    DrawRowsDirect(s, axis, from, f->front);
  } else if (f->strip != 0) {
    DrawColumnsDirect(s, axis, from, f->front);
  } else {
    BuildWork(s, axis, from, f->front);
    const Span shown = Lines(s, axis, from, d);
    FxDrawPiece(s, f->work, nullptr, nullptr, shown.x, shown.y, shown.x, shown.y, shown.w, shown.h, s->x, s->y);
  }
  f->front += s->step;
  FxFinishFrame(s);
  return 0;
}

}  // namespace

int32_t RenderFlowTop(TransitionFxState* state, int32_t* done) { return RenderFlow(state, done, false, false); }
int32_t RenderFlowBottom(TransitionFxState* state, int32_t* done) { return RenderFlow(state, done, false, true); }
int32_t RenderFlowLeft(TransitionFxState* state, int32_t* done) { return RenderFlow(state, done, true, false); }
int32_t RenderFlowRight(TransitionFxState* state, int32_t* done) { return RenderFlow(state, done, true, true); }

void FreeFlowWork(TransitionFxState* state, int32_t /*final*/) {
  FlowPrivate* f = Flow(state);
  if (f == nullptr || f->work == nullptr) return;
  DeleteBitmap(f->work);
  f->work = nullptr;
}

}  // namespace ov
