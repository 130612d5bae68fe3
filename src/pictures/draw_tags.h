// Draw tags: the optional table of showing commands (DisplayBrush, anim and
// video frames, moving objects, transitions) with a transform (scale, size,
// rotation or a free 2x2 matrix, anchor point, smooth scaling) and a style
// (layer name, hidden, insert position, transparency, tint, shadow, border,
// filters).
#pragma once

#include <cstdint>

#include "graphics/geometry.h"  // IsIdentityMatrix
#include "imaging/layer_filters.h"

namespace ov {

struct VMState;

struct DrawTagsTransform {
  double matrix[4];  // m00, m01, m10, m11
  double scale_x, scale_y;
  int32_t width, height;  // target size; 0 = not given
  double rotate;          // degrees, modulo 360
  double given_matrix[4];
  uint32_t matrix_given;
  uint32_t smooth_scale;
  double anchor_x, anchor_y;
};

// An anchor is a fraction of the object's size from 0 to 1; NaN is none.
inline bool IsAnchorFraction(double anchor) { return anchor >= 0 && anchor <= 1; }

// The shadow values a shadow can be made with; NaN is none of them.
inline bool IsShadowRadius(double radius) { return radius >= 1; }
inline bool IsShadowSigma(double sigma) { return sigma > 0; }

struct ShadowOptions {
  uint32_t on;
  uint32_t colour;
  int32_t size;
  int32_t direction;  // SHDWNORTH 0 .. SHDWNORTHWEST 7
  double radius;
  double sigma;
};

struct BorderOptions {
  uint32_t on;
  uint32_t colour;
  int32_t size;
};

inline constexpr int32_t kTintFilterSlot = 16;

struct DrawTagsStyle {
  char name[256];
  uint32_t hidden;
  int32_t insert_position;  // 1-based; 0 = on top
  int32_t transparency;     // 0..255
  ShadowOptions shadow;
  BorderOptions border;
  FilterSlot filters[kLayerFilterCount];
  uint32_t effects;  // the object needs the style pass
};

// The defaults every parse starts from (changed by SetDrawTagsDefault).
DrawTagsTransform& DefaultDrawTagsTransform();
DrawTagsStyle& DefaultDrawTagsStyle();
// Back to the start values.
void ResetDrawTagsDefaults();

void InitDrawTagsTransform(DrawTagsTransform* transform);
void InitDrawTagsStyle(DrawTagsStyle* style);
// ParseDrawTags flags.
enum DrawTagsFlag : uint32_t {
  DRAWTAGS_INIT = 1,
  DRAWTAGS_TABLE_REQUIRED = 2,
  DRAWTAGS_NO_SIZE = 4,
  DRAWTAGS_NO_ROTATE = 8,
  DRAWTAGS_ROTATE_SMOOTH = 16,
};
void InitDrawTags(DrawTagsTransform* transform, DrawTagsStyle* style, int32_t width, int32_t height, uint32_t smooth,
                  uint32_t flags);
int32_t ParseDrawTags(VMState* L, int32_t index, int32_t objectWidth, int32_t objectHeight, int32_t targetWidth,
                      int32_t targetHeight, uint32_t smooth, DrawTagsTransform* transform, DrawTagsStyle* style,
                      uint32_t flags);

// The 2x2 matrix of a scale (target size / object size when a target size
// differs, else the scale factors) followed by a rotation by
// (360 - fmod(angle, 360)) degrees.
void MakeTransformMatrix(DrawTagsTransform* transform, int32_t width, int32_t height, int32_t objectWidth,
                         int32_t objectHeight, double scaleX, double scaleY, double angle);
// The matrix rebuilt for a new object size, or the given matrix copied.
void UpdateTransformMatrix(DrawTagsTransform* transform, int32_t objectWidth, int32_t objectHeight);

// The scales the matrix stretches its axes by (the lengths of its rows,
// never negative) and what is left of it once they are taken out: a
// rotation, flips or a shear, for every angle. False when it flattens an
// axis or stretches one beyond any picture size.
bool DecomposeTransformMatrix(const double matrix[4], double* scaleX, double* scaleY, double rest[4]);

// A matrix whose determinant is too small in size maps onto a line.
bool IsSingularMatrix(const double matrix[4]);

}  // namespace ov
