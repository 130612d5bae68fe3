// Shape outlines as points: boxes with rounded corners, circles, ellipses,
// arcs and polygons under a 2x2 matrix, and the small point operations the
// rasteriser uses around them. Pure computation on caller memory and the
// degree tables.
#pragma once

#include <climits>
#include <cstdint>

#include "draw/shape_context.h"
#include "runtime/int_range.h"

namespace ov {

// Coordinates the arc generator works with in 16.16 fixed point: centres and
// radii must lie in the 16-bit signed range.
inline constexpr int32_t kMaxShapeCoordinate = 32767;

// Points of the shape's outline for a box of width x height (an edge outline
// asks for a larger box). Answers the number of points, 0 for other kinds,
// or -1 when a centre or radius leaves the 16-bit range.
int32_t ComputeShapeVertices(const ShapeContext& ctx, int32_t width, int32_t height, DoublePoint* out);

// Answers the number of entries written (bounding-box entries included), or
// -1 when the centre or a radius leaves the 16-bit range. The buffer must
// hold the arc's points: at most 2 + 360 / 5 + 2 entries per full turn.
int32_t GenerateArcPoints(DoublePoint* out, int32_t centreX, int32_t centreY, int32_t radiusA, int32_t radiusB,
                          int32_t start, int32_t end, const double matrix[4], bool centreFlag, bool boundingBox,
                          double anchorX, double anchorY);

void TransformPointAbout(int32_t x, int32_t y, int32_t width, int32_t height, const double matrix[4], double fractionX,
                         double fractionY, int32_t* outX, int32_t* outY);
void TransformPoints(const double matrix[4], int32_t width, int32_t height, IntPoint* points, int32_t count,
                     bool normalise, int32_t* outMinX, int32_t* outMinY, int32_t* outWidth, int32_t* outHeight,
                     double anchorX, double anchorY);
void NormalisePoints(IntPoint* points, int32_t count, int32_t* outMinX, int32_t* outMinY, int32_t* outWidth,
                     int32_t* outHeight);

// Null outputs are not written.
void GetShadowSides(int32_t size, uint32_t direction, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
void AddShadowSize(uint32_t direction, int32_t size, int32_t* width, int32_t* height);
void ClampCornerLevels(int32_t levels[4]);
// Clips the segment to min x..max x (inclusive); 0 when it lies wholly outside.
int32_t ClipSegmentToXRange(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1, int32_t minX, int32_t maxX);
void NormaliseVector(DoublePoint* v);

// Doubles to integer points, rounding to nearest with ties to even.
void RoundPoints(const DoublePoint* in, int32_t count, IntPoint* out);

}  // namespace ov
