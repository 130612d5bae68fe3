/*
 * Checks which pixels the thick line walk plots, by drawing into a 64 by 64 alpha plane and
 * comparing the set of touched coordinates with one worked out by hand. Plot ties the plane to the
 * span context that the walk writes through, so each line gets a fresh plane. The cases go from a
 * single point through widths and directions to ends far outside the plane. The last test instead
 * registers the walk as the graphics core's plotter and draws on a real bitmap.
 */
#include "draw/thick_line.h"

#include <set>
#include <utility>

#include "draw_test_support.h"
#include "graphics/pixel_ops.h"

namespace ov::test {
namespace {

// Records the plotted pixels through a 1-byte alpha plane per pixel.
struct Plot {
  Coverage plane{64, 64};
  SpanContext ctx{};
  explicit Plot(int32_t width) {
    // The context points into this object's own plane, so a copied Plot would go on drawing into
    // the plane of the first.
    ctx.alpha = plane.bytes.data();
    ctx.alphaRowBytes = plane.rowBytes;
    ctx.opacity = 255;
    ctx.destWidth = plane.width;
    ctx.destHeight = plane.height;
    ctx.lineWidth = width;
    ctx.maskMode = 4;
  }
  std::set<std::pair<int, int>> Pixels() const {
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < plane.height; ++y)
      for (int x = 0; x < plane.width; ++x)
        if (plane.at(x, y)) s.insert({x, y});
    return s;
  }
};

TEST(ThickLine, CoincidentPointsPlotOnePixelWhateverTheWidth) {
  Plot p(10);
  DrawThickLine(&p.ctx, 5, 5, 5, 5);
  EXPECT_EQ(p.Pixels(), (std::set<std::pair<int, int>>{{5, 5}}));
}

TEST(ThickLine, RunsAcrossTheLine) {
  Plot h(3);
  DrawThickLine(&h.ctx, 10, 20, 14, 20);
  std::set<std::pair<int, int>> expected;
  for (int x = 10; x <= 14; ++x)
    for (int y = 19; y <= 21; ++y) expected.insert({x, y});
  // Both end columns are drawn and the width adds nothing beyond them.
  EXPECT_EQ(h.Pixels(), expected);

  Plot v(4);
  DrawThickLine(&v.ctx, 20, 10, 20, 12);
  expected.clear();
  // An even width cannot be centred: 4 covers columns 18 to 21, two before the line's column 20
  // and one after.
  for (int y = 10; y <= 12; ++y)
    for (int x = 18; x <= 21; ++x) expected.insert({x, y});
  EXPECT_EQ(v.Pixels(), expected);
}

TEST(ThickLine, DiagonalTakesTheShallowBranchAndIsSymmetric) {
  Plot a(1), b(1);
  DrawThickLine(&a.ctx, 3, 3, 13, 13);
  DrawThickLine(&b.ctx, 13, 13, 3, 3);
  // From 3 to 13 with both ends drawn is 11 pixels, one per column.
  EXPECT_EQ(a.Pixels().size(), 11u);
  EXPECT_EQ(a.Pixels(), b.Pixels());
  Plot c(1), d(1);
  DrawThickLine(&c.ctx, 2, 40, 37, 7);
  DrawThickLine(&d.ctx, 37, 7, 2, 40);
  EXPECT_EQ(c.Pixels(), d.Pixels());
}

TEST(ThickLine, FarAwayLinesStayBounded) {
  Plot p(1);
  // The ends are 4,000,000,000 apart, more than a signed 32-bit difference can hold. Just the
  // plane's 64 columns may be plotted.
  DrawThickLine(&p.ctx, -2000000000, 10, 2000000000, 10);
  EXPECT_EQ(p.Pixels().size(), 64u);
}

TEST(ThickLine, FarAwayLinesPlotTheirOwnPixels) {
  // Slope 1/2 through the origin from four billion pixels away: the walk
  // puts column x at row floor((x + 1) / 2), as the whole walk would.
  std::set<std::pair<int, int>> expected;
  for (int x = 0; x < 64; ++x)
    if ((x + 1) / 2 < 64) expected.insert({x, (x + 1) / 2});
  for (const bool swapped : {false, true}) {
    Plot p(1);
    if (swapped) DrawThickLine(&p.ctx, 2000000000, 1000000000, -2000000000, -1000000000);
    else DrawThickLine(&p.ctx, -2000000000, -1000000000, 2000000000, 1000000000);
    EXPECT_EQ(p.Pixels(), expected) << swapped;
  }
  // Steep: rows x = floor((y + 1) / 2) in 64 bits beyond the 32-bit range.
  Plot s(1);
  // The y distance is twice the x distance, so the walk steps along y and x moves half a pixel per
  // row.
  DrawThickLineWide(&s.ctx, int64_t{-3} << 32, int64_t{-3} << 33, int64_t{3} << 32, int64_t{3} << 33);
  expected.clear();
  for (int y = 0; y < 64; ++y) expected.insert({(y + 1) / 2, y});
  EXPECT_EQ(s.Pixels(), expected);
}

TEST(ThickLine, SoftwareLinesOfTheGraphicsCoreNowDraw) {
  RegisterLinePlotter();
  BitmapPtr bm = MakeBitmap(8, 8, 10, 0);
  DrawBitmapLine(bm.get(), 0, 0, 7, 7, 0x00FF8040);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(RawPixel(bm.get(), i, i) & 0xFFFFFF, 0xFF8040u) << i;
  EXPECT_EQ(RawPixel(bm.get(), 1, 0), 0u);
  // The plotter is registered outside this test, so it is removed again for the tests that follow.
  SetLinePlotter(nullptr);
}

}  // namespace
}  // namespace ov::test
