/*
 * Pins the numbers of the form style code: the defaults, the limits validation enforces, how a
 * size follows a matrix, and how the conversion to layer effects rewrites the style and colour it
 * is given.
 */
#include "draw/form_style.h"

#include <gtest/gtest.h>

namespace ov::test {
namespace {

TEST(FormStyle, DefaultsAndValidation) {
  FormStyle s;
  SetDefaultFormStyle(&s);
  EXPECT_EQ(s.flags, 1u);
  EXPECT_EQ(s.edgeColour, 0x0093DDu);
  EXPECT_EQ(s.shadowDirection, 3u);
  EXPECT_EQ(s.gradient.type, 2u);
  EXPECT_EQ(s.gradient.startColour, 255u);
  // Sizes outside their range go to the nearest limit, 1 to 255 for the line and 1 to 64 for
  // shadow and edge, whereas a bad direction or fill falls back to a fixed value: 9 becomes 3, not
  // the highest direction.
  struct Case {
    int32_t line, shadow, edge;
    uint32_t direction, fill;
    int32_t wantLine, wantShadow, wantEdge;
    uint32_t wantDirection, wantFill;
  } cases[] = {
      {0, 100, 0, 9, 4, 1, 64, 1, 3, 0},
      {-5, -1, 65, 0xFFFFFFFF, 0xFFFFFFFF, 1, 1, 64, 3, 0},
      {300, 64, 64, 7, 3, 255, 64, 64, 7, 3},
  };
  for (const Case& k : cases) {
    s.lineWidth = k.line;
    s.shadowSize = k.shadow;
    s.edgeSize = k.edge;
    s.shadowDirection = k.direction;
    s.fillStyle = k.fill;
    ValidateFormStyle(&s);
    EXPECT_EQ(s.lineWidth, k.wantLine);
    EXPECT_EQ(s.shadowSize, k.wantShadow);
    EXPECT_EQ(s.edgeSize, k.wantEdge);
    EXPECT_EQ(s.shadowDirection, k.wantDirection);
    EXPECT_EQ(s.fillStyle, k.wantFill);
  }
}

TEST(FormStyle, SizesUnderATransformScaleByTheAreaFactor) {
  const double rotate90[4] = {0, 1, -1, 0};
  const double scale2[4] = {2, 0, 0, 2};
  // Determinant 4 though only one axis grows: the factor is its square root, 2, so 6 becomes 12.
  const double stretch[4] = {4, 0, 0, 1};
  EXPECT_EQ(ScaleSizeByMatrix(6, rotate90), 6);
  EXPECT_EQ(ScaleSizeByMatrix(6, scale2), 12);
  EXPECT_EQ(ScaleSizeByMatrix(6, stretch), 12);
}

TEST(FormStyle, LayersTakeOverEdgeShadowOutlineAndTransparency) {
  FormStyle s;
  SetDefaultFormStyle(&s);
  s.flags = FORMSTYLE_EDGE | FORMSTYLE_SHADOW | FORMSTYLE_ANTIALIAS;
  s.lineWidth = 7;
  ShapeTagEffects e{};
  // The top byte moves to the transparency and is cleared here, leaving 0xFF0000.
  uint32_t colour = 0x80FF0000;
  FormStyleToVectorStyle(&s, &e, &colour);
  EXPECT_EQ(s.flags, uint32_t{FORMSTYLE_ANTIALIAS});
  EXPECT_EQ(e.borderOn, 1u);
  EXPECT_EQ(e.borderColour, 0xFF0000u);  // the thick outline's colour wins
  EXPECT_EQ(e.borderSize, 3);
  EXPECT_EQ(s.lineWidth, 1);
  EXPECT_EQ(e.shadowOn, 1u);
  EXPECT_EQ(e.shadowSize, 4);
  EXPECT_EQ(e.transparency, 0x80);
  EXPECT_EQ(colour, 0xFF0000u);
  EXPECT_EQ(e.changed, 1u);
}

}  // namespace
}  // namespace ov::test
