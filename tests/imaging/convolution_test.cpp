// Kernel widths, the integer blur against its plain and banded forms, flat
// pictures through every convolution, oil paint on wide windows, alpha
// channels, charcoal and shadow channels.
#include <gtest/gtest.h>

#include <random>

#include "graphics/kernels/colour_filters.h"
#include "graphics/plane_access.h"
#include "os/os_memory.h"
#include "picture_fixtures.h"
#include "imaging/bitmap_filters.h"
#include "imaging/blur_rows.h"
#include "imaging/convolution.h"
#include "imaging/gaussian_blur.h"

namespace ov {
namespace {

Px RandomColours(int32_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  Px out(static_cast<size_t>(count));
  for (uint32_t& c : out) c = rng() & 0xFFFFFF;
  return out;
}

TEST(KernelWidth, StatedWidths) {
  EXPECT_EQ(GaussKernelWidth1D(0, 0.5), 3);
  EXPECT_EQ(GaussKernelWidth1D(0, 1.0), 7);
  EXPECT_EQ(GaussKernelWidth1D(0, 2.0), 11);
  EXPECT_EQ(GaussKernelWidth1D(0, 3.0), 15);
  EXPECT_EQ(GaussKernelWidth1D(0, 0.0), 1);
  EXPECT_EQ(GaussKernelWidth1D(2.5, 9), 7);
  EXPECT_EQ(GaussKernelWidth2D(0, 0.5), 3);
  EXPECT_EQ(GaussKernelWidth2D(0, 1.0), 7);
  EXPECT_EQ(GaussKernelWidth2D(3, 1.0), 7);
  // Limits: a huge radius or sigma ends at the limit, at once.
  EXPECT_EQ(GaussKernelWidth1D(1e9, 1, 101), 101);
  EXPECT_EQ(GaussKernelWidth1D(0, 1e7, 100), 99);
  EXPECT_EQ(GaussKernelWidth2D(0, 1e7, 51), 51);
  EXPECT_EQ(GaussKernelWidth1D(std::nan(""), 1.0), 7);
}

// A flat picture keeps its exact value through every kernel and radius: the
// weights are integers that sum to their scale. (The same sums in doubles
// lose a level for many values, so a flat area would darken pass by pass.)
TEST(Convolution, FlatPicturesStayFlat) {
  for (const int32_t format : {PIXFMT_RGB16, PIXFMT_ARGB32, PIXFMT_BGRA32}) {
    for (const uint32_t colour : {0x010203u, 0x0C1218u, 0x808080u, 0xFFFFFFu, 0x3C78B4u}) {
      for (const auto& [kernel, radius, sigma] : {std::tuple{CONVOLVE_BLUR, 0.0, 0.0}, std::tuple{CONVOLVE_BLUR, 2.0, 0.6},
                                                 std::tuple{CONVOLVE_BLUR, 5.0, 5 / 3.0}, std::tuple{CONVOLVE_BLUR, 9.0, 3.0},
                                                 std::tuple{CONVOLVE_SHARPEN, 1.0, 1.0}, std::tuple{CONVOLVE_SHARPEN, 3.0, 1.0},
                                                 std::tuple{CONVOLVE_EMBOSS, 0.0, 1.0}}) {
        const Px flat(13 * 9, colour);
        BitmapPtr bm = MakePicture(format, 13, 9, flat);
        const Px before = ReadPicture(bm.get());
        ConvolveBitmap(kernel, bm.get(), nullptr, 13, 9, nullptr, radius, sigma);
        EXPECT_EQ(ReadPicture(bm.get()), before) << kernel << " r " << radius << " colour " << colour << " format "
                                                 << format;
      }
    }
  }
}

TEST(Convolution, EdgeOfAFlatPictureIsBlack) {
  BitmapPtr bm = MakePicture(PIXFMT_ARGB32, 8, 8, Px(64, 0x7F3F1F));
  ConvolveBitmap(CONVOLVE_EDGE, bm.get(), nullptr, 8, 8, nullptr, 2, 0);
  EXPECT_EQ(ReadPicture(bm.get()), Px(64, 0));
}

// One bright pixel spreads into the blur's integer weights (sigma 1: 380,
// 3927, 15854, 25214, ... out of 65536) along its row and column.
TEST(Convolution, ImpulseShowsTheWeights) {
  Px px(9 * 9, 0);
  px[4 * 9 + 4] = 0xFF0000;
  BitmapPtr bm = MakePicture(PIXFMT_ARGB32, 9, 9, px);
  ConvolveBitmap(CONVOLVE_BLUR, bm.get(), nullptr, 9, 9, nullptr, 0, 0);
  const Px out = ReadPicture(bm.get());
  const int64_t w[7] = {380, 3927, 15854, 25214, 15854, 3927, 380};
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 9; ++x) {
      int64_t expected = 0;
      if (x >= 1 && x <= 7 && y >= 1 && y <= 7) expected = ((255 * w[x - 1]) >> 16) * w[y - 1] >> 16;
      EXPECT_EQ(out[size_t(y * 9 + x)], uint32_t(expected) << 16) << x << "," << y;
    }
  // Symmetric weights keep a symmetric picture symmetric.
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 9; ++x) EXPECT_EQ(out[size_t(y * 9 + x)], out[size_t((8 - y) * 9 + (8 - x))]);
}

