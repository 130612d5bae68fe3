// Coordinate and geometry helpers shared by the drawing commands: special
// coordinates, transformed bounds, polygon clipping, ellipse points, colour
// mixing and the adapter's colour form.
#pragma once

#include <cstdint>

#include "graphics/clip_rect.h"
#include "graphics/kernels/polygon_mask.h"

namespace ov {

// Special coordinates; each stands for a range of offsets of up to 4999
// either way (CENTER + 10 is 10 right of centre).
enum SpecialCoordinate : int32_t {
  COORD_CENTER = -100000,
  COORD_LEFT = -90000,
  COORD_RIGHT = -80000,
  COORD_TOP = -70000,
  COORD_BOTTOM = -60000,
  COORD_LEFTOUT = -50000,
  COORD_RIGHTOUT = -40000,
  COORD_TOPOUT = -30000,
  COORD_BOTTOMOUT = -20000,
};

// What the resolvers need of the current output target.
struct OutputTargetGeometry {
  int32_t width, height;
  bool hasClipRegion;
  ClipRect clipRegion;
};
using OutputTargetGeometryReader = OutputTargetGeometry (*)();
// Kept by the drawing subsystem; without a reader the target is 0 x 0.
void SetOutputTargetGeometryReader(OutputTargetGeometryReader reader);

// A reference size of 0 means the output target, or its clip region.
int32_t ResolveXPosition(int32_t x, int32_t width, int32_t referenceWidth, double anchor);
int32_t ResolveYPosition(int32_t y, int32_t height, int32_t referenceHeight, double anchor);

// A width or height of KEEPASPRAT (100000) becomes the size that keeps the
// picture's proportions with the other one (rounded half up). 0,
// ERR_BADDIMENSIONS for a size below 1 (given, or made so), ERR_WRONGUSAGE
// when both keep. The sizes are written only when they are answered with 0.
inline constexpr int32_t KEEPASPRAT = 100000;
int32_t KeepAspectSize(int32_t pictureWidth, int32_t pictureHeight, int32_t* width, int32_t* height);

// Matrices apply as x' = m0 x + m2 y, y' = m1 x + m3 y.
void SetIdentityMatrix(double matrix[4]);
bool IsIdentityMatrix(const double matrix[4]);

// The bounding box of the rectangle transformed about its anchor point; null
// outputs are not written.
void GetTransformedBounds(int32_t x, int32_t y, int32_t width, int32_t height, const double matrix[4], int32_t* outX,
                          int32_t* outY, int32_t* outWidth, int32_t* outHeight, double anchorX, double anchorY);

enum PolygonEdge : int32_t {
  EDGE_KEEP_X_AT_LEAST = 0,
  EDGE_KEEP_Y_AT_LEAST = 1,
  EDGE_KEEP_X_AT_MOST = 2,
  EDGE_KEEP_Y_AT_MOST = 3,
};
// One pass of polygon clipping against one edge. `points` holds count points
// and one spare slot (the first point is copied there to close the polygon);
// `out` takes up to 2 * count points. Returns the number written.
int32_t ClipPolygonEdge(int32_t count, PolygonPoint* points, PolygonPoint* out, int32_t value, int32_t edge);

// 1024 * cos and 1024 * sin of whole degrees 0-359, cut toward zero (whole
// values exact).
int32_t CosTable1024(int32_t degrees);
int32_t SinTable1024(int32_t degrees);

// Points of an ellipse or arc in the box 0..2rx x 0..2ry, one per degree from
// start to end, closed through the centre unless it is the full 0-360
// ellipse. At most `capacity` points are written; returns how many.
int32_t EllipsePoints(PolygonPoint* out, int32_t capacity, int32_t radiusX, int32_t radiusY, int32_t startAngle,
                      int32_t endAngle);

// Per channel c1 + (((c2 - c1) * ratio) >> 8); the result has alpha 0.
uint32_t MixColors(uint32_t colour1, uint32_t colour2, int32_t ratio);

// The colour as a display adapter that counts alpha as transparency wants it
// (alpha byte 255 minus itself); unchanged otherwise.
uint32_t AdapterColor(uint32_t colour);

}  // namespace ov
