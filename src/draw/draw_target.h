// What the draw commands need of the output target: its planes, kind and
// clip, the preparation of a selection before drawing, and the delivery of
// a composed bitmap onto it as every drawing command delivers its pieces.
#pragma once

#include <cstdint>

#include "graphics/clip_rect.h"

namespace ov {

struct BGPic;
struct BitmapHandle;
struct ClipRegion;
struct Display;
struct DrawTagsStyle;
struct ShapeLayerRecord;
struct ShapeTransform;
struct VMState;

struct DrawTarget {
  Display* display;       // null while no display exists: nothing is drawn
  BGPic* record;          // the output-target record, or null
  int32_t kind;           // OutputKind
  BitmapHandle* bitmap;   // null: the display itself (kind 21)
  BitmapHandle* mask;
  BitmapHandle* alpha;
  const ClipRegion* region;
  ClipRect clip;          // the clip region's rectangle, or the drawing size
  const uint8_t* clipMask;
  int32_t clipMaskRowBytes;
  bool video;             // the target bitmap is a video bitmap
  bool adapterAlpha;      // the display adapter takes a transparency in the top byte
};

bool IsSelectionOutput(int32_t kind);
// Prepares a selection that is not prepared yet; 0 or its error.
int32_t PrepareDrawTarget(VMState* L);
DrawTarget CurrentDrawTarget();
// Whether an on-screen sprite of the target overlaps the rectangle.
bool TargetSpritesInRect(int32_t x, int32_t y, int32_t width, int32_t height);
// Whether a video plays on the display itself: nothing is drawn straight
// into its window then.
bool VideoShownOn(const Display* display);
// Whether the mask of an on-screen sprite of the target covers the point.
bool TargetSpriteCoversPoint(int32_t x, int32_t y);

// With layers on, the pieces of a shape drawn untransformed (placed at
// (x, y)) become a layer of its kind that owns them and the record of its
// content; the transform (with the scale, size and rotation it was made
// from, for a shape whose box is box width x box height) and the tag style
// stay with the layer. The pieces and the record are the layer's even on
// error. A line's layer is placed by its top-left, every other by its
// anchor point.
int32_t DeliverAsLayer(VMState* L, int32_t kind, BitmapHandle* bitmap, BitmapHandle* mask, BitmapHandle* alpha,
                       int32_t x, int32_t y, int32_t w, int32_t h, const ShapeTransform& transform, int32_t boxWidth,
                       int32_t boxHeight, const DrawTagsStyle* style, ShapeLayerRecord* record);

// Applies the tag style's filters and transparency, queues the rectangle
// for double buffering and blits the pieces onto the target at (x, y).
// The pieces stay the caller's (mask or alpha may be replaced).
int32_t DeliverToTarget(VMState* L, BitmapHandle* bitmap, BitmapHandle** mask, BitmapHandle** alpha, int32_t x,
                        int32_t y, int32_t width, int32_t height, const DrawTagsStyle* style);

// The mask value and alpha value a drawing writes into the target's planes:
// with a bitmap, set and the opacity; into a plane alone, the current mask
// mode and alpha intensity (the opacity when no intensity is set).
int32_t TargetMaskValue(const DrawTarget& t);
int32_t TargetAlphaValue(const DrawTarget& t, int32_t transparency);

}  // namespace ov
