/*
 * Turns the last script argument of a shape command into a transform and style: a table goes
 * through the draw-tag parser, a bare number becomes a rotation. Either way CopyTransform then
 * mirrors the matrix and anchor into the transform the rasteriser reads.
 */
#include "draw/shape_tags.h"

#include <cmath>

#include "vm/vm.h"

namespace ov {

namespace {

void CopyTransform(ShapeTags* t) {
  for (int i = 0; i < 4; ++i) t->transform.matrix[i] = t->tags.matrix[i];
  t->transform.anchorX = t->tags.anchor_x;
  t->transform.anchorY = t->tags.anchor_y;
  // This points into the same ShapeTags, so a copy of the struct would still refer to the
  // original's tags.
  t->transform.tags = &t->tags;
}

}  // namespace

bool IsLastTableArg(VMState* L, int32_t index) {
  return index > 0 && index == VMGetTop(L) && VMGetType(L, index) == VT_TABLE;
}

int32_t ReadShapeDrawTags(VMState* L, int32_t index, int32_t width, int32_t height, bool noPlainRotation,
                          uint32_t tagFlags, ShapeTags* out) {
  const int32_t tableIndex = IsLastTableArg(L, index) ? index : 0;
  if (int32_t e = ParseDrawTags(L, tableIndex, width, height, width, height, 0, &out->tags, &out->style,
                                DRAWTAGS_INIT | tagFlags))
    return e;
  CopyTransform(out);
  if (!noPlainRotation) ReadRotationArg(L, index, width, height, out);
  return 0;
}

void ReadRotationArg(VMState* L, int32_t index, int32_t width, int32_t height, ShapeTags* tags) {
  if (index <= 0 || index != VMGetTop(L) || VMGetType(L, index) != VT_NUMBER) return;
  // fmod keeps the sign: 450 becomes 90 and -450 becomes -90.
  const double angle = std::fmod(VMToNumber(L, index), 360.0);
  tags->tags.rotate = angle;
  MakeTransformMatrix(&tags->tags, 0, 0, width, height, 1.0, 1.0, angle);
  CopyTransform(tags);
}

}  // namespace ov
