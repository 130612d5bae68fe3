// What a shape or path layer keeps of its content: the shape's parameters
// and style (or the path with its vector style), so that the layer engine
// can draw it again when a style table changes any of them.
#pragma once

#include <cstdint>
#include <vector>

#include "draw/form_style.h"
#include "draw/path_render.h"
#include "draw/shape_context.h"
#include "draw/shape_raster.h"
#include "runtime/object_header.h"

namespace ov {

struct VMState;

struct ShapeLayerRecord {
  int32_t kind = 0;  // ShapeKind, or OBJ_VECTORPATH
  FormStyle style{};
  uint32_t colour = 0;  // top byte = transparency
  // The layer picture's top-left relative to the shape's origin (the top-left
  // of its box; a line's smaller end coordinates) when it was last drawn.
  int32_t offsetX = 0, offsetY = 0;
  int32_t width = 0, height = 0;  // boxes: the size; polygons: their box
  int32_t cornerLevels[4] = {0, 0, 0, 0};
  int32_t radiusX = 0, radiusY = 0;
  int32_t startAngle = 0, endAngle = 0;
  uint32_t clockwise = 1;
  std::vector<DoublePoint> points;  // polygons: closed, relative to their box
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // lines: the end points on the target
  int32_t thickness = 1;
  // Paths: the path drawn and a copy of its command buffer and dashes.
  ObjectID path{};
  VectorLayerData vector{};
  std::vector<uint8_t> pathBuffer;
  std::vector<double> dashes;
};

// Null when memory runs out.
ShapeLayerRecord* NewShapeLayerRecord(int32_t kind);
void FreeShapeLayerRecord(ShapeLayerRecord* record);
// A deep copy; 0 or ERR_MEM.
int32_t CopyShapeLayerRecord(const ShapeLayerRecord& from, ShapeLayerRecord** out);
// The record keeps its own copy of the path's buffer (capacity bytes), of
// the dashes and of a polygon's points; 0 or ERR_MEM.
int32_t SetShapeRecordPath(ShapeLayerRecord* record, const uint8_t* buffer, int32_t capacity);
int32_t SetShapeRecordDashes(ShapeLayerRecord* record, const double* dashes, uint32_t count);
int32_t SetShapeRecordPoints(ShapeLayerRecord* record, const DoublePoint* points, int32_t count);

// The record of a shape just drawn for a layer: its parameters from the
// context, the style it was drawn with, its box size and the offset of its
// picture. Null when memory runs out.
ShapeLayerRecord* ShapeRecordOf(const ShapeContext& shape, const FormStyle& style, int32_t width, int32_t height,
                                int32_t offsetX, int32_t offsetY);

// Draws the record's content untransformed into new pieces, the shape's
// origin at (originX, originY) (lines: at their own end points); the
// record's offset is updated. 0 or the drawing's error, nothing allocated.
int32_t RenderShapeLayerContent(VMState* L, ShapeLayerRecord* record, int32_t originX, int32_t originY,
                                ShapePieces* out);

// The box the anchor of a shape drawn from the record is a fraction of:
// the shape's box, a line's end points' box, a path's extents (0 x 0 for an
// empty path).
void ShapeRecordBoxSize(const ShapeLayerRecord& record, int32_t* width, int32_t* height);

// Draws the record's content again through the transform, as a shape drawn
// directly at (atX, atY) with these tags is drawn: turned about its anchor,
// which lands at (atX, atY) (a line: its ends moved about that point, its
// thickness scaled). The pieces land at their own x, y. 0 or the drawing's
// error, nothing allocated.
int32_t RenderShapeLayerTransformed(VMState* L, const ShapeLayerRecord& record, int32_t atX, int32_t atY,
                                    const ShapeTransform& transform, ShapePieces* out);

// The border of a shape or path layer drawn through the transform as
// above: the shape's silhouette grown by `size` in the colour (the top
// byte is ignored). A filled shape is drawn filled with an edge of the
// size; an outline or a path as a stroke of twice the size (which the
// transform scales as it scales the outline).
int32_t RenderShapeLayerBorder(VMState* L, const ShapeLayerRecord& record, int32_t atX, int32_t atY,
                               const ShapeTransform& transform, uint32_t colour, int32_t size, ShapePieces* out);

}  // namespace ov
