// The inbuilt vector engine: path command buffers become FreeType outlines
// that are rendered into 8-bit coverage. A path is first recorded as
// sub-paths of lines and cubic (or, for glyphs, conic) segments; the fill
// outline is the left border of a stroker of radius 0 fed with every
// sub-path (arcs and curves stay curves), and a stroke feeds the same
// sub-paths once more with the line's radius, caps and joins, each ended
// open (caps) or closed (joined) as its path ended it.
//
// The same arc and rounded-box code builds the outlines of the draw group's
// anti-aliased boxes, circles, ellipses and arcs.
#pragma once

#include <cstdint>
#include <memory>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "orvella/vector_plugin.h"

namespace ov {

// An FT_Outline made by FT_Outline_New, freed with its library.
struct OutlineDeleter {
  void operator()(FT_Outline* outline) const;
};
using OwnedOutline = std::unique_ptr<FT_Outline, OutlineDeleter>;

// Mode 1 builds the fill outline (filled) or the stroke outline and writes
// the current point after the last command; null on any failure or for an
// empty buffer. Offsets are added to every absolute point.
OwnedOutline BuildPathOutline(const uint8_t* buffer, const VectorStyle* style, int32_t lineWidth, bool filled,
                              double* currentX, double* currentY, double offsetX, double offsetY);
// Mode 0: adds the offset to every absolute point of the buffer in place.
void TranslatePathBuffer(uint8_t* buffer, double dx, double dy);

// The four engine slots.
int32_t InbuiltGetPathExtents(PathExtentsRequest* request);
int32_t InbuiltDrawPath(PathDrawRequest* request);
int32_t InbuiltTranslatePath(PathTranslateRequest* request);
int32_t InbuiltGetCurrentPoint(const uint8_t* buffer, const VectorStyle* style, double* x, double* y);

// Vector fonts of the inbuilt engine: small handles from a table, never the
// face's address. Handles are not reused while the program runs, so a
// handle whose font was freed finds nothing.
uint32_t InbuiltCreateVectorFont(void* face);
void InbuiltFreeVectorFont(uint32_t handle);
FT_Face InbuiltVectorFontFace(uint32_t handle);
void* InbuiltOpenFont(const void* data, int64_t size);
void InbuiltCloseFont(void* face);

// What the shape rasteriser asks of the engine for an anti-aliased shape.
struct ShapeCoverageRequest {
  uint8_t* pixels;        // null: measure only
  int32_t bytesPerRow;
  int32_t kind;           // box 14, circle 15, ellipse 16, arc 31
  int32_t radiusX, radiusY;
  int32_t startAngle, endAngle;
  int32_t width, height;  // the shape's box
  int32_t clockwise;      // 1: angles increase from start to end
  int32_t resultWidth, resultHeight;  // the target (in), or the measured size (out)
  int32_t grow;           // 0 for the body, the edge size for an edge outline
  const double* matrix;   // 2x2, or null for the identity
  const int32_t* cornerLevels;
  int32_t filled;
  int32_t lineWidth;
};

// The shape's outline (1) or nothing (0).
int32_t ShapeToFTOutline(const ShapeCoverageRequest* request, int32_t startAngle, int32_t endAngle,
                         FT_Outline** out);
// Renders or measures the shape's coverage; false when the outline could not
// be made.
bool RenderShapeCoverage(ShapeCoverageRequest* request);

// Arc flattening shared with tests: the number of cubic segments an arc of
// the given span (radians, at most pi) gets for a radius and matrix scale.
int32_t ArcSegmentCount(double span, double radius, double matrixScale);

}  // namespace ov
