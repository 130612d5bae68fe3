/*
 * Checks the conversion of planar YUV with shared chroma to RGB pixels, first for single samples
 * and then for whole frames. YUVToRGB is compared with the integer equations for all inputs; after
 * that it serves as the expected value for frames, through Frame::At and the hand-written packers
 * Stored32 and Stored16. The vector paths are compared with the scalar path, at equal size and
 * scaled. Paths that the machine does not offer are left out, so how much is compared depends on
 * where the tests run.
 */
#include "graphics/kernels/yuv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "graphics/kernels/yuv_paths.h"

namespace ov {
namespace {

// The conversion as written: 32-bit products and sums, a division that
// truncates toward zero, then the limit to 0 ... 255.
int32_t Limit(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
// The additive constants contain half a divisor: y 16 with u and v 128 gives 817600 / 1635200 =
// 0.5 for red, cut to 0. The largest sum, green at y 255 with u and v 0, is 1423335020 and fits 32
// bits.
Rgb8 Reference(int32_t y, int32_t u, int32_t v) {
  return {Limit((1904000 * y - 363703744 + 2609823 * v) / 1635200),
          Limit((3827562 * y + 447306710 - 1287801 * u - 2672387 * v) / 3287200),
          Limit((952000 * y - 225932192 + 1649289 * u) / 817600)};
}

TEST(YUVToRGB, MatchesTheIntegerEquationsForEverySample) {
  for (int32_t y = 0; y < 256; ++y)
    for (int32_t u = 0; u < 256; ++u)
      for (int32_t v = 0; v < 256; ++v) {
        const Rgb8 got = YUVToRGB(y, u, v), want = Reference(y, u, v);
        // A plain comparison guards the one FAIL, which ends the test at the first wrong sample
        // among the 16.7 million.
        if (got.r != want.r || got.g != want.g || got.b != want.b)
          FAIL() << y << "," << u << "," << v << ": " << got.r << "," << got.g << "," << got.b;
      }
}

// The scalar path is listed first. Callers loop over the result instead of naming paths, since
// running a vector path on a processor without its instructions would crash.
std::vector<YUVVectorPath> AvailablePaths() {
  std::vector<YUVVectorPath> paths;
  for (YUVVectorPath path : {YUVVectorPath::kScalar, YUVVectorPath::kSse2, YUVVectorPath::kAvx2})
    if (YUVVectorPathAvailable(path)) paths.push_back(path);
  return paths;
}

// Luma 0 and 255 lie beyond the ends at 16 and 235 and must be limited to black and white. Luma
// 128 gives 214065600 / 1635200 = 130.9, which is cut to 130.
TEST(YUVToRGB, KnownColours) {
  struct Case {
    int32_t y, u, v, r, g, b;
  };
  for (const Case& c :
       {Case{16, 128, 128, 0, 0, 0}, Case{235, 128, 128, 255, 255, 255}, Case{0, 128, 128, 0, 0, 0},
        Case{255, 128, 128, 255, 255, 255}, Case{81, 90, 240, 254, 0, 0}, Case{128, 128, 128, 130, 130, 130}}) {
    const Rgb8 got = YUVToRGB(c.y, c.u, c.v);
    EXPECT_EQ(got.r, c.r) << c.y << "," << c.u << "," << c.v;
    EXPECT_EQ(got.g, c.g) << c.y << "," << c.u << "," << c.v;
    EXPECT_EQ(got.b, c.b) << c.y << "," << c.u << "," << c.v;
  }
}

// A frame with padded plane rows and its converter parameters.
struct Frame {
  int32_t w, h;
  std::vector<uint8_t> y, u, v;
  // These point into the vectors above, so a copied Frame would still read the original's planes.
  const uint8_t* planes[3];
  int32_t line_sizes[3];

  Frame(int32_t width, int32_t height, uint32_t seed) : w(width), h(height) {
    // Halves are rounded up so that an odd last column or row has chroma: width 13 needs 7
    // samples, and column 12 uses sample 6.
    const int32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    line_sizes[0] = w + 3;
    line_sizes[1] = line_sizes[2] = cw + 5;
    y.resize(size_t(line_sizes[0]) * h);
    u.resize(size_t(line_sizes[1]) * ch);
    v.resize(size_t(line_sizes[2]) * ch);
    std::mt19937 rng(seed);
    // The padding at the row ends is random as well, so stepping by the width instead of the line
    // size yields wrong colours.
    for (auto* plane : {&y, &u, &v})
      for (auto& b : *plane) b = uint8_t(rng());
    planes[0] = y.data();
    planes[1] = u.data();
    planes[2] = v.data();
  }
  Rgb8 At(int32_t col, int32_t row) const {
    return YUVToRGB(y[size_t(row) * line_sizes[0] + col], u[size_t(row >> 1) * line_sizes[1] + (col >> 1)],
                    v[size_t(row >> 1) * line_sizes[2] + (col >> 1)]);
  }
  // The result refers to this frame's planes and line sizes, so the frame must outlive it. The
  // target size is set equal to the source size; scaling tests overwrite dst_width and dst_height
  // afterwards.
  YUVFrameParams Params(void* pixels, int32_t row_length, int32_t format, int32_t bpp) const {
    return {planes, line_sizes, pixels, w, h, w, h, row_length, format, bpp};
  }
};

// Packed by hand so that the expectation does not depend on the library's own packing. Channels 1,
// 2, 3 become 0x00010203 in format 10, 0x03020100 in 11, 0x01020300 in 12 and 0x00030201 in 13.
uint32_t Stored32(int32_t format, const Rgb8& c) {
  const uint32_t rgb = uint32_t(c.r << 16 | c.g << 8 | c.b);
  switch (format) {
    case 10:
      return rgb;
    case 11:
      return uint32_t(c.b) << 24 | uint32_t(c.g) << 16 | uint32_t(c.r) << 8;
    case 12:
      return rgb << 8;
    default:
      return uint32_t(c.b) << 16 | uint32_t(c.g) << 8 | uint32_t(c.r);
  }
}

// The format number is three independent choices: bit 0 swaps red and blue, bit 1 swaps the two
// bytes, and 4 and above give green six bits instead of five. Full red is 0x7C00 in format 0,
// 0xF800 in 4, 0x001F in 5 and 0x00F8 in 6.
uint16_t Stored16(int32_t format, const Rgb8& c) {
  const bool wide_green = format >= 4;
  const uint32_t r = uint32_t(c.r) >> 3, b = uint32_t(c.b) >> 3;
  const uint32_t g = uint32_t(c.g) >> (wide_green ? 2 : 3);
  const bool bgr = format & 1;
  const uint32_t hi = bgr ? b : r, lo = bgr ? r : b;
  uint32_t v = wide_green ? (hi << 11 | g << 5 | lo) : (hi << 10 | g << 5 | lo);
  if (format & 2) v = ((v & 0xFF) << 8) | (v >> 8);
  return uint16_t(v);
}

TEST(YUV420ToPixels, EveryFormatAndChromaSharing) {
  // Odd sizes: the last column and row have chroma samples of their own;
  // 13 columns run the eight-, four- and one-pixel steps.
  const Frame f(13, 5, 42);
  // Two pixels more than the frame is wide; the 32-bit loop checks that they keep their filling.
  const int32_t row_length = 15;
  for (YUVVectorPath path : AvailablePaths()) {
    SCOPED_TRACE(int(path));
    // Hides the library function of the same name, so the calls in this loop run on the chosen
    // path.
    const auto YUV420ToPixels = [path](const YUVFrameParams& p) { YUV420ToPixelsUsing(p, path); };
    for (int32_t format = 10; format <= 13; ++format) {
      std::vector<uint32_t> px(size_t(row_length) * f.h, 0xCDCDCDCD);
      YUV420ToPixels(f.Params(px.data(), row_length, format, 4));
      for (int32_t r = 0; r < f.h; ++r)
        for (int32_t c = 0; c < row_length; ++c)
          ASSERT_EQ(px[r * row_length + c], c < f.w ? Stored32(format, f.At(c, r)) : 0xCDCDCDCDu)
              << format << " at " << c << "," << r;
    }
    for (int32_t format = 0; format <= 7; ++format) {
      std::vector<uint16_t> px(size_t(row_length) * f.h, 0xCDCD);
      YUV420ToPixels(f.Params(px.data(), row_length, format, 2));
      for (int32_t r = 0; r < f.h; ++r)
        for (int32_t c = 0; c < f.w; ++c)
          ASSERT_EQ(px[r * row_length + c], Stored16(format, f.At(c, r))) << format << " at " << c << "," << r;
    }
    for (int32_t format : {8, 9}) {
      std::vector<uint8_t> px(size_t(row_length) * 3 * f.h, 0xCD);
      YUV420ToPixels(f.Params(px.data(), row_length, format, 3));
      for (int32_t r = 0; r < f.h; ++r)
        for (int32_t c = 0; c < f.w; ++c) {
          const Rgb8 want = f.At(c, r);
          const uint8_t* p = &px[(size_t(r) * row_length + c) * 3];
          EXPECT_EQ(p[0], format == 8 ? want.r : want.b);
          EXPECT_EQ(p[1], want.g);
          EXPECT_EQ(p[2], format == 8 ? want.b : want.r);
        }
    }
  }
}

// Every (y, u, v) through every vector width of the frame converter, each
// compared with the scalar one (whose arithmetic is YUVToRGB's, checked
// above): one frame per u, chroma column c holding v = c, chroma row k the
// four lumas 4k to 4k + 3 of its 2 x 2 block.
TEST(YUV420ToPixels, EveryPathMatchesTheScalarOneForEverySample) {
  // 256 chroma columns cover v, and 64 chroma rows with four lumas each cover y, so a single frame
  // holds all 65536 pairs for one u.
  const int32_t w = 512, h = 128;
  std::vector<uint8_t> y(size_t(w) * h), u(size_t(w / 2) * (h / 2)), v(u.size());
  for (int32_t row = 0; row < h; ++row)
    for (int32_t col = 0; col < w; ++col)
      y[size_t(row) * w + col] = uint8_t(4 * (row >> 1) + 2 * (row & 1) + (col & 1));
  for (int32_t row = 0; row < h / 2; ++row)
    for (int32_t col = 0; col < w / 2; ++col) v[size_t(row) * (w / 2) + col] = uint8_t(col);
  const uint8_t* planes[3] = {y.data(), u.data(), v.data()};
  const int32_t line_sizes[3] = {w, w / 2, w / 2};
  std::vector<uint32_t> scalar(size_t(w) * h), vector(size_t(w) * h);
  const std::vector<YUVVectorPath> paths = AvailablePaths();
  for (int32_t cu = 0; cu < 256; ++cu) {
    std::fill(u.begin(), u.end(), uint8_t(cu));
    YUV420ToPixelsUsing({planes, line_sizes, scalar.data(), w, h, w, h, w, 10, 4}, YUVVectorPath::kScalar);
    for (YUVVectorPath path : paths) {
      if (path == YUVVectorPath::kScalar) continue;
      YUV420ToPixelsUsing({planes, line_sizes, vector.data(), w, h, w, h, w, 10, 4}, path);
      ASSERT_TRUE(vector == scalar) << "path " << int(path) << " u " << cu;
      // The scaled converter's vector path, one chroma sample per pixel.
      YUV420ToPixelsScaledUsing({planes, line_sizes, vector.data(), w, h, w, h, w, 10, 4}, path);
      ASSERT_TRUE(vector == scalar) << "scaled path " << int(path) << " u " << cu;
    }
  }
  // Spot checks of the frame layout itself.
  EXPECT_EQ(scalar[0], Stored32(10, Reference(0, 255, 0)));
  // The buffer still holds the frame for the last u, 255. Its last pixel has luma 4 * 63 + 2 + 1 =
  // 255 and v 255.
  EXPECT_EQ(scalar[size_t(127) * w + 511], Stored32(10, Reference(255, 255, 255)));
}

TEST(YUV420ToPixels, TwoLumaRowsShareOneChromaRow) {
  // Luma constant, chroma rows differ: rows 0 and 1 match, 2 and 3 match.
  Frame f(2, 4, 1);
  for (auto& b : f.y) b = 120;
  for (int32_t row = 0; row < 2; ++row) {
    // Width 2 has one chroma column, so the first byte of each padded row is enough. Chroma row 0
    // becomes u 60, v 200 and row 1 becomes u 160, v 100, which turns red from 236 into 76 at luma
    // 120.
    f.u[size_t(row) * f.line_sizes[1]] = uint8_t(60 + 100 * row);
    f.v[size_t(row) * f.line_sizes[2]] = uint8_t(200 - 100 * row);
  }
  std::vector<uint32_t> px(8);
  YUV420ToPixels(f.Params(px.data(), 2, 10, 4));
  EXPECT_EQ(px[0], px[1]);
  EXPECT_EQ(px[0], px[2]);
  EXPECT_EQ(px[4], px[6]);
  EXPECT_NE(px[0], px[4]);
}

TEST(YUV420ToPixels, MismatchedBytesPerPixelStoreNothing) {
  const Frame f(4, 2, 3);
  std::vector<uint32_t> px(8, 0xABABABAB);
  // The first two calls pair a known format with the wrong pixel size; the third uses 14, a number
  // outside the 0 to 13 converted elsewhere here.
  YUV420ToPixels(f.Params(px.data(), 4, 10, 2));
  YUV420ToPixels(f.Params(px.data(), 4, 4, 4));
  YUV420ToPixels(f.Params(px.data(), 4, 14, 4));
  EXPECT_EQ(px, std::vector<uint32_t>(8, 0xABABABAB));
}

// Both converters into buffers of the format's own pixel type, rows of 10
// pixels; untouched pixels must stay equal too.
template <class Unit>
void CompareConverters(const Frame& f, int32_t format, int32_t bpp, size_t units) {
  std::vector<Unit> plain(units, Unit(0x5A5A5A5A)), scaled(plain);
  YUV420ToPixels(f.Params(plain.data(), 10, format, bpp));
  // The scaled converter gets 0 bytes per pixel and must still store the right pixels, so it has
  // to go by the format.
  YUV420ToPixelsScaled(f.Params(scaled.data(), 10, format, 0));
  EXPECT_EQ(plain, scaled) << format;
  // Guards against both converters storing nothing, which would make the comparison above succeed.
  EXPECT_NE(plain, std::vector<Unit>(units, Unit(0x5A5A5A5A))) << format;
}

TEST(YUV420ToPixelsScaled, EqualSizeMatchesTheSameSizeConverter) {
  const Frame f(9, 7, 5);
  for (int32_t format = 0; format <= 7; ++format) CompareConverters<uint16_t>(f, format, 2, 10 * 7);
  for (int32_t format : {8, 9}) CompareConverters<uint8_t>(f, format, 3, 10 * 7 * 3);
  for (int32_t format = 10; format <= 13; ++format) CompareConverters<uint32_t>(f, format, 4, 10 * 7);
}

// Each path of the scaled converter against the scalar one, into buffers of
// the format's own pixel type.
template <class Unit>
void CompareScaledPaths(const Frame& f, int32_t dw, int32_t dh, int32_t format, size_t units_per_pixel) {
  std::vector<Unit> scalar(size_t(dw) * dh * units_per_pixel, Unit(0x5A5A5A5A)), vector(scalar);
  // Pixels are packed without row padding, as the row length equals the target width. The size
  // fields are replaced below because Params fills in the source size.
  YUVFrameParams p = f.Params(scalar.data(), dw, format, 0);
  p.dst_width = dw;
  p.dst_height = dh;
  YUV420ToPixelsScaledUsing(p, YUVVectorPath::kScalar);
  for (YUVVectorPath path : AvailablePaths()) {
    p.pixels = vector.data();
    YUV420ToPixelsScaledUsing(p, path);
    ASSERT_EQ(vector, scalar) << f.w << "->" << dw << " format " << format << " path " << int(path);
  }
}

// Real scaling, up and down, in every format.
TEST(YUV420ToPixelsScaled, PathsAgreeWhenScaling) {
  struct Case {
    int32_t sw, sh, dw, dh;
  };
  for (const Case& c : {Case{37, 23, 61, 41}, Case{100, 50, 33, 20}, Case{16, 16, 16, 16}, Case{7, 3, 300, 5}}) {
    const Frame f(c.sw, c.sh, uint32_t(c.dw));
    for (int32_t format = 0; format <= 7; ++format) CompareScaledPaths<uint16_t>(f, c.dw, c.dh, format, 1);
    for (int32_t format : {8, 9}) CompareScaledPaths<uint8_t>(f, c.dw, c.dh, format, 3);
    for (int32_t format = 10; format <= 13; ++format) CompareScaledPaths<uint32_t>(f, c.dw, c.dh, format, 1);
  }
}

TEST(YUV420ToPixelsScaled, NearestNeighbourSamples) {
  const Frame f(4, 4, 9);
  // 4 -> 2 takes columns and rows 0 and 2; 4 -> 8 takes each twice.
  std::vector<uint32_t> half(4), twice(64);
  YUVFrameParams p = f.Params(half.data(), 2, 10, 4);
  p.dst_width = p.dst_height = 2;
  YUV420ToPixelsScaled(p);
  // The source column is chosen first and its chroma follows from it: target column 1 reads luma
  // column 2 and chroma column 1.
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t c = 0; c < 2; ++c) EXPECT_EQ(half[r * 2 + c], Stored32(10, f.At(c * 2, r * 2)));
  p = f.Params(twice.data(), 8, 10, 4);
  p.dst_width = p.dst_height = 8;
  YUV420ToPixelsScaled(p);
  for (int32_t r = 0; r < 8; ++r)
    for (int32_t c = 0; c < 8; ++c) EXPECT_EQ(twice[r * 8 + c], Stored32(10, f.At(c / 2, r / 2)));

  // A frame one row high shown 8194 rows tall: the float row sum reaches
  // 1.0 before the end and must not read a second row.
  const Frame flat(2, 1, 4);
  std::vector<uint32_t> tall(size_t(2) * 8194);
  p = flat.Params(tall.data(), 2, 10, 4);
  p.dst_height = 8194;
  YUV420ToPixelsScaled(p);
  EXPECT_EQ(tall[size_t(2) * 8193], Stored32(10, flat.At(0, 0)));
}

}  // namespace
}  // namespace ov
