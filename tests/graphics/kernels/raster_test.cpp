// Flood fill, polygon mask bits, the span plotter, anti-aliased lines and the
// integer square root.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/kernels/aa_lines.h"
#include "graphics/kernels/flood_fill.h"
#include "graphics/kernels/int_sqrt.h"
#include "graphics/kernels/pixel_layouts.h"
#include "graphics/kernels/polygon_mask.h"

namespace ov {
namespace {

// A picture drawn as text: '#' border (1), '.' open (0), 'o' fill value (2)
// already present. Pixels are 32-bit.
std::vector<uint32_t> FromText(const std::vector<std::string>& rows) {
  std::vector<uint32_t> px;
  for (const auto& r : rows)
    for (char c : r) px.push_back(c == '#' ? 1u : c == 'o' ? 2u : 0u);
  return px;
}

std::vector<std::string> ToText(const std::vector<uint32_t>& px, size_t width) {
  std::vector<std::string> rows;
  for (size_t i = 0; i < px.size(); i += width) {
    std::string r;
    for (size_t k = 0; k < width; ++k) r += px[i + k] == 1 ? '#' : px[i + k] == 2 ? 'o' : '.';
    rows.push_back(r);
  }
  return rows;
}

struct FloodCase {
  const char* name;
  std::vector<std::string> before;
  int32_t x, y;
  std::vector<std::string> after;
};

TEST(FloodFill, GoldenPictures) {
  const FloodCase cases[] = {
      {"inside a ring",
       {"........", ".####...", ".#..#...", ".#..#...", ".####...", "........"},
       2, 2,
       {"........", ".####...", ".#oo#...", ".#oo#...", ".####...", "........"}},
      {"outside the ring",
       {"......", ".###..", ".#.#..", ".###..", "......"},
       0, 0,
       {"oooooo", "o###oo", "o#.#oo", "o###oo", "oooooo"}},
      {"start on the border changes nothing",
       {"....", ".##.", "...."}, 1, 1, {"....", ".##.", "...."}},
      {"fill value already present stops after the start span",
       {"oooo", "oooo", "oooo"}, 1, 1, {"oooo", "oooo", "oooo"}},
      // The region above is reached only through a pixel that already had the
      // fill value, one row up: it is not filled.
      {"no new fill through a filled pixel in another row",
       {"#.#", "#o#", "#.#"}, 1, 2, {"#.#", "#o#", "#o#"}},
      // The same link within the start row is followed.
      {"filled pixel in the start row is run through",
       {"..o..", "#####"}, 0, 0, {"ooooo", "#####"}},
      {"winding corridor",
       {"#########", "#.......#", "#######.#", "#.......#", "#.#######", "#.......#", "#########"},
       1, 1,
       {"#########", "#ooooooo#", "#######o#", "#ooooooo#", "#o#######", "#ooooooo#", "#########"}},
      {"u shape filled from one arm",
       {".#.#.", ".#.#.", ".#.#.", "....."}, 0, 0, {"o#o#o", "o#o#o", "o#o#o", "ooooo"}},
  };
  for (const FloodCase& c : cases) {
    auto px = FromText(c.before);
    const int32_t w = static_cast<int32_t>(c.before[0].size()), h = static_cast<int32_t>(c.before.size());
    FloodFillArea area{px.data(), w, h, w, 1, 2, 0, 0};
    FloodFillPixels32(area, c.x, c.y, 0x00FFFFFF);
    EXPECT_EQ(ToText(px, static_cast<size_t>(w)), c.after) << c.name;

    // The 16-bit fill gives the same picture.
    auto wide = FromText(c.before);
    std::vector<uint16_t> px16(wide.begin(), wide.end());
    FloodFillArea area16{px16.data(), w, h, w, 1, 2, 0, 0};
    FloodFillPixels16(area16, c.x, c.y);
    EXPECT_EQ(ToText(std::vector<uint32_t>(px16.begin(), px16.end()), static_cast<size_t>(w)), c.after) << c.name;
  }
}

TEST(FloodFill, CompareMaskIgnoresAlphaAndAreaLimitsTheFill) {
  // Format 11: the low byte is alpha. A border pixel with another alpha byte
  // still stops the fill.
  std::vector<uint32_t> px = {0, 0, 0x11223344u, 0, 0};
  FloodFillArea area{px.data(), 5, 1, 5, 0x11223300u, 0xAABBCC00u, 0, 0};
  FloodFillPixels32(area, 0, 0, FloodCompareMask32(11));
  EXPECT_EQ(px[1], 0xAABBCC00u);
  EXPECT_EQ(px[3], 0u);
  EXPECT_EQ(FloodCompareMask32(10), 0x00FFFFFFu);
  EXPECT_EQ(FloodCompareMask32(12), 0xFFFFFF00u);

  // An area inside a larger bitmap: nothing outside it is touched.
  std::vector<uint32_t> big(6 * 4, 0);
  FloodFillArea inner{big.data(), 3, 2, 6, 1, 2, 2, 1};
  FloodFillPixels32(inner, 3, 1, 0x00FFFFFF);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x)
      EXPECT_EQ(big[static_cast<size_t>(y) * 6 + x], (x >= 2 && x < 5 && y >= 1 && y < 3) ? 2u : 0u) << x << "," << y;
  // A start left of the area does nothing.
  FloodFillPixels32(inner, 1, 1, 0x00FFFFFF);
  EXPECT_EQ(big[6 + 1], 0u);
}

TEST(FloodFill, LargeSerpentineDoesNotExhaustTheStack) {
  // A 2001-row comb: every span leads to the next, so a recursive fill would
  // nest thousands deep.
  const int32_t w = 64, h = 2001;
  std::vector<uint32_t> px(static_cast<size_t>(w) * h, 0);
  for (int32_t y = 1; y < h; y += 2)
    for (int32_t x = 0; x < w; ++x)
      if (!((y / 2) % 2 == 0 ? x == w - 1 : x == 0)) px[static_cast<size_t>(y) * w + x] = 1;
  FloodFillArea area{px.data(), w, h, w, 1, 2, 0, 0};
  FloodFillPixels32(area, 0, 0, 0x00FFFFFF);
  size_t open = 0;
  for (uint32_t v : px) open += v == 0;
  EXPECT_EQ(open, 0u);
}

TEST(PolygonMask, TriangleRows) {
  const PolygonPoint tri[] = {{0, 0}, {10, 0}, {5, 10}};
  const int32_t rowBytes = 2, height = 12;
  std::vector<uint8_t> mask(static_cast<size_t>(rowBytes) * height, 0);
  int32_t buffer[3];
  FillPolygonBits(mask.data(), rowBytes, height, buffer, tri, 3);
  const auto bit = [&](int32_t x, int32_t y) { return (mask[static_cast<size_t>(y) * rowBytes + x / 8] >> (7 - x % 8)) & 1; };
  for (int32_t x = 0; x < 16; ++x) {
    EXPECT_EQ(bit(x, 0), x <= 10 ? 1 : 0) << x;
    EXPECT_EQ(bit(x, 10), x == 5 ? 1 : 0) << x;
    EXPECT_EQ(bit(x, 11), 0);
  }
  // Row 5: edges from (0,0)-(5,10) and (10,0)-(5,10) at y 5: x = int(2.5 + 0.5) = 3 and int(-2.5 + 0.5 + 10) = 8.
  for (int32_t x = 0; x < 16; ++x) EXPECT_EQ(bit(x, 5), x >= 3 && x <= 8 ? 1 : 0) << x;
}

TEST(PolygonMask, SpansSetExactlyTheirBitsAtEveryByteOffset) {
  // Rectangles from x0 to x1 over four bytes of a row: spans inside one
  // byte, across a byte boundary and over whole bytes.
  const int32_t rowBytes = 4, height = 2;
  for (int32_t x0 = 0; x0 < 32; ++x0)
    for (int32_t x1 = x0; x1 < 32; ++x1) {
      const PolygonPoint rect[] = {{x0, 0}, {x1, 0}, {x1, 2}, {x0, 2}};
      std::vector<uint8_t> mask(static_cast<size_t>(rowBytes) * height, 0);
      mask[4] = 0x5A;  // beyond the one-row mask: untouched
      int32_t buffer[4];
      FillPolygonBits(mask.data(), rowBytes, 1, buffer, rect, 4);
      for (int32_t x = 0; x < 32; ++x)
        ASSERT_EQ((mask[static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1, x >= x0 && x <= x1 ? 1 : 0)
            << x0 << ".." << x1 << " bit " << x;
      ASSERT_EQ(mask[4], 0x5A);
    }
}

TEST(PolygonMask, NeverWritesOutsideTheMask) {
  const PolygonPoint square[] = {{-50, -50}, {500, -50}, {500, 500}, {-50, 500}};
  const int32_t rowBytes = 2, height = 3;
  std::vector<uint8_t> mask(static_cast<size_t>(rowBytes) * height + 4, 0);
  int32_t buffer[4];
  FillPolygonBits(mask.data(), rowBytes, height, buffer, square, 4);
  for (int32_t i = 0; i < rowBytes * height; ++i) EXPECT_EQ(mask[i], 0xFF);
  for (int32_t i = rowBytes * height; i < rowBytes * height + 4; ++i) EXPECT_EQ(mask[i], 0);
  // A polygon four billion rows tall only walks the rows of the mask.
  const PolygonPoint tall[] = {{0, -2000000000}, {15, 2000000000}, {0, 2000000000}};
  std::fill(mask.begin(), mask.end(), 0);
  FillPolygonBits(mask.data(), rowBytes, height, buffer, tall, 3);
  EXPECT_EQ(mask[0], 0xFF);  // row 0 crosses x 0 and 8 (15 * 2e9 / 4e9 + 0.5)
  EXPECT_EQ(mask[1], 0x80);
  EXPECT_EQ(mask[rowBytes * height], 0);
  // An edge across the whole 32-bit range in both directions: its crossing
  // of row 2 lies at x 0 (2 in exact arithmetic; the quotient is taken in
  // single precision), so the row is set from the left up to there.
  const PolygonPoint wide[] = {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MAX}};
  std::fill(mask.begin(), mask.end(), 0);
  FillPolygonBits(mask.data(), rowBytes, height, buffer, wide, 3);
  const uint8_t* row2 = mask.data() + 2 * rowBytes;
  EXPECT_EQ(row2[0] & 0x80, 0x80);
  EXPECT_EQ(row2[0] & 0x0F, 0);
  EXPECT_EQ(row2[1], 0);
}

// The fill against its rule row by row: a row below the polygon's lowest
// point takes the crossings of the edges with top <= y < bottom, the lowest
// row those of the edges that end on it, rounded as the fill rounds, and
// sets the spans between pairs. Random polygons, crossing themselves, with
// level edges and points outside the mask.
TEST(PolygonMask, RandomPolygonsFollowTheRowRule) {
  constexpr int32_t kRowBytes = 5, kHeight = 30;
  uint32_t seed = 12345;
  const auto next = [&](int32_t lo, int32_t hi) {
    seed = seed * 1103515245u + 12345u;
    return lo + static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(hi - lo + 1));
  };
  for (int32_t round = 0; round < 300; ++round) {
    const int32_t count = next(2, 40);
    std::vector<PolygonPoint> points(static_cast<size_t>(count));
    for (PolygonPoint& q : points) q = {next(-10, 50), next(-8, 40)};
    if (count > 3) points[2].y = points[1].y;  // a level edge
    std::vector<uint8_t> mask(kRowBytes * kHeight, 0), expected(kRowBytes * kHeight, 0);
    std::vector<int32_t> buffer(static_cast<size_t>(count));
    FillPolygonBits(mask.data(), kRowBytes, kHeight, buffer.data(), points.data(), count);
    int32_t ymax = points[0].y;
    for (const PolygonPoint& q : points) ymax = std::max(ymax, q.y);
    for (int32_t y = 0; y < kHeight && count >= 2; ++y) {
      std::vector<int32_t> xs;
      for (int32_t i = 0; i < count; ++i) {
        PolygonPoint a = points[static_cast<size_t>(i == 0 ? count - 1 : i - 1)], b = points[static_cast<size_t>(i)];
        if (a.y == b.y) continue;
        if (a.y > b.y) std::swap(a, b);
        if (!(y < ymax ? (a.y <= y && y < b.y) : (y == ymax && b.y == ymax))) continue;
        const float q = static_cast<float>((static_cast<double>(b.x) - a.x) * (y - a.y)) / static_cast<float>(b.y - a.y);
        xs.push_back(static_cast<int32_t>(static_cast<double>(q) + 0.5 + a.x));
      }
      std::sort(xs.begin(), xs.end());
      for (size_t i = 0; i + 1 < xs.size(); i += 2)
        for (int32_t x = std::max(xs[i], 0); x <= std::min(xs[i + 1], kRowBytes * 8 - 1); ++x)
          expected[static_cast<size_t>(y * kRowBytes + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    ASSERT_EQ(mask, expected) << "round " << round << " with " << count << " points";
  }
}

// A span context over a 32-bit picture with a solid colour.
struct Canvas {
  int32_t width, height;
  std::vector<uint32_t> px;
  std::vector<uint8_t> alpha;
  SpanContext ctx{};
  Canvas(int32_t w, int32_t h, uint32_t colour) : width(w), height(h), px(static_cast<size_t>(w) * h, 0) {
    ctx.dest = px.data();
    ctx.destRowLength = w;
    ctx.bytesPerPixel = 4;
    ctx.format = 10;
    ctx.colourPixel = colour;
    ctx.red = static_cast<int32_t>((colour >> 16) & 0xFF);
    ctx.green = static_cast<int32_t>((colour >> 8) & 0xFF);
    ctx.blue = static_cast<int32_t>(colour & 0xFF);
    ctx.opacity = 255;
    ctx.lineOpacity = 255;
    ctx.destWidth = w;
    ctx.destHeight = h;
  }
  // Records the opacities plotted by drawing into an alpha buffer.
  void TrackOpacity() {
    alpha.assign(static_cast<size_t>(width) * height, 0);
    ctx.alpha = alpha.data();
    ctx.alphaRowBytes = width;
  }
  uint8_t A(int32_t x, int32_t y) const { return alpha[static_cast<size_t>(y) * width + x]; }
  uint32_t P(int32_t x, int32_t y) const { return px[static_cast<size_t>(y) * width + x]; }
};

TEST(AALines, GoldenIntensities) {
  struct Case {
    int32_t x0, y0, x1, y1;
    std::vector<std::string> rows;  // opacity per pixel in hex pairs, "--" never plotted
  };
  const Case cases[] = {
      {0, 0, 4, 0, {"ffffffffff", "0000000000", "----------"}},
      {0, 0, 4, 2, {"ff7f------", "0080ff7f--", "----0080ff"}},
      {4, 2, 0, 0, {"ff7f------", "0080ff7f--", "----0080ff"}},  // ends exchanged
      {0, 0, 0, 3, {"ff00------", "ff00------", "ff00------"}},
      {1, 1, 1, 1, {"----------", "--ff------", "----------"}},
  };
  for (const Case& c : cases) {
    Canvas canvas(5, 3, 0x00FFFFFF);
    canvas.TrackOpacity();
    // Mark touched pixels through the mask: every plot sets its bit.
    std::vector<uint8_t> mask(2 * 3, 0);
    canvas.ctx.mask = mask.data();
    canvas.ctx.maskRowBytes = 2;
    DrawAALine(&canvas.ctx, c.x0, c.y0, c.x1, c.y1);
    for (int32_t y = 0; y < 3; ++y) {
      std::string row;
      for (int32_t x = 0; x < 5; ++x) {
        const bool plotted = (mask[static_cast<size_t>(y) * 2] >> (7 - x)) & 1;
        char buf[3];
        std::snprintf(buf, sizeof buf, "%02x", canvas.A(x, y));
        row += plotted ? buf : "--";
      }
      EXPECT_EQ(row, c.rows[static_cast<size_t>(y)]) << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1 << " row " << y;
    }
  }
}

TEST(AALines, LineOpacityScalesEveryPlot) {
  Canvas canvas(5, 2, 0x00FFFFFF);
  canvas.TrackOpacity();
  canvas.ctx.lineOpacity = 128;
  DrawAALine(&canvas.ctx, 0, 0, 4, 0);
  EXPECT_EQ(canvas.A(2, 0), 128);
  EXPECT_EQ(canvas.A(2, 1), 0);
}

TEST(AALines, BlendedPixelsAndLongLinesIn64Bits) {
  Canvas canvas(8, 4, 0x00FFFFFF);
  DrawAALine(&canvas.ctx, 0, 0, 4, 2);
  EXPECT_EQ(canvas.P(1, 0), 0x007E7E7Eu);  // 255 * 127 >> 8
  EXPECT_EQ(canvas.P(1, 1), 0x007F7F7Fu);
  EXPECT_EQ(canvas.P(0, 0), 0x00FFFFFFu);  // full intensity copies
  // A line across the whole 16-bit range: dy * 65536 passes 32 bits. Only
  // the part inside the picture is drawn.
  Canvas big(8, 8, 0x00FFFFFF);
  big.TrackOpacity();
  DrawAALine(&big.ctx, -32768, -32768, 32767, 32767);
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(big.A(i, i), 255) << i;
  // Far beyond 16 bits the walk still only visits the destination's columns.
  Canvas far(8, 8, 0x00FFFFFF);
  far.TrackOpacity();
  DrawAALine(&far.ctx, -2000000000, -2000000000, 2000000000, 2000000000);
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(far.A(i, i), 255) << i;
}

TEST(SpanPlot, ClipMaskTextureAndModes) {
  Canvas canvas(8, 4, 0x00FF0000);
  std::vector<uint8_t> clipMask = {0x80, 0x00, 0x00, 0x00};  // only (clipX, clipY)
  canvas.ctx.clipFlag = 1;
  canvas.ctx.clipX = 2;
  canvas.ctx.clipY = 1;
  canvas.ctx.clipWidth = 3;
  canvas.ctx.clipHeight = 2;
  BlendPlotPixel(&canvas.ctx, 1, 1);  // left of the clip
  BlendPlotPixel(&canvas.ctx, 5, 1);  // right of it
  BlendPlotPixel(&canvas.ctx, 3, 1);  // inside
  EXPECT_EQ(canvas.P(1, 1), 0u);
  EXPECT_EQ(canvas.P(5, 1), 0u);
  EXPECT_EQ(canvas.P(3, 1), 0x00FF0000u);
  canvas.ctx.clipMask = clipMask.data();
  canvas.ctx.clipMaskRowBytes = 2;
  BlendPlotPixel(&canvas.ctx, 4, 1);
  BlendPlotPixel(&canvas.ctx, 2, 1);
  EXPECT_EQ(canvas.P(4, 1), 0u);
  EXPECT_EQ(canvas.P(2, 1), 0x00FF0000u);

  // A clip rectangle far away never takes in a pixel, however the distance
  // to its origin would wrap in 32 bits.
  struct FarClip {
    int32_t x, y, width, height;
  } far_clips[] = {
      {INT32_MIN, 0, INT32_MAX, 4},
      {0, INT32_MIN, 8, INT32_MAX},
      {INT32_MIN + 1, INT32_MIN + 1, INT32_MAX, INT32_MAX},
  };
  for (const FarClip& c : far_clips) {
    Canvas far(8, 4, 0x0000FF00);
    std::vector<uint8_t> full(8, 0xFF);
    far.ctx.clipFlag = 1;
    far.ctx.clipX = c.x, far.ctx.clipY = c.y, far.ctx.clipWidth = c.width, far.ctx.clipHeight = c.height;
    far.ctx.clipMask = full.data();
    far.ctx.clipMaskRowBytes = 2;
    BlendPlotPixel(&far.ctx, 6, 3);
    EXPECT_EQ(far.P(6, 3), 0u) << c.x << " " << c.y;
  }

  // Outside the destination nothing is written, even without clipping.
  canvas.ctx.clipFlag = 0;
  BlendPlotPixel(&canvas.ctx, -1, 0);
  BlendPlotPixel(&canvas.ctx, 8, 0);
  BlendPlotPixel(&canvas.ctx, 0, 4);

  // A texture pixel blended at half opacity sets the colour channels.
  std::vector<uint32_t> texture(32, 0x000000FF);
  canvas.ctx.texture = texture.data();
  canvas.ctx.textureRowLength = 8;
  canvas.ctx.opacity = 128;
  BlendPlotPixel(&canvas.ctx, 0, 0);
  EXPECT_EQ(canvas.P(0, 0), 0x0000007Fu);
  EXPECT_EQ(canvas.ctx.blue, 255);
  EXPECT_EQ(canvas.ctx.red, 0);

  // Mask modes: set, clear, toggle, leave.
  std::vector<uint8_t> mask(2 * 4, 0);
  canvas.ctx.texture = nullptr;
  canvas.ctx.mask = mask.data();
  canvas.ctx.maskRowBytes = 2;
  struct Mode {
    int32_t mode;
    uint8_t before, after;
  };
  for (const Mode m : {Mode{0, 0, 0x80}, Mode{2, 0, 0x80}, Mode{5, 0, 0x80}, Mode{1, 0x80, 0}, Mode{3, 0x80, 0},
                       Mode{3, 0, 0x80}, Mode{4, 0x80, 0x80}, Mode{6, 0, 0}}) {
    mask[0] = m.before;
    canvas.ctx.maskMode = m.mode;
    BlendPlotPixel(&canvas.ctx, 0, 0);
    EXPECT_EQ(mask[0], m.after) << m.mode;
  }
}

TEST(SpanPlot, SixteenBitBlend) {
  std::vector<uint16_t> px(4, 0);
  SpanContext ctx{};
  ctx.dest = px.data();
  ctx.destRowLength = 4;
  ctx.bytesPerPixel = 2;
  ctx.format = 4;
  ctx.colourPixel = 0xFFFF;
  ctx.red = 0xF8;
  ctx.green = 0xFC;
  ctx.blue = 0xF8;
  ctx.opacity = 128;
  ctx.lineOpacity = 255;
  ctx.destWidth = 4;
  ctx.destHeight = 1;
  BlendPlotPixel(&ctx, 1, 0);
  EXPECT_EQ(px[1], 0x7BEF);
  ctx.opacity = 255;
  BlendPlotPixel(&ctx, 2, 0);
  EXPECT_EQ(px[2], 0xFFFF);
}

TEST(SpanPlot, CoverageMap) {
  Canvas canvas(4, 2, 0x00FFFFFF);
  canvas.TrackOpacity();
  const uint8_t coverage[] = {0, 10, 255, 0, 40, 0};
  PlotCoverageMap(coverage, 1, 0, &canvas.ctx, 3, 2, 3, 0);
  EXPECT_EQ(canvas.A(1, 0), 0);
  EXPECT_EQ(canvas.A(2, 0), 10);
  EXPECT_EQ(canvas.A(3, 0), 255);
  EXPECT_EQ(canvas.A(1, 1), 0);
  EXPECT_EQ(canvas.A(2, 1), 40);
  canvas.ctx.lineOpacity = 128;
  PlotCoverageMap(coverage, 1, 0, &canvas.ctx, 3, 2, 3, 0);
  EXPECT_EQ(canvas.A(3, 0), 128);
  EXPECT_EQ(canvas.A(2, 1), 40 * 128 / 255);
  canvas.ctx.opacity = 77;
  PlotCoverageMap(coverage, 1, 0, &canvas.ctx, 3, 2, 3, 1);  // full: the context's opacity
  EXPECT_EQ(canvas.A(2, 0), 77);
  EXPECT_EQ(canvas.A(1, 0), 0);  // coverage 0 is never plotted
}

TEST(IntSqrt, Examples) {
  struct Case {
    int32_t n, root;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{255, 15}, Case{256, 16}, Case{65535, 255}, Case{65536, 256},
                        Case{2147483647, 46340}, Case{-5, -1}, Case{-2147483647 - 1, -1}})
    EXPECT_EQ(IntSqrt(c.n), c.root) << c.n;
}

TEST(IntSqrt, ExactEverywhere) {
  const auto exact = [](int64_t n) {
    int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(n)));
    while (r * r > n) --r;
    while ((r + 1) * (r + 1) <= n) ++r;
    return r;
  };
  for (int32_t n = 0; n < (1 << 20); ++n) ASSERT_EQ(IntSqrt(n), exact(n)) << n;
  for (int64_t r = 1000; r <= 46340; ++r)
    for (int64_t n : {r * r - 1, r * r, r * r + 1, r * r + r})
      ASSERT_EQ(IntSqrt(static_cast<int32_t>(n)), exact(n)) << n;
  for (int64_t n = 1 << 20; n < 2147483647; n += 9973) ASSERT_EQ(IntSqrt(static_cast<int32_t>(n)), exact(n)) << n;
}

}  // namespace
}  // namespace ov
