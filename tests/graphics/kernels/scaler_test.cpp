/*
 * Checks ScalePixels in its nearest-neighbour and bilinear modes, on pixels of 16 and 32 bits,
 * one-bit masks and eight-bit alpha. A typical test builds a Scaling, attaches a mask or alpha
 * plane, fills the source vectors, calls Run and compares the destination vectors. Planes have to
 * be attached before Run because the parameters carry raw pointers into those vectors. Expected
 * values come from hand-worked tables, from a second call on an equivalent picture, or from
 * DirectBilinear, a plain per-pixel form of the interpolation.
 */
#include "graphics/kernels/scaler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "graphics/kernels/pixel_layouts.h"
#include "graphics/kernels/working_pixels.h"

namespace ov {
namespace {

// Owns the buffers and step tables of one scaling call; every buffer is
// exactly as large as its picture so that the sanitizers see a stray read.
template <class Pixel>
struct Scaling {
  // The parameters in p point into these vectors, so a copied Scaling would still address the
  // original's buffers, and a vector must not grow once its pointer is taken.
  std::vector<Pixel> src, dst;
  std::vector<uint8_t> src_mask, dst_mask, src_alpha, dst_alpha;
  std::vector<int32_t> xf, yf, xs, ys;
  ScaleParams p{};

