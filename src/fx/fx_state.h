// One running transition, shared by the driver and every renderer family,
// and the protocol by which the driver calls a renderer.
#pragma once

#include <algorithm>
#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

struct VMState;
struct ovLayer;
struct BitmapHandle;
struct BGPic;
struct TransitionFxState;

// Draws one step of the effect by `phase`; 0 or an ERR_ code. `done` is null
// in the prepare phase.
using FxRenderFn = int32_t (*)(TransitionFxState* state, int32_t* done);
// Releases what the family holds besides `priv`; `final` 1 after a normal end.
using FxCleanupFn = void (*)(TransitionFxState* state, int32_t final);

// What the renderers are asked to do.
enum FxPhase : int32_t {
  FX_PHASE_PREPARE = 0,
  FX_PHASE_NEXT_FRAME = 1,
  FX_PHASE_SEEK = 2,
};

// Object types of requests.
enum FxRequestType : int32_t {
  FX_REQUEST_BGPIC = 1,
  FX_REQUEST_BRUSH = 3,
  FX_REQUEST_TEXTOBJECT = 8,
  FX_REQUEST_BGPICPART = 13,
  FX_REQUEST_LAYER = 22,
  FX_REQUEST_HIDELAYER = 25,
  FX_REQUEST_REMOVELAYER = 26,
};

struct TransitionFxState {
  VMState* vm;
  ovLayer* layer;
  BitmapHandle* target;  // null: the current display
  FxRenderFn renderFn;
  FxCleanupFn cleanupFn;
  int32_t requestType;
  int32_t effect;
  ObjectID object;
  int32_t x, y;
  int32_t step;
  int32_t speed;
  int32_t parameter;
  int32_t width, height;
  int32_t targetWidth, targetHeight;
  int32_t undoType;
  int32_t undoLevel;
  BitmapHandle* newImage;
  BitmapHandle* oldImage;
  BitmapHandle* bgpicImage;
  BitmapHandle* newMask;
  BitmapHandle* newAlpha;
  int32_t layerPrepared;
  int32_t layerX, layerY;
  BGPic* bgpic;
  int32_t ownsNewImage, ownsNewMask, ownsNewAlpha;
  int32_t partX, partY;
  int32_t layers;
  int32_t reverse;
  uint32_t bltFlags;
  int32_t doubleBuffered;
  int32_t async;
  int32_t repeat;
  int32_t aborted;
  int32_t realtime;
  int32_t forceRealtime;
  int32_t restoreLayer;
  int32_t deleteLayer;
  uint32_t* sourceLock;
  int32_t bgpicX, bgpicY;
  int32_t bgpicEmu;
  BGPic* emuBGPic;
  void* priv;  // the renderer's own record, zeroed in the prepare phase
  BitmapHandle* maskCopy;
  BitmapHandle* alphaCopy;
  int32_t phase;
  int32_t frame;
  int32_t frameCount;
  int32_t seeking;
  int32_t relayout;
  int32_t finished;
  int32_t layerDecorated;
  int32_t blendLevel;
  int32_t noBorderFade;
  int32_t displayFlag23;
  int32_t videoAsync;
  int32_t scrollLayer;
  // Set by the driver when it has just drawn or grabbed the old picture
  // where the frames go, so the target shows the old picture over the whole
  // area until the first frame; the renderers that use it clear it.
  int32_t targetShowsOld;
};

// An area placed at the far end of the coordinate range is moved back from
// it by its size: still beyond every target, and the renderers can add the
// offsets of their pieces to its position.
inline void KeepFxAreaInRange(TransitionFxState* s) {
  s->x = std::min(s->x, INT32_MAX - std::max(s->width, 0));
  s->y = std::min(s->y, INT32_MAX - std::max(s->height, 0));
}

}  // namespace ov
