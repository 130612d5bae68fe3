// What the picture code needs of anims, which the anim group (a higher
// subsystem) keeps and installs these entries for when it opens, before any
// script runs.
#pragma once

#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

struct BitmapHandle;
struct VMState;

// AnimAccess lookup flags.
enum AnimLookupFlag : uint32_t {
  ANIMLOOKUP_MODIFY = 1,   // refuse a playing anim; layers showing it keep a copy
  ANIMLOOKUP_PENDING = 2,  // also anims whose free waits for their layers
};

// One frame of an anim. The planes are the anim's own unless `owned` (a
// frame decoded from disk, which the caller deletes).
struct AnimFrameImages {
  BitmapHandle* bitmap = nullptr;
  BitmapHandle* mask = nullptr;
  BitmapHandle* alpha = nullptr;
  int32_t width = 0, height = 0;          // of the planes
  int32_t animWidth = 0, animHeight = 0;  // the size the anim is shown at
  int32_t frameCount = 0;
  uint32_t transparent = 0xFFFFFFFF;
  bool owned = false;
};

// Deletes the planes of a frame decoded from disk (nothing else).
void DropOwnedFrame(AnimFrameImages* frame);

// The slots of one frame of an anim kept in memory, for drawing into it.
struct AnimFrameSlots {
  void* record = nullptr;
  BitmapHandle** bitmap = nullptr;
  BitmapHandle** mask = nullptr;
  BitmapHandle** alpha = nullptr;
  int32_t width = 0, height = 0;
};

// What a move needs of an anim: its size as shown, its frames, whether
// they are decoded from disk, and its play counter (raised while the move
// runs, which keeps the anim from being changed or freed).
struct AnimMoveInfo {
  int32_t width = 0, height = 0;
  int32_t frameCount = 0;
  bool fromDisk = false;
  uint32_t* useCount = nullptr;
};

struct AnimAccess {
  // Frame `index` (0-based) unscaled; ERR_ANIMFRAME outside the anim.
  int32_t (*loadFrame)(VMState* L, const ObjectID& id, int32_t index, uint32_t flags, AnimFrameImages* out);
  // Frame `frame` (1-based) of an anim kept in memory (ERR_ANIMDISK else);
  // ANIMLOOKUP_PENDING finds the anims only layers show too.
  int32_t (*frameSlots)(VMState* L, const ObjectID& id, int32_t frame, uint32_t flags, AnimFrameSlots* out);
  // The delay of frame `index` (0-based) in milliseconds; pending anims
  // are found too (a layer asks).
  int32_t (*frameDelay)(VMState* L, const ObjectID& id, int32_t index, int32_t* out);
  // Inserts (count > 0) or removes frames of the anim a layer shows, on a
  // copy only that layer shows (*shown then names it); *index receives the
  // 0-based frame where the change happened.
  int32_t (*modifyLayerFrames)(VMState* L, const void* layer, ObjectID* shown, int32_t count, int32_t position,
                               int32_t* index);
  // Makes the anim a layer shows one that only that layer shows (*shown
  // then names it), for drawing into its frames.
  int32_t (*detachLayerAnim)(VMState* L, const void* layer, ObjectID* shown);
  // Frees anims whose free waited for layers that no longer show them.
  void (*purgePending)(VMState* L);
  // Turns the frames loaded before a display existed into bitmaps.
  int32_t (*realizeFrames)();
  int32_t (*moveInfo)(VMState* L, const ObjectID& id, AnimMoveInfo* out);
  // A new anim with an automatic identifier (*id) of `frames` frames filled
  // with the colour, each with a mask (planes 1) or an alpha channel (planes
  // 2), cleared or set throughout; nothing is left made on failure
  // (ERR_MEM, ERR_BITMAP, ERR_ALLOCMASK, ERR_ALLOCALPHA).
  int32_t (*makeFilledAnim)(int32_t frames, int32_t width, int32_t height, uint32_t colour, int32_t planes,
                            bool clear, ObjectID* id);
  // Hands a made anim over to the layers that show it (freed with the last
  // of them), or frees it at once.
  void (*releaseMadeAnim)(VMState* L, const ObjectID& id, bool toLayers);
  // CreateSprite and LoadSprite with their arguments checked: the anim
  // builder makes the sprite's frames (of a brush or a grid cut from it, an
  // anim, a text object, other sprites, or an anim file or a picture).
  int32_t (*createSprite)(VMState* L);
  int32_t (*loadSprite)(VMState* L);
};
void SetAnimAccess(const AnimAccess& access);
const AnimAccess& GetAnimAccess();

// The answer of an anim lookup for an identifier no anim has.
int32_t AnimNotFound(const ObjectID& id);

}  // namespace ov