  // Target pixels start as 0xEEEE so that a skipped pixel stands out. The step tables get one
  // entry more than the target has columns or rows.
  Scaling(int32_t sw, int32_t sh, int32_t dw, int32_t dh, int32_t format, bool interpolate)
      : src(size_t(sw) * sh), dst(size_t(dw) * dh, Pixel(0xEEEE)), xf(dw + 1), yf(dh + 1), xs(dw + 1), ys(dh + 1) {
    p.src_pixels = src.data();
    p.dst_pixels = dst.data();
    p.src_width = sw;
    p.src_height = sh;
    p.dst_width = dw;
    p.dst_height = dh;
    p.src_row_length = sw;
    p.dst_row_length = dw;
    p.interpolate = interpolate;
    p.format = format;
    p.bytes_per_pixel = sizeof(Pixel);
    p.x_fraction = xf.data();
    p.y_fraction = yf.data();
    p.x_step = xs.data();
    p.y_step = ys.data();
  }
  // Mask rows are as long as the first bit plus the width needs.
  void WithMask(int32_t first_bit) {
    // First bit 5 and width 4 need 9 bits, so (5 + 4 + 7) / 8 gives 2 bytes per source row; target
    // rows start at bit 0.
    const int32_t sb = (first_bit + p.src_width + 7) / 8, db = (p.dst_width + 7) / 8;
    src_mask.assign(size_t(sb) * p.src_height, 0);
    dst_mask.assign(size_t(db) * p.dst_height, 0xAA);
    p.src_mask = src_mask.data();
    p.dst_mask = dst_mask.data();
    p.first_bit = first_bit;
    p.src_mask_row_bytes = sb;
    p.dst_mask_row_bytes = db;
  }
  void WithAlpha() {
    src_alpha.assign(size_t(p.src_width) * p.src_height, 0);
    dst_alpha.assign(size_t(p.dst_width) * p.dst_height, 0x11);
    p.src_alpha = src_alpha.data();
    p.dst_alpha = dst_alpha.data();
    p.src_alpha_row_bytes = p.src_width;
    p.dst_alpha_row_bytes = p.dst_width;
  }
  bool SrcBit(int32_t x, int32_t y) const {
    return MaskBit(src_mask.data() + size_t(y) * p.src_mask_row_bytes, p.first_bit + x);
  }
  bool DstBit(int32_t x, int32_t y) const { return MaskBit(dst_mask.data() + size_t(y) * p.dst_mask_row_bytes, x); }
  void Run() { ScalePixels(p); }
};

uint32_t Rgb(int32_t r, int32_t g, int32_t b) { return WorkingPixels32::Pack(r, g, b); }

// Random content must come through bit for bit, including pixel bits that hold no colour. The
// source mask occupies bits 3 to 15 of its rows while the target starts at bit 0, so the mask
// cannot be copied as whole bytes.
TEST(ScalerNearest, EqualSizeCopiesPixelsBitsAndBytes) {
  std::mt19937 rng(7);
  Scaling<uint32_t> s32(13, 5, 13, 5, 10, false);
  Scaling<uint16_t> s16(13, 5, 13, 5, 4, false);
  for (auto& v : s32.src) v = rng();
  for (auto& v : s16.src) v = uint16_t(rng());
  s32.WithMask(3);
  for (auto& b : s32.src_mask) b = uint8_t(rng());
  s16.WithAlpha();
  for (auto& a : s16.src_alpha) a = uint8_t(rng());
  s32.Run();
  s16.Run();
  EXPECT_EQ(s32.dst, s32.src);
  EXPECT_EQ(s16.dst, s16.src);
  EXPECT_EQ(s16.dst_alpha, s16.src_alpha);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 13; ++x) EXPECT_EQ(s32.DstBit(x, y), s32.SrcBit(x, y)) << x << "," << y;
}

// The pick for target i is the whole part of i * from / to: 5 to 3 gives 0, 1.67 and 3.33, hence
// 0, 1 and 3. Each source pixel holds its own index, so a target value names the pixel it was
// taken from.
TEST(ScalerNearest, PicksSourceColumnsAndRows) {
  struct Case {
    int32_t from, to;
    std::vector<int32_t> picks;
  };
  const Case cases[] = {
      {4, 2, {0, 2}}, {2, 4, {0, 0, 1, 1}}, {3, 5, {0, 0, 1, 1, 2}}, {5, 3, {0, 1, 3}}, {1, 3, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    Scaling<uint32_t> across(c.from, 1, c.to, 1, 10, false);
    Scaling<uint16_t> down(1, c.from, 1, c.to, 4, false);
    for (int32_t i = 0; i < c.from; ++i) across.src[i] = uint32_t(i), down.src[i] = uint16_t(i);
    across.Run();
    down.Run();
    for (int32_t i = 0; i < c.to; ++i) {
      EXPECT_EQ(across.dst[i], uint32_t(c.picks[i])) << c.from << "->" << c.to << " column " << i;
      EXPECT_EQ(down.dst[i], uint16_t(c.picks[i])) << c.from << "->" << c.to << " row " << i;
    }
  }
}

TEST(ScalerNearest, MaskAndAlphaFollowThePixels) {
  Scaling<uint32_t> s(4, 2, 8, 4, 10, false);
  s.WithMask(5);
  s.WithAlpha();
  for (int32_t i = 0; i < 8; ++i) s.src[i] = uint32_t(i), s.src_alpha[i] = uint8_t(10 * i);
  // Source bits (from bit 5 of each row): row 0 1010, row 1 0110.
  const bool bits[2][4] = {{1, 0, 1, 0}, {0, 1, 1, 0}};
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x) PutMaskBit(s.src_mask.data() + y * s.p.src_mask_row_bytes, 5 + x, bits[y][x]);
  s.Run();
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      // Doubling repeats a source pixel in a 2 x 2 block: target (5, 3) comes from source (2, 1),
      // which has value 6 and alpha 60.
      const int32_t sx = x / 2, sy = y / 2;
      EXPECT_EQ(s.dst[y * 8 + x], uint32_t(sy * 4 + sx));
      EXPECT_EQ(s.dst_alpha[y * 8 + x], uint8_t(10 * (sy * 4 + sx)));
      EXPECT_EQ(s.DstBit(x, y), bits[sy][sx]) << x << "," << y;
    }
}

