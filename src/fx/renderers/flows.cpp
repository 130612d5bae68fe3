#include "fx/renderers/flows.h"

#include <algorithm>
#include <cstring>

#include "fx/fx_frame.h"
#include "fx/fx_speed.h"
#include "fx/fx_state.h"
#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "graphics/kernels/copy_fill.h"
#include "graphics/safe_blt.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

struct FlowPrivate {
  BitmapHandle* work;  // the frame being built, the size of the area
  int32_t front;       // lines behind the front hold the new picture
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

// Opaque columns: every row beyond the front takes its row's pixel of the
// front line, a fill instead of a copy per pixel. False when the pixels
// cannot be reached directly.
bool FillColumnsBeyond(TransitionFxState* s, FlowAxis axis, int32_t front) {
  BitmapLock from{}, to{};
  if (!LockBitmapPixels(s->newImage, LOCKBITMAP_READ, &from)) return false;
  if (!LockBitmapPixels(Flow(s)->work, 0, &to)) {
    UnlockBitmapPixels(&from);
    return false;
  }
  const int32_t bytes = from.bytesPerPixel;
  const bool usable = bytes == to.bytesPerPixel && (bytes == 2 || bytes == 4);
  if (usable) {
    const Span beyond = Lines(s, axis, front, axis.extent);
    const int32_t frontX = Lines(s, axis, front - 1, front).x;
    for (int32_t y = 0; y < s->height; ++y) {
      const auto* row = static_cast<const uint8_t*>(from.pixels) + static_cast<intptr_t>(y) * from.rowLength * bytes;
      uint32_t value = 0;
      std::memcpy(&value, row + static_cast<intptr_t>(frontX) * bytes, static_cast<size_t>(bytes));
      if (bytes == 4) FillRect32(to.pixels, to.rowLength, beyond.x, y, beyond.w, 1, value);
      else FillRect16(to.pixels, to.rowLength, beyond.x, y, beyond.w, 1, value);
    }
  }
  UnlockBitmapPixels(&to);
  UnlockBitmapPixels(&from);
  return usable;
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
  if (!transparent && axis.columns && FillColumnsBeyond(s, axis, front)) return;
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

int32_t RenderFlow(TransitionFxState* s, int32_t* done, bool columns, bool fromEnd) {
  const FlowAxis axis = AxisOf(s, columns, fromEnd);
  const int32_t d = axis.extent;
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t err = FxAllocPrivate(s, sizeof(FlowPrivate))) return err;
    if (s->realtime == 0) {
      Flow(s)->work = CreateBitmap(s->width, s->height, 0, nullptr);
      if (Flow(s)->work == nullptr) return ERR_BITMAP;
    }
    s->step = columns ? FxSpeedToStep(s->speed, d, 30, 10, 80) : FxSpeedToStep(s->speed, d, 50, 20, 120);
    s->step = std::clamp(s->step, 1, 30);
    Flow(s)->front = s->reverse != 0 ? d - s->step : s->step;
    s->frameCount = s->reverse != 0 ? FxStepCount(d - 2 * s->step, s->step, 0) : FxStepCount(d - s->step, s->step, 0);
    return 0;
  }
  FlowPrivate* f = Flow(s);
  if (f->work == nullptr) return 0;  // the layer mode draws into the layer itself
  if (s->phase == FX_PHASE_SEEK) {
    const int32_t front = std::min(s->frame * s->step, d);
    BuildWork(s, axis, 0, front);
    f->front = front + s->step;
    return 0;
  }
  FxShowLayer(s);
  if (f->front >= d) {
    f->front = d;
    FxSetDone(done);
  }
  const int32_t from = f->front - s->step;
  if (s->newMask == nullptr && s->newAlpha == nullptr && !columns) {
    DrawRowsDirect(s, axis, from, f->front);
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
