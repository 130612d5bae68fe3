// The draw group's one global form style: fill kind, style flags, gradient,
// texture, edge, shadow and line width that every shape and line uses.
#pragma once

#include <cstdint>

#include "graphics/gradient_def.h"
#include "runtime/object_header.h"

namespace ov {

enum FillStyle : uint32_t {
  FILLNONE = 0,
  FILLCOLOR = 1,
  FILLGRADIENT = 2,
  FILLTEXTURE = 3,
};

// Style flags; the numbers are shared with the text styles.
enum FormStyleFlag : uint32_t {
  FORMSTYLE_NORMAL = 1,
  FORMSTYLE_ANTIALIAS = 16,
  FORMSTYLE_SHADOW = 32,
  FORMSTYLE_EDGE = 64,
};

enum ShadowDirection : uint32_t {
  SHDWNORTH = 0,
  SHDWNORTHEAST = 1,
  SHDWEAST = 2,
  SHDWSOUTHEAST = 3,
  SHDWSOUTH = 4,
  SHDWSOUTHWEST = 5,
  SHDWWEST = 6,
  SHDWNORTHWEST = 7,
};

// Limits of the sizes the style keeps. The outline thickness stops where the
// polygon rasteriser's outline drawing stops, so no width is ever silently
// left undrawn.
inline constexpr int32_t kMaxEdgeSize = 64;
inline constexpr int32_t kMaxShadowSize = 64;
inline constexpr int32_t kMaxLineWidth = 255;

struct FormStyle {
  uint32_t fillStyle;         // FillStyle
  uint32_t flags;             // FormStyleFlag bits; others stored and ignored
  GradientDef gradient;       // FILLGRADIENT
  ObjectID texture;           // FILLTEXTURE: the brush
  int32_t edgeSize;           // 1..64
  uint32_t edgeColour;        // $RRGGBB, top byte = transparency
  int32_t shadowSize;         // 1..64
  uint32_t shadowDirection;   // ShadowDirection
  uint32_t shadowColour;      // $RRGGBB, top byte = transparency
  int32_t lineWidth;          // outline thickness of unfilled shapes, 1..255
  int32_t textureOffsetX;
  int32_t textureOffsetY;
};

// The global style (valid once the draw group is open).
FormStyle* GetFormStyle();
// Zero and the defaults of a fresh start.
void SetDefaultFormStyle(FormStyle* style);
// Clamps in place: line width, shadow size, edge size, shadow direction,
// fill style.
void ValidateFormStyle(FormStyle* style);

// What a layer or a vector path can draw of a shape itself: the effects
// FormStyleToVectorStyle moves out of a form style. The layer code copies
// them into its draw-tag style.
struct ShapeTagEffects {
  uint32_t borderOn;
  uint32_t borderColour;
  int32_t borderSize;
  uint32_t shadowOn;
  uint32_t shadowColour;
  int32_t shadowSize;
  uint32_t shadowDirection;
  int32_t transparency;
  uint32_t changed;  // set when anything above was taken over
};

// Moves edge, shadow, a thick outline and the colour's transparency out of
// the (private copy of a) style into the effects; the colour keeps its
// lower 24 bits when its transparency moved.
void FormStyleToVectorStyle(FormStyle* style, ShapeTagEffects* effects, uint32_t* colour);

// A line width or shadow size under a transform: scaled by the square root
// of the matrix's |determinant| (the factor by which the matrix scales
// areas), so rotations keep it; rounded to the nearest integer.
int32_t ScaleSizeByMatrix(int32_t size, const double matrix[4]);

}  // namespace ov