TEST(ScalerNearest, TallTargetsOfOneRowStayInsideTheSource) {
  // Summing 1/8194 in single precision 8193 times reaches 1.0: the last
  // row would be read past a one-row source.
  Scaling<uint32_t> s(2, 1, 2, 8194, 10, false);
  s.src = {0x123456, 0x654321};
  s.WithAlpha();
  s.src_alpha = {7, 9};
  s.p.src_alpha = s.src_alpha.data();
  s.Run();
  for (int32_t j = 0; j < 8194; ++j) {
    ASSERT_EQ(s.dst[size_t(j) * 2], 0x123456u) << j;
    ASSERT_EQ(s.dst[size_t(j) * 2 + 1], 0x654321u) << j;
    ASSERT_EQ(s.dst_alpha[size_t(j) * 2 + 1], 9) << j;
  }
}

// Nearest scaling of three-byte pixels must store nothing, not even mask or alpha. The all-set
// source planes would visibly change the 0xAA and 0x11 fillings if they were copied.
TEST(ScalerNearest, ThreeBytePixelsLeaveEverythingAlone) {
  Scaling<uint32_t> s(4, 4, 2, 2, 8, false);
  s.p.bytes_per_pixel = 3;
  s.WithMask(0);
  s.WithAlpha();
  s.src_mask.assign(s.src_mask.size(), 0xFF);
  s.src_alpha.assign(s.src_alpha.size(), 0xFF);
  const auto dst = s.dst;
  const auto dst_mask = s.dst_mask;
  const auto dst_alpha = s.dst_alpha;
  s.Run();
  EXPECT_EQ(s.dst, dst);
  EXPECT_EQ(s.dst_mask, dst_mask);
  EXPECT_EQ(s.dst_alpha, dst_alpha);
}

// Without source pixels both modes must pick mask bits the nearest-neighbour way. A bilinear step
// for 2 to 4 would be 65536 / 4 = 16384, which leaves the whole column at 0 for all four targets
// and would set the entire mask instead of the upper left 2 x 2 block.
TEST(ScalerNearest, WithoutSourcePixelsOnlyTheMaskIsScaled) {
  for (int32_t interpolate : {0, 1}) {
    Scaling<uint32_t> s(2, 2, 4, 4, 10, interpolate);
    s.WithMask(0);
    s.WithAlpha();
    s.src_mask[0] = 0x80;  // only pixel (0, 0) visible
    s.p.src_pixels = nullptr;
    const auto dst = s.dst;
    const auto dst_alpha = s.dst_alpha;
    s.Run();
    EXPECT_EQ(s.dst, dst);
    EXPECT_EQ(s.dst_alpha, dst_alpha);
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(s.DstBit(x, y), x < 2 && y < 2) << interpolate << ":" << x << "," << y;
  }
}

