// The content keys of shape and path layers in style tables: read into a
// working copy of the layer's record, and reported by GetLayerStyle.
#pragma once

#include <cstdint>

namespace ov {

struct ShapeLayerRecord;
struct ShapeTransform;
struct VMState;
struct ovLayer;

struct ShapeStyleEdit {
  ShapeStyleEdit() = default;
  ShapeStyleEdit(const ShapeStyleEdit&) = delete;
  ShapeStyleEdit& operator=(const ShapeStyleEdit&) = delete;
  ~ShapeStyleEdit();

  ShapeLayerRecord* record = nullptr;  // the working copy, owned until taken
  bool changed = false;                // a content key was found
  bool lineEnds = false;               // a line's end points were given
  // A polygon's new vertices lie this far from the position given.
  int32_t vertexOffsetX = 0, vertexOffsetY = 0;
};

// Whether layers of the type draw their content from a record.
bool IsShapeRecordType(int32_t type);

// Where the shape's origin (its box's top-left; a line's smaller end
// coordinates) lies now: the layer's picture less the record's offset.
void CurrentShapeOrigin(const ovLayer* layer, const ShapeLayerRecord& record, int32_t* x, int32_t* y);

// How a view of a shape or path layer is drawn: through the matrix (the
// layer's, times the display's factors fx, fy for its scaled view) about
// the layer's anchor, the anchor landing at (*atX, *atY).
void ShapeViewPlacement(const ovLayer* layer, const double matrix[4], double fx, double fy, ShapeTransform* t,
                        int32_t* atX, int32_t* atY);

// Reads the content keys of `type` (a shape kind or a vector path; newType
// when the layer becomes one) from the table at `table` into edit->record,
// starting from the layer's record. The bits SHADOW and EDGE of
// "formstyle" and "formstyleclear" switch the layer's shadow and border
// (*shadowOn, *borderOn). 0, ERR_MISSINGPARAMTR for a new type without its
// identifying key, or the error of a key.
int32_t ReadShapeStyleKeys(VMState* L, int table, const ovLayer* layer, int32_t type, bool newType,
                           int32_t* shadowOn, int32_t* borderOn, ShapeStyleEdit* edit);

// The content keys of a shape or path layer into the table on top of the
// stack.
void PushShapeStyleKeys(VMState* L, const ovLayer* layer);

}  // namespace ov
