// Making anims: from anim files (kept in memory or read from disk), from a
// still picture or a brush cut into a grid of frames.
#pragma once

#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

struct AnimDecoder;
struct AnimObject;
struct BitmapHandle;
struct PluginInfo;
struct VMState;

enum AnimSourceKind : int32_t {
  ANIMSOURCE_PICTURE = 3,  // a still picture or a brush
  ANIMSOURCE_ANIM = 4,     // an anim file's decoder
};
enum AnimTargetKind : int32_t {
  ANIMTARGET_ANIM = 4,
  ANIMTARGET_PLAY = 20,  // the temporary anim of PlayAnimDisk
};

struct AnimLoadRequest {
  ObjectID* id = nullptr;
  const ObjectID* sourceID = nullptr;  // a brush to cut
  int32_t sourceKind = 0;
  int32_t targetKind = 0;
  int32_t frameWidth = 0, frameHeight = 0;
  int32_t frames = 0;
  int32_t framesPerRow = 0;
  int32_t originX = 0, originY = 0;
  int32_t sourceWidth = 0, sourceHeight = 0, sourceModulo = 0;
  int32_t cutMode = 0;  // 7: cut a grid of frames, 3: the picture is the frame
  int32_t fromDisk = 0;
  uint32_t transparentColor = 0xFFFFFFFF;
  const uint32_t* pixels = nullptr;  // a still picture kept as ARGB (preload)
  BitmapHandle *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
  bool ownsBitmaps = false;          // a realized picture, given to the anim
  AnimDecoder* decoder = nullptr;
  const char* fileName = nullptr;
  int32_t loadAlpha = 0;
  int32_t deinterlace = 0;
  char loaderName[256] = {};
  char adapterName[256] = {};
  PluginInfo* loader = nullptr;
  int32_t loadTransparency = 0;
};

// Loads an anim as LoadAnim (target ANIMTARGET_ANIM) or PlayAnimDisk
// (ANIMTARGET_PLAY: argument 1 the file, 6 the transparent colour; *out
// receives the temporary anim).
int32_t LoadAnimCore(VMState* L, int32_t targetKind, AnimObject** out);
// Builds the anim the request describes; the new identifier is written
// back for automatic ones. The decoder goes on to a disk anim, else the
// caller closes it.
int32_t CreateAnimFromFrames(VMState* L, AnimLoadRequest* request, AnimObject** out);

}  // namespace ov