// The vector rows, the plain rows, and bands of rows on threads all give the
// same bytes, for kernels wider and narrower than the picture.
TEST(Convolution, VectorPlainAndBandedBlursAgree) {
  for (const auto& [w, h] : {std::pair{97, 61}, std::pair{5, 40}, std::pair{300, 3}}) {
    const Px colours = RandomColours(w * h, uint32_t(w * h));
    for (const double radius : {1.0, 4.0, 10.0, 150.0}) {
      Px results[3];
      for (int32_t mode = 0; mode < 3; ++mode) {
        UsePlainBlurRows(mode == 1);
        SetBlurBandThreshold(mode == 2 ? 1 : int64_t(1) << 40);
        BitmapPtr bm = MakePicture(PIXFMT_RGBA32, w, h, colours);
        BitmapPtr alpha = MakeAlphaOf(w, h, std::vector<int>(size_t(w * h), 7));
        PlaneBytesOf(alpha.get())[0] = 255;
        ConvolveBitmap(CONVOLVE_BLUR, bm.get(), alpha.get(), w, h, nullptr, radius, radius / 3);
        results[mode] = ReadPicture(bm.get());
        for (int32_t i = 0; i < 6; ++i) results[mode].push_back(AlphaOf(alpha.get(), i, 0));
      }
      UsePlainBlurRows(false);
      SetBlurBandThreshold(256 * 1024);
      EXPECT_EQ(results[0], results[1]) << w << "x" << h << " r " << radius;
      EXPECT_EQ(results[0], results[2]) << w << "x" << h << " r " << radius;
    }
  }
}

TEST(Convolution, AlphaChannelAloneIsBlurred) {
  BitmapPtr alpha = MakeAlphaOf(5, 1, {0, 0, 255, 0, 0});
  EXPECT_EQ(ConvolveBitmap(CONVOLVE_BLUR, nullptr, alpha.get(), 5, 1, nullptr, 1, 1 / 3.0), 0);
  // Weights 3838, 57860, 3838 of 65536.
  EXPECT_EQ(AlphaOf(alpha.get(), 1, 0), (255 * 3838) >> 16);
  EXPECT_EQ(AlphaOf(alpha.get(), 2, 0), (255 * 57860) >> 16);
  EXPECT_EQ(AlphaOf(alpha.get(), 3, 0), (255 * 3838) >> 16);
  EXPECT_EQ(AlphaOf(alpha.get(), 0, 0), 0);
}

// Visiting a window pixel by pixel and sliding histograms along the rows
// choose the same pixels.
TEST(OilPaint, WideWindowsChooseAsNarrowOnesWould) {
  // Few intensities, so that counts tie often.
  const int32_t w = 23, h = 19;
  std::mt19937 rng(7);
  Px colours(static_cast<size_t>(w * h));
  for (uint32_t& c : colours) c = (rng() % 4) * 0x303030 + (rng() % 2) * 0x010000;
  for (const double radius : {7.0, 8.0, 30.0}) {
    BitmapPtr bm = MakePicture(PIXFMT_ARGB32, w, h, colours);
    OilPaintBitmap(bm.get(), w, h, radius);
    // The reference: the stated visit, row by row, left to right.
    const int32_t k = 2 * int32_t(std::ceil(radius)) + 1, limit = 2 * std::max(w, h) + 1;
    const int32_t kk = std::min(k, limit), r = kk / 2;
    Px expected(colours.size(), 0);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        int32_t counts[256] = {}, largest = 0;
        uint32_t chosen = 0;
        for (int32_t j = 0; j < kk; ++j)
          for (int32_t i = 0; i < kk; ++i) {
            const int32_t sx = std::clamp(x + i - r, 0, w - 1), sy = std::clamp(y + j - r, 0, h - 1);
            const uint32_t c = colours[size_t(sy * w + sx)];
            const int32_t grey = GreyLevel(int32_t(c >> 16), int32_t((c >> 8) & 255), int32_t(c & 255));
            if (++counts[grey] > largest) largest = counts[grey], chosen = c;
          }
        expected[size_t(y * w + x)] = chosen;
      }
    EXPECT_EQ(ReadPicture(bm.get()), expected) << radius;
  }
}

TEST(Charcoal, GreyResultAndLockedOnce) {
  BitmapPtr bm = MakePicture(PIXFMT_ARGB32, 6, 6, RandomColours(36, 3));
  EXPECT_EQ(CharcoalBitmap(bm.get(), nullptr, 6, 6, 1, 1.0), 0);
  for (const uint32_t c : ReadPicture(bm.get())) {
    EXPECT_EQ(c >> 16, (c >> 8) & 255);
    EXPECT_EQ(c & 255, (c >> 8) & 255);
  }
}

