// What the picture code needs of the layer engine, which lives in a higher
// subsystem and installs these entries when its group opens, before any
// script runs. The unit tests of the picture, drawing and transition code
// run without it: there the entries that ask about layers (counting them,
// the sprites in a rectangle or at a point, redrawing them, the filter
// table, walking them) are empty and answer "no layers", and nothing is
// composed but the display's background buffer. The other entries are
// reached only while layers are on.
#pragma once

#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

struct AnimFrameImages;
struct BGPic;
struct BitmapHandle;
struct LayerHitView;
struct ovBGPicButton;
struct ClipRegion;
struct Display;
struct DirtyRectList;
struct DrawTagsTransform;
struct DrawTagsStyle;
struct ShapeLayerRecord;
struct VMState;

// One layer, as the object code reads it. Views: 0 source, 1 transformed,
// 2 displayed.
struct LayerAccess {
  void* (*firstLayer)(BGPic* bgpic);  // null: none
  void* (*nextLayer)(void* layer);
  int32_t (*objectType)(void* layer);
  ObjectID* (*objectID)(void* layer);
  ClipRegion** (*viewClipRegion)(void* layer, int32_t view);
};

// A layer's picture as composed, for a brush made from it: the planes and
// the rectangle of them the layer shows.
struct LayerPicture {
  BitmapHandle* bitmap = nullptr;
  BitmapHandle* mask = nullptr;
  BitmapHandle* alpha = nullptr;
  int32_t x = 0, y = 0, width = 0, height = 0;
};

