#include "graphics/kernels/geometric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "graphics/kernels/working_pixels.h"

namespace ov {
namespace {

// Mask rows written and read as strings of '0' and '1'.
std::string BitsOf(const uint8_t* row, int32_t width) {
  std::string s;
  for (int32_t x = 0; x < width; ++x) s += MaskBit(row, x) ? '1' : '0';
  return s;
}

void SetBits(uint8_t* row, const std::string& bits) {
  for (size_t x = 0; x < bits.size(); ++x) PutMaskBit(row, int32_t(x), bits[x] == '1');
}

TEST(Flip, VerticalExchangesRowsAndKeepsTheMiddle) {
  std::vector<uint32_t> px = {1, 2, 0xAA, 3, 4, 0xBB, 5, 6, 0xCC};   // 2 wide, rows of 3
  std::vector<uint8_t> mask = {0x80, 0x01, 0x40, 0x02, 0xC0, 0x03};  // whole rows of 2 bytes move
  std::vector<uint8_t> alpha = {10, 11, 99, 99, 12, 13, 99, 99, 14, 15, 99, 99};
  FlipPixels({px.data(), 2, 3, 3, mask.data(), 2, alpha.data(), 4, 0, 4, nullptr});
  EXPECT_EQ(px, (std::vector<uint32_t>{5, 6, 0xAA, 3, 4, 0xBB, 1, 2, 0xCC}));
  EXPECT_EQ(mask, (std::vector<uint8_t>{0xC0, 0x03, 0x40, 0x02, 0x80, 0x01}));
  EXPECT_EQ(alpha, (std::vector<uint8_t>{14, 15, 99, 99, 12, 13, 99, 99, 10, 11, 99, 99}));
}

TEST(Flip, HorizontalMirrorsRowsAndMaskBits) {
  std::vector<uint16_t> px = {1, 2, 3, 4, 5, 0xEE};  // 5 wide, rows of 6
  std::vector<uint8_t> mask = {0, 0};
  SetBits(mask.data(), "10110");
  mask[0] |= 0x07;  // bits beyond the width stay as they are
  std::vector<uint8_t> alpha = {1, 2, 3, 4, 5, 0xEE, 0xEE, 0xEE};
  std::vector<uint8_t> scratch(2);
  FlipPixels({px.data(), 5, 1, 6, mask.data(), 2, alpha.data(), 8, 1, 2, scratch.data()});
  EXPECT_EQ(px, (std::vector<uint16_t>{5, 4, 3, 2, 1, 0xEE}));
  EXPECT_EQ(BitsOf(mask.data(), 8), "01101111");
  EXPECT_EQ(alpha, (std::vector<uint8_t>{5, 4, 3, 2, 1, 0xEE, 0xEE, 0xEE}));
}

// Flips a random picture twice in a direction and checks it is restored.
template <class Pixel>
void FlipTwice(int32_t direction, std::mt19937& rng) {
  const int32_t w = 11, h = 7, row = 12, mask_bytes = 2, alpha_bytes = 12;
  std::vector<Pixel> px(size_t(row) * h);
  std::vector<uint8_t> mask(size_t(mask_bytes) * h), alpha(size_t(alpha_bytes) * h), scratch(mask_bytes);
  for (auto& v : px) v = Pixel(rng());
  for (auto& v : mask) v = uint8_t(rng());
  for (auto& v : alpha) v = uint8_t(rng());
  const auto px0 = px;
  const auto mask0 = mask, alpha0 = alpha;
  const FlipParams p{
      px.data(),     w, h, row, mask.data(), mask_bytes, alpha.data(), alpha_bytes, direction, int32_t(sizeof(Pixel)),
      scratch.data()};
  FlipPixels(p);
  EXPECT_NE(px, px0);
  EXPECT_NE(mask, mask0);
  EXPECT_NE(alpha, alpha0);
  FlipPixels(p);
  EXPECT_EQ(px, px0) << direction << " " << sizeof(Pixel);
  EXPECT_EQ(mask, mask0) << direction << " " << sizeof(Pixel);
  EXPECT_EQ(alpha, alpha0) << direction << " " << sizeof(Pixel);
}

TEST(Flip, TwoFlipsRestoreEverything) {
  std::mt19937 rng(1);
  for (int32_t direction : {0, 1}) {
    FlipTwice<uint32_t>(direction, rng);
    FlipTwice<uint16_t>(direction, rng);
  }
}

template <class Pixel = uint32_t>
struct Pixelation {
  int32_t w, h;
  std::vector<Pixel> src, dst;
  std::vector<uint8_t> src_mask, dst_mask, src_alpha, dst_alpha;
  PixelateParams p{};

