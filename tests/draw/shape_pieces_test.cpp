// Piece operations: lines and outlines through OpenCV coverage images, the
// OpenCV boundary, shape coverage from the path engine, gradient fills.
#include "draw/shape_pieces.h"

#include "draw/cv_coverage.h"
#include "draw/inbuilt_path_engine.h"
#include "draw/shape_raster.h"
#include "draw_test_support.h"
#include "graphics/gradient_def.h"
#include "graphics/soft_pixel_bitmap.h"

namespace ov::test {
namespace {

class Pieces : public DrawBuffersTest {
 protected:
  void SetUp() override {
    DrawBuffersTest::SetUp();
    bitmap = MakeBitmap(40, 30, 10, 0);
    mask = BitmapPtr(CreateMask(bitmap.get(), 40, 30, true, nullptr, 0));
  }
  int Count() const {
    int n = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) n += MaskBitOf(mask.get(), x, y);
    return n;
  }
  Box Bounds() const {
    Box b;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x)
        if (MaskBitOf(mask.get(), x, y)) b.Add(x, y);
    return b;
  }
  ShapeSpanFill Line(IntPoint from, IntPoint to, int32_t thickness) {
    ShapeSpanFill f{};
    f.width = 40;
    f.height = 30;
    f.dest = bitmap.get();
    f.mask = mask.get();
    f.colour = 0x123456;
    f.line = true;
    f.lineFrom = from;
    f.lineTo = to;
    f.thickness = thickness;
    f.lineWidth = 1;
    return f;
  }
  BitmapPtr bitmap, mask;
};

TEST_F(Pieces, ThinLinesGoThroughTheThickLineWalk) {
  FillShapeSpans(Line({3, 3}, {13, 13}, 1));
  EXPECT_EQ(Count(), 11);
  EXPECT_EQ(RawPixel(bitmap.get(), 8, 8) & 0xFFFFFF, 0x123456u);
}

TEST_F(Pieces, ThickLinesThroughOpenCV) {
  FillShapeSpans(Line({5, 10}, {30, 10}, 5));
  const Box b = Bounds();
  // Five rows across, give or take OpenCV's rounding of the thick line's sides.
  EXPECT_NEAR(b.minY, 8, 1);
  EXPECT_NEAR(b.maxY, 12, 1);
  for (int y = 8; y <= 12; ++y) EXPECT_TRUE(MaskBitOf(mask.get(), 17, y)) << y;
  EXPECT_LE(b.minX, 5);
  EXPECT_GE(b.maxX, 30);
  EXPECT_GE(Count(), 26 * 5);
}

TEST_F(Pieces, ClipRegionsAndTransparency) {
  ClipRect clip{0, 0, 10, 30};
  ShapeSpanFill f = Line({0, 5}, {39, 5}, 3);
  f.clip = &clip;
  FillShapeSpans(f);
  EXPECT_EQ(Bounds().maxX, 9);
  BitmapPtr alpha(CreateAlphaChannel(40, 30, true, nullptr, 0));
  f = Line({0, 20}, {39, 20}, 1);
  f.mask = nullptr;
  f.alpha = alpha.get();
  f.transparency = 100;
  FillShapeSpans(f);
  EXPECT_EQ(AlphaOf(alpha.get(), 17, 20), 155);
}

// A thick line whose whole coverage would be too large is cut near the
// destination first. Where OpenCV's fixed-point steps of the whole line
// stay on the line, the pixels inside are the whole line's: each case is
// drawn whole into an image of more than 16M pixels and compared with the
// cut line drawn into a window of that image.
TEST(ThickLineCuts, DrawTheWholeLinesPixelsInside) {
  struct Case {
    int32_t x0, y0, x1, y1, thickness;
    bool antiAlias;
  };
  const Case cases[] = {
      // Whole-pixel points every few pixels: slopes 1/2, 3/4 rising, 7/10
      // drawn from its right end, a steep one stepped along y, a level one.
      {20, 15, 6180, 3095, 7, false},
      {20, 15, 6180, 3095, 5, true},
      {20, 3080, 6160, 10, 2, false},
      {6170, 40, 2170, 2840, 12, true},
      {1501, 20, 3001, 3020, 9, true},
      {1501, 20, 3001, 3020, 3, false},
      {-90, 1550, 6290, 1550, 11, true},
      // None near: cut to a fraction of a pixel, the line keeps to itself.
      {17, 21, 6181, 3002, 6, false},
      {17, 21, 6181, 3002, 6, true},
  };
  constexpr int32_t kWholeWidth = 6200, kWholeHeight = 3100, kWidth = 160, kHeight = 120;
  Coverage whole(kWholeWidth, kWholeHeight);
  for (const Case& c : cases) {
    std::fill(whole.bytes.begin(), whole.bytes.end(), 0);
    ASSERT_TRUE(CoverageLine(CoverageImage{whole.bytes.data(), whole.rowBytes, kWholeWidth, kWholeHeight},
                             {c.x0, c.y0}, {c.x1, c.y1}, c.thickness, c.antiAlias));
    const bool exact = c.x0 != 17;
    int32_t drawnInside = 0;
    // Windows on the line near its first end, in the middle and near its
    // last end.
    for (const double t : {0.03, 0.5, 0.96}) {
      const int32_t wx =
          std::clamp(static_cast<int32_t>(c.x0 + t * (c.x1 - c.x0)) - kWidth / 2, 0, kWholeWidth - kWidth);
      const int32_t wy =
          std::clamp(static_cast<int32_t>(c.y0 + t * (c.y1 - c.y0)) - kHeight / 2, 0, kWholeHeight - kHeight);
      BitmapPtr alpha(CreateAlphaChannel(kWidth, kHeight, true, nullptr, 0));
      ShapeSpanFill f{};
      f.width = kWidth;
      f.height = kHeight;
      f.alpha = alpha.get();
      f.line = true;
      f.lineFrom = LinePoint{c.x0 - wx, c.y0 - wy};
      f.lineTo = LinePoint{c.x1 - wx, c.y1 - wy};
      f.thickness = c.thickness;
      f.antiAlias = c.antiAlias;
      f.lineWidth = 1;
      FillShapeSpans(f);
      int32_t differ = 0;
      for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
          const int32_t want = whole.at(wx + x, wy + y);
          const int32_t got = AlphaOf(alpha.get(), x, y);
          drawnInside += want != 0;
          differ += exact && c.antiAlias ? got != want : (got > 127) != (want > 127);
        }
      }
      // Without whole-pixel points the cut ends sit a fraction of a pixel
      // off the whole line's, which moves a pixel here and there along the
      // sides, never more.
      EXPECT_LE(differ, exact ? 0 : kWidth / 2) << c.x0 << "," << c.y0 << " at " << wx << "," << wy;
    }
    EXPECT_GT(drawnInside, 0) << c.x0 << "," << c.y0;
  }
}

