// Arguments no script should pass, passed anyway: huge radii, NaN and
// infinities, 1 x 1 pictures, sizes beyond the bitmap, singular
// distortions. Each ends in the stated error or a clamped result, quickly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "picture_fixtures.h"
#include "imaging/bitmap_filters.h"
#include "imaging/convolution.h"
#include "imaging/distort_bitmap.h"
#include "imaging/gradient_renderer.h"
#include "imaging/layer_filters.h"
#include "imaging/ripple_swirl.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

Px Random(int32_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  Px px(static_cast<size_t>(count));
  for (uint32_t& c : px) c = rng() & 0xFFFFFF;
  return px;
}

// Radii far beyond the picture act as radii of the picture's size: the
// kernel stops where it would only repeat the border, buffers are sized in
// 64 bits, and the work stays proportional to the picture.
TEST(HostileArguments, HugeBlurRadiiAreLimitedToThePicture) {
  const Px px = Random(120 * 90, 1);
  BitmapPtr a = MakePicture(PIXFMT_ARGB32, 120, 90, px);
  BitmapPtr b = MakePicture(PIXFMT_ARGB32, 120, 90, px);
  BitmapPtr alpha = MakeAlphaOf(120, 90, std::vector<int>(120 * 90, 99));
  EXPECT_EQ(ConvolveBitmap(CONVOLVE_BLUR, a.get(), alpha.get(), 120, 90, nullptr, 1e9, 1e9 / 3), 0);
  // The same as the widest kernel that still reaches new pixels.
  EXPECT_EQ(ConvolveBitmap(CONVOLVE_BLUR, b.get(), nullptr, 120, 90, nullptr, 120, 1e9 / 3), 0);
  EXPECT_EQ(ReadPicture(a.get()), ReadPicture(b.get()));
  EXPECT_EQ(AlphaOf(alpha.get(), 60, 45), 99);
  // A huge sigma without a radius: radius 0 means sigma 1 (width 7).
  EXPECT_EQ(ConvolveBitmap(CONVOLVE_BLUR, a.get(), nullptr, 120, 90, nullptr, 0, 1e300), 0);
}

TEST(HostileArguments, NotANumber) {
  const Px px = Random(16 * 16, 2);
  for (const auto& [radius, sigma] : {std::pair{kNaN, 1.0}, std::pair{3.0, kNaN}, std::pair{3.0, kInf},
                                      std::pair{kInf, 1.0}, std::pair{-kInf, kNaN}, std::pair{-5.0, -2.0}}) {
    for (const int32_t kernel : {CONVOLVE_BLUR, CONVOLVE_EDGE, CONVOLVE_EMBOSS, CONVOLVE_SHARPEN}) {
      BitmapPtr bm = MakePicture(PIXFMT_RGB16, 16, 16, px);
      EXPECT_EQ(ConvolveBitmap(kernel, bm.get(), nullptr, 16, 16, nullptr, radius, sigma), 0);
    }
    BitmapPtr bm = MakePicture(PIXFMT_ARGB32, 16, 16, px);
    EXPECT_EQ(OilPaintBitmap(bm.get(), 16, 16, radius), 0);
    EXPECT_EQ(CharcoalBitmap(bm.get(), nullptr, 16, 16, radius, sigma), 0);
    BitmapPtr shadow(MakeShadowAlpha(nullptr, nullptr, 0, 0, 5, 5, 255, 1, 1, radius, sigma));
    EXPECT_TRUE(shadow);
  }
  BitmapPtr bm = MakePicture(PIXFMT_ARGB32, 8, 8, px);
  EXPECT_EQ(ModulateBitmap(bm.get(), 8, 8, kNaN, kInf, -kInf), 0);
  EXPECT_EQ(GammaBitmap(bm.get(), 8, 8, kNaN, kInf, 1e-300), 0);
  EXPECT_EQ(WaterRippleBitmap(bm.get(), nullptr, nullptr, 8, 8, -7, INT32_MAX, INT32_MIN, kNaN, kInf), 0);
  EXPECT_EQ(SwirlBitmap(bm.get(), nullptr, nullptr, 8, 8, INT32_MIN), 0);
  uint8_t table[256];
  BuildGammaTable(table, kNaN);
  EXPECT_EQ(table[255], 0);
  BuildGammaTable(table, kInf);
  EXPECT_EQ(table[1], 255);
  // Gradients with fractions out of range still draw inside the bitmap.
  RegisterGradientRenderer();
  GradientDef g{};
  InitGradientSettings(&g);
  g.type = GRADIENT_RADIAL;
  g.startColour = 0xFFFFFF;
  g.centreX = kNaN;
  g.centreY = 1e300;
  g.border = kInf;
  DrawGradient(bm.get(), 0, 0, 8, 8, &g);
  g.type = GRADIENT_CONICAL;
  g.angle = INT32_MIN;
  g.balance = kNaN;
  DrawGradient(bm.get(), 0, 0, 8, 8, &g);
  g.type = GRADIENT_LINEAR;
  g.stopCount = 2;
  g.stops[0] = {0xFF0000, kNaN};
  g.stops[1] = {0x00FF00, -1e300};
  DrawGradient(bm.get(), 0, 0, 8, 8, &g);
  g.stopCount = 0;
  g.angle = INT32_MAX;
  DrawGradient(bm.get(), 0, 0, 8, 8, &g);
}

