#include "fx/renderers/gates_pushes.h"

#include <cstring>
#include <utility>

#include "fx/fx_frame.h"
#include "fx/fx_layer_frames.h"
#include "fx/fx_speed.h"
#include "fx/fx_state.h"
#include "fx/renderers/masked_frames.h"
#include "graphics/plane_access.h"
#include "graphics/safe_blt.h"

namespace ov {

namespace {

// The gates' upper (left) and lower (right) edge; the push's position in a.
struct GatePrivate {
  int32_t a, b;
};

GatePrivate* Gate(TransitionFxState* s) { return static_cast<GatePrivate*>(s->priv); }

enum class Picture : uint8_t { New, Old };

// Lines first .. first + count - 1 of a picture with the first at `to`;
// rows for the horizontal gates, columns for the vertical ones. The area
// starts at the target's origin. `layerFlags` are added to the blits into a
// layer's work picture.
void DrawLines(TransitionFxState* s, Picture which, bool columns, int32_t first, int32_t count, int32_t to,
               int32_t layerFlags = 0) {
  const bool isNew = which == Picture::New;
  const BitmapHandle* source = isNew ? s->newImage : s->oldImage;
  const BitmapHandle* mask = isNew ? s->newMask : nullptr;
  const BitmapHandle* alpha = isNew ? s->newAlpha : nullptr;
  if (columns) FxDrawPiece(s, source, mask, alpha, first, 0, to, 0, count, s->height, 0, 0, layerFlags);
  else FxDrawPiece(s, source, mask, alpha, 0, first, 0, to, s->width, count, 0, 0, layerFlags);
}

// A frame drawn for a seek is neither shown nor counted. A frame whose
// pieces did not show themselves shows the layer's whole work picture.
void EndFrame(TransitionFxState* s, bool piecesShown = true) {
  if (s->phase != FX_PHASE_NEXT_FRAME) return;
  if (piecesShown) FxFinishFrame(s);
  else FxFinishWorkFrame(s);
}

// With "bgpicemu" the pictures follow the layers under the effect and the
// emulated background: the bits FxRefreshImages answers, 0 without it.
int32_t RefreshEmulated(TransitionFxState* s) { return s->bgpicEmu != 0 ? FxRefreshImages(s, 3) : 0; }

int32_t GateDistance(const TransitionFxState* s, bool vertical) { return vertical ? s->width : s->height; }

int32_t RenderOpenGate(TransitionFxState* s, int32_t* done, bool vertical) {
  const int32_t d = GateDistance(s, vertical);
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t err = FxAllocPrivate(s, sizeof(GatePrivate))) return err;
    s->step = FxSpeedToStep(s->speed, d, 80, 30, 200);
    SetGateEdges(s, d, 1);
    s->frameCount = FxStepCount(Gate(s)->a, s->step, 0);
    return 0;
  }
  GatePrivate* g = Gate(s);
  const bool seek = s->phase == FX_PHASE_SEEK;
  // A new picture taken again is drawn whole in the gap, as a seek draws it;
  // the frame then shows the layer once, whole. A frame drawn directly takes
  // the pictures again too, as a push's does.
  bool wholeGap = seek;
  if (seek) SetGateEdges(s, d, s->frame);
  else FxShowLayer(s);
  if ((RefreshEmulated(s) & 2) != 0) wholeGap = true;
  const int32_t flags = wholeGap ? FXBLIT_NO_UPDATE : 0;
  if (wholeGap) DrawLines(s, Picture::New, vertical, g->a, g->b - g->a + 1, g->a, flags);
  if (g->b >= d || g->a <= 0) {
    g->b = d;
    g->a = 0;
    FxSetDone(done);
  }
  const int32_t half = d / 2;
  DrawLines(s, Picture::Old, vertical, 0, half, g->a - half, flags);
  if (!wholeGap) {
    DrawLines(s, Picture::New, vertical, g->a, s->step, g->a);
    DrawLines(s, Picture::New, vertical, g->b - s->step, s->step, g->b - s->step);
  }
  DrawLines(s, Picture::Old, vertical, half, d - half, g->b, flags);
  g->a -= s->step;
  g->b += s->step;
  EndFrame(s, !wholeGap);
  return 0;
}

