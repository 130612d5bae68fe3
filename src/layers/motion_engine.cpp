/*
 * Moves a picture, text object, anim, layer or sprite from one position to another in small steps,
 * optionally along a curve or with an overshoot at the end. RunMoveObject resolves speeds, borrows
 * the object, computes the steps and places it once; then MoveObjectStep runs repeatedly, from the
 * synchronous loop, an async draw object or an external caller. Each step advances the position
 * first and then shows it as a sprite, as a layer or by direct drawing through two buffers. All
 * state lives in the MoveContext, and FinishMoveObject gives back use counts and bitmaps at the
 * end.
 */
#include "layers/motion_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "display/display_list.h"
#include "display/display_primitives.h"
#include "display/dirty_rects.h"
#include "display/display_record.h"
#include "display/event_group.h"
#include "graphics/async_draw.h"
#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "graphics/geometry.h"
#include "graphics/safe_blt.h"
#include "layers/layer_engine_core.h"
#include "layers/sprites.h"
#include "imaging/bitmap_scaling.h"
#include "os/os_memory.h"
#include "pictures/anim_access.h"
#include "pictures/bgpic_record.h"
#include "pictures/brush_record.h"
#include "pictures/object_drawing.h"
#include "pictures/output_target.h"
#include "pictures/text_object_access.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/int_range.h"
#include "vm/vm.h"

