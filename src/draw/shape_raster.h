// The shape rasteriser up to the composed bitmap: outlines, placement and the
// pieces (shadow, edge, body) rendered into one bitmap with a mask or an
// alpha channel. Delivering that bitmap (a new layer, a layer view, or a
// blit into the output target) belongs to the drawing commands.
#pragma once

#include <cstdint>

#include "draw/shape_context.h"
#include "graphics/bitmap.h"

namespace ov {

struct VMState;

// The composed bitmap of a shape and where it lands: its top-left at
// (x, y) before the anchor shift of delivery (x - (int)(width x anchor x),
// y - (int)(height x anchor y), width and height being the shape's box).
struct ShapePieces {
  BitmapHandle* bitmap;
  BitmapHandle* mask;   // when nothing is transparent or soft
  BitmapHandle* alpha;  // otherwise
  int32_t x, y;
  int32_t width, height;
};
void FreeShapePieces(ShapePieces* pieces);

// The rectangles of a plain box (no rounded corner) drawn without a bitmap:
// shadow and edge rectangles of the box with its edge (W x H), the body
// (w x h) inside the edge, positions relative to the draw position.
struct PlainBoxGeometry {
  int32_t drawX, drawY;
  int32_t boxWithEdgeWidth, boxWithEdgeHeight;
  int32_t left, top, right, bottom;  // shadow sides
  int32_t edgeSize, shadowSize;
};
// Tries to fill a plain box straight into the output target; answers
// ERR_USERABORT when it did (nothing else is drawn), 0 to have the box
// composed into a bitmap, or an error.
using DirectBoxDrawer = int32_t (*)(VMState* L, const ShapeContext& ctx, const PlainBoxGeometry& box);

struct ShapeRenderOptions {
  // Only the placement is computed (a layer renders the shape later); no
  // pieces are made.
  bool measureOnly = false;
  DirectBoxDrawer directBox = nullptr;
};

// Works on a private copy of *ctx->style (ctx->style is pointed at
// `styleCopy`): the line width and shadow size are scaled by the transform,
// the style is validated, the outlines are built and the placement fields
// of the context are filled; then the pieces are rendered. 0 with the
// pieces (all null when measuring), ERR_USERABORT when the direct box
// drawer drew the shape, or an error with nothing left allocated:
// ERR_WRONGUSAGE for a centre or radius outside the 16-bit range,
// ERR_BITMAP, ERR_ALLOCMASK, ERR_ALLOCALPHA, ERR_MEM or a texture error.
int32_t RenderShapePieces(VMState* L, ShapeContext* ctx, FormStyle* styleCopy, const ShapeRenderOptions& options,
                          ShapePieces* out);

// Sets the mask bit wherever the alpha byte is not 0.
void AlphaToMaskAll(const BitmapHandle* alpha, BitmapHandle* mask);

// A rectangle of a plain box: filled, the colour into the bitmap, the mask
// bits set, the alpha bytes 255 - transparency; unfilled, the same for its
// four one-pixel sides. Any of the three may be null.
void DrawPlainBox(BitmapHandle* bitmap, int32_t x, int32_t y, int32_t width, int32_t height, BitmapHandle* mask,
                  BitmapHandle* alpha, uint32_t colour, int32_t transparency, bool filled);

}  // namespace ov
