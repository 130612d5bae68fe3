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

// Opaque columns go straight to the screen where it can be written
// directly; elsewhere (sprites over the area, a clip region with a mask)
// they are drawn a band of rows at a time: the band of the changed columns
// is built in a strip of this many pixels (the new columns copied, the
// front column's pixel repeated beyond them) and drawn in one piece, so the
// strip stays in the cache and the bands join into one window copy.
constexpr int32_t kBandPixels = 64 * 1024;

struct FlowPrivate {
  BitmapHandle* work;  // the frame being built, the size of the area; or the strip
  int32_t front;       // lines behind the front hold the new picture
  int32_t strip;       // the work picture is the strip of a band of rows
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

// The new picture and the work picture locked for direct access in the
// same 16- or 32-bit layout; usable() false otherwise.
class DirectPixels {
 public:
  explicit DirectPixels(TransitionFxState* s) {
    if (!LockBitmapPixels(s->newImage, LOCKBITMAP_READ, &from_)) return;
    if (!LockBitmapPixels(Flow(s)->work, 0, &to_)) return;
    const int32_t bytes = from_.bytesPerPixel;
    usable_ = bytes == to_.bytesPerPixel && (bytes == 2 || bytes == 4);
  }
  ~DirectPixels() {
    UnlockBitmapPixels(&to_);
    UnlockBitmapPixels(&from_);
  }
  DirectPixels(const DirectPixels&) = delete;
  DirectPixels& operator=(const DirectPixels&) = delete;
  bool usable() const { return usable_; }
  const BitmapLock& work() const { return to_; }

  // The work picture's row toY, columns [toX, toX + count), takes the new
  // picture's pixel (fromX, fromY): a fill instead of a copy per pixel.
  void Fill(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY, int32_t count) const {
    uint32_t value = 0;
    std::memcpy(&value, NewPixels(fromX, fromY), static_cast<size_t>(from_.bytesPerPixel));
    if (from_.bytesPerPixel == 4) FillRect32(to_.pixels, to_.rowLength, toX, toY, count, 1, value);
    else FillRect16(to_.pixels, to_.rowLength, toX, toY, count, 1, value);
  }
  // The new picture's pixels (fromX, fromY) .. (fromX + count - 1, fromY)
  // to (toX, toY) of the work picture.
  void Copy(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY, int32_t count) const {
    const int32_t bytes = from_.bytesPerPixel;
    auto* to = static_cast<uint8_t*>(to_.pixels) + (static_cast<intptr_t>(toY) * to_.rowLength + toX) * bytes;
    std::memcpy(to, NewPixels(fromX, fromY), static_cast<size_t>(count) * static_cast<size_t>(bytes));
  }

 private:
  const uint8_t* NewPixels(int32_t x, int32_t y) const {
    return static_cast<const uint8_t*>(from_.pixels) +
           (static_cast<intptr_t>(y) * from_.rowLength + x) * from_.bytesPerPixel;
  }
  BitmapLock from_{}, to_{};
  bool usable_ = false;
};

// Opaque columns: every row of the work picture's columns [toX, toX + count)
// takes its row's pixel of the new picture's column fromX. False when the
// pixels cannot be reached directly.
bool FillColumns(TransitionFxState* s, int32_t fromX, int32_t toX, int32_t count) {
  const DirectPixels pixels(s);
  if (!pixels.usable()) return false;
  for (int32_t y = 0; y < s->height; ++y) pixels.Fill(fromX, y, toX, y, count);
  return true;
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

// Opaque lines need no work picture: each goes straight to the screen.
void DrawLinesDirect(TransitionFxState* s, FlowAxis axis, int32_t from, int32_t front) {
  const Span behind = Lines(s, axis, from, front);
  FxDrawNewPiece(s, behind.x, behind.y, behind.w, behind.h);
  if (front <= 0) return;
  const Span last = Lines(s, axis, front - 1, front);
  for (int32_t line = front; line < axis.extent; ++line) {
    const Span to = Lines(s, axis, line, line + 1);
    FxDrawPiece(s, s->newImage, nullptr, nullptr, last.x, last.y, to.x, to.y, to.w, to.h, s->x, s->y);
  }
}

// Opaque columns straight to the screen: the new columns copied, and every
// row beyond the front filled with its pixel of the front column, so the
// screen is written once and nothing as wide is read. False when the
// screen cannot be written that way.
bool DrawColumnsStraight(TransitionFxState* s, FlowAxis axis, int32_t from, int32_t front) {
  SafeBltBatch screen(s->vm, s->newImage, s->target, s->width, s->height, s->targetWidth, s->targetHeight,
                      s->bltFlags, FxTargetClipRegion(), ClipRect{s->x, s->y, s->width, s->height});
  if (!screen.Direct()) return false;
  const Span fresh = Lines(s, axis, from, front);
  const Span beyond = Lines(s, axis, front, axis.extent);
  if (beyond.w > 0 && !screen.SpreadColumn(Lines(s, axis, front - 1, front).x, 0, s->x + beyond.x, s->y, beyond.w,
                                           s->height))
    return false;
  if (fresh.w > 0) screen.Blt(fresh.x, 0, s->x + fresh.x, s->y, fresh.w, s->height);
  return true;
}

// Opaque columns: the changed columns band by band through the strip.
// False when the pixels cannot be reached directly.
bool DrawColumnsInBands(TransitionFxState* s, FlowAxis axis, int32_t from, int32_t front) {
  BitmapHandle* strip = Flow(s)->work;
  const Span changed = Lines(s, axis, from, axis.extent);
  const Span fresh = Lines(s, axis, from, front);
  const Span beyond = Lines(s, axis, front, axis.extent);
  const int32_t frontX = Lines(s, axis, front - 1, front).x;
  if (changed.w <= 0) return true;
  const int32_t bandRows = strip->height;
  SafeBltBatch screen(s->vm, strip, s->target, strip->width, bandRows, s->targetWidth, s->targetHeight, s->bltFlags,
                      FxTargetClipRegion(), ClipRect{s->x, s->y, s->width, s->height});
  for (int32_t y0 = 0; y0 < s->height; y0 += bandRows) {
    const int32_t rows = std::min(bandRows, s->height - y0);
    {
      const DirectPixels pixels(s);
      if (!pixels.usable() || pixels.work().width < changed.w) return false;
      for (int32_t row = 0; row < rows; ++row) {
        pixels.Copy(fresh.x, y0 + row, fresh.x - changed.x, row, fresh.w);
        if (beyond.w > 0) pixels.Fill(frontX, y0 + row, beyond.x - changed.x, row, beyond.w);
      }
    }
    screen.Blt(0, 0, s->x + changed.x, s->y + y0, changed.w, rows);
  }
  return true;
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
      const int32_t rows = f->strip != 0 ? std::clamp(kBandPixels / std::max(s->width, 1), 1, std::max(s->height, 1)) : s->height;
      f->work = CreateBitmap(s->width, rows, 0, nullptr);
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
    DrawLinesDirect(s, axis, from, f->front);
  } else if (f->strip != 0) {
    if (!DrawColumnsStraight(s, axis, from, f->front) && !DrawColumnsInBands(s, axis, from, f->front))
      DrawLinesDirect(s, axis, from, f->front);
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