struct LayerEngine {
  LayerAccess access;
  // Composes the picture with its layers (and sprites) into the destination;
  // mode as SafeBlt's RedrawMode.
  void (*redrawLayers)(VMState* L, Display* display, BGPic* bgpic, BitmapHandle* dest, int32_t x, int32_t y,
                       int32_t width, int32_t height, int32_t mode);
  // Inserts (source x, y, width, height) of the object as a layer of the
  // output target at (x, y) and draws it unless the caller draws a plain
  // top layer itself (flag 2); *outLayer receives it. Bitmaps given are the
  // layer's own from then on (none: the layer shows the object's).
  int32_t (*insertImageLayer)(VMState* L, int32_t type, const ObjectID* id, int32_t sourceX, int32_t sourceY,
                              int32_t x, int32_t y, int32_t width, int32_t height, const DrawTagsTransform* transform,
                              const DrawTagsStyle* style, BitmapHandle* bitmap, BitmapHandle* mask,
                              BitmapHandle* alpha, int32_t flags, void** outLayer);
  // The same for frame `frame` (0-based) of an anim; bitmaps given (a frame
  // decoded from disk) are the layer's own, deleted by it even on failure.
  int32_t (*insertAnimLayer)(VMState* L, const ObjectID* id, int32_t frame, int32_t frameCount, int32_t x, int32_t y,
                             int32_t width, int32_t height, const DrawTagsTransform* transform,
                             const DrawTagsStyle* style, BitmapHandle* bitmap, BitmapHandle* mask,
                             BitmapHandle* alpha, int32_t flags, void** outLayer);
  // The same for a shape, line or path of the given kind whose picture was
  // drawn untransformed, with the record of its content (owned by the layer
  // from then on, freed even on failure) from which the layer draws it
  // anew: through its transform and with its border from its first showing.
  int32_t (*insertShapeLayer)(VMState* L, int32_t kind, int32_t x, int32_t y, int32_t width, int32_t height,
                              const DrawTagsTransform* transform, const DrawTagsStyle* style, BitmapHandle* bitmap,
                              BitmapHandle* mask, BitmapHandle* alpha, ShapeLayerRecord* record, int32_t flags,
                              void** outLayer);
  // Shows frame `frame` (0-based) of its anim on an anim layer.
  int32_t (*setAnimLayerFrame)(VMState* L, void* layer, int32_t frame);
  // A video layer shows a new frame of its video (the frame at the video's
  // source size, owned by the layer from then on, deleted on failure; null
  // repaints the layer as it is); `display` is the display the video plays
  // on.
  int32_t (*setVideoLayerFrame)(VMState* L, Display* display, void* layer, BitmapHandle* frame);
  // Frees every layer of a picture that goes.
  void (*freeLayerList)(VMState* L, BGPic* bgpic);
  // Clears a picture of its layers (and their buttons), first queueing the
  // areas of the visible ones in `dirty` when given: 0, or ERR_REMADLAYER
  // and nothing freed while an asynchronous draw holds one.
  int32_t (*freeAllLayers)(VMState* L, BGPic* bgpic, DirtyRectList* dirty);
  void (*markLayerDirty)(VMState* L, DirtyRectList* list, void* layer);
  int32_t (*countLayers)(BGPic* bgpic);
  // Whether an on-screen sprite of the picture overlaps the rectangle.
  int32_t (*spritesInRect)(BGPic* bgpic, int32_t x, int32_t y, int32_t width, int32_t height);
  // Whether the mask of a sprite's current frame covers the point.
  int32_t (*spriteCoversPoint)(BGPic* bgpic, int32_t x, int32_t y);
  // Takes every sprite off the picture, repainting where each was.
  void (*removeSprites)(VMState* L, BGPic* bgpic);
  // The layer at a 1-based position of the picture's list, or null.
  void* (*layerByIndex)(BGPic* bgpic, int32_t index);
  // A selected layer's drawable bitmaps (frame 0: not an anim layer).
  int32_t (*makeLayerDrawable)(VMState* L, void* layer, int32_t frame, BitmapHandle** bitmap, BitmapHandle** mask,
                               BitmapHandle** alpha, int32_t* width, int32_t* height);
  // Where a selected layer's object keeps its mask and alpha channel, so
  // that new ones can be attached (both null for types without them).
  void (*layerMaskSlots)(void* layer, int32_t frame, BitmapHandle*** mask, BitmapHandle*** alpha);
  // After drawing into a selected layer: shows its new bitmaps.
  void (*redrawSelectedLayer)(VMState* L, void* layer, int32_t frame, bool planeTarget);
  // The `filters` key of a style table into the 21 filter slots.
  int32_t (*parseFilterTable)(VMState* L, int32_t tableIndex, void* slots);
  // Clears the selection marks of the picture's layers.
  void (*clearSelectionMarks)(BGPic* bgpic);
  // Called after a layer-owned record lost its last layer.
  void (*purgeAfterRemoval)(VMState* L);
  // What layer buttons read of their layer (see ButtonServices).
  void* (*buttonLayerArg)(VMState* L, int index, BGPic* picture);
  int (*buttonLayerVisible)(const void* layer);
  int (*buttonLayerView)(const void* layer, LayerHitView* out);
  int (*buttonLayerPixelHit)(VMState* L, const void* layer, int32_t x, int32_t y);
  int32_t (*buttonLayerIndex)(VMState* L, const ovBGPicButton* button, const char** name);
  // The display scales its picture's layers anew (after its picture was
  // scaled), or no more: the picture and its layers go back to their
  // unscaled images and the display's buffers are made anew.
  int32_t (*rerenderAllLayers)(VMState* L, Display* display, BGPic* bgpic);
  int32_t (*resetLayerScaling)(VMState* L, Display* display, BGPic* bgpic);
  // A sprite's frame (1-based), size and transparent colour (may be null):
  // 0, the sprite lookup's error, or ERR_ANIMFRAME.
  int32_t (*spriteFrame)(const ObjectID& id, int32_t frame, BitmapHandle** bitmap, BitmapHandle** mask,
                         BitmapHandle** alpha, int32_t* width, int32_t* height, uint32_t* transparent);
  // The layer of the output target that argument `index` names (position or
  // name) as composed; `frame` (1-based) picks the frame of an anim layer
  // that shows its anim's own frames, and a frame decoded for it goes to
  // *decoded. ERR_NOLAYERS, ERR_LAYERRANGE, ERR_ANIMFRAME and the lookups'
  // errors.
  int32_t (*layerPicture)(VMState* L, int index, int32_t frame, LayerPicture* out, AnimFrameImages* decoded);
};
void SetLayerEngine(const LayerEngine& engine);
const LayerEngine& GetLayerEngine();

}  // namespace ov