  Pixelation(int32_t width, int32_t height, int32_t block)
      : w(width), h(height), src(size_t(w) * h), dst(src.size(), 0xD0D0) {
    for (size_t i = 0; i < src.size(); ++i) src[i] = Pixel(i);
    p.src_pixels = src.data();
    p.dst_pixels = dst.data();
    p.src_row_length = p.dst_row_length = w;
    p.width = w;
    p.height = h;
    p.block_size = block;
  }
  void WithMasks() {
    const int32_t bytes = ((w + 15) >> 3) & ~1;
    src_mask.assign(size_t(bytes) * h, 0xFF);
    dst_mask.assign(size_t(bytes) * h, 0x00);
    p.src_mask = src_mask.data();
    p.dst_mask = dst_mask.data();
    p.src_mask_row_bytes = p.dst_mask_row_bytes = bytes;
  }
  void WithAlpha() {
    src_alpha.assign(size_t(w) * h, 0);
    dst_alpha.assign(size_t(w) * h, 0x77);
    p.src_alpha = src_alpha.data();
    p.dst_alpha = dst_alpha.data();
    p.src_alpha_row_bytes = p.dst_alpha_row_bytes = w;
  }
};

TEST(Pixelate, BlocksTakeTheirTopLeftPixel) {
  Pixelation<> one(5, 3, 1);
  PixelatePixels32(one.p);
  EXPECT_EQ(one.dst, one.src);

  // 10 x 10 with blocks of 4: blocks 4, 4 and 2 wide and high.
  Pixelation<> four(10, 10, 4);
  PixelatePixels32(four.p);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x)
      ASSERT_EQ(four.dst[y * 10 + x], uint32_t((y / 4 * 4) * 10 + x / 4 * 4)) << x << "," << y;

  // In place, as the filter does it.
  Pixelation<> in_place(10, 10, 4);
  in_place.p.dst_pixels = in_place.src.data();
  PixelatePixels32(in_place.p);
  EXPECT_EQ(in_place.src, four.dst);

  // A block size below 1 must not loop forever.
  Pixelation<> zero(3, 2, 0);
  PixelatePixels32(zero.p);
  EXPECT_EQ(zero.dst, zero.src);
}

TEST(Pixelate, TransparentCornerHidesTheWholeBlock) {
  Pixelation<> m(4, 2, 2);
  m.WithMasks();
  PutMaskBit(m.src_mask.data(), 2, false);                           // top-left of the second block
  PutMaskBit(m.src_mask.data() + m.p.src_mask_row_bytes, 0, false);  // not a corner
  PixelatePixels32(m.p);
  EXPECT_EQ(BitsOf(m.dst_mask.data(), 4), "1100");
  EXPECT_EQ(BitsOf(m.dst_mask.data() + m.p.dst_mask_row_bytes, 4), "1100");
  EXPECT_EQ(m.dst, (std::vector<uint32_t>{0, 0, 0xD0D0, 0xD0D0, 0, 0, 0xD0D0, 0xD0D0}));

  // Alpha: the corner's byte becomes the block's; a transparent corner
  // clears the block.
  Pixelation<uint16_t> a(6, 2, 2);
  a.WithAlpha();
  a.src_alpha = {0, 1, 50, 1, 0, 200, 9, 9, 9, 9, 9, 9};
  a.p.src_alpha = a.src_alpha.data();
  PixelatePixels16(a.p);
  EXPECT_EQ(a.dst_alpha, (std::vector<uint8_t>{0, 0, 50, 50, 0, 0, 0, 0, 50, 50, 0, 0}));
  EXPECT_EQ(a.dst, (std::vector<uint16_t>{0xD0D0, 0xD0D0, 2, 2, 0xD0D0, 0xD0D0, 0xD0D0, 0xD0D0, 2, 2, 0xD0D0, 0xD0D0}));
}

struct Wave {
  static constexpr int32_t kW = 3, kH = 6;
  std::vector<uint32_t> src, dst;
  std::vector<double> offsets;
  WaveParams p{};

