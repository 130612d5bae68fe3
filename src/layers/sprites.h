// Sprites: animated pictures that float above a display's background
// picture without becoming part of it. A sprite holds its frames (or links
// to plain sprites whose frames it strings together); showing it makes an
// on-screen instance in the shown picture's list, which the compositor
// draws on top of everything else.
#pragma once

#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

struct BGPic;
struct BitmapHandle;
struct ClipRegion;
struct VMState;

struct Sprite {
  ObjectHeader header;  // type OBJ_SPRITE
  int32_t width, height;
  int32_t frameCount;
  uint32_t useCount;  // running moves of it or of a sprite linked to it
  uint32_t copyMark;
  Sprite** links;  // null for a plain sprite; else null-terminated
  uint32_t transparentColour;  // 0xFFFFFFFF: none
  BitmapHandle** bitmaps;
  BitmapHandle** masks;
  BitmapHandle** alphas;
};

// One sprite on screen.
struct BGPicSprite {
  BGPicSprite* next;
  ObjectID id;
  int32_t x, y;
  int32_t width, height;
  int32_t frame;  // 1-based
  Sprite* sprite;
  ClipRegion* clip;  // a private copy of the output's clip region, or null
};

// GetSprite flags.
inline constexpr uint32_t SPRITE_MODIFY = 1;
inline constexpr uint32_t SPRITE_COPIES = 2;

ObjectHeader** SpriteListHead();

// Takes over the arrays (also on failure: they are freed then). An
// automatic identifier becomes the record's address (written to *id).
int32_t AddSprite(ObjectID* id, bool automatic, int32_t width, int32_t height, BitmapHandle** bitmaps, BitmapHandle** masks, BitmapHandle** alphas, int32_t frameCount,
                  uint32_t transparentColour, Sprite** links, Sprite** out);
int32_t GetSprite(const ObjectID& id, Sprite** out, uint32_t flags);
// 0-based index; outputs stay as they are beyond the last frame.
void GetSpriteFrame(const Sprite* sprite, int32_t index, BitmapHandle** bitmap, BitmapHandle** mask,
                    BitmapHandle** alpha);
// Whether another (linked) sprite uses this plain one.
bool IsSpriteLinked(const Sprite* sprite);

// The picture whose instances the sprite commands work on: the one the
// current display shows.
BGPic* SpritePicture();
int32_t FindSpriteInstance(const ObjectID& id, BGPicSprite** out);
// Whether any display shows the sprite (not only the current one).
bool IsSpriteShown(const Sprite* sprite);
int32_t DisplaySpriteCore(VMState* L, const ObjectID& id, int32_t x, int32_t y, int32_t frame);
// 1 when an instance was found, removed and its rectangle refreshed.
int32_t RemoveSpriteInstance(VMState* L, const Sprite* sprite);
int32_t FreeSpriteByID(VMState* L, const ObjectID& id, bool strict);
int32_t CountSpriteInstances(const BGPic* bgpic);
void FreeSpriteInstances(BGPic* bgpic);
// Every instance of the picture goes, its rectangle refreshed.
void RemoveSpriteInstances(VMState* L, BGPic* bgpic);

// The compositor's part: every instance of the picture meeting the
// rectangle, drawn into the destination in list order.
void DrawSpriteInstances(VMState* L, const BGPic* bgpic, BitmapHandle* dest, int32_t x, int32_t y, int32_t w,
                         int32_t h, int32_t destWidth, int32_t destHeight);
int32_t SpritesInRect(const BGPic* bgpic, int32_t x, int32_t y, int32_t w, int32_t h);
// Whether the mask of an instance's current frame has the point's bit set.
int32_t SpriteCoversPoint(const BGPic* bgpic, int32_t x, int32_t y);

// The refusal of an output other than the display itself (a selected
// picture, brush, anim, mask or alpha channel), 0 for the display.
int32_t SelectionRefusal();
// Layers are on, or the shown picture holds layers: no sprites then.
bool SpritesExcluded();
// The refusals of the commands that show or remove sprites.
int32_t SpriteOutputChecks();

}  // namespace ov
