// The motion engine: moves a brush, a layer, a sprite or a picture handed
// in by its creator from a start point to an end point in steps, with one
// of eight move effects. A move runs to its end at once (one step per
// vertical blank, pumping events), as an asynchronous draw object the
// script advances, or - for a context built by another subsystem, such as
// the scrolling transitions - step by step under its creator.
//
// A creator that drives a context itself fills a zeroed MoveContext with
// vm, objectType MOVEOBJ_PICTURE, external 1, either bitmap/mask/alpha or
// layer, width, height, start and target (special coordinates allowed),
// effect, stepX and optionally bltFlags; calls RunMoveObject; calls frameFn
// once per frame until the done flag is set; calls finishFn; and frees the
// context itself.
#pragma once

#include <cstdint>

#include "os/os_time.h"
#include "runtime/object_header.h"

namespace ov {

struct BitmapHandle;
struct VMState;
struct ovLayer;

// The picture kind a creator hands in.
inline constexpr int32_t MOVEOBJ_PICTURE = 7;

enum MoveEffect : int32_t {
  MOVEFX_STRAIGHT = 0,
  MOVEFX_BOUNCE = 1,
  MOVEFX_SMOOTHOUT = 2,
  MOVEFX_DAMPED = 3,
  MOVEFX_SINE = 4,
  MOVEFX_BIGSINE = 5,
  MOVEFX_LOWERCURVE = 6,
  MOVEFX_UPPERCURVE = 7,
};

inline constexpr int32_t kMoveWaveEntries = 79;

struct MoveContext;
using MoveFrameFn = int32_t (*)(MoveContext* context, int32_t* done);
using MoveFinishFn = void (*)(MoveContext* context, int32_t flags);

struct MoveContext {
  VMState* vm;
  BitmapHandle *bitmap, *mask, *alpha;  // borrowed from the object
  BitmapHandle *scratch, *background;   // layer-less drawing only
  int32_t objectType;
  ObjectID objectID;  // for a layer the number is its position (1 = bottom)
  int32_t effect;
  int32_t x, y;  // the start position until set-up
  int32_t targetX, targetY;
  int32_t lastX, lastY;
  int32_t width, height;
  int32_t offsetX, offsetY;  // a text object's image lies off its position
  int32_t stepX;  // in the overshoot phases the step of both axes
  int32_t stepY;
  int32_t baseStep;
  int32_t animSpeed;  // milliseconds between frames after set-up
  int32_t phase;      // 0 main run, 1-8 overshoots, 9 the last step of a sine move
  int32_t slowZoneX, slowZoneY;
  int32_t slowDecX, slowDecY;
  int32_t frame;  // 0-based
  int32_t frameCount;
  int32_t direction;  // 0 up, 1 up-right, 2 right, ... 7 up-left
  int32_t waveStep;
  int32_t waveIndex;  // sine moves: index into wave; arcs: distance travelled
  int32_t remainder, remainderUsed;
  double wave[kMoveWaveEntries];
  ovLayer* layer;
  int32_t async;
  int32_t external;
  TimeVal nextFrameTime;
  uint32_t bltFlags;  // extra SafeBlt flags of the copy to the display
  MoveFrameFn frameFn;
  MoveFinishFn finishFn;
  uint32_t* useCount;
  uint32_t** linkUseCounts;
  int32_t frameDue;
  int32_t outputWidth, outputHeight;  // of the last buffer allocation
  ObjectID animID;     // the moved anim (anims only; objectID turns into a layer's)
  int32_t anim;        // 1: the object is an anim
  int32_t ownedFrame;  // bitmap, mask and alpha were made for this frame
};

// Takes over the context: freed on every path except when it becomes an
// asynchronous draw object or is external. 0, 1 (the asynchronous object's
// handle pushed), or an error code.
int32_t RunMoveObject(MoveContext* context);
// Computes, draws and advances one step; *done becomes 1 on the last one.
int32_t MoveObjectStep(MoveContext* context, int32_t* done);
void FinishMoveObject(MoveContext* context, int32_t flags);

// The speed constants (-1 normal, -2 fast, -3 slow) as pixels per step,
// and the anim speed as milliseconds between frames; ERR_WRONGUSAGE for a
// speed that is none of them and below 1.
int32_t ResolveMoveSpeeds(MoveContext* context);
// The position part of a step (no drawing, no frame): true on the last
// step. Set-up's step computation for the current start and target, with
// the output height for BIGSINE.
bool AdvanceMovePosition(MoveContext* context);
void PrepareMoveSteps(MoveContext* context, int32_t outputHeight);

}  // namespace ov