// Oil paint with a huge radius: the window is limited to twice the
// picture's size (beyond it only the border repeats) and slides, so the work
// grows with the window's side, not its area.
TEST(HostileArguments, HugeOilPaintRadiusIsLimited) {
  const Px px = Random(60 * 40, 3);
  BitmapPtr huge = MakePicture(PIXFMT_ARGB32, 60, 40, px);
  BitmapPtr widest = MakePicture(PIXFMT_ARGB32, 60, 40, px);
  EXPECT_EQ(OilPaintBitmap(huge.get(), 60, 40, 1e9), 0);
  EXPECT_EQ(OilPaintBitmap(widest.get(), 60, 40, 60), 0);
  EXPECT_EQ(ReadPicture(huge.get()), ReadPicture(widest.get()));
}

// Contrast passes reach a picture they no longer change within some 50
// passes; two billion passes stop there with the same result.
TEST(HostileArguments, ContrastPassesStopWhenNothingChanges) {
  const Px px = Random(64 * 64, 6);
  BitmapPtr many = MakePicture(PIXFMT_ARGB32, 64, 64, px);
  BitmapPtr some = MakePicture(PIXFMT_ARGB32, 64, 64, px);
  EXPECT_EQ(ContrastBitmap(many.get(), 64, 64, 1, INT32_MAX, nullptr), 0);
  EXPECT_EQ(ContrastBitmap(some.get(), 64, 64, 1, 300, nullptr), 0);
  EXPECT_EQ(ReadPicture(many.get()), ReadPicture(some.get()));
}

// The shadow's border grows by the radius on each side, limited to the
// shape's size: a radius of 1e9 makes a 3 x 3 times larger channel, not one
// of 2e9 columns.
TEST(HostileArguments, ShadowRadiusIsLimited) {
  BitmapPtr shadow(MakeShadowAlpha(nullptr, nullptr, 0, 0, 10, 6, 255, 0, 0, 1e9, 1e9 / 3));
  ASSERT_TRUE(shadow);
  EXPECT_EQ(shadow->width, 30);
  EXPECT_EQ(shadow->height, 26);
  BitmapPtr none(MakeShadowAlpha(nullptr, nullptr, 0, 0, 0, 6, 255, 0, 0, 4, 1));
  EXPECT_FALSE(none);
}

