#include "fx/renderers/scrolls.h"

#include <utility>

#include "display/display_list.h"
#include "display/display_record.h"
#include "fx/fx_frame.h"
#include "fx/fx_layer_frames.h"
#include "fx/fx_state.h"
#include "graphics/bitmap.h"
#include "graphics/geometry.h"
#include "graphics/safe_blt.h"
#include "layers/layer_engine_core.h"
#include "layers/layer_model.h"
#include "layers/motion_engine.h"

namespace ov {

namespace {

struct ScrollPrivate {
  MoveContext move;
  int32_t stepped;  // the move left its start: a replay from frame 0 starts it again
};

struct Outside {
  int32_t x, y;  // COORD_ constants, or 0: the axis keeps the area's place
};

// Where each scroll comes from, by effect 47 .. 54.
constexpr Outside kOutside[] = {
    {COORD_LEFTOUT, 0},                 // SCROLLLEFT
    {COORD_RIGHTOUT, 0},                // SCROLLRIGHT
    {0, COORD_TOPOUT},                  // SCROLLTOP
    {0, COORD_BOTTOMOUT},               // SCROLLBOTTOM
    {COORD_RIGHTOUT, COORD_TOPOUT},     // SCROLLNORTHEAST
    {COORD_RIGHTOUT, COORD_BOTTOMOUT},  // SCROLLSOUTHEAST
    {COORD_LEFTOUT, COORD_BOTTOMOUT},   // SCROLLSOUTHWEST
    {COORD_LEFTOUT, COORD_TOPOUT},      // SCROLLNORTHWEST
};
constexpr int32_t kFirstScroll = 47;

// Fills the move afresh and lets the motion engine place the picture or the
// layer at its start.
int32_t StartMove(TransitionFxState* s, ScrollPrivate* p) {
  MoveContext& m = p->move;
  m = MoveContext{};
  p->stepped = 0;
  m.vm = s->vm;
  m.objectType = MOVEOBJ_PICTURE;
  m.external = 1;
  if (s->layer != nullptr) {
    m.layer = s->layer;
  } else {
    m.bitmap = s->newImage;
    m.mask = s->newMask;
    m.alpha = s->newAlpha;
  }
  m.width = s->width;
  m.height = s->height;
  const Outside& out = kOutside[s->effect - kFirstScroll];
  const int32_t outX = out.x != 0 ? out.x : s->x, outY = out.y != 0 ? out.y : s->y;
  if (s->parameter == -1) s->parameter = 0;
  if (s->reverse == 0) {
    m.x = outX;
    m.y = outY;
    m.targetX = s->x;
    m.targetY = s->y;
  } else {
    m.x = s->x;
    m.y = s->y;
    m.targetX = outX;
    m.targetY = outY;
  }
  m.effect = s->parameter;
  m.stepX = s->step;
  if (s->requestType == FX_REQUEST_BGPIC && CurrentDisplay != nullptr && CurrentDisplay->layers_on != 0)
    m.bltFlags |= SAFEBLT_ALWAYS_BACKGROUND;
  return RunMoveObject(&m);
}

// A seek replays from frame 0: the move begins again. Drawn without layers,
// it keeps its copy of the screen from before its first step (the screen
// now shows the picture), and its first step also clears the last place.
int32_t RestartMove(TransitionFxState* s, ScrollPrivate* p) {
  MoveContext& m = p->move;
  BitmapHandle* kept = m.background;
  const int32_t lastX = m.lastX, lastY = m.lastY, w = m.outputWidth, h = m.outputHeight;
  m.background = nullptr;
  FinishMoveObject(&m, 0);
  const int32_t err = StartMove(s, p);
  if (err == 0 && kept != nullptr && m.background != nullptr && m.outputWidth == w && m.outputHeight == h) {
    std::swap(kept, m.background);
    m.lastX = lastX;
    m.lastY = lastY;
  }
  DeleteBitmap(kept);
  return err;
}

}  // namespace

int32_t RenderScroll(TransitionFxState* s, int32_t* done) {
  if (s->phase == FX_PHASE_PREPARE) {
    if (s->layer != nullptr) {
      s->layer->hidden = 0;
      s->layer->fxHidden = 0;
    }
    if (int32_t err = FxAllocPrivate(s, sizeof(ScrollPrivate))) return err;
    return StartMove(s, static_cast<ScrollPrivate*>(s->priv));
  }
  auto* p = static_cast<ScrollPrivate*>(s->priv);
  MoveContext& m = p->move;
  if (s->frame == 0 && p->stepped != 0)
    if (int32_t err = RestartMove(s, p)) return err;
  if (s->bgpicEmu != 0) FxRefreshImages(s, 2);
  // The layer may have been replaced meanwhile; the state follows it.
  if (m.layer != nullptr) m.layer = s->layer;
  int32_t scratch = 0;
  m.frameFn(&m, done != nullptr ? done : &scratch);
  p->stepped = 1;
  ++s->frame;
  return 0;
}

void FinishScroll(TransitionFxState* s, int32_t final) {
  auto* p = static_cast<ScrollPrivate*>(s->priv);
  if (p == nullptr) return;
  if (s->layer != nullptr) SetLayerPosition(s->vm, s->layer, nullptr, s->layerX, s->layerY, final != 0, 0, nullptr);
  // Also after a failed start, which may have left work buffers behind.
  (p->move.finishFn != nullptr ? p->move.finishFn : FinishMoveObject)(&p->move, final);
}

}  // namespace ov