namespace ov {

namespace {

bool Horizontal(const MoveContext* c) { return c->direction == 2 || c->direction == 6; }
bool Diagonal(const MoveContext* c) { return c->direction & 1; }
bool IsSine(const MoveContext* c) { return c->effect == MOVEFX_SINE || c->effect == MOVEFX_BIGSINE; }
bool IsArc(const MoveContext* c) { return c->effect == MOVEFX_LOWERCURVE || c->effect == MOVEFX_UPPERCURVE; }
// Directions 0 and 4 have no x part and also give -1 here; AdvanceMovePosition leaves the x axis
// alone for them. SignY has the same gap for 2 and 6.
int32_t SignX(const MoveContext* c) { return c->direction >= 1 && c->direction <= 3 ? 1 : -1; }
int32_t SignY(const MoveContext* c) { return c->direction >= 3 && c->direction <= 5 ? 1 : -1; }

// ceil(distance / step) as the quotient of the doubles, plus one for a rest.
// Distances between two coordinates reach 2^32 - 1.
int64_t StepCount(int64_t distance, int32_t step) {
  // A distance of 25 at step 10 gives 2 plus 1 for the rest, so 3 steps. Any distance above zero
  // gives at least 1, which lets PrepareMoveSteps divide by the result.
  return static_cast<int64_t>(static_cast<double>(distance) / step) + (distance % step != 0 ? 1 : 0);
}

// A tenth of the step, rounded to nearest with halves going up, and at least 1: step 15 gives 2,
// step 10 gives 1, step 4 gives 1.
int32_t SlowDecrement(int32_t step) { return std::max(1, step / 10 + (step % 10 > 4 ? 1 : 0)); }

// Numbers the eight directions clockwise from 0, towards smaller y: 2 is right, 4 is towards
// larger y, 6 is left. Odd numbers are therefore the diagonals, which Diagonal tests with the low
// bit. No movement at all also gives 0.
int32_t ClassOf(int64_t dx, int64_t dy) {
  if (dx == 0) return dy <= 0 ? 0 : 4;
  if (dy == 0) return dx > 0 ? 2 : 6;
  if (dx > 0) return dy < 0 ? 1 : 3;
  return dy > 0 ? 5 : 7;
}

// One axis by phase: `step` is the axis's own step in phase 0; the
// overshoot phases move both axes by stepX.
void AxisStep(MoveContext* c, int32_t* pos, int32_t t, int32_t f, int32_t* step, int32_t zone, int32_t dec,
              bool minor, bool* done) {
  *done = false;
  // Positions stay in the coordinate range: a step past its end stops there
  // (and so reaches a target or limit there).
  if (c->phase == 0) {
    // Inside the slow zone the step shrinks before it is used. With step 10, zone 60 and decrement
    // 1, an object 50 short of its target moves 9, then 8, then 7, and never less than 1, so it
    // still arrives.
    if (c->effect == MOVEFX_SMOOTHOUT && (f > 0 ? *pos > int64_t{t} - zone : *pos < int64_t{t} + zone))
      *step = std::max(1, *step - dec);
    *pos = AddClamped(*pos, int64_t{f} * *step);
    // The first steps of the shorter-stepping axis each carry one extra pixel until the division's
    // remainder is used up.
    if (minor && c->remainderUsed < c->remainder) {
      *pos = AddClamped(*pos, f);
      ++c->remainderUsed;
    }
    if (f > 0 ? *pos > t : *pos < t) *pos = t;
    return;
  }
  // Keeps the phase inside the limit table below.
  if (c->phase > 8) return;
  // Turning points in base steps relative to the target, indexed by phase; odd phases run onward
  // in the move's direction, even ones back. For a target of 300, base step 10 and a move to the
  // right, phases 1 to 6 turn at 460, 220, 340, 280, 310 and 300.
  static constexpr int32_t kLimit[9] = {0, 16, -8, 4, -2, 1, 0, 8, 0};
  const int32_t limit = AddClamped(t, int64_t{kLimit[c->phase]} * c->baseStep * f);
  const int32_t dir = (c->phase & 1) ? f : -f;
  // An axis that has reached its limit stays put and keeps reporting done, because on a diagonal
  // the other axis may need more steps before the phase changes.
  if (dir > 0 ? *pos >= limit : *pos <= limit) {
    *done = true;
    return;
  }
  *pos = AddClamped(*pos, int64_t{dir} * c->stepX);
  *done = dir > 0 ? *pos >= limit : *pos <= limit;
}

// The sums are made in 64 bits so that a step near the end of the coordinate range cannot overflow
// before it is cut to the target.
void MoveToward(int32_t* pos, int32_t t, int32_t step) {
  if (*pos < t) *pos = static_cast<int32_t>(std::min(int64_t{t}, int64_t{*pos} + step));
  else if (*pos > t) *pos = static_cast<int32_t>(std::max(int64_t{t}, int64_t{*pos} - step));
}

int32_t OutputWidth() {
  const BGPic* t = CurrentOutputTarget();
  return t ? t->display_width : 0;
}
int32_t OutputHeight() {
  const BGPic* t = CurrentOutputTarget();
  return t ? t->display_height : 0;
}

// Called for the first placement and again by SyncSteps when the output size changes, so old
// buffers go first. The size is kept in the context for that comparison and for clipping in
// DrawDirect. If one bitmap cannot be made, the other stays in the context for FinishMoveObject to
// delete.
int32_t AllocMoveBuffers(MoveContext* c) {
  DeleteBitmap(c->scratch);
  DeleteBitmap(c->background);
  c->scratch = c->background = nullptr;
  const int32_t w = OutputWidth(), h = OutputHeight();
  c->outputWidth = w;
  c->outputHeight = h;
  c->scratch = CreateBitmap(w, h, 0, nullptr);
  c->background = CreateBitmap(w, h, 0, nullptr);
  if (!c->scratch || !c->background) return ERR_BITMAP;
  if (const Display* d = CurrentDisplay; d && d->background_buffer)
    BltBitmap(d->background_buffer, 0, 0, c->background, 0, 0, w, h);
  return 0;
}

void ReleaseFrameBitmaps(MoveContext* c) {
  // Pictures are borrowed from the object, except an anim frame decoded
  // from disk or scaled for the move.
  if (c->ownedFrame) {
    DeleteBitmap(c->bitmap);
    DeleteMaskBitmap(c->mask);
    DeleteAlphaBitmap(c->alpha);
    c->ownedFrame = 0;
  }
  // A null bitmap is also the signal for MoveObjectStep to fetch the anim's current frame before
  // drawing.
  c->bitmap = c->mask = c->alpha = nullptr;
}

// The current frame of a moved anim at the size it is shown at.
int32_t FetchAnimFrame(MoveContext* c) {
  ReleaseFrameBitmaps(c);
  const AnimAccess& anims = GetAnimAccess();
  AnimFrameImages f;
  if (int32_t e = anims.loadFrame(c->vm, c->animID, c->frame, 0, &f)) return e;
  if (!f.bitmap) {
    DropOwnedFrame(&f);
    return ERR_BITMAP;
  }
  if (f.width == c->width && f.height == c->height) {
    c->bitmap = f.bitmap;
    c->mask = f.mask;
    c->alpha = f.alpha;
    // Ownership passes on with the pointers: a borrowed frame must not be deleted later, an owned
    // one must.
    c->ownedFrame = f.owned;
    return 0;
  }
  // The scaled copies belong to the move whatever the source was, so the source is dropped at once
  // if it was owned. ownedFrame is set before the error check so that ReleaseFrameBitmaps also
  // deletes outputs made before a failure.
  const int32_t e = ScaleBitmap(f.bitmap, f.mask, f.alpha, 0, 0, nullptr, f.width, f.height, c->width, c->height, 0,
                                nullptr, &c->bitmap, f.mask ? &c->mask : nullptr, f.alpha ? &c->alpha : nullptr);
  DropOwnedFrame(&f);
  c->ownedFrame = 1;
  if (e) ReleaseFrameBitmaps(c);
  return e;
}

// Layer-less drawing: the background under the old and the new position
// comes back from the copy, the object goes over it, and the union goes to
// the display.
void DrawDirect(MoveContext* c) {
  // The union covers both positions: with last x 10, new x 20 and width 50, it starts at 10 and is
  // 60 wide.
  int32_t rx = std::min(c->lastX, c->x), ry = std::min(c->lastY, c->y);
  int32_t rw = ClampToInt32(int64_t{std::max(c->lastX, c->x)} + c->width - rx);
  int32_t rh = ClampToInt32(int64_t{std::max(c->lastY, c->y)} + c->height - ry);
  const int32_t W = c->outputWidth, H = c->outputHeight;
  ClipRectToBounds(W, H, &rx, &ry, &rw, &rh);
  if (rw < 1 || rh < 1 || !c->scratch || !c->background) return;
  VMState* L = c->vm;
  constexpr uint32_t kWork = SAFEBLT_NO_CLIP | SAFEBLT_NO_SPRITES;
  // The picture is composed in the scratch bitmap first, so the display gets one finished
  // rectangle and does not show the object erased in between. Only the last blit uses the move's
  // own flags and the target's clip region.
  SafeBlt(L, c->background, rx, ry, c->scratch, rx, ry, rw, rh, W, H, W, H, kWork, nullptr, nullptr, nullptr);
  if (c->bitmap)
    SafeBlt(L, c->bitmap, 0, 0, c->scratch, c->x, c->y, c->width, c->height, c->width, c->height, W, H, kWork,
            c->mask, c->alpha, nullptr);
  const BGPic* t = CurrentOutputTarget();
  SafeBlt(L, c->scratch, rx, ry, nullptr, rx, ry, rw, rh, W, H, W, H, c->bltFlags | SAFEBLT_BACKGROUND, nullptr,
          nullptr, t ? t->clip_region : nullptr);
}

// An anim moved at speed -4 keeps the delays of its own frames.
int32_t FrameDelay(const MoveContext* c) {
  // Sprites do not get here with -4, since ResolveMoveSpeeds has turned it into 60. Other negative
  // speeds, and a -4 without an anim, mean no delay.
  if (c->animSpeed == -4 && c->anim) {
    int32_t delay = 0;
    const AnimAccess& anims = GetAnimAccess();
    if (anims.frameDelay(c->vm, c->animID, c->frame, &delay) == 0) return std::max(0, delay);
    return 0;
  }
  return c->animSpeed < 0 ? 0 : c->animSpeed;
}

void AddMilliseconds(TimeVal* t, int32_t ms) {
  // Expects a value of zero or more, as FrameDelay returns: 1250 becomes 1 second and 250000
  // microseconds.
  const TimeVal d{static_cast<uint32_t>(ms / 1000), static_cast<uint32_t>(ms % 1000) * 1000};
  AddTimeval(t, &d);
}

bool LayersOn() { return CurrentDisplay && CurrentDisplay->layers_on; }

// Borrows what the move needs of its object and counts the move as a use.
int32_t BorrowObject(MoveContext* c) {
  VMState* L = c->vm;
  switch (c->objectType) {
    case OBJ_BRUSH: {
      BrushRecord* b = nullptr;
      if (int32_t e = GetBrush(L, c->objectID, &b, BRUSH_NO_VECTOR)) return e;
      c->bitmap = b->bitmap;
      c->mask = b->mask;
      c->alpha = b->alpha;
      c->width = b->width;
      c->height = b->height;
      c->useCount = &b->locked;
      break;
    }
    case OBJ_TEXTOBJECT: {
      TextObjectImages t;
      if (int32_t e = FindTextObjectImages(L, c->objectID, &t)) return e;
      c->bitmap = t.bitmap;
      c->mask = t.mask;
      c->alpha = t.alpha;
      c->width = t.width;
      c->height = t.height;
      c->offsetX = t.offsetX;
      c->offsetY = t.offsetY;
      c->useCount = t.locked;
      break;
    }
    case OBJ_ANIM: {
      const AnimAccess& anims = GetAnimAccess();
      AnimMoveInfo info;
      if (int32_t e = anims.moveInfo(L, c->objectID, &info)) return e;
      c->width = info.width;
      c->height = info.height;
      c->frameCount = info.frameCount;
      c->frame = 0;
      c->anim = 1;
      c->animID = c->objectID;
      c->useCount = info.useCount;
      break;
    }
    case OBJ_LAYER: {
      if (!LayersOn()) return ERR_NOLAYERS;
      const BGPic* p = CurrentOutputTarget();
      c->layer = p ? GetLayerByIndex(p, c->objectID.number) : nullptr;
      if (!c->layer) return ERR_LAYERRANGE;
      const LayerData* v = c->layer->sourceView;
      c->width = v->width;
      c->height = v->height;
      // The special position is replaced by the layer's own here, before RunMoveObject resolves
      // the coordinates. Start and target are handled apart, so either may be left to the layer.
      if (c->x == USELAYERPOSITION) c->x = v->x;
      if (c->targetX == USELAYERPOSITION) c->targetX = v->x;
      if (c->y == USELAYERPOSITION) c->y = v->y;
      if (c->targetY == USELAYERPOSITION) c->targetY = v->y;
      break;
    }
    case OBJ_SPRITE: {
      Sprite* s = nullptr;
      if (int32_t e = GetSprite(c->objectID, &s, 0)) return e;
      c->width = s->width;
      c->height = s->height;
      c->frameCount = s->frameCount;
      c->frame = 0;
      size_t n = 0;
      for (Sprite** l = s->links; l && *l; ++l) ++n;
      // One entry more than there are links, because FinishMoveObject walks the array up to a null
      // entry.
      c->linkUseCounts = static_cast<uint32_t**>(OSAlloc(sizeof(uint32_t*) * (n + 1), 1));
      if (!c->linkUseCounts) return ERR_MEM;
      for (size_t i = 0; i < n; ++i) {
        c->linkUseCounts[i] = &s->links[i]->useCount;
        ++s->links[i]->useCount;
      }
      c->useCount = &s->useCount;
      break;
    }
    default: return ERR_WRONGUSAGE;
  }
  // The error returns above come before useCount is set, so a failed borrow leaves no count for
  // FinishMoveObject to take off. A moved layer has no count here.
  if (c->useCount) ++*c->useCount;
  return 0;
}

// The layer that shows the object, or a new top layer showing it.
int32_t PlaceAsLayer(MoveContext* c) {
  BGPic* p = CurrentOutputTarget();
  if (!p) return ERR_NOLAYERS;
  // The search runs from the last layer backwards, so among several layers showing the same object
  // the topmost is moved.
  for (ovLayer* l = LastLayer(p); l; l = PrevLayer(l))
    if (l->type == c->objectType && l->createdFrom == c->objectID) {
      c->layer = l;
      return 0;
    }
  // The text object's drawing adds its offsets to the position again.
  if (int32_t e = c->anim ? DrawObjectFrameCore(c->vm, OBJ_ANIM, c->objectID, 0, 0, 0, c->x, c->y, 0, 0, 0, nullptr,
                                                 nullptr, 0, nullptr)
                           : DrawObjectCore(c->vm, c->objectType, c->objectID, 0, 0, c->x - c->offsetX,
                                            c->y - c->offsetY, 0, 0, 0, nullptr, nullptr, 0))
    return e;
  // From here on the move is a layer move, and the new layer's number is the layer count because
  // it was added on top. The anim flag stays set, so its frames still change.
  c->objectType = OBJ_LAYER;
  c->objectID = ObjectID{CountLayers(p), nullptr};
  c->layer = GetLayerByIndex(p, c->objectID.number);
  return c->layer ? 0 : ERR_LAYERRANGE;
}

// Chooses how the whole move is shown: a sprite is displayed directly, a layer is repositioned,
// and everything else draws through the move's buffers. An external move without a layer uses the
// buffers even when layers are on.
int32_t FirstPlacement(MoveContext* c) {
  if (c->objectType == OBJ_SPRITE) return DisplaySpriteCore(c->vm, c->objectID, c->x, c->y, 1);
  if (!LayersOn()) {
    if (c->layer) return SetLayerPosition(c->vm, c->layer, nullptr, c->x, c->y, false, 0, nullptr);
    return AllocMoveBuffers(c);
  }
  if (!c->layer) {
    if (c->external) return AllocMoveBuffers(c);
    if (int32_t e = PlaceAsLayer(c)) return e;
  }
  return SetLayerPosition(c->vm, c->layer, nullptr, c->x, c->y, false, 0, nullptr);
}

int32_t AsyncFrame(void* userdata, int32_t* done) { return MoveObjectStep(static_cast<MoveContext*>(userdata), done); }
void AsyncFree(void* userdata, int32_t flags) { FinishMoveObject(static_cast<MoveContext*>(userdata), flags); }
intptr_t MoveObjectControl(int32_t op, void* arg, void* userdata) {
  auto* c = static_cast<MoveContext*>(userdata);
  // The move holds a bare layer pointer, so when that layer is replaced it must switch to the
  // replacement, taken from the old layer's prev link.
  if (op == ADCTRL_LAYER_REPLACED && arg == c->layer && c->layer) c->layer = c->layer->prev;
  else if (op == ADCTRL_GET_LAYER && arg) *static_cast<void**>(arg) = c->layer;
  return 0;
}

int32_t SyncSteps(MoveContext* c) {
  VMState* L = c->vm;
  int32_t done = 0;
  while (!done) {
    int32_t error = 0;
    // The pump can end the move early, with its error or with 0. It may also run code that changes
    // the display, which is why the display is read anew after it.
    if (PumpEvents(L, PUMP_ONE_PASS, nullptr, &error)) return error;
    const Display* d = CurrentDisplay;
    if (!d) return 0;
    // A callback run by the pump may have removed the moved layer.
    if (c->layer && GetLayerIndexIn(CurrentOutputTarget(), c->layer) < 1) return 0;
    // Only direct drawing depends on buffers of the output's size; sprites and layers skip this.
    if (!c->layer && c->objectType != OBJ_SPRITE && !d->auto_scale && !d->layers_on &&
        (OutputWidth() != c->outputWidth || OutputHeight() != c->outputHeight))
      if (int32_t e = AllocMoveBuffers(c)) return e;
    // A failed step still advanced the position; its error is the move's.
    if (int32_t e = MoveObjectStep(c, &done)) return e;
    DispVWait(L, CurrentDisplay, 0);
  }
  return 0;
}

// The script's callbacks run while events are pumped between the steps:
// they find the moved layer and the display in use, as an asynchronous
// move's, and the move follows its layer when it is replaced.
int32_t SyncLoop(MoveContext* c) {
  // The record lives on this stack frame and points to the context, so it has to be ended on every
  // way out. SyncSteps returns early in several places, which is why it is a separate function.
  SyncDrawUse use{CurrentDisplay, MoveObjectControl, c, nullptr};
  BeginSyncDrawUse(&use);
  const int32_t e = SyncSteps(c);
  EndSyncDrawUse(&use);
  return e;
}

}  // namespace

// Turns the negative preset speeds into real values. A step must end up positive, as later code
// divides by it; zero and unknown negatives are refused.
int32_t ResolveMoveSpeeds(MoveContext* c) {
  switch (c->stepX) {
    case -1: c->stepX = 10; break;
    case -2: c->stepX = 15; break;
    case -3: c->stepX = 5; break;
    default:
      if (c->stepX < 1) return ERR_WRONGUSAGE;
  }
  // The overshoot limits are measured in this value, since stepX itself shrinks during a bounce.
  c->baseStep = c->stepX;
  switch (c->animSpeed) {
    case -1: c->animSpeed = 3; break;
    case -2: c->animSpeed = 0; break;
    case -3: c->animSpeed = 8; break;
    case -4: break;
    default:
      if (c->animSpeed < 0) c->animSpeed = 0;
  }
  // Sprites have no frame delays of their own.
  if (c->animSpeed == -4) c->animSpeed = c->objectType == OBJ_SPRITE ? 60 : -4;
  else c->animSpeed = ClampToInt32(int64_t{c->animSpeed} * 20);
  return 0;
}

void PrepareMoveSteps(MoveContext* c, int32_t outputHeight) {
  c->lastX = c->x;
  c->lastY = c->y;
  const int64_t towardX = int64_t{c->targetX} - c->x, towardY = int64_t{c->targetY} - c->y;
  c->direction = ClassOf(towardX, towardY);
  const int64_t dx = std::abs(towardX), dy = std::abs(towardY);
  if (Horizontal(c)) {
    c->stepY = c->stepX;
    if (IsSine(c)) {
      const int32_t amplitude = c->effect == MOVEFX_SINE ? 50 : outputHeight / 2;
      for (int32_t i = 0; i < kMoveWaveEntries; ++i) c->wave[i] = amplitude * std::sin(0.08 * (i + 1)) + c->y;
      c->waveStep = std::max(1, c->stepX / 4);
      const int64_t n = StepCount(dx, c->stepX);
      // Starts the wave so that its index wraps to 0 just as the object arrives. For 25 pixels at
      // step 10 there are 3 steps of 2 entries, so it starts 6 entries before the table's end.
      c->waveIndex = static_cast<int32_t>((kMoveWaveEntries - (n * c->waveStep) % kMoveWaveEntries) % kMoveWaveEntries);
    } else if (IsArc(c)) {
      // The arc needs no table; the first entry holds the angle for one pixel, so the whole
      // distance spans half a sine wave. A horizontal move has a dx above zero.
      c->wave[0] = M_PI / dx;
    }
  } else if (!Diagonal(c)) {
    c->stepY = c->stepX;
  } else {
    // The object's shape, not the distances, decides which axis takes the full step. An object 100
    // by 50 moving 100 across and 37 down at step 10 needs 10 steps; y gets 37 / 10 = 3 with
    // remainder 7, so 7 steps of 4 and 3 of 3.
    const bool xMajor = c->width > c->height;
    const int64_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    const int64_t n = StepCount(major, c->stepX);
    const int32_t minorStep = ClampToInt32(minor / n);
    c->remainder = static_cast<int32_t>(minor % n);
    if (xMajor) {
      c->stepY = minorStep;
    } else {
      c->stepY = c->stepX;
      // With x as the minor axis, its smaller step also becomes the base step, so overshoots are
      // measured by it.
      c->stepX = c->baseStep = minorStep;
    }
  }
  // Has to follow the choice of steps above: the zones are six final steps long.
  c->slowZoneX = ClampToInt32(6 * int64_t{c->stepX});
  c->slowZoneY = ClampToInt32(6 * int64_t{c->stepY});
  c->slowDecX = SlowDecrement(c->stepX);
  c->slowDecY = SlowDecrement(c->stepY);
  // A bounce swings out and back by multiples of its base step and comes
  // home one pixel a step over about one base step: a step longer than the
  // move itself would make a short fast move bounce for billions of steps.
  if (c->effect == MOVEFX_BOUNCE) c->baseStep = ClampToInt32(std::min<int64_t>(c->baseStep, std::max(dx, dy)));
}

// Moves both axes by the current phase's rule, then decides whether the phase ends; true means
// this was the last step. Phase 0 is the travel, 1 to 6 the bounce, 7 and 8 the damped overshoot,
// 9 the settling of a sine move.
bool AdvanceMovePosition(MoveContext* c) {
  bool xDone = false, yDone = false, done = false;
  // Must match the choice of major axis in PrepareMoveSteps, or the remainder pixels go to the
  // wrong axis.
  const bool minorX = Diagonal(c) && c->width <= c->height;
  const bool minorY = Diagonal(c) && c->width > c->height;
  if (c->direction == 0 || c->direction == 4) {
    // An axis without movement counts as done, so the overshoot phases wait for the other one
    // only.
    xDone = true;
  } else if (Horizontal(c) && IsSine(c)) {
    MoveToward(&c->x, c->targetX, c->stepX);
    c->y = NumberToInt32(c->wave[c->waveIndex]);
    c->waveIndex = (c->waveIndex + c->waveStep) % kMoveWaveEntries;
  } else if (Horizontal(c) && IsArc(c)) {
    c->waveIndex = AddClamped(c->waveIndex, c->stepX);
    MoveToward(&c->x, c->targetX, c->stepX);
    // The height peaks at 150 pixels halfway and is added to the target's y for the lower curve,
    // subtracted for the upper.
    const auto h = static_cast<int32_t>(150 * std::sin((c->waveIndex + 1.0) * c->wave[0]));
    c->y = AddClamped(c->targetY, c->effect == MOVEFX_LOWERCURVE ? h : -h);
  } else {
    AxisStep(c, &c->x, c->targetX, SignX(c), &c->stepX, c->slowZoneX, c->slowDecX, minorX, &xDone);
  }
  if (Horizontal(c)) yDone = true;
  else AxisStep(c, &c->y, c->targetY, SignY(c), &c->stepY, c->slowZoneY, c->slowDecY, minorY, &yDone);

  const bool both = xDone && yDone;
  switch (c->phase) {
    case 0:
      if (Horizontal(c) && IsArc(c)) {
        if (c->x == c->targetX) {
          c->y = c->targetY;
          done = true;
        }
      } else if (Horizontal(c) && IsSine(c)) {
        // The step that reaches the target still shows the wave's height; one more step, in phase
        // 9, puts y on the target.
        if (c->x == c->targetX) c->phase = 9;
      } else if (c->x == c->targetX && c->y == c->targetY) {
        if (c->effect == MOVEFX_BOUNCE) {
          c->phase = 1;
          // The swing starts at the base step: the step itself only where
          // the base step was cut to the move's length.
          c->stepX = std::min(c->stepX, std::max(1, c->baseStep));
        } else if (c->effect == MOVEFX_DAMPED) {
          c->phase = 7;
          // Overshoots at three quarters of the step and returns at half of that, rounded up: 10
          // becomes 8, then 4.
          c->stepX -= c->stepX / 4;
        } else {
          done = true;
        }
      }
      break;
    case 1: case 2: case 3: case 4:
      if (both) {
        // Halves the step, rounding up, so each swing is slower: 10, 5, 3, 2, 1.
        c->stepX -= c->stepX / 2;
        ++c->phase;
      }
      break;
    case 5:
      if (both) {
        c->phase = 6;
        c->stepX = 1;
      }
      break;
    case 6: case 8:
      if (both) {
        // The last swing back may end past the target by part of a step, so the exact position is
        // set here.
        c->x = c->targetX;
        c->y = c->targetY;
        done = true;
      }
      break;
    case 7:
      if (both) {
        c->stepX -= c->stepX / 2;
        c->phase = 8;
      }
      break;
    case 9:
      c->y = c->targetY;
      done = true;
      break;
    default: break;
  }
  // A diagonal whose minor axis is x can start with a stepX of 0, such as 3 pixels over 10 steps;
  // it is raised to 1 after the first step.
  if (c->stepX < 1) c->stepX = 1;
  return done;
}

int32_t MoveObjectStep(MoveContext* c, int32_t* done) {
  // done is only ever set, so the caller clears it before the first step. The final position is
  // still shown below.
  if (AdvanceMovePosition(c)) *done = 1;
  VMState* L = c->vm;
  int32_t error = 0;
  if (c->objectType == OBJ_SPRITE) {
    // The context counts frames from 0, while the display call is given them from 1.
    error = DisplaySpriteCore(L, c->objectID, c->x, c->y, c->frame + 1);
    // The delay of a new sprite frame is added once it has been shown, not when it was chosen.
    if (c->frameDue) {
      AddMilliseconds(&c->nextFrameTime, FrameDelay(c));
      c->frameDue = 0;
    }
  } else if (c->layer) {
    // A layer that cannot be moved ends the step before its frame changes.
    if (int32_t e = SetLayerPosition(L, c->layer, nullptr, c->x, c->y, false, 0, nullptr)) return e;
  } else {
    if (c->anim && !c->bitmap) {
      // A frame that cannot be had ends the step before anything is drawn.
      if (int32_t e = FetchAnimFrame(c)) return e;
      AddMilliseconds(&c->nextFrameTime, FrameDelay(c));
    }
    DrawDirect(c);
  }
  c->lastX = c->x;
  c->lastY = c->y;
  if (c->frameCount != 0) {
    TimeVal now;
    OSGetTime(&now);
    if (CmpTimeval(&c->nextFrameTime, &now) < 0) {
      c->frame = (c->frame + 1) % c->frameCount;
      // Timing restarts from the present rather than from the missed time, so a slow step does not
      // cause a burst of frames.
      c->nextFrameTime = now;
      // The layer keeps its record when its frame changes; a replacement
      // arrives through the control callback. Its place in the list says
      // nothing: other layers come and go below it. A layer restyled into
      // one that shows no anim is only moved: its object's number may name
      // another anim, or none.
      if (c->layer && c->anim && c->layer->type == OBJ_ANIM) {
        error = SetAnimLayerFrame(L, c->layer, c->frame, false);
        AddMilliseconds(&c->nextFrameTime, FrameDelay(c));
      }
      // Direct drawing fetches the new frame on its next step; the flag below does the same job
      // for sprites.
      ReleaseFrameBitmaps(c);
      c->frameDue = 1;
    }
  }
  return error;
}

// Pointers are cleared after use, so an external context, which stays with its owner, does not
// give back its counts twice. Other contexts are freed here and must not be touched afterwards.
void FinishMoveObject(MoveContext* c, int32_t) {
  if (c->useCount && *c->useCount) --*c->useCount;
  if (c->linkUseCounts) {
    for (uint32_t** u = c->linkUseCounts; *u; ++u)
      if (**u) --**u;
    OSFree(c->linkUseCounts);
    c->linkUseCounts = nullptr;
  }
  c->useCount = nullptr;
  DeleteBitmap(c->scratch);
  DeleteBitmap(c->background);
  c->scratch = c->background = nullptr;
  ReleaseFrameBitmaps(c);
  if (!c->external) OSFree(c);
}

int32_t RunMoveObject(MoveContext* c) {
  VMState* L = c->vm;
  // Also the normal end of a move that is not external, as with fail(0): it frees the context and
  // passes the result through. An external caller keeps its context in every case.
  const auto fail = [c](int32_t e) {
    if (!c->external) FinishMoveObject(c, 0);
    return e;
  };
  if (!c->external) {
    if (int32_t e = SelectionRefusal()) return fail(e);
    if (CurrentDisplay && CurrentDisplay->refresh_block) return fail(ERR_BEGINREFRESH);
  }
  if (c->objectType == OBJ_SPRITE && SpritesExcluded()) return fail(ERR_LAYERSOFF);
  if (int32_t e = ResolveMoveSpeeds(c)) return fail(e);
  if (!c->external)
    if (int32_t e = BorrowObject(c)) return fail(e);
  // Read after borrowing, since that is what finds the layer and the size needed to resolve
  // positions.
  const double ax = c->layer ? c->layer->anchorX : 0.0, ay = c->layer ? c->layer->anchorY : 0.0;
  c->x = ResolveXPosition(c->x, c->width, 0, ax);
  c->y = ResolveYPosition(c->y, c->height, 0, ay);
  c->targetX = ResolveXPosition(c->targetX, c->width, 0, ax);
  c->targetY = ResolveYPosition(c->targetY, c->height, 0, ay);
  c->x += c->offsetX;
  c->y += c->offsetY;
  c->targetX += c->offsetX;
  c->targetY += c->offsetY;
  // A move to the same place ends at once without drawing. An external one starts 10 pixels off on
  // both axes instead, so the step calculation has a distance to work with.
  if (c->x == c->targetX && c->y == c->targetY) {
    if (!c->external) return fail(0);
    c->x = c->targetX - 10;
    c->y = c->targetY - 10;
  }
  PrepareMoveSteps(c, OutputHeight());
  if (int32_t e = FirstPlacement(c)) return fail(e);
  // The clock starts after the first placement, so time spent on it does not shorten the first
  // frame.
  OSGetTime(&c->nextFrameTime);
  AddMilliseconds(&c->nextFrameTime, FrameDelay(c));
  if (c->external) {
    c->frameFn = MoveObjectStep;
    c->finishFn = FinishMoveObject;
    return 0;
  }
  if (!c->async) return fail(SyncLoop(c));
  AsyncDrawObject* a = nullptr;
  if (int32_t e = CreateAsyncDrawObject(ADF_MOVEOBJECT, AsyncFrame, 0, nullptr, AsyncFree, MoveObjectControl, c, &a))
    return fail(e);
  // Once the async object exists, it owns the context and frees it through AsyncFree. The handle
  // is left on the VM stack, and 1 is returned in place of the 0 of a finished move.
  VMPushLightUserdata(L, a);
  return 1;
}

}  // namespace ov
