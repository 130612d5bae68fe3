// Rendering a path: its coverage drawn by a vector engine and composed with
// the form style (fill colour, gradient or texture, edge, shadow) into one
// bitmap with an alpha channel, as the draw group composes its shapes.
// Putting that bitmap on the output target or into a layer belongs to the
// drawing commands.
#pragma once

#include <cstdint>
#include <functional>

#include "draw/form_style.h"
#include "draw/shape_context.h"
#include "draw/vector_engine.h"
#include "graphics/bitmap.h"

namespace ov {

struct VMState;
struct PathObject;

// The drawing record of a path: what to draw and how.
struct VectorLayerData {
  int32_t x, y, width, height;  // set by the renderer: where the pieces land
  uint8_t* buffer;              // the path command buffer (not owned here)
  int32_t capacity;
  uint32_t join, cap;
  double dashOffset;
  uint32_t dashCount;
  const double* dashes;
  uint32_t fillRule;
  FormStyle style;
  uint32_t colour;              // ARGB; the top byte is the body's transparency
  const VectorEngine* engine;   // null: the inbuilt engine
};

// The path's buffer, the script's vector style, the current form style, the
// colour and the current engine.
void FillVectorLayerData(const PathObject* path, uint32_t colour, VectorLayerData* record);

// The size of the path's untransformed bitmap (its outer extents, without
// a shadow): 0, ERR_EMPTYPATH, or ERR_BITMAP for extents that are no
// numbers or lie beyond any integer size.
int32_t MeasurePathSize(const VectorLayerData* record, int32_t* width, int32_t* height);

struct RenderPathOutput {
  BitmapHandle* bitmap;
  BitmapHandle* alpha;  // the composed coverage
  int32_t x, y;         // top-left on the target
  int32_t width, height;
};
void FreeRenderPathOutput(RenderPathOutput* out);

// Renders the record with its top-left extents placed relative to (x, y)
// (already resolved). With a transform other than the identity the path
// turns about its anchor (a fraction of its extents). 0 with the pieces, or
// ERR_EMPTYPATH (no commands, or empty extents), ERR_VFONT (a text command
// whose font is gone), ERR_BITMAP (also for a transformed size beyond what a
// bitmap can hold), ERR_ALLOCALPHA, ERR_DRAWPATH (the engine failed) or a
// texture error; nothing is left allocated on an error.
int32_t RenderPath(VMState* L, VectorLayerData* record, const ShapeTransform* transform, int32_t x, int32_t y,
                   RenderPathOutput* out);

// Largest side and area of a path's bitmap.
inline constexpr int32_t kMaxPathBitmapSide = 32767;
inline constexpr int64_t kMaxPathBitmapArea = int64_t{1} << 26;

// A draw-group shape as the path the shape commands draw when ForcePathUse
// is on: box (a x b, corner levels), circle (radius a), ellipse (radii a,
// b), arc (radii a, b from start to end in the direction, from its centre)
// or polygon (a points), closed. 0 or ERR_MEM.
int32_t AddShapeToPath(PathObject* path, int32_t kind, double a, double b, double start, double end,
                       uint32_t direction, const int32_t* cornerLevels, const DoublePoint* points);
// The shape as a temporary path that never stays in the path list, handed
// to `use` as a drawing record with the current styles and the colour;
// 0, ERR_MEM or what `use` answers.
int32_t WithShapePath(VMState* L, int32_t kind, uint32_t colour, double a, double b, double start, double end,
                      uint32_t direction, const int32_t* cornerLevels, const DoublePoint* points,
                      const std::function<int32_t(VectorLayerData*)>& use);
// The shape rendered into pieces through such a path.
int32_t RenderShapeAsPath(VMState* L, int32_t kind, int32_t x, int32_t y, uint32_t colour, double a, double b,
                          double start, double end, uint32_t direction, const int32_t* cornerLevels,
                          const DoublePoint* points, const ShapeTransform* transform, RenderPathOutput* out);

}  // namespace ov