  explicit Wave(std::vector<double> offs) : src(kW * kH), dst(kW * kH, 0xFFFF), offsets(std::move(offs)) {
    for (int32_t i = 0; i < kW * kH; ++i) src[i] = uint32_t(100 * (i / kW) + i % kW);
    p.src_pixels = src.data();
    p.dst_pixels = dst.data();
    p.offsets = offsets.data();
    p.src_row_length = p.dst_row_length = kW;
    p.width = kW;
    p.height = kH;
    p.line_count = int32_t(offsets.size());
    p.bytes_per_pixel = 4;
  }
  uint32_t RowTag(int32_t row) const { return dst[row * kW] / 100; }
};

TEST(WaveShiftLines, ZeroOffsetsCopyTheEndLine) {
  Wave w({0, 0, 0});
  w.p.end_line = 4;
  WaveShiftLines(w.p);
  EXPECT_EQ(w.p.lines_copied, 3);
  EXPECT_EQ(w.p.first_line_copied, 2);
  EXPECT_EQ(w.p.end_line_out, 4);
  for (int32_t row = 0; row < Wave::kH; ++row)
    for (int32_t x = 0; x < Wave::kW; ++x)
      EXPECT_EQ(w.dst[row * Wave::kW + x], row >= 2 && row <= 4 ? uint32_t(400 + x) : 0xFFFFu) << row;
}

TEST(WaveShiftLines, OffsetsPickSourceLinesAndSkipOutsiders) {
  const double step = 6.283185307179586 / 4;
  // Lines d = 0..3 read s = 3 + trunc(offset / step).
  Wave w({1.5 * step, -2.2 * step, 10 * step, std::nan("")});
  w.p.end_line = 3;
  WaveShiftLines(w.p);
  EXPECT_EQ(w.RowTag(0), 4u);  // 3 + 1
  EXPECT_EQ(w.RowTag(1), 1u);  // 3 - 2
  EXPECT_EQ(w.dst[2 * Wave::kW], 0xFFFFu) << "source 13 lies outside";
  EXPECT_EQ(w.dst[3 * Wave::kW], 0xFFFFu) << "a NaN offset copies nothing";
  EXPECT_EQ(w.p.lines_copied, 2);
  EXPECT_EQ(w.p.first_line_copied, 0);

  Wave none({0, 0});
  none.p.end_line = -5;
  WaveShiftLines(none.p);
  EXPECT_EQ(none.p.lines_copied, 0);
  EXPECT_EQ(none.p.first_line_copied, kNoLineCopied);
}

TEST(WaveShiftLines, ADestinationHoldingOnlyTheBand) {
  // Lines 2..4 receive line 4; the destination starts at line 2, for rows
  // and for columns.
  Wave rows({0, 0, 0});
  rows.p.end_line = 4;
  rows.p.dst_first_line = 2;
  WaveShiftLines(rows.p);
  EXPECT_EQ(rows.p.first_line_copied, 2);
  for (int32_t row = 0; row < Wave::kH; ++row)
    EXPECT_EQ(rows.dst[row * Wave::kW + 1], row <= 2 ? 401u : 0xFFFFu) << row;

  Wave columns({0, 0});
  columns.p.direction = 1;
  columns.p.end_line = 2;  // columns 1 and 2 receive column 2
  columns.p.dst_first_line = 1;
  WaveShiftLines(columns.p);
  EXPECT_EQ(columns.p.first_line_copied, 1);
  for (int32_t y = 0; y < Wave::kH; ++y)
    for (int32_t x = 0; x < Wave::kW; ++x)
      EXPECT_EQ(columns.dst[y * Wave::kW + x], x <= 1 ? uint32_t(100 * y + 2) : 0xFFFFu) << x << "," << y;
}

TEST(WaveShiftLines, ColumnsThroughMaskAndAlpha) {
  Wave w({0, 0});
  w.p.direction = 1;
  w.p.end_line = 1;  // columns 0 and 1 receive column 1
  std::vector<uint8_t> src_alpha(Wave::kW * Wave::kH, 0), dst_alpha(Wave::kW * Wave::kH, 0x55);
  for (int32_t y = 0; y < Wave::kH; ++y) src_alpha[y * Wave::kW + 1] = uint8_t(y % 2 ? 0 : 200);
  w.p.src_alpha = src_alpha.data();
  w.p.dst_alpha = dst_alpha.data();
  w.p.src_alpha_row_bytes = w.p.dst_alpha_row_bytes = Wave::kW;
  WaveShiftLines(w.p);
  EXPECT_EQ(w.p.lines_copied, 2);
  for (int32_t y = 0; y < Wave::kH; ++y) {
    const bool shown = y % 2 == 0;
    for (int32_t x : {0, 1}) {
      EXPECT_EQ(w.dst[y * Wave::kW + x], shown ? uint32_t(100 * y + 1) : 0xFFFFu) << x << "," << y;
      EXPECT_EQ(dst_alpha[y * Wave::kW + x], shown ? 200 : 0) << x << "," << y;
    }
    EXPECT_EQ(dst_alpha[y * Wave::kW + 2], 0x55);
  }
}

TEST(WaveShiftLines, ColumnsPlainAndThroughMask) {
  // A three-line roll ending at column 2: column d = i reads column
  // 2 + trunc(offset / step); column 0's NaN offset copies nothing, so
  // columns 1 and 2 receive columns 0 and 2.
  const double step = 6.283185307179586 / 3;
  Wave plain({std::nan(""), -2 * step, 0});
  plain.p.direction = 1;
  plain.p.end_line = 2;
  WaveShiftLines(plain.p);
  EXPECT_EQ(plain.p.lines_copied, 2);
  EXPECT_EQ(plain.p.first_line_copied, 1);
  for (int32_t y = 0; y < Wave::kH; ++y) {
    EXPECT_EQ(plain.dst[y * Wave::kW], 0xFFFFu) << y;
    EXPECT_EQ(plain.dst[y * Wave::kW + 1], uint32_t(100 * y)) << y;
    EXPECT_EQ(plain.dst[y * Wave::kW + 2], uint32_t(100 * y + 2)) << y;
  }

  // Through a mask: a pixel comes where its source bit is set, and the
  // destination bit follows the source's.
  Wave masked({std::nan(""), -2 * step, 0});
  masked.p.direction = 1;
  masked.p.end_line = 2;
  std::vector<uint8_t> src_mask(Wave::kH, 0), dst_mask(Wave::kH, 0xFF);
  for (int32_t y = 0; y < Wave::kH; ++y) SetBits(&src_mask[y], y % 2 ? "001" : "100");
  masked.p.src_mask = src_mask.data();
  masked.p.dst_mask = dst_mask.data();
  masked.p.src_mask_row_bytes = masked.p.dst_mask_row_bytes = 1;
  WaveShiftLines(masked.p);
  for (int32_t y = 0; y < Wave::kH; ++y) {
    const bool even = y % 2 == 0;
    EXPECT_EQ(masked.dst[y * Wave::kW + 1], even ? uint32_t(100 * y) : 0xFFFFu) << y;
    EXPECT_EQ(masked.dst[y * Wave::kW + 2], even ? 0xFFFFu : uint32_t(100 * y + 2)) << y;
    EXPECT_EQ(dst_mask[y] & 0xE0, even ? 0xC0 : 0xA0) << y;
  }
}

TEST(CopyRectMaskAlpha, MaskedCopySetsAndClearsBits) {
  std::vector<uint16_t> src = {1, 2, 3, 4}, dst(4, 0);
  std::vector<uint8_t> src_mask = {0, 0}, dst_mask = {0xFF, 0xFF};
  SetBits(src_mask.data(), "1010");
  WaveParams p{};
  p.src_pixels = src.data();
  p.dst_pixels = dst.data();
  p.src_mask = src_mask.data();
  p.dst_mask = dst_mask.data();
  p.src_row_length = p.dst_row_length = 4;
  p.src_mask_row_bytes = p.dst_mask_row_bytes = 2;
  EXPECT_EQ(CopyRectMaskAlpha16(p, 0, 0, 4, 1, 0, 0), 1);
  EXPECT_EQ(dst, (std::vector<uint16_t>{1, 0, 3, 0}));
  EXPECT_EQ(BitsOf(dst_mask.data(), 8), "10101111");
  EXPECT_EQ(CopyRectMaskAlpha16(p, 0, 0, 4, 0, 0, 0), 0);
}

// A wave table whose entry i is i, to see which entry was read.
std::vector<double> IndexTable() {
  std::vector<double> t(kRippleWaveEntries);
  for (int32_t i = 0; i < kRippleWaveEntries; ++i) t[i] = i;
  return t;
}

TEST(RipplePixel, PositionsAndLimits) {
  const std::vector<double> table = IndexTable();
  const std::vector<double> ones(kRippleWaveEntries, 1.0);
  struct Case {
    const std::vector<double>* table;
    double phase, wavelength, amplitude;
    int32_t dist, radius, x, y, rx, ry;
  };
  const Case cases[] = {
      // dist equal to the radius: k = 0, the pixel stays.
      {&ones, 0, 10, 5, 40, 40, 7, 9, 7, 9},
      // dist 0: k = amplitude x table[0]; (x - 50) x 0.5 + x.
      {&ones, 0, 10, 0.5, 0, 40, 60, 40, 65, 35},
      // Left of and below the picture: limited to 0 and height - 1.
      {&ones, 0, 10, 10, 0, 40, 40, 90, 0, 99},
      // A radius of 0 has no ripple instead of dividing by it.
      {&ones, 0, 10, 5, 3, 0, 12, 13, 12, 13},
  };
  for (const Case& c : cases) {
    const int32_t dist = c.dist;
    RippleParams p{c.table->data(), c.wavelength, c.amplitude, 100, 100, 50, 50, &dist, c.radius, -1, -1};
    RipplePixel(c.phase, c.x, c.y, p);
    EXPECT_EQ(p.result_x, c.rx) << c.dist << "," << c.radius;
    EXPECT_EQ(p.result_y, c.ry) << c.dist << "," << c.radius;
    EXPECT_EQ(p.distance_cursor, &dist + 1);
  }
  // The angle 2pi x 25 / 10 wraps to pi, entry 3141: k = 0.5 x 3141 x 10 / 25.
  const int32_t dist = 25;
  RippleParams p{table.data(), 10, 1, 100000, 100000, 50, 50, &dist, 50, -1, -1};
  RipplePixel(0, 150, 50, p);
  EXPECT_EQ(p.result_x, 62970);
  EXPECT_EQ(p.result_y, 50);
}

TEST(RipplePixel, HugePhasesAndNaNStayFastAndInside) {
  const std::vector<double> table = IndexTable();
  const double nan = std::nan("");
  struct Case {
    double phase, wavelength, amplitude;
  };
  // A phase of -1e300 would once have added 2pi about 1e299 times.
  for (const Case& c : {Case{-1e300, 10, 1}, Case{1e300, 10, 1}, Case{nan, 10, 1}, Case{HUGE_VAL, 10, 1}, Case{0, 0, 1},
                        Case{0, 10, nan}, Case{0, 10, 1e300}}) {
    const int32_t dists[] = {7, 0};
    RippleParams p{table.data(), c.wavelength, c.amplitude, 64, 48, 10, 10, dists, 30, -1, -1};
    for (int32_t i = 0; i < 2; ++i) {
      RipplePixel(c.phase, 20, 30, p);
      EXPECT_GE(p.result_x, 0);
      EXPECT_LT(p.result_x, 64);
      EXPECT_GE(p.result_y, 0);
      EXPECT_LT(p.result_y, 48);
    }
  }
  // Wrapping a phase many periods away lands where one period away does.
  const int32_t dist = 9;
  RippleParams a{table.data(), 10, 1, 1000, 1000, 0, 0, &dist, 30, 0, 0}, b = a;
  RipplePixel(1.0, 200, 300, a);
  RipplePixel(1.0 + 6.28318530717959 * 4, 200, 300, b);
  EXPECT_EQ(a.result_x, b.result_x);
  EXPECT_EQ(a.result_y, b.result_y);
}


// Gathers checked pixel by pixel against the sources they name, on every
// path this processor has, for sources of every kind: neighbours (one
// shuffle), spread over 16 or 32 pixels, far apart (pixel by pixel), a
// partial last block, windows against the right edge of the source row,
// rows walked downward and upward, more columns than one planned piece.
template <class Pixel>
void CheckGather(const std::vector<int32_t>& sources, int32_t sourceWidth) {
  constexpr int32_t kRows = 19;  // two tiles and a part
  const int32_t count = int32_t(sources.size()), destLength = count + 5, sourceLength = sourceWidth + 3;
  std::vector<Pixel> source(size_t(sourceLength) * kRows);
  for (size_t i = 0; i < source.size(); ++i) source[i] = Pixel(i * 2654435761u + 7);
  for (const GatherPath path : {GatherPath::Plain, GatherPath::Blocks, GatherPath::Wide}) {
    if (!GatherPathAvailable(path, int32_t(sizeof(Pixel)), sourceWidth)) continue;
    for (const bool upward : {false, true}) {
      SCOPED_TRACE(testing::Message() << "path " << int(path) << (upward ? " upward" : " downward"));
      std::vector<Pixel> dest(size_t(destLength) * kRows, Pixel(0x5A5A));
      const size_t last = kRows - 1;
      if (upward)
        GatherRowsUsing(path, source.data() + last * sourceLength, -sourceLength, sourceWidth,
                        dest.data() + last * destLength, -destLength, kRows, int32_t(sizeof(Pixel)), sources.data(),
                        count);
      else
        GatherRowsUsing(path, source.data(), sourceLength, sourceWidth, dest.data(), destLength, kRows,
                        int32_t(sizeof(Pixel)), sources.data(), count);
      for (int32_t y = 0; y < kRows; ++y) {
        for (int32_t j = 0; j < count; ++j)
          ASSERT_EQ(dest[size_t(y) * destLength + j], source[size_t(y) * sourceLength + sources[j]])
              << "row " << y << " pixel " << j;
        for (int32_t j = count; j < destLength; ++j) ASSERT_EQ(dest[size_t(y) * destLength + j], Pixel(0x5A5A));
      }
    }
  }
}

TEST(GatherRows, EveryKindOfBlockTakesItsSources) {
  std::vector<std::vector<int32_t>> cases;
  std::vector<int32_t> roll;  // a roll's face: descending, steep at both ends
  for (int32_t i = 0; i < 200; ++i)
    roll.push_back(int32_t(std::trunc((std::asin(1.0 - 2.0 * i / 200) + 1.5707963) / (6.2831853 / 200))) + 40);
  cases.push_back(roll);
  std::vector<int32_t> flatThenRoll = {30, 31};  // columns laid flat before the face
  flatThenRoll.insert(flatThenRoll.end(), roll.begin(), roll.end());
  cases.push_back(flatThenRoll);
  cases.push_back({0, 1, 2, 3, 4, 5, 6, 7, 140, 139, 138, 137, 136, 135, 134, 133});  // ascending and at the edge
  cases.push_back({0, 1, 2, 3, 4, 5, 6, 7, 139, 138, 137, 136, 135, 134, 133, 132});
  cases.push_back({100, 85, 99, 90, 86, 95, 97, 88, 3, 60, 2, 120, 7, 0, 139, 50, 1, 2, 3});
  cases.push_back({5, 5, 5, 5, 5, 5, 5, 5, 139, 139, 138});
  cases.push_back({0, 31, 1, 30, 2, 29, 3, 28, 4, 27, 5, 26, 6, 25, 7, 24, 8, 23, 139, 108, 120});  // 32 wide
  std::vector<int32_t> long_;  // more than one piece of columns
  for (int32_t i = 0; i < 1500; ++i) long_.push_back(139 - (i * 7 / 11) % 140);
  cases.push_back(long_);
  for (const auto& sources : cases) {
    SCOPED_TRACE(sources.size());
    CheckGather<uint32_t>(sources, 140);
    CheckGather<uint16_t>(sources, 140);
  }
  CheckGather<uint32_t>({0, 3, 1, 2, 2, 1, 3, 0, 1}, 4);  // narrower than any window
  // The plan's kinds: the roll's middle is one shuffle, its steep ends need two or none.
  std::vector<GatherBlock> blocks(roll.size() / kGatherBlockPixels);
  PlanRowGather(roll.data(), int32_t(roll.size()), 140, blocks.data());
  int32_t kinds[3] = {};
  for (const GatherBlock& b : blocks) ++kinds[b.kind];
  EXPECT_GT(kinds[GATHER_WINDOW8], 15);
  EXPECT_GT(kinds[GATHER_WINDOW16] + kinds[GATHER_PIXELS], 0);
}

}  // namespace
}  // namespace ov
