/*
 * Holds the form style the draw commands share, with its defaults and limits, and turns its
 * decorations into tag effects. The style commands write through the shared pointer and then
 * validate. The conversion changes the style and colour it is given, so a caller that needs the
 * settings again must pass a copy.
 */
#include "draw/form_style.h"

#include <cmath>
#include <cstring>

namespace ov {

namespace {
FormStyle g_formStyle;
}  // namespace

FormStyle* GetFormStyle() { return &g_formStyle; }

void SetDefaultFormStyle(FormStyle* style) {
  *style = FormStyle{};
  style->shadowDirection = SHDWSOUTHEAST;
  style->shadowColour = 0;
  style->lineWidth = 1;
  style->flags = FORMSTYLE_NORMAL;
  style->edgeColour = 0x0093DD;
  style->edgeSize = 2;
  style->shadowSize = 4;
  style->gradient.startColour = 255;
  style->gradient.type = GRADIENT_LINEAR;
  style->gradient.endColour = 0;
  style->fillStyle = FILLNONE;
}

// Sizes are pulled to the nearest limit, while an unknown direction or fill style falls back to
// its default. The flags are not checked.
void ValidateFormStyle(FormStyle* style) {
  if (style->lineWidth < 1) style->lineWidth = 1;
  if (style->lineWidth > kMaxLineWidth) style->lineWidth = kMaxLineWidth;
  if (style->shadowSize < 1) style->shadowSize = 1;
  if (style->shadowSize > kMaxShadowSize) style->shadowSize = kMaxShadowSize;
  if (style->edgeSize < 1) style->edgeSize = 1;
  if (style->edgeSize > kMaxEdgeSize) style->edgeSize = kMaxEdgeSize;
  if (style->shadowDirection > SHDWNORTHWEST) style->shadowDirection = SHDWSOUTHEAST;
  if (style->fillStyle > FILLTEXTURE) style->fillStyle = FILLNONE;
}

void FormStyleToVectorStyle(FormStyle* style, ShapeTagEffects* effects, uint32_t* colour) {
  if (style->flags & FORMSTYLE_EDGE) {
    // The flag is cleared as the edge moves over, so code that uses the style afterwards does not
    // meet it twice; the shadow is handled alike.
    style->flags &= ~FORMSTYLE_EDGE;
    effects->borderOn = 1;
    effects->borderColour = style->edgeColour;
    effects->borderSize = style->edgeSize;
    effects->changed = 1;
  }
  if (style->flags & FORMSTYLE_SHADOW) {
    style->flags &= ~FORMSTYLE_SHADOW;
    effects->shadowOn = 1;
    effects->shadowColour = style->shadowColour;
    effects->shadowSize = style->shadowSize;
    effects->shadowDirection = style->shadowDirection;
    effects->changed = 1;
  }
  // A width of 5 becomes a one-pixel line with a border of 2. Coming after the edge step, this
  // replaces the edge's colour and size when both apply.
  if (style->fillStyle == FILLNONE && style->lineWidth > 1) {
    effects->borderOn = 1;
    effects->borderColour = *colour & 0xFFFFFF;
    effects->borderSize = style->lineWidth / 2 > 0 ? style->lineWidth / 2 : 1;
    style->lineWidth = 1;
    effects->changed = 1;
  }
  // The top byte is a transparency: 0x80FF0000 gives 128 and leaves 0xFF0000. A zero byte leaves
  // the effects' own transparency alone.
  if (*colour >> 24) {
    effects->transparency = static_cast<int32_t>(*colour >> 24);
    *colour &= 0xFFFFFF;
    effects->changed = 1;
  }
}

int32_t ScaleSizeByMatrix(int32_t size, const double matrix[4]) {
  // The root of the area factor serves as a mean scale: the matrix 2, 0, 0, 8 has determinant 16,
  // so size 3 becomes 12. The absolute value lets mirrored matrices scale alike.
  const double scale = std::sqrt(std::fabs(matrix[0] * matrix[3] - matrix[1] * matrix[2]));
  const double scaled = std::nearbyint(size * scale);
  // Written as a negation so that a NaN also ends here; converting it, or a value too large, to
  // int32_t would be undefined.
  if (!(scaled < 2147483647.0)) return 2147483647;
  return static_cast<int32_t>(scaled);
}

}  // namespace ov