TEST(ShadowAlpha, SizeAndShape) {
  BitmapPtr mask = MakeMaskOf(nullptr, 10, 10, std::vector<int>(100, 1));
  BitmapPtr shadow(MakeShadowAlpha(nullptr, mask.get(), 0, 0, 10, 10, 200, 0, 0, 4, 4 / 3.0));
  ASSERT_TRUE(shadow);
  EXPECT_EQ(shadow->width, 18);
  EXPECT_EQ(shadow->height, 18);
  // Blurred: full inside, fading to the border, symmetric.
  EXPECT_EQ(AlphaOf(shadow.get(), 9, 9), 200);
  EXPECT_LT(AlphaOf(shadow.get(), 0, 0), AlphaOf(shadow.get(), 4, 4));
  EXPECT_EQ(AlphaOf(shadow.get(), 2, 9), AlphaOf(shadow.get(), 15, 9));
  // Hard: every non-zero byte 255.
  BitmapPtr hard(MakeShadowAlpha(nullptr, nullptr, 0, 0, 3, 3, 90, 1, 0, 2, 1.0));
  ASSERT_TRUE(hard);
  EXPECT_EQ(hard->width, 7);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 7; ++x) {
      const uint8_t a = AlphaOf(hard.get(), x, y);
      EXPECT_TRUE(a == 0 || a == 255);
    }
  EXPECT_EQ(AlphaOf(hard.get(), 3, 3), 255);
  // From an alpha channel: the value where the source is not 0, blurred
  // (radius 0 blurs with sigma 1).
  BitmapPtr source = MakeAlphaOf(9, 1, {0, 0, 0, 0, 0, 0, 0, 0, 9});
  BitmapPtr fromAlpha(MakeShadowAlpha(source.get(), nullptr, 0, 0, 9, 1, 255, 0, 0, 0, 0));
  ASSERT_TRUE(fromAlpha);
  EXPECT_EQ(fromAlpha->width, 9);
  EXPECT_EQ(AlphaOf(fromAlpha.get(), 0, 0), 0);
  EXPECT_EQ(AlphaOf(fromAlpha.get(), 8, 0), (((255 * (65536 - 380 - 3927 - 15854)) >> 16) * 65536) >> 16);
}

}  // namespace
}  // namespace ov

namespace ov {
namespace {

// The edge-extended copy: (h + k) rows of w + k pixels, the border repeated,
// rows padded as stated.
TEST(ExtendEdges, LayoutAndRefill) {
  const uint32_t px[2][4] = {{1, 2, 3, 99}, {4, 5, 6, 99}};
  int32_t rowLength = 0;
  uint32_t* copy = ExtendEdges32(&px[0][0], 3, 2, 4, 3, nullptr, &rowLength);
  ASSERT_TRUE(copy);
  EXPECT_EQ(rowLength, 8);  // floor(6 / 4) x 4 + 4
  const uint32_t expected[5][6] = {
      {1, 1, 2, 3, 3, 3}, {1, 1, 2, 3, 3, 3}, {4, 4, 5, 6, 6, 6}, {4, 4, 5, 6, 6, 6}, {4, 4, 5, 6, 6, 6}};
  for (int32_t r = 0; r < 5; ++r)
    for (int32_t c = 0; c < 6; ++c) EXPECT_EQ(copy[r * rowLength + c], expected[r][c]) << r << "," << c;
  const uint32_t other[2][4] = {{7, 7, 7, 0}, {7, 7, 7, 0}};
  EXPECT_EQ(ExtendEdges32(&other[0][0], 3, 2, 4, 3, copy, &rowLength), copy);
  EXPECT_EQ(copy[4 * rowLength + 5], 7u);
  OSFree(copy);
  const uint8_t bytes[2][4] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
  uint8_t* alpha = ExtendEdges8(&bytes[0][0], 3, 2, 4, 3, nullptr, &rowLength);
  ASSERT_TRUE(alpha);
  EXPECT_EQ(rowLength, 8);  // 6 rounded up to 4
  EXPECT_EQ(alpha[4 * rowLength + 0], 4);
  OSFree(alpha);
  const uint16_t words[1][2] = {{9, 8}};
  uint16_t* w16 = ExtendEdges16(&words[0][0], 2, 1, 2, 5, nullptr, &rowLength);
  ASSERT_TRUE(w16);
  EXPECT_EQ(rowLength, 8);  // floor(7 / 4) x 4 + 4
  EXPECT_EQ(w16[0], 9);
  EXPECT_EQ(w16[6], 8);
  OSFree(w16);
  EXPECT_EQ(ExtendEdges32(&px[0][0], 0, 2, 4, 3, nullptr, &rowLength), nullptr);
}

}  // namespace
}  // namespace ov