// Every named filter on a 1 x 1 picture, with and without mask or alpha, in
// the three pixel sizes: nothing divides by zero or reads past the pixel.
TEST(HostileArguments, OneByOnePictures) {
  for (const int32_t format : {PIXFMT_RGB16, PIXFMT_RGB24, PIXFMT_ARGB32}) {
    for (int32_t filter = 0; filter < kLayerFilterCount; ++filter) {
      for (int32_t planes = 0; planes < 3; ++planes) {
        BitmapPtr bm = MakePicture(format, 1, 1, {0x808080});
        BitmapPtr mask = planes == 1 ? MakeMaskOf(bm.get(), 1, 1, {1}) : nullptr;
        BitmapPtr alpha = planes == 2 ? MakeAlphaOf(1, 1, {128}) : nullptr;
        FilterSlot slot = DefaultFilterSlot(filter);
        EXPECT_EQ(RunLayerFilter(filter, slot, bm.get(), mask.get(), alpha.get(), 1, 1), 0) << filter;
        slot.intArgs[0] = slot.intArgs[1] = slot.intArgs[2] = INT32_MAX;
        slot.floatArgs[0] = slot.floatArgs[1] = slot.floatArgs[2] = 1e30f;
        EXPECT_EQ(RunLayerFilter(filter, slot, bm.get(), mask.get(), alpha.get(), 1, 1), 0) << filter;
        slot.intArgs[0] = slot.intArgs[1] = slot.intArgs[2] = INT32_MIN;
        slot.floatArgs[0] = slot.floatArgs[1] = slot.floatArgs[2] = -1e30f;
        EXPECT_EQ(RunLayerFilter(filter, slot, bm.get(), mask.get(), alpha.get(), 1, 1), 0) << filter;
      }
    }
    BitmapPtr bm = MakePicture(format, 1, 1, {0x808080});
    for (const int32_t method : {4, 9, 10, 12}) {
      DistortResult r{};
      const double args[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
      const int32_t counts[] = {0, 1, 2, 4, 6, 8, 10, 16};
      for (const int32_t count : counts) {
        const int32_t err = DistortBitmap(bm.get(), nullptr, nullptr, 1, 1, method, count, args, 1, &r);
        if (err == 0) {
          DeleteBitmap(r.bitmap);
          DeleteMaskBitmap(r.mask);
          DeleteAlphaBitmap(r.alpha);
        } else {
          EXPECT_EQ(err, ERR_WRONGUSAGE) << method << " " << count;
        }
      }
    }
  }
}

// Sizes larger than the bitmap are cut to it; planes smaller than the
// picture are left out rather than overrun.
TEST(HostileArguments, SizesBeyondTheBitmap) {
  const Px px = Random(6 * 5, 4);
  BitmapPtr bm = MakePicture(PIXFMT_ARGB32, 6, 5, px);
  BitmapPtr smallMask = MakeMaskOf(nullptr, 2, 2, {1, 0, 1, 0});
  BitmapPtr smallAlpha = MakeAlphaOf(2, 2, {1, 2, 3, 4});
  EXPECT_EQ(InvertBitmap(bm.get(), 6000, 5000, nullptr), 0);
  EXPECT_EQ(InvertBitmap(bm.get(), 6, 5, nullptr), 0);
  EXPECT_EQ(ReadPicture(bm.get()), px);
  EXPECT_EQ(PixelateBitmap(bm.get(), smallMask.get(), smallAlpha.get(), 600, 500, 1 << 30), 0);
  EXPECT_EQ(FlipBitmap(bm.get(), smallMask.get(), smallAlpha.get(), 600, 500, 1), 0);
  EXPECT_EQ(SwirlBitmap(bm.get(), smallMask.get(), smallAlpha.get(), 600, 500, 90), 0);
  EXPECT_EQ(WaterRippleBitmap(bm.get(), smallMask.get(), smallAlpha.get(), 600, 500, 3, 9, 0, 0.5, 0.5), 0);
  EXPECT_EQ(ConvolveBitmap(CONVOLVE_SHARPEN, bm.get(), smallAlpha.get(), 600, 500, nullptr, 0, 1), 0);
  EXPECT_EQ(FillRectAlpha(bm.get(), -100, -100, INT32_MAX, INT32_MAX, 0xFFFFFF, 255), 0);
  EXPECT_EQ(ReadPicture(bm.get()), Px(30, 0xFFFFFF));
  EXPECT_EQ(FillRectAlpha(bm.get(), INT32_MAX, INT32_MAX, INT32_MAX, 1, 0, 100), 0);
  EXPECT_EQ(LevelBitmap(bm.get(), 6, 5, -100, INT32_MAX, nullptr), 0);
  EXPECT_EQ(QuantizeBitmap(bm.get(), 6, 5, 0, 1), 0);
  EXPECT_EQ(QuantizeBitmap(bm.get(), 6, 5, 100000, 0), 0);
  BitmapPtr other = MakePicture(PIXFMT_ARGB32, 3, 3, Random(9, 5));
  EXPECT_EQ(MixBitmaps(bm.get(), other.get(), smallMask.get(), -4, 2, 1, -7, 100, 100, 1 << 30, nullptr, 0, 0), 0);
  EXPECT_EQ(MixBitmaps(bm.get(), other.get(), nullptr, 0, 0, 0, 0, 100, 100, 99, smallAlpha.get(), 500, 500), 0);
  BitmapPtr keyMask(MaskFromColorKey(bm.get(), 6, 5, 0xFFFFFF));
  EXPECT_TRUE(keyMask);
  BitmapPtr hugeKey(MaskFromColorKey(bm.get(), 1 << 30, 1 << 30, 0xFFFFFF));
  ASSERT_TRUE(hugeKey);
  EXPECT_EQ(hugeKey->width, 6);
  EXPECT_EQ(hugeKey->height, 5);
}

// A bitmap that cannot be locked is reported, and nothing else happens.
TEST(HostileArguments, MissingBitmapsReportTheLock) {
  EXPECT_EQ(InvertBitmap(nullptr, 4, 4, nullptr), ERR_LOCKBMAP);
  EXPECT_EQ(SolarizeBitmap(nullptr, 4, 4, 9), ERR_LOCKBMAP);
  EXPECT_EQ(ConvolveBitmap(CONVOLVE_BLUR, nullptr, nullptr, 4, 4, nullptr, 1, 1), 0);
  EXPECT_EQ(OilPaintBitmap(nullptr, 4, 4, 1), ERR_LOCKBMAP);
  EXPECT_EQ(SwirlBitmap(nullptr, nullptr, nullptr, 4, 4, 9), ERR_LOCKBMAP);
  EXPECT_EQ(WaterRippleBitmap(nullptr, nullptr, nullptr, 4, 4, 9, 1, 0, 0.5, 0.5), ERR_LOCKBMAP);
  EXPECT_EQ(MixBitmaps(nullptr, nullptr, nullptr, 0, 0, 0, 0, 4, 4, 9, nullptr, 0, 0), ERR_LOCKBMAP);
  EXPECT_EQ(ModulateBitmap(nullptr, 4, 4, 1, 1, 1), 0);  // changes nothing: no lock
  EXPECT_EQ(MaskFromColorKey(nullptr, 4, 4, 0), nullptr);
  DistortResult r{};
  EXPECT_EQ(DistortBitmap(nullptr, nullptr, nullptr, 4, 4, 12, 0, nullptr, 0, &r), ERR_WRONGUSAGE);
}

}  // namespace
}  // namespace ov