TEST(CoverageBoundary, ThicknessesOutsideTheLimitAreRefusedBeforeOpenCV) {
  Coverage c(20, 20);
  const CoverageImage image{c.bytes.data(), c.rowBytes, c.width, c.height};
  const IntPoint square[] = {{2, 2}, {17, 2}, {17, 17}, {2, 17}, {2, 2}};
  EXPECT_FALSE(CoverageOutline(image, square, 5, 0, false));
  EXPECT_FALSE(CoverageOutline(image, square, 5, kMaxCoverageThickness + 1, false));
  EXPECT_FALSE(CoverageLine(image, {0, 0}, {10, 10}, 300, true));
  EXPECT_EQ(c.Sum(), 0);
  EXPECT_TRUE(CoverageOutline(image, square, 5, kMaxCoverageThickness, false));
  EXPECT_EQ(c.Sum(), 400);
  const CoverageImage broken{c.bytes.data(), 2, c.width, c.height};  // rows shorter than the width
  EXPECT_FALSE(CoverageFillPolygon(broken, square, 5, false));
}

TEST(ShapeCoverage, PartialArcsSitInTheirEllipsesBox) {
  ShapeCoverageRequest r{};
  r.kind = 31;
  r.radiusX = r.radiusY = 20;
  r.width = r.height = 41;
  r.startAngle = 0;
  r.endAngle = 90;
  r.clockwise = 1;
  r.filled = 1;
  ASSERT_TRUE(RenderShapeCoverage(&r));
  EXPECT_EQ(r.resultWidth, 40);
  EXPECT_EQ(r.resultHeight, 40);
  Coverage c(40, 40);
  r.pixels = c.bytes.data();
  r.bytesPerRow = c.rowBytes;
  ASSERT_TRUE(RenderShapeCoverage(&r));
  // Clockwise on screen from +x: the lower right quarter.
  const Box b = c.Bounds(128);
  EXPECT_EQ(b.minX, 20);
  EXPECT_EQ(b.minY, 20);
  EXPECT_NEAR(c.Sum(), 3.14159265 * 400 / 4, 4);
}

TEST(ShapeCoverage, OutlinesStrokeWithTheLineWidth) {
  ShapeCoverageRequest r{};
  r.kind = 15;
  r.radiusX = r.radiusY = 20;
  r.width = r.height = 41;
  r.endAngle = 360;
  r.clockwise = 1;
  r.lineWidth = 4;
  ASSERT_TRUE(RenderShapeCoverage(&r));
  EXPECT_EQ(r.resultWidth, 44);
  Coverage c(44, 44);
  r.pixels = c.bytes.data();
  r.bytesPerRow = c.rowBytes;
  ASSERT_TRUE(RenderShapeCoverage(&r));
  EXPECT_NEAR(c.Sum(), 2 * 3.14159265 * 20 * 4, 8);
}

struct GradientCall {
  int32_t x, y, w, h;
  uint32_t start;
} g_gradient;
void RecordGradient(BitmapHandle*, int32_t x, int32_t y, int32_t w, int32_t h, const GradientDef* def) {
  g_gradient = GradientCall{x, y, w, h, def->startColour};
}

TEST_F(Pieces, GradientFillsGoThroughTheRenderer) {
  SetGradientRenderer(RecordGradient);
  SetConfiguredPixelFormat(10);
  FormStyle style, copy;
  SetDefaultFormStyle(&style);
  style.fillStyle = FILLGRADIENT;
  style.gradient.startColour = 0xABCDEF;
  style.flags = FORMSTYLE_EDGE;
  ShapeTransform transform;
  ShapeContext c{};
  c.kind = SHAPE_BOX;
  c.width = 10;
  c.height = 5;
  c.style = &style;
  c.transform = &transform;
  ShapePieces pieces{};
  ASSERT_EQ(RenderShapePieces(nullptr, &c, &copy, ShapeRenderOptions{}, &pieces), 0);
  EXPECT_EQ(g_gradient.x, 2);
  EXPECT_EQ(g_gradient.y, 2);
  EXPECT_EQ(g_gradient.w, 10);
  EXPECT_EQ(g_gradient.h, 5);
  EXPECT_EQ(g_gradient.start, 0xABCDEFu);
  FreeShapePieces(&pieces);
  SetGradientRenderer(nullptr);
  SetConfiguredPixelFormat(-1);
}

}  // namespace
}  // namespace ov::test
