// The draw tags of the shape and line commands: an options table as their
// last argument, or a plain rotation in its place.
#pragma once

#include <cstdint>

#include "draw/shape_context.h"
#include "pictures/draw_tags.h"

namespace ov {

struct VMState;

// The tags of a shape whose box is width x height, as a draw-tags
// transform and style and the shape transform the rasteriser reads. A
// table at `index` is read only when it is the last argument; unless
// `noPlainRotation`, a number there is a rotation in degrees. 0 or the
// error of the tag reader.
struct ShapeTags {
  DrawTagsTransform tags;
  DrawTagsStyle style;
  ShapeTransform transform;
};
int32_t ReadShapeDrawTags(VMState* L, int32_t index, int32_t width, int32_t height, bool noPlainRotation,
                          uint32_t tagFlags, ShapeTags* out);
// A number as the last argument at `index` becomes the rotation (degrees,
// modulo 360) of the shape's transform.
void ReadRotationArg(VMState* L, int32_t index, int32_t width, int32_t height, ShapeTags* tags);
// Whether the argument is the last one and a table.
bool IsLastTableArg(VMState* L, int32_t index);

}  // namespace ov
