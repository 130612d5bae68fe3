// Showing objects: the one routine that draws a brush (or a part of one)
// into the output target, as a layer when layers are on or straight into
// the target otherwise, with the draw tags' transform and style applied; the
// transform of one picture with its planes; and the brush transforms that
// share that code.
#pragma once

#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

struct BitmapHandle;
struct Display;
struct DrawTagsStyle;
struct DrawTagsTransform;
struct ImageHandle;
struct VMState;

// DrawObjectCore flags.
enum DrawObjectFlag : uint32_t {
  DRAWOBJ_NO_BLIT = 1,
  DRAWOBJ_NO_DIRECT_LAYER = 4,
  DRAWOBJ_LAYER_REBUILD = 8,  // an existing layer; layer-owned records are found too
  // A part of a background picture is shown as the picture looks with its
  // layers.
  DRAWOBJ_RENDER_LAYERS = 0x1000,
};

// Draws (source x, y, width, height) of the object at (x, y). Width or
// height 0 with BRUSH: the whole brush. Tags come from the table at
// tagIndex (0: none) unless a transform is given.
int32_t DrawObjectCore(VMState* L, int32_t type, const ObjectID& id, int32_t sourceX, int32_t sourceY, int32_t x,
                       int32_t y, int32_t width, int32_t height, int32_t tagIndex,
                       const DrawTagsTransform* transform, const DrawTagsStyle* style, uint32_t flags);
// DrawObjectCore for anims too: `frame` is the 0-based frame of an ANIM
// (0 for other types); *outLayer (when given) receives the layer inserted
// with layers on.
int32_t DrawObjectFrameCore(VMState* L, int32_t type, const ObjectID& id, int32_t frame, int32_t sourceX,
                            int32_t sourceY, int32_t x, int32_t y, int32_t width, int32_t height, int32_t tagIndex,
                            const DrawTagsTransform* transform, const DrawTagsStyle* style, uint32_t flags,
                            void** outLayer);
int32_t DisplayBrushCore(VMState* L, const ObjectID& id, int32_t x, int32_t y, int32_t tagIndex);

// The size of the rectangle's image under the matrix; each side at least 1.
void GetTransformOutputSize(const double matrix[4], int32_t width, int32_t height, int32_t* outWidth,
                            int32_t* outHeight);

enum TransformMode : int32_t {
  TRANSFORM_BITMAPS = 0,
  TRANSFORM_VECTOR = 1,
  TRANSFORM_SIZE_ONLY = 2,
};
struct TransformedTriple {
  BitmapHandle* bitmap = nullptr;
  BitmapHandle* mask = nullptr;
  BitmapHandle* alpha = nullptr;
  int32_t x = 0, y = 0;
  int32_t width = 0, height = 0;
};
// New planes holding the picture's rectangle under the matrix, with the
// position of the result's top left corner for an object placed at (x, y).
int32_t TransformImageTriple(VMState* L, int32_t mode, ImageHandle* sourceImage, const BitmapHandle* bitmap,
                             const BitmapHandle* mask, const BitmapHandle* alpha, int32_t sourceX, int32_t sourceY,
                             int32_t x, int32_t y, int32_t width, int32_t height, double anchorX, double anchorY,
                             const double matrix[4], int32_t smooth, Display* display, TransformedTriple* out);

// Makes the alpha channel carry a level: made from the mask (which is then
// deleted) or filled with the level when missing, else scaled by it.
int32_t ApplyTransparencyToAlpha(BitmapHandle** alpha, BitmapHandle** mask, int32_t width, int32_t height,
                                 int32_t level);
// The style's enabled filters and transparency on a picture (layers off).
int32_t ApplyDrawStyleEffects(const DrawTagsStyle* style, BitmapHandle* bitmap, BitmapHandle** mask,
                              BitmapHandle** alpha, int32_t width, int32_t height);

// Replaces a brush's planes and size by new ones (the old planes are
// deleted).
struct BrushRecord;
void ReplaceBrushPlanes(BrushRecord* brush, const TransformedTriple& planes);

// Brush transforms.
int32_t TransformBrushCore(VMState* L, const ObjectID& id, const double matrix[4], int32_t smooth);
int32_t ScaleBrushCore(VMState* L, const ObjectID& id, int32_t width, int32_t height, int32_t smooth);

}  // namespace ov
