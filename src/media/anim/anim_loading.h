// Making anims and sprites: from anim files (anims kept in memory or read
// from disk), from a still picture or a brush cut into a grid of frames, and
// for sprites also from an anim, a text object or other sprites.
#pragma once

#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

struct AnimDecoder;
struct AnimObject;
struct BitmapHandle;
struct FrameTriple;
struct PluginInfo;
struct Sprite;
struct VMState;

enum AnimSourceKind : int32_t {
  ANIMSOURCE_PICTURE = 3,  // a still picture or a brush
  ANIMSOURCE_ANIM = 4,     // an anim file's decoder, or without one an anim
  ANIMSOURCE_TEXT = 8,     // a text object
  ANIMSOURCE_SPRITES = 32, // plain sprites strung together (sprites only)
};
enum AnimTargetKind : int32_t {
  ANIMTARGET_ANIM = 4,
  ANIMTARGET_PLAY = 20,  // the temporary anim of PlayAnimDisk
  ANIMTARGET_SPRITE = 32,
};

struct AnimLoadRequest {
  ObjectID* id = nullptr;
  const ObjectID* sourceID = nullptr;  // a brush to cut, an anim or a text object
  int32_t sourceKind = 0;
  int32_t targetKind = 0;
  int32_t frameWidth = 0, frameHeight = 0;
  int32_t frames = 0;
  int32_t framesPerRow = 0;
  int32_t originX = 0, originY = 0;
  int32_t sourceWidth = 0, sourceHeight = 0, sourceModulo = 0;
  // 7: cut a grid of frames, 3: the picture is the frame; for an anim or a
  // text object the number of script arguments (more than 3 is refused).
  int32_t cutMode = 0;
  int32_t fromDisk = 0;
  uint32_t transparentColor = 0xFFFFFFFF;
  const uint32_t* pixels = nullptr;  // a still picture kept as ARGB (preload)
  BitmapHandle *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
  // The planes above when the load made them from a file: a frame that is
  // the whole picture takes them over.
  FrameTriple* picture = nullptr;
  AnimDecoder* decoder = nullptr;
  const char* fileName = nullptr;
  int32_t loadAlpha = 0;
  int32_t deinterlace = 0;
  char loaderName[256] = {};
  char adapterName[256] = {};
  PluginInfo* loader = nullptr;
  int32_t loadTransparency = 0;
  Sprite** links = nullptr;  // null-terminated; the new sprite takes it over
  int32_t linkedFrames = 0;
};

// Loads an anim as LoadAnim (target ANIMTARGET_ANIM), a sprite as
// LoadSprite (ANIMTARGET_SPRITE) or PlayAnimDisk's anim (ANIMTARGET_PLAY:
// argument 1 the file, 6 the transparent colour; *out receives the
// temporary anim).
int32_t LoadAnimCore(VMState* L, int32_t targetKind, AnimObject** out);
// Builds the anim (or sprite) the request describes; the new identifier is
// written back for automatic ones. The decoder goes on to a disk anim, else
// the caller closes it. *out stays null for a sprite.
int32_t CreateAnimFromFrames(VMState* L, AnimLoadRequest* request, AnimObject** out);
// The grid a brush is cut into, from argument n on: frame width and height,
// frames, frames per row, and the optional x and y of its corner.
void ReadGridArgs(VMState* L, int n, AnimLoadRequest* request);
// CreateSprite: a sprite of a brush (or a grid cut from it), of an anim's
// frames, of a text object, or linking other sprites.
int32_t CreateSpriteCore(VMState* L);

}  // namespace ov