int32_t RenderCloseGate(TransitionFxState* s, int32_t* done, bool vertical) {
  const int32_t d = GateDistance(s, vertical);
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t err = FxAllocPrivate(s, sizeof(GatePrivate))) return err;
    s->step = FxSpeedToStep(s->speed, d, 80, 30, 200);
    Gate(s)->a = s->step;
    Gate(s)->b = d - s->step;
    s->frameCount = FxStepCount(d / 2 - s->step, s->step, 0);
    // The halves close over the old picture: in a layer's own work picture
    // it must be there before the first frame.
    if (s->realtime != 0) DrawLines(s, Picture::Old, vertical, 0, d, 0, FXBLIT_NO_UPDATE);
    return 0;
  }
  GatePrivate* g = Gate(s);
  const bool seek = s->phase == FX_PHASE_SEEK;
  if (!seek) FxShowLayer(s);
  // A frame drawn directly takes the pictures again too, as a push's does.
  const bool oldRefreshed = (RefreshEmulated(s) & 1) != 0;
  int32_t flags = 0;
  if (seek) {
    flags = FXBLIT_NO_UPDATE;
    DrawLines(s, Picture::Old, vertical, 0, d, 0, flags);
    g->a = s->step * s->frame;
    g->b = d - s->step * s->frame;
  } else if (oldRefreshed) {
    // An old picture taken again shows between the edges at once; the
    // frame then shows the layer once, whole.
    flags = FXBLIT_NO_UPDATE;
    DrawLines(s, Picture::Old, vertical, g->a, g->b - g->a, g->a, flags);
  }
  // The middle line of an odd extent belongs to the lower (right) half.
  const int32_t m = d / 2, r = d - m;
  if (g->b <= r || g->a >= m) {
    g->b = r;
    g->a = m;
  }
  if (g->b == r && g->a == m) {
    // The halves have met: the picture is drawn whole, in place. (With an
    // odd extent the lower half's top at r would leave the middle line out
    // and shift the rest by one.)
    FxSetDone(done);
    DrawLines(s, Picture::New, vertical, 0, d, 0, flags);
  } else {
    DrawLines(s, Picture::New, vertical, 0, m, g->a - m, flags);
    DrawLines(s, Picture::New, vertical, m, d - m, g->b, flags);
  }
  g->a += s->step;
  g->b -= s->step;
  EndFrame(s, flags == 0);
  return 0;
}

}  // namespace

void SetGateEdges(TransitionFxState* state, int32_t d, int32_t n) {
  GatePrivate* g = Gate(state);
  g->a = d - d / 2 - n * state->step;
  g->b = d / 2 + n * state->step;
}

int32_t RenderOpenGateH(TransitionFxState* state, int32_t* done) { return RenderOpenGate(state, done, false); }
int32_t RenderCloseGateH(TransitionFxState* state, int32_t* done) { return RenderCloseGate(state, done, false); }
int32_t RenderOpenGateV(TransitionFxState* state, int32_t* done) { return RenderOpenGate(state, done, true); }
int32_t RenderCloseGateV(TransitionFxState* state, int32_t* done) { return RenderCloseGate(state, done, true); }