// The step is (3 - 1) * 65536 / 5 = 26214.4, cut to 26214. The third addition reaches 78642, which
// is one whole pixel and fraction 13106. A step entry is the advance from the previous target
// pixel, not an absolute column, and the sixth entry belongs to the position after the last pixel.
TEST(ScalerBilinear, StepTablesForThreeToFive) {
  Scaling<uint32_t> s(3, 3, 5, 5, 10, true);
  s.Run();
  EXPECT_EQ(s.xs, (std::vector<int32_t>{0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(s.xf, (std::vector<int32_t>{0, 26214, 52428, 13106, 39320, 65534}));
  EXPECT_EQ(s.ys, s.xs);
  EXPECT_EQ(s.yf, s.xf);
}

TEST(ScalerBilinear, InterpolatesWithTruncatingArithmeticShifts) {
  // Equal sizes are not an identity: step 32768 makes the second pixel the
  // mean, fractions dropped (floor, also for falling channels).
  Scaling<uint32_t> two(2, 1, 2, 1, 10, true);
  two.src = {Rgb(10, 0, 255), Rgb(21, 255, 0)};
  two.Run();
  EXPECT_EQ(two.dst[0], Rgb(10, 0, 255));
  // Red is 10 + (11 * 32768 >> 16) = 15. Blue falls by 127.5, which the shift floors to -128 and
  // so gives 127; division toward zero would give 128.
  EXPECT_EQ(two.dst[1], Rgb(15, 127, 127));

  // Three to five samples 0, 0.4, 0.8, 1.2 and 1.6 in both directions.
  Scaling<uint32_t> s(3, 3, 5, 5, 10, true);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 3; ++x) s.src[y * 3 + x] = Rgb(100 * x, 100 * y, 255 - 100 * x);
  s.Run();
  // At fraction 26214 a rise of 100 comes to 39.999 and is cut to 39, while a fall of 100 is
  // floored to -40 and gives 215. The fourth sample starts from column 1 with fraction 13106: 100
  // + 19 = 119 and 155 - 20 = 135.
  const int32_t along[] = {0, 39, 79, 119, 159};
  const int32_t falling[] = {255, 215, 175, 135, 95};
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(s.dst[y * 5 + x], Rgb(along[x], along[y], falling[x])) << x << "," << y;
}

// A mask bit cannot be blended, so it is taken from the whole source column. Alpha is expected to
// be interpolated only when no mask is attached.
TEST(ScalerBilinear, MaskFollowsTheWholeColumnAndAlphaInterpolates) {
  Scaling<uint32_t> masked(3, 2, 5, 2, 10, true);
  masked.WithMask(2);
  masked.WithAlpha();
  PutMaskBit(masked.src_mask.data(), 2 + 1, true);  // row 0: 010
  const auto dst_alpha = masked.dst_alpha;
  masked.Run();
  // Whole columns 0, 0, 0, 1, 1 for step 26214.
  const bool row0[] = {0, 0, 0, 1, 1};
  for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(masked.DstBit(x, 0), row0[x]) << x;
  EXPECT_EQ(masked.dst_alpha, dst_alpha) << "with a mask the alpha stays";

  Scaling<uint32_t> alpha(3, 2, 5, 1, 10, true);
  alpha.WithAlpha();
  alpha.src_alpha = {0, 100, 200, 0, 0, 0};
  alpha.Run();
  EXPECT_EQ(alpha.dst_alpha, (std::vector<uint8_t>{0, 39, 79, 119, 159}));
}

TEST(ScalerBilinear, SourcesOneWideOrHighStayInside) {
  struct Case {
    int32_t sw, sh, dw, dh;
  };
  for (const Case& c : {Case{1, 1, 4, 3}, Case{1, 5, 3, 7}, Case{5, 1, 7, 3}, Case{1, 3, 1, 2}}) {
    Scaling<uint32_t> s(c.sw, c.sh, c.dw, c.dh, 10, true);
    s.WithAlpha();
    for (int32_t i = 0; i < c.sw * c.sh; ++i)
      s.src[i] = Rgb(40 * i, 200, 255 - 40 * i), s.src_alpha[i] = uint8_t(30 * i);
    s.Run();
    // Reading the edge again must equal a twin whose single row (column) is
    // doubled: between two equal pixels every fraction gives that pixel.
    Scaling<uint32_t> twin(c.sw == 1 ? 2 : c.sw, c.sh == 1 ? 2 : c.sh, c.dw, c.dh, 10, true);
    twin.WithAlpha();
    for (int32_t y = 0; y < twin.p.src_height; ++y)
      for (int32_t x = 0; x < twin.p.src_width; ++x) {
        // Maps a twin pixel back to its original; on a doubled axis both positions give index 0.
        // For the 5 x 1 source, twin pixel (3, 1) is i = 3.
        const int32_t i = (c.sh == 1 ? 0 : y) * c.sw + (c.sw == 1 ? 0 : x);
        twin.src[y * twin.p.src_width + x] = s.src[i];
        twin.src_alpha[y * twin.p.src_width + x] = s.src_alpha[i];
      }
    twin.Run();
    EXPECT_EQ(s.dst, twin.dst) << c.sw << "x" << c.sh;
    EXPECT_EQ(s.dst_alpha, twin.dst_alpha) << c.sw << "x" << c.sh;
  }
}

// Scaling in any format equals scaling the working values and converting.
TEST(ScalerBilinear, EveryFormatAgreesWithTheWorkingLayout) {
  std::mt19937 rng(11);
  for (int32_t format : {11, 12, 13}) {
    Scaling<uint32_t> work(7, 5, 11, 9, 10, true), stored(7, 5, 11, 9, format, true);
    for (size_t i = 0; i < work.src.size(); ++i) {
      work.src[i] = rng() & 0xFFFFFF;
      stored.src[i] = PixelToNative32(format, work.src[i]);
    }
    work.Run();
    stored.Run();
    for (size_t i = 0; i < work.dst.size(); ++i)
      ASSERT_EQ(stored.dst[i], PixelToNative32(format, work.dst[i])) << format << " at " << i;
  }
  for (int32_t format = 0; format <= 7; ++format) {
    Scaling<uint16_t> work(7, 5, 11, 9, 4, true), stored(7, 5, 11, 9, format, true);
    for (size_t i = 0; i < work.src.size(); ++i) {
      stored.src[i] = uint16_t(rng());
      work.src[i] = PixelFromNative16(format, stored.src[i]);
    }
    work.Run();
    stored.Run();
    for (size_t i = 0; i < work.dst.size(); ++i)
      ASSERT_EQ(stored.dst[i], PixelToNative16(format, work.dst[i])) << format << " at " << i;
  }
}

// The 16-bit scaler interpolates the 8-bit forms of its channels, so it
// agrees with the 32-bit one on pixels whose low channel bits are 0.
TEST(ScalerBilinear, SixteenAndThirtyTwoBitTwinsAgree) {
  std::mt19937 rng(3);
  Scaling<uint32_t> wide(9, 6, 14, 10, 10, true);
  Scaling<uint16_t> narrow(9, 6, 14, 10, 4, true);
  for (size_t i = 0; i < narrow.src.size(); ++i) {
    narrow.src[i] = uint16_t(rng());
    const Rgb8 c = WorkingPixels16::Channels(narrow.src[i]);
    wide.src[i] = Rgb(c.r, c.g, c.b);
  }
  wide.Run();
  narrow.Run();
  for (size_t i = 0; i < wide.dst.size(); ++i) {
    // The 32-bit result is packed to 16 bits after both interpolations, so the narrow scaler must
    // also keep 8-bit channels until the end; packing between them could change the result.
    const Rgb8 c = WorkingPixels32::Channels(wide.dst[i]);
    ASSERT_EQ(narrow.dst[i], WorkingPixels16::Pack(c.r, c.g, c.b)) << i;
  }
}

// The bilinear walk exactly as the algorithm states it, one pixel at a time
// through PixelToRGBBytes and RGBBytesToPixel, for pictures at least two
// pixels wide and high.
template <class Pixel>
std::vector<Pixel> DirectBilinear(const std::vector<Pixel>& src, int32_t sw, int32_t sh, int32_t dw, int32_t dh,
                                  int32_t format) {
  // Target positions stay left of the last source column. For 37 to 61 the step is 38676, so
  // target 60 lies at 60 * 38676 >> 16 = 35 and its right neighbour, 36, is the last column. This
  // is why the reads at col + 1 and row + 1 need no check when from is at least 2.
  const auto tables = [](int32_t from, int32_t to, std::vector<int32_t>& steps, std::vector<int32_t>& fractions) {
    const int32_t step = int32_t((double(from - 1) * 65536.0) / double(to));
    int32_t acc = 0;
    for (int32_t i = 0; i <= to; ++i) {
      steps.push_back(acc >> 16);
      fractions.push_back(acc & 0xFFFF);
      // The whole part is already in steps, so only the fraction is carried; the walk below would
      // otherwise count it twice.
      acc = (acc & 0xFFFF) + step;
    }
  };
  std::vector<int32_t> xs, xf, ys, yf;
  tables(sw, dw, xs, xf);
  tables(sh, dh, ys, yf);
  std::vector<Pixel> dst(size_t(dw) * dh);
  int32_t row = 0;
  // The increment reads entry j + 1, also after the last row, which is why the tables run to i <=
  // to.
  for (int32_t j = 0; j < dh; row += ys[++j]) {
    int32_t col = 0;
    for (int32_t i = 0; i < dw; col += xs[++i]) {
      uint8_t p00[3], p01[3], p10[3], p11[3], out[3];
      PixelToRGBBytes(&src[size_t(row) * sw + col], format, p00);
      PixelToRGBBytes(&src[size_t(row) * sw + col + 1], format, p01);
      PixelToRGBBytes(&src[size_t(row + 1) * sw + col], format, p10);
      PixelToRGBBytes(&src[size_t(row + 1) * sw + col + 1], format, p11);
      for (int32_t c = 0; c < 3; ++c) {
        // The shift rounds down for falling channels too. As fractions are below 65536, each
        // result stays between its two samples and the later cast to a byte loses nothing.
        const int32_t top = p00[c] + (((p01[c] - p00[c]) * xf[i]) >> 16);
        const int32_t bottom = p10[c] + (((p11[c] - p10[c]) * xf[i]) >> 16);
        out[c] = uint8_t(top + (((bottom - top) * yf[j]) >> 16));
      }
      RGBBytesToPixel(&dst[size_t(j) * dw + i], format, out);
    }
  }
  return dst;
}

TEST(ScalerBilinear, MatchesTheDirectWalkOnRandomPictures) {
  struct Case {
    int32_t sw, sh, dw, dh;
  };
  const Case sizes[] = {{37, 9, 61, 14}, {300, 4, 517, 3}, {64, 8, 64, 8}, {41, 5, 17, 11}, {2, 2, 29, 2}};
  std::mt19937 rng(17);
  for (const Case& c : sizes) {
    for (int32_t format : {10, 11, 12, 13}) {
      Scaling<uint32_t> s(c.sw, c.sh, c.dw, c.dh, format, true);
      for (auto& v : s.src) v = rng();
      s.Run();
      // Whole words are compared, so bits without colour must match what RGBBytesToPixel leaves in
      // a zeroed pixel.
      ASSERT_EQ(s.dst, DirectBilinear(s.src, c.sw, c.sh, c.dw, c.dh, format)) << c.sw << "->" << c.dw << " " << format;
    }
    for (int32_t format = 0; format <= 7; ++format) {
      Scaling<uint16_t> s(c.sw, c.sh, c.dw, c.dh, format, true);
      for (auto& v : s.src) v = uint16_t(rng());
      s.Run();
      ASSERT_EQ(s.dst, DirectBilinear(s.src, c.sw, c.sh, c.dw, c.dh, format)) << c.sw << "->" << c.dw << " " << format;
    }
  }
}

// Unlike nearest scaling, bilinear scaling still handles alpha for three-byte pixels. A constant
// 200 survives every fraction and differs from the initial 0x11, so each target byte is shown to
// be written.
TEST(ScalerBilinear, ThreeBytePixelsScaleOnlyMaskOrAlpha) {
  Scaling<uint32_t> s(4, 4, 3, 3, 8, true);
  s.p.bytes_per_pixel = 3;
  s.WithAlpha();
  s.src_alpha.assign(s.src_alpha.size(), 200);
  const auto dst = s.dst;
  s.Run();
  EXPECT_EQ(s.dst, dst);
  for (uint8_t a : s.dst_alpha) EXPECT_EQ(a, 200);
}

}  // namespace
}  // namespace ov
