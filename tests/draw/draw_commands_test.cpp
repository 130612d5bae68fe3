// The draw group's commands drawing into a selected brush, its mask and
// the display's buffers: exact pictures for shapes without anti-aliasing,
// coverage sums for soft ones, outlines, edges and shadows, and the errors.
#include "draw_commands_support.h"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <utility>
#include <vector>

#include "draw/path_object.h"
#include "graphics/mask_alpha_ops.h"
#include "runtime/error_codes.h"

namespace ov::test {
namespace {

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

enum class Cell { kFree, kDrawn, kEither };

// The pixels of a filled circle of radius r drawn at (x0, y0) on a picture
// extent pixels square. The circle is the polygon of its points at a step of 90, 30, 18 or
// 5 degrees (radius below 3, 10, 15, else) about the middle (r, r) of its
// (2r + 1) box, each point rounded to a 65536th and then floored. The polygon
// is filled 8-connected together with its sides: a pixel whose centre lies in
// it or on it is drawn, so is every pixel a side steps through (the pixel
// nearest the side, along its major axis); where a side passes exactly midway
// between two pixels either may be taken. Nothing else is drawn.
std::vector<Cell> CircleCells(int32_t x0, int32_t y0, int32_t r, int64_t extent) {
  const int32_t step = r < 3 ? 90 : r < 10 ? 30 : r < 15 ? 18 : 5;
  std::vector<std::pair<int64_t, int64_t>> pts;
  for (int32_t a = 0; a <= 360; a += step) {
    const double rad = a * std::numbers::pi / 180.0;
    const double fx = std::nearbyint(r * 65536.0 + r * 65536.0 * std::cos(rad));
    const double fy = std::nearbyint(r * 65536.0 - r * 65536.0 * std::sin(rad));
    const std::pair<int64_t, int64_t> p{int64_t(std::floor(fx / 65536.0)) + x0,
                                        int64_t(std::floor(fy / 65536.0)) + y0};
    if (pts.empty() || pts.back() != p) pts.push_back(p);
  }
  std::vector<Cell> cells(size_t(extent * extent), Cell::kFree);
  const auto mark = [&](int64_t x, int64_t y, Cell c) {
    if (x < 0 || y < 0 || x >= extent || y >= extent) return;
    Cell& cell = cells[size_t(y * extent + x)];
    if (cell != Cell::kDrawn) cell = c;
  };
  // Inside or on the convex outline: no side has the centre on its outer side.
  for (int64_t y = 0; y < extent; ++y)
    for (int64_t x = 0; x < extent; ++x) {
      bool pos = false, neg = false;
      for (size_t i = 0; i + 1 < pts.size(); ++i) {
        const auto [ax, ay] = pts[i];
        const auto [bx, by] = pts[i + 1];
        const int64_t cross = (bx - ax) * (y - ay) - (by - ay) * (x - ax);
        pos |= cross > 0;
        neg |= cross < 0;
      }
      if (!(pos && neg)) mark(x, y, Cell::kDrawn);
    }
  // The sides, one pixel per step along the major axis.
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    auto [ax, ay] = pts[i];
    auto [bx, by] = pts[i + 1];
    const bool steep = std::llabs(by - ay) > std::llabs(bx - ax);
    if (steep) {
      std::swap(ax, ay);
      std::swap(bx, by);
    }
    if (ax > bx) {
      std::swap(ax, bx);
      std::swap(ay, by);
    }
    for (int64_t u = ax; u <= bx; ++u) {
      // v = ay + (u - ax)·(by - ay)/(bx - ax), in halves to spot the midway case.
      const int64_t num = (u - ax) * (by - ay), den = bx - ax;
      const int64_t twice = den == 0 ? 0 : (2 * num) / den;
      const bool midway = den != 0 && (2 * num) % den == 0 && twice % 2 != 0;
      const auto put = [&](int64_t v, Cell c) { steep ? mark(v, u, c) : mark(u, v, c); };
      if (midway) {
        put(ay + (twice - 1) / 2, Cell::kEither);
        put(ay + (twice + 1) / 2, Cell::kEither);
      } else {
        put(ay + int64_t(std::llround(double(num) / double(den == 0 ? 1 : den))), Cell::kDrawn);
      }
    }
  }
  return cells;
}

TEST_F(DrawCommandsTest, BoxesAreExact) {
  BrushRecord* b = SelectCanvas();
  // Shapes start unfilled.
  ASSERT_EQ(CallN("Box", {5, 6, 10, 4, kRed}), 0);
  EXPECT_EQ(Picture(b->bitmap, kRed), Expected([](int x, int y) {
              return x >= 5 && x < 15 && y >= 6 && y < 10 && (x == 5 || x == 14 || y == 6 || y == 9);
            }));
  ASSERT_EQ(CallN("SetFillStyle", {FILLCOLOR}), 0);
  ASSERT_EQ(CallN("Box", {5, 6, 10, 4, kRed}), 0);
  EXPECT_EQ(Picture(b->bitmap, kRed), Expected([](int x, int y) { return x >= 5 && x < 15 && y >= 6 && y < 10; }));
  // An unfilled box half outside keeps the three sides inside.
  ASSERT_EQ(CallN("Cls", {0}), 0);
  ASSERT_EQ(CallN("SetFillStyle", {FILLNONE}), 0);
  ASSERT_EQ(CallN("Box", {30, 10, 20, 5, kRed}), 0);
  EXPECT_EQ(Picture(b->bitmap, kRed), Expected([](int x, int y) {
              return x >= 30 && y >= 10 && y <= 14 && (y == 10 || y == 14 || x == 30);
            }));
  // Thick outlines grow about the box: 2 pixels up and left for width 4.
  ASSERT_EQ(CallN("Cls", {0}), 0);
  ASSERT_EQ(CallN("SetLineWidth", {4}), 0);
  ASSERT_EQ(CallN("Box", {10, 10, 10, 10, kRed}), 0);
  const auto thick = Picture(b->bitmap, kRed);
  EXPECT_EQ(thick[8][12], '#');
  EXPECT_EQ(thick[12][8], '#');
  EXPECT_EQ(thick[7][12], '.');
  EXPECT_EQ(thick[21][12], '#');
  EXPECT_EQ(thick[22][12], '.');
  EXPECT_EQ(thick[15][15], '.');  // the inside stays free
  // A filled box after SetLineWidth lands exactly at its place.
  ASSERT_EQ(CallN("Cls", {0}), 0);
  ASSERT_EQ(CallN("SetFillStyle", {FILLCOLOR}), 0);
  ASSERT_EQ(CallN("Box", {10, 10, 5, 5, kBlue}), 0);
  EXPECT_EQ(Picture(b->bitmap, kBlue), Expected([](int x, int y) { return x >= 10 && x < 15 && y >= 10 && y < 15; }));
}

TEST_F(DrawCommandsTest, EdgesAndShadowsOfBoxes) {
  BrushRecord* b = SelectCanvas();
  ASSERT_EQ(CallN("SetFillStyle", {FILLCOLOR}), 0);
  ASSERT_EQ(CallN("SetFormStyle", {FORMSTYLE_EDGE, kGreen, 3}), 0);
  ASSERT_EQ(CallN("SetFormStyle", {FORMSTYLE_SHADOW, kBlue, 4, SHDWSOUTHEAST}), 0);
  ASSERT_EQ(CallN("Box", {10, 10, 10, 10, kRed}), 0);
  const auto in = [](int x, int y, int x0, int y0, int w, int h) {
    return x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
  };
  EXPECT_EQ(Picture(b->bitmap, kRed), Expected([&](int x, int y) { return in(x, y, 10, 10, 10, 10); }));
  EXPECT_EQ(Picture(b->bitmap, kGreen),
            Expected([&](int x, int y) { return in(x, y, 7, 7, 16, 16) && !in(x, y, 10, 10, 10, 10); }));
  EXPECT_EQ(Picture(b->bitmap, kBlue),
            Expected([&](int x, int y) { return in(x, y, 11, 11, 16, 16) && !in(x, y, 7, 7, 16, 16); }));
}

// Styles by shape: the pixels the colours cover and their bounding boxes.
TEST_F(DrawCommandsTest, OutlinesEdgesShadowsAndTexturesByShape) {
  struct Case {
    const char* what;
    std::function<void()> style;
    std::function<int32_t()> draw;
    uint32_t colour;
    int32_t minCount, maxCount;
    int32_t x1, y1, x2, y2;  // bounding box of the colour
  };
  const Case cases[] = {
      {"unfilled circle", [&] { CallN("SetFillStyle", {FILLNONE}); }, [&] { return CallN("Circle", {5, 5, 10, kRed}); },
       kRed, 56, 90, 5, 5, 25, 25},
      {"thick unfilled circle", [&] { CallN("SetFillStyle", {FILLNONE, 3}); },
       [&] { return CallN("Circle", {5, 5, 10, kRed}); }, kRed, 150, 300, 4, 4, 26, 26},
      {"ellipse with an edge", [&] { CallN("SetFormStyle", {FORMSTYLE_EDGE, kGreen, 2}); },
       [&] { return CallN("Ellipse", {10, 10, 8, 5, kRed}); }, kGreen, 60, 140, 8, 8, 28, 22},
      {"polygon shadow", [&] { CallN("SetFormStyle", {FORMSTYLE_SHADOW, kBlue, 3, SHDWSOUTH}); },
       [&] {
         const double red = kRed;
         return CallPolygon(5, 5, {0, 0, 10, 0, 10, 10, 0, 10}, 4, &red);
       },
       kBlue, 33, 33, 5, 16, 15, 18},
      {"arc outline", [&] { CallN("SetFillStyle", {FILLNONE}); },
       [&] { return CallN("Arc", {5, 5, 10, 10, 0, 90, kRed}); }, kRed, 20, 60, 15, 15, 25, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BrushRecord* b = SelectCanvas();
    ASSERT_EQ(CallN("Cls", {0}), 0);
    ASSERT_EQ(CallN("SetFormStyle", {FORMSTYLE_NORMAL}), 0);
    ASSERT_EQ(CallN("SetFillStyle", {FILLCOLOR}), 0);
    ASSERT_EQ(CallN("SetLineWidth", {1}), 0);
    c.style();
    ASSERT_EQ(c.draw(), 0);
    const auto pic = Picture(b->bitmap, c.colour);
    const int32_t n = Count(pic);
    EXPECT_GE(n, c.minCount);
    EXPECT_LE(n, c.maxCount);
    int32_t x1 = kSide, y1 = kSide, x2 = -1, y2 = -1;
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x)
        if (pic[size_t(y)][size_t(x)] == '#') {
          x1 = std::min(x1, x);
          y1 = std::min(y1, y);
          x2 = std::max(x2, x);
          y2 = std::max(y2, y);
        }
    EXPECT_NEAR(x1, c.x1, 1);
    EXPECT_NEAR(y1, c.y1, 1);
    EXPECT_NEAR(x2, c.x2, 1);
    EXPECT_NEAR(y2, c.y2, 1);
  }
}

TEST_F(DrawCommandsTest, TexturesTileTheBrushOverTheShape) {
  NewBrush(2, 2, 2, 0xFF00FF00);
  BrushRecord* b = SelectCanvas();
  ASSERT_EQ(CallN("SetFillStyle", {FILLTEXTURE, 2}), 0);
  ASSERT_EQ(CallN("Box", {4, 4, 6, 6, kRed}), 0);
  EXPECT_EQ(Picture(b->bitmap, kGreen), Expected([](int x, int y) { return x >= 4 && x < 10 && y >= 4 && y < 10; }));
  // A texture whose brush is gone fails when the shape is drawn.
  ASSERT_EQ(CallN("SetFillStyle", {FILLTEXTURE, 77}), 0);
  EXPECT_EQ(CallN("Box", {4, 4, 6, 6, kRed}), ERR_FINDBRUSH);
}

TEST_F(DrawCommandsTest, GradientFillsRunAcrossTheShape) {
  BrushRecord* b = SelectCanvas();
  ASSERT_EQ(CallN("SetFillStyle", {FILLGRADIENT, 0, kRed, kBlue}), 0);
  ASSERT_EQ(CallN("Box", {0, 0, 4, 30, kGreen}), 0);
  const uint32_t top = ReadBitmapPixel(b->bitmap, 1, 0, false), bottom = ReadBitmapPixel(b->bitmap, 1, 29, false);
  EXPECT_NE(top, bottom);
  EXPECT_EQ(ReadBitmapPixel(b->bitmap, 1, 30, false), 0u);
  // Cut by the brush's border, the gradient keeps its extent: its part
  // inside is that of the whole box.
  ASSERT_EQ(CallN("Box", {10, 20, 4, 40, kGreen}), 0);
  ASSERT_EQ(CallN("Box", {20, 0, 4, 40, kGreen}), 0);
  for (int32_t y = 0; y < 20; ++y)
    EXPECT_EQ(ReadBitmapPixel(b->bitmap, 11, 20 + y, false), ReadBitmapPixel(b->bitmap, 21, y, false)) << y;
  EXPECT_NE(ReadBitmapPixel(b->bitmap, 11, 20, false), ReadBitmapPixel(b->bitmap, 11, 39, false));
}

TEST_F(DrawCommandsTest, CirclesAndPolygonsMatchTheirGeometry) {
  BrushRecord* b = SelectCanvas();
  ASSERT_EQ(CallN("SetFillStyle", {FILLCOLOR}), 0);
  ASSERT_EQ(CallN("Circle", {10, 10, 8, kRed}), 0);
  const auto pic = Picture(b->bitmap, kRed);
  const std::vector<Cell> expected = CircleCells(10, 10, 8, kSide);
  for (int32_t y = 0; y < kSide; ++y)
    for (int32_t x = 0; x < kSide; ++x) {
      const Cell c = expected[size_t(y * kSide + x)];
      if (c != Cell::kEither) {
        EXPECT_EQ(pic[size_t(y)][size_t(x)], c == Cell::kDrawn ? '#' : '.') << x << "," << y;
      }
    }
  ASSERT_EQ(CallN("Cls", {0}), 0);
  const double green = kGreen;
  ASSERT_EQ(CallPolygon(5, 5, {0, 0, 20, 0, 0, 20}, 3, &green), 0);
  const auto tri = Picture(b->bitmap, kGreen);
  for (int32_t y = 0; y < kSide; ++y)
    for (int32_t x = 0; x < kSide; ++x) {
      const int32_t u = x - 5, v = y - 5;
      // The outline is filled inclusively: the hypotenuse's pixels too.
      const bool inside = u >= 0 && v >= 0 && u + v <= 20;
      EXPECT_EQ(tri[size_t(y)][size_t(x)], inside ? '#' : '.') << x << "," << y;
    }
}

TEST_F(DrawCommandsTest, LinesAreExact) {
  BrushRecord* b = SelectCanvas();
  ASSERT_EQ(CallN("Line", {12, 3, 2, 3, kRed}), 0);
  ASSERT_EQ(CallN("Line", {0, 10, 9, 19, kRed}), 0);
  EXPECT_EQ(Picture(b->bitmap, kRed), Expected([](int x, int y) {
              return (y == 3 && x >= 2 && x <= 12) || (x >= 0 && x <= 9 && y == x + 10);
            }));
  // Thick lines cover the rows about the line; 0 is 1 pixel, 100 is 64.
  ASSERT_EQ(CallN("Cls", {0}), 0);
  ASSERT_EQ(CallN("Line", {5, 20, 25, 20, kRed, 3}), 0);
  const auto thick = Picture(b->bitmap, kRed);
  for (int32_t x = 7; x <= 23; ++x)
    for (int32_t y = 16; y <= 24; ++y) {
      if (y >= 19 && y <= 21) {
        EXPECT_EQ(thick[size_t(y)][size_t(x)], '#') << x << "," << y;
      }
      if (y <= 17 || y >= 23) {
        EXPECT_EQ(thick[size_t(y)][size_t(x)], '.') << x << "," << y;
      }
    }
  ASSERT_EQ(CallN("Cls", {0}), 0);
  ASSERT_EQ(CallN("Line", {5, 5, 15, 5, kRed, 0}), 0);
  EXPECT_EQ(Count(Picture(b->bitmap, kRed)), 11);
}

TEST_F(DrawCommandsTest, RotatedThickLinesKeepTheirThickness) {
  BrushRecord* b = SelectCanvas();
  // A quarter turn about its first point makes the line vertical, as thick
  // as it was (5, and a pixel of the thick line's round end).
  ASSERT_EQ(CallN("Line", {10, 20, 30, 20, kRed, 5, 90}), 0);
  const auto pic = Picture(b->bitmap, kRed);
  int32_t width = 0;
  for (char c : pic[10]) width += c == '#';
  EXPECT_GE(width, 5);
  EXPECT_LE(width, 6);
  EXPECT_EQ(pic[10][10], '#');
  EXPECT_EQ(pic[20][25], '.');
  EXPECT_EQ(pic[30][10], '.');
}

TEST_F(DrawCommandsTest, AntiAliasedShapesCoverTheirArea) {
  BrushRecord* b = SelectCanvas();
  ASSERT_EQ(CallN("SetFillStyle", {FILLCOLOR}), 0);
  ASSERT_EQ(CallN("SetFormStyle", {FORMSTYLE_ANTIALIAS}), 0);
  ASSERT_EQ(CallN("Circle", {5, 5, 12, kWhite}), 0);
  EXPECT_NEAR(ChannelSum(b->bitmap, 16), M_PI * 144, M_PI * 144 * 0.04);
  ASSERT_EQ(CallN("Cls", {0}), 0);
  ASSERT_EQ(CallN("Line", {2, 30, 37, 34, kWhite}), 0);
  const double line = ChannelSum(b->bitmap, 8);
  EXPECT_NEAR(line, std::hypot(35, 4), 4);
  // Soft pixels exist: neither black nor white.
  bool soft = false;
  for (int32_t x = 0; x < kSide; ++x)
    for (int32_t y = 28; y < 37; ++y) {
      const uint32_t g = (ReadBitmapPixel(b->bitmap, x, y, false) >> 8) & 0xFF;
      soft |= g > 10 && g < 245;
    }
  EXPECT_TRUE(soft);
}

TEST_F(DrawCommandsTest, ShapesIntoAMaskAlone) {
  BrushRecord* b = NewBrush(1, kSide, kSide, 0xFF000000, true);
  FillMaskRect(b->mask, 0, 0, kSide, kSide, MASKINVISIBLE);
  ASSERT_EQ(CallN("SelectMask", {1}), 0);
  ASSERT_EQ(CallN("SetFillStyle", {FILLCOLOR}), 0);
  ASSERT_EQ(CallN("SetFormStyle", {FORMSTYLE_EDGE, kGreen, 3}), 0);
  ASSERT_EQ(CallN("Box", {10, 10, 5, 5, kRed}), 0);
  for (int32_t y = 0; y < kSide; ++y)
    for (int32_t x = 0; x < kSide; ++x)
      EXPECT_EQ(ReadBitmapPixel(b->mask, x, y, true), x >= 7 && x < 18 && y >= 7 && y < 18 ? 1u : 0u);
  EXPECT_EQ(PixelResult(8, 8), 1);
  EXPECT_EQ(PixelResult(30, 30), 0);
  // An unfilled box sets only its sides.
  FillMaskRect(b->mask, 0, 0, kSide, kSide, MASKINVISIBLE);
  ASSERT_EQ(CallN("SetFillStyle", {FILLNONE}), 0);
  ASSERT_EQ(CallN("Box", {10, 10, 5, 5, kRed}), 0);
  EXPECT_EQ(ReadBitmapPixel(b->mask, 10, 12, true), 1u);
  EXPECT_EQ(ReadBitmapPixel(b->mask, 12, 12, true), 0u);
  EXPECT_EQ(ReadBitmapPixel(b->mask, 7, 7, true), 0u);
}

TEST_F(DrawCommandsTest, LinesAndBoxesIntoPlanesAlone) {
  BrushRecord* b = NewBrush(1, kSide, kSide, 0xFF000000, true);
  FillMaskRect(b->mask, 0, 0, kSide, kSide, MASKINVISIBLE);
  ASSERT_EQ(CallN("SelectMask", {1}), 0);
  // The mask mode decides what a line does to the bits.
  ASSERT_EQ(CallN("Line", {0, 5, 9, 5, kRed}), 0);
  EXPECT_EQ(ReadBitmapPixel(b->mask, 9, 5, true), 1u);
  EXPECT_EQ(ReadBitmapPixel(b->mask, 10, 5, true), 0u);
  ASSERT_EQ(CallN("SetMaskMode", {MASKINVISIBLE}), 0);
  ASSERT_EQ(CallN("Line", {0, 5, 4, 5, kRed}), 0);
  EXPECT_EQ(ReadBitmapPixel(b->mask, 4, 5, true), 0u);
  EXPECT_EQ(ReadBitmapPixel(b->mask, 5, 5, true), 1u);
  ASSERT_EQ(CallN("EndSelect", {}), 0);
  // An alpha channel alone takes the alpha intensity.
  BrushRecord* a = NewBrush(2, kSide, kSide, 0xFF000000, false, true);
  FillAlphaRect(a->alpha, 0, 0, kSide, kSide, 0);
  ASSERT_EQ(CallN("SelectAlphaChannel", {2}), 0);
  ASSERT_EQ(CallN("SetAlphaIntensity", {100}), 0);
  ASSERT_EQ(CallN("SetFillStyle", {FILLCOLOR}), 0);
  ASSERT_EQ(CallN("Box", {2, 2, 3, 3, kRed}), 0);
  EXPECT_EQ(PixelResult(3, 3), 100);
  EXPECT_EQ(PixelResult(6, 6), 0);
  ASSERT_EQ(CallN("Line", {10, 10, 20, 10, kRed}), 0);
  EXPECT_EQ(PixelResult(15, 10), 100);
}

TEST_F(DrawCommandsTest, TransparentBoxesBlendIntoTheBrush) {
  BrushRecord* b = SelectCanvas();
  ASSERT_EQ(CallN("SetFillStyle", {FILLCOLOR}), 0);
  ASSERT_EQ(CallN("Box", {2, 2, 4, 4, 0x80FF0000}), 0);
  EXPECT_NEAR((ReadBitmapPixel(b->bitmap, 3, 3, false) >> 16) & 0xFF, 0x7F, 1);
  EXPECT_EQ(ReadBitmapPixel(b->bitmap, 6, 3, false), 0u);
  // Fully transparent: nothing changes.
  ASSERT_EQ(CallN("Box", {10, 2, 4, 4, 0xFFFF0000}), 0);
  EXPECT_LE((ReadBitmapPixel(b->bitmap, 11, 3, false) >> 16) & 0xFF, 1u);
}

TEST_F(DrawCommandsTest, PlotReadPixelAndCls) {
  BrushRecord* b = SelectCanvas();
  ASSERT_EQ(CallN("Plot", {3, 4, kGreen}), 0);
  EXPECT_EQ(PixelResult(3, 4), kGreen);
  EXPECT_EQ(PixelResult(4, 4), 0);
  ASSERT_EQ(CallN("Plot", {-1, 4, kGreen}), 0);  // outside: skipped
  ASSERT_EQ(CallN("Plot", {COORD_CENTER, COORD_CENTER + 2, kRed}), 0);
  EXPECT_EQ(PixelResult(19, 21), kRed);
  EXPECT_EQ(PixelResult(COORD_CENTER, COORD_CENTER + 2), kRed);
  ASSERT_EQ(CallN("Plot", {5, 5, 0x80FF0000}), 0);
  EXPECT_NEAR((ReadBitmapPixel(b->bitmap, 5, 5, false) >> 16) & 0xFF, 0x7F, 1);
  EXPECT_EQ(CallN("ReadPixel", {kSide, 0}), ERR_PIXELRANGE);
  EXPECT_EQ(CallN("ReadPixel", {0, -1}), ERR_PIXELRANGE);
  ASSERT_EQ(CallN("Cls", {kBlue}), 0);
  EXPECT_EQ(Count(Picture(b->bitmap, kBlue)), kSide * kSide);
}

TEST_F(DrawCommandsTest, DrawingOnTheDisplayReachesItsBuffer) {
  ASSERT_EQ(CallN("SetFillStyle", {FILLCOLOR}), 0);
  ASSERT_EQ(CallN("Box", {2, 3, 4, 5, kRed}), 0);
  EXPECT_EQ(ReadBitmapPixel(display->background_buffer, 2, 3, false), kRed);
  EXPECT_EQ(ReadBitmapPixel(display->background_buffer, 6, 3, false), kBackgroundColour);
  ASSERT_EQ(CallN("Plot", {20, 20, kGreen}), 0);
  EXPECT_EQ(PixelResult(20, 20), kGreen);
  ASSERT_EQ(CallN("Line", {30, 1, 30, 9, kBlue}), 0);
  EXPECT_EQ(PixelResult(30, 5), kBlue);
  // A transparent box goes through a bitmap and is blended.
  ASSERT_EQ(CallN("Box", {40, 10, 4, 4, 0x80FFFFFF}), 0);
  const uint32_t mixed = ReadBitmapPixel(display->background_buffer, 41, 11, false);
  EXPECT_GT(mixed & 0xFF, kBackgroundColour & 0xFF);
  EXPECT_LT(mixed & 0xFF, 0xFF);
  // Cls shows the background picture again, whatever the colour.
  ASSERT_EQ(CallN("Cls", {kRed}), 0);
  EXPECT_EQ(PixelResult(2, 3), kBackgroundColour);
  EXPECT_EQ(CallN("ReadPixel", {kWidth, 0}), ERR_PIXELRANGE);
}

TEST_F(DrawCommandsTest, PathsDrawIntoTheTarget) {
  BrushRecord* b = SelectCanvas();
  ASSERT_EQ(CallN("StartPath", {1}), 0);
  ASSERT_EQ(CallN("AddBoxToPath", {1, 0, 0, 10, 8}), 0);
  ASSERT_EQ(CallN("SetFillStyle", {FILLCOLOR}), 0);
  ASSERT_EQ(CallN("DrawPath", {1, 5, 6, kRed}), 0);
  EXPECT_EQ(Picture(b->bitmap, kRed), Expected([](int x, int y) { return x >= 5 && x < 15 && y >= 6 && y < 14; }));
  ASSERT_EQ(CallN("StartPath", {2}), 0);
  EXPECT_EQ(CallN("DrawPath", {2, 0, 0}), ERR_EMPTYPATH);
  EXPECT_EQ(CallN("DrawPath", {3, 0, 0}), ERR_FINDPATH);
  // A path larger than any bitmap is drawn when its tags shrink it.
  ASSERT_EQ(CallN("Cls", {0}), 0);
  ASSERT_EQ(CallN("StartPath", {4}), 0);
  ASSERT_EQ(CallN("AddBoxToPath", {4, 0, 0, 40000, 10}), 0);
  ASSERT_EQ(CallT("DrawPath", {4, 0, 0, kRed}, {{"scalex", 0.0005}}), 0);
  EXPECT_NEAR(Count(Picture(b->bitmap, kRed)), 200, 20);
  // With ForcePathUse shapes are drawn as paths, and their temporary paths
  // never stay.
  ASSERT_EQ(CallN("Cls", {0}), 0);
  ASSERT_EQ(CallN("ForcePathUse", {1}), 0);
  ASSERT_EQ(CallN("SetFillStyle", {FILLCOLOR}), 0);
  ASSERT_EQ(CallN("Circle", {10, 10, 8, kWhite}), 0);
  EXPECT_NEAR(ChannelSum(b->bitmap, 0), M_PI * 64, M_PI * 64 * 0.06);
  ASSERT_EQ(CallN("Box", {0, 30, 5, 5, kGreen}), 0);
  EXPECT_EQ(Count(Picture(b->bitmap, kGreen)), 25);
  int32_t paths = 0;
  for (ObjectHeader* h = *PathListHead(); h; h = h->next) ++paths;
  EXPECT_EQ(paths, 3);
}

TEST_F(DrawCommandsTest, PathOutlinesAndEdges) {
  BrushRecord* b = SelectCanvas();
  ASSERT_EQ(CallN("StartPath", {1}), 0);
  ASSERT_EQ(CallN("AddBoxToPath", {1, 0, 0, 20, 20}), 0);
  // Unfilled: the outline in the line width, centred on the path.
  ASSERT_EQ(CallN("SetFillStyle", {FILLNONE, 4}), 0);
  ASSERT_EQ(CallN("DrawPath", {1, 10, 10, kRed}), 0);
  auto pic = Picture(b->bitmap, kRed);
  EXPECT_NEAR(Count(pic), 4 * 20 * 4, 24);
  EXPECT_EQ(pic[20][10], '#');
  EXPECT_EQ(pic[20][20], '.');
  // Filled with an edge: the edge stroke of its size on each side of the
  // outline, under the body, so its outer half shows.
  ASSERT_EQ(CallN("Cls", {0}), 0);
  ASSERT_EQ(CallN("SetFillStyle", {FILLCOLOR}), 0);
  ASSERT_EQ(CallN("SetFormStyle", {FORMSTYLE_EDGE, kGreen, 2}), 0);
  ASSERT_EQ(CallN("DrawPath", {1, 10, 10, kRed}), 0);
  pic = Picture(b->bitmap, kRed);
  const auto edge = Picture(b->bitmap, kGreen);
  EXPECT_EQ(pic[20][20], '#');
  EXPECT_EQ(edge[20][8], '#');
  EXPECT_EQ(edge[20][9], '#');
  EXPECT_EQ(pic[20][10], '#');
  EXPECT_EQ(edge[20][7], '.');
  EXPECT_EQ(pic[20][7], '.');
}

TEST_F(DrawCommandsTest, RefusedArguments) {
  SelectCanvas();
  struct Case {
    const char* what;
    std::function<int32_t()> call;
    int32_t error;
  };
  const auto polygon = [&](int32_t count, bool broken) {
    return Call("Polygon", [&] {
      VMPushNumber(L, 0);
      VMPushNumber(L, 0);
      VMNewTable(L);
      for (int i = 0; i < 6; ++i) {
        if (broken && i == 3) VMPushString(L, "x");
        else VMPushNumber(L, i * 3);
        VMRawSetI(L, -2, i);
      }
      VMPushNumber(L, count);
      return 4;
    });
  };
  const Case cases[] = {
      {"box of width 0", [&] { return CallN("Box", {0, 0, 0, 5}); }, ERR_WRONGUSAGE},
      {"circle of radius 0", [&] { return CallN("Circle", {0, 0, 0}); }, ERR_WRONGUSAGE},
      {"radius beyond 16 bits", [&] { return CallN("Circle", {0, 0, 40000}); }, ERR_WRONGUSAGE},
      {"ellipse radius beyond 16 bits", [&] { return CallN("Ellipse", {0, 0, 5, 40000}); }, ERR_WRONGUSAGE},
      {"negative arc angle", [&] { return CallN("Arc", {0, 0, 5, 5, -10, 80}); }, ERR_WRONGUSAGE},
      {"equal arc angles", [&] { return CallN("Arc", {0, 0, 5, 5, 90, 90}); }, 0},
      {"polygon of 1 point", [&] { return polygon(1, false); }, ERR_WRONGUSAGE},
      {"polygon of 1000 points", [&] { return polygon(1000, false); }, ERR_WRONGUSAGE},
      {"polygon value no number", [&] { return polygon(3, true); }, ERR_NUMTABLEARG},
      {"polygon of 3", [&] { return polygon(3, false); }, 0},
      {"polygon beyond any bitmap", [&] { return CallPolygon(0, 0, {0, 0, 1e9, 0, 0, 1e12}, 3, nullptr); }, ERR_BITMAP},
      {"too many box arguments", [&] { return CallN("Box", {0, 0, 1, 1, 0, 0, 0, 0}); }, ERR_TOOMANYARGS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.error);
  }
}

TEST_F(DrawCommandsTest, RoundLevelsAndOptions) {
  BrushRecord* b = SelectCanvas();
  ASSERT_EQ(CallN("SetFillStyle", {FILLCOLOR}), 0);
  ASSERT_EQ(CallN("Box", {0, 0, 20, 20, kRed, 150}), 0);
  const auto round = Picture(b->bitmap, kRed);
  EXPECT_EQ(round[0][0], '.');
  EXPECT_EQ(round[10][10], '#');
  EXPECT_EQ(round[0][10], '#');
  ASSERT_EQ(CallN("Cls", {0}), 0);
  ASSERT_EQ(CallT("Box", {0, 0, 20, 20, kRed}, {{"roundlevel", 50}, {"cornerb", 0}}), 0);
  const auto some = Picture(b->bitmap, kRed);
  EXPECT_EQ(some[0][0], '.');    // a
  EXPECT_EQ(some[19][0], '#');   // b: square
  EXPECT_EQ(some[19][19], '.');  // c
  ASSERT_EQ(CallN("Cls", {0}), 0);
  ASSERT_EQ(CallN("Box", {0, 0, 20, 20, kRed, -5}), 0);
  EXPECT_EQ(Count(Picture(b->bitmap, kRed)), 400);
}

}  // namespace
}  // namespace ov::test