namespace {

struct PushPrivate {
  int32_t p;      // the next frame's position
  int32_t shown;  // 1 + the position of the frame the target shows; 0: not known
};

PushPrivate* Push(TransitionFxState* s) { return static_cast<PushPrivate*>(s->priv); }

// A horizontal push moves every row of the last frame sideways by the
// frame's step: the target's rows are moved within themselves (one stream
// over memory already in use), and only the columns that come in are copied.
struct RowMove {
  int32_t delta;          // pixels the rows move, right when positive
  int32_t bytesPerPixel;
  int32_t newEdge;        // columns left of it (right of it when moving left) show the new picture
  int32_t first, count;   // the columns that come in, once moved
  bool moved;
};

void MoveRows(void* context, void* pixels, int32_t rowLength, int32_t sx, int32_t, int32_t w, int32_t h) {
  auto* m = static_cast<RowMove*>(context);
  const int32_t shift = m->delta > 0 ? m->delta : -m->delta;
  // The columns that come in must all show the new picture.
  m->first = m->delta > 0 ? sx : sx + w - shift;
  m->count = shift;
  if (shift >= w || (m->delta > 0 ? sx + shift > m->newEdge : sx + w - shift < m->newEdge)) return;
  const size_t bytes = static_cast<size_t>(w - shift) * static_cast<size_t>(m->bytesPerPixel);
  const size_t offset = static_cast<size_t>(shift) * static_cast<size_t>(m->bytesPerPixel);
  auto* row = static_cast<uint8_t*>(pixels);
  const size_t rowBytes = static_cast<size_t>(rowLength) * static_cast<size_t>(m->bytesPerPixel);
  for (int32_t y = 0; y < h; ++y, row += rowBytes) {
    if (m->delta > 0) std::memmove(row + offset, row, bytes);
    else std::memmove(row, row + offset, bytes);
  }
  m->moved = true;
}

// Draws the frame at `p` of a horizontal push from the frame at `shownAt` the
// target shows, when both pictures can be handled as plain pixels; false
// with nothing changed otherwise.
bool MovePushRows(TransitionFxState* s, int32_t shownAt, int32_t p, bool fromStart) {
  if (s->newImage == nullptr || s->oldImage == nullptr || p <= shownAt) return false;
  RowMove move{fromStart ? p - shownAt : shownAt - p, 0, fromStart ? p : s->width - p, 0, 0, false};
  {
    const ScopedLock lock(s->newImage, LOCKBITMAP_READ);
    if (!lock.ok()) return false;
    move.bytesPerPixel = lock.lock().bytesPerPixel;
  }
  SafeBltBatch batch(s->vm, s->newImage, s->target, s->width, s->height, s->targetWidth, s->targetHeight,
                     s->bltFlags, FxTargetClipRegion(), ClipRect{0, 0, s->width, s->height});
  if (!batch.Direct()) return false;
  batch.DrawInPlace(0, 0, 0, 0, s->width, s->height, MoveRows, &move);
  if (!move.moved) return false;
  // The new picture's column d - p shows at column 0 when it comes in from
  // the left, its column 0 at d - p from the right.
  const int32_t from = fromStart ? move.first + s->width - p : move.first - (s->width - p);
  batch.Blt(from, 0, move.first, 0, move.count, s->height);
  return true;
}

}  // namespace

// PUSHLEFT and PUSHTOP bring the new picture in from the left (top) edge,
// PUSHRIGHT and PUSHBOTTOM from the opposite one; the old picture moves
// along with it.
int32_t RenderPush(TransitionFxState* s, int32_t* done) {
  const int32_t index = s->effect - 78;
  const bool vertical = index >= 2, fromStart = index % 2 == 0;
  const int32_t d = vertical ? s->height : s->width;
  if (s->phase == FX_PHASE_PREPARE) {
    if (int32_t err = FxAllocPrivate(s, sizeof(PushPrivate))) return err;
    s->step = FxSpeedToStep(s->speed, d, 40, 10, 100);
    Push(s)->p = s->step;
    // The frames go to the target's origin: the old picture the driver left
    // at the area is the frame before the first only there.
    const bool oldAtOrigin = std::exchange(s->targetShowsOld, 0) != 0 && s->x == 0 && s->y == 0;
    Push(s)->shown = oldAtOrigin ? 1 : 0;
    s->frameCount = FxStepCount(d - s->step, s->step, 0);
    return 0;
  }
  PushPrivate* g = Push(s);
  if (s->phase == FX_PHASE_SEEK) g->p = s->step * s->frame;
  else FxShowLayer(s);
  RefreshEmulated(s);
  if (g->p >= d) {
    g->p = d;
    FxSetDone(done);
  }
  const int32_t p = g->p;
  // Frames played forward straight into the target follow one another there.
  const bool follows = !vertical && s->phase == FX_PHASE_NEXT_FRAME && s->seeking == 0 && s->reverse == 0 &&
                       s->async == 0 && s->newMask == nullptr && s->newAlpha == nullptr &&
                       !(s->realtime != 0 && s->layer != nullptr);
  if (!follows || g->shown == 0 || !MovePushRows(s, g->shown - 1, p, fromStart)) {
    // Both pictures cover the area: in a layer the frame is shown whole.
    const int32_t newAt = fromStart ? p - d : d - p, oldAt = fromStart ? p : -p;
    DrawLines(s, Picture::New, !vertical, 0, d, newAt, FXBLIT_NO_UPDATE);
    DrawLines(s, Picture::Old, !vertical, 0, d, oldAt, FXBLIT_NO_UPDATE);
  }
  g->shown = follows ? p + 1 : 0;
  g->p += s->step;
  EndFrame(s, false);
  return 0;
}

}  // namespace ov
