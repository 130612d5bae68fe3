// Ripple and swirl: stated edge cases, the cross-fade and alpha modes the
// transitions use, and damping radii that cannot be 0.
#include <gtest/gtest.h>

#include <random>

#include "picture_fixtures.h"
#include "imaging/ripple_swirl.h"

namespace ov {
namespace {

Px Random(int32_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  Px px(static_cast<size_t>(count));
  for (uint32_t& c : px) c = rng() & 0xFFFFFF;
  return px;
}

Px Swirled(int32_t w, int32_t h, const Px& px, int32_t angle) {
  BitmapPtr bm = MakePicture(PIXFMT_ARGB32, w, h, px);
  EXPECT_EQ(SwirlBitmap(bm.get(), nullptr, nullptr, w, h, angle), 0);
  return ReadPicture(bm.get());
}

TEST(Swirl, AnglesAreLimitedAndZeroKeeps) {
  const Px px = Random(16 * 12, 1);
  EXPECT_EQ(Swirled(16, 12, px, 400), Swirled(16, 12, px, 359));
  EXPECT_EQ(Swirled(16, 12, px, -400), Swirled(16, 12, px, -359));
  EXPECT_EQ(Swirled(16, 12, px, 0), px);
  EXPECT_NE(Swirled(16, 12, px, 90), Swirled(16, 12, px, -90));
  EXPECT_NE(Swirled(16, 12, px, 90), px);
}

// Outside the circle of radius max(w, h) / 2 (in scaled coordinates) no
// pixel moves; every result pixel is a source pixel.
TEST(Swirl, CornersStayAndPixelsOnlyMove) {
  const Px px = Random(20 * 20, 2);
  const Px out = Swirled(20, 20, px, 180);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{19, 0}, std::pair{0, 19}, std::pair{19, 19}})
    EXPECT_EQ(out[size_t(y * 20 + x)], px[size_t(y * 20 + x)]);
  for (const uint32_t c : out) EXPECT_NE(std::find(px.begin(), px.end(), c), px.end());
}

// The centre pixel never moves; amplitude 0 changes nothing; centre
// fractions beyond 0 ... 1 are limited.
TEST(Ripple, StatedEdgeCases) {
  const Px px = Random(21 * 15, 3);
  const auto rippled = [&](int32_t amplitude, double cx, double cy) {
    BitmapPtr bm = MakePicture(PIXFMT_ARGB32, 21, 15, px);
    EXPECT_EQ(WaterRippleBitmap(bm.get(), nullptr, nullptr, 21, 15, 6, amplitude, 0, cx, cy), 0);
    return ReadPicture(bm.get());
  };
  EXPECT_EQ(rippled(0, 0.5, 0.5), px);
  const Px strong = rippled(3, 0.5, 0.5);
  EXPECT_NE(strong, px);
  EXPECT_EQ(strong[size_t(7 * 21 + 10)], px[size_t(7 * 21 + 10)]);  // centre (10, 7)
  EXPECT_EQ(rippled(3, 2.0, -1.0), rippled(3, 1.0, 0.0));
}

// Masks and alpha bytes move with their pixels.
TEST(Ripple, MaskAndAlphaMoveAlong) {
  const int32_t w = 16, h = 16;
  Px px(size_t(w * h));
  std::vector<int> bits(size_t(w * h)), bytes(size_t(w * h));
  for (int32_t i = 0; i < w * h; ++i) {
    px[size_t(i)] = uint32_t(i);
    bits[size_t(i)] = i % 3 != 0;
    bytes[size_t(i)] = i % 251;
  }
  BitmapPtr bm = MakePicture(PIXFMT_ARGB32, w, h, px);
  BitmapPtr mask = MakeMaskOf(bm.get(), w, h, bits);
  EXPECT_EQ(WaterRippleBitmap(bm.get(), mask.get(), nullptr, w, h, 5, 4, 1, 0.5, 0.5), 0);
  const Px out = ReadPicture(bm.get());
  for (int32_t i = 0; i < w * h; ++i) {
    const int32_t from = int32_t(out[size_t(i)]);
    EXPECT_EQ(MaskBitOf(mask.get(), i % w, i / w), from % 3 != 0) << i;
  }
  BitmapPtr bm2 = MakePicture(PIXFMT_ARGB32, w, h, px);
  BitmapPtr alpha = MakeAlphaOf(w, h, bytes);
  EXPECT_EQ(SwirlBitmap(bm2.get(), nullptr, alpha.get(), w, h, 120), 0);
  const Px out2 = ReadPicture(bm2.get());
  for (int32_t i = 0; i < w * h; ++i) EXPECT_EQ(AlphaOf(alpha.get(), i % w, i / w), int32_t(out2[size_t(i)]) % 251);
}

// A 1 x 1 picture and a centre in the corner have no distance to damp over:
// the radius is at least 1, nothing divides by 0 and the pixel stays.
TEST(Ripple, DampingRadiusIsAtLeastOne) {
  BitmapPtr one = MakePicture(PIXFMT_ARGB32, 1, 1, {0x123456});
  EXPECT_EQ(WaterRippleBitmap(one.get(), nullptr, nullptr, 1, 1, 32, 5, 0, 0.5, 0.5), 0);
  EXPECT_EQ(ReadPicture(one.get()), Px{0x123456});
  EXPECT_EQ(SwirlBitmap(one.get(), nullptr, nullptr, 1, 1, 200), 0);
  EXPECT_EQ(ReadPicture(one.get()), Px{0x123456});
  const Px px = Random(9 * 7, 4);
  BitmapPtr corner = MakePicture(PIXFMT_RGB16, 9, 7, px);
  EXPECT_EQ(WaterRippleBitmap(corner.get(), nullptr, nullptr, 9, 7, 1, 2, 0, 0.0, 0.0), 0);
  EXPECT_EQ(ReadPicture(corner.get())[0], px[0] & 0xF8FCF8);
}

// The transition modes: with blend pixels a cross-fade by the frame's fade,
// in alpha mode the destination alpha fades and the pixels come from the
// source.
TEST(Ripple, CrossFadeAndAlphaModes) {
  const int32_t w = 8, h = 6;
  std::vector<uint32_t> source(size_t(w * h), 0xC08040), blend(size_t(w * h), 0x4080C0), dest(size_t(w * h), 0);
  std::vector<int32_t> distances(size_t(w * h));
  std::vector<double> sine(kWaveTableEntries);
  RippleRequest r{};
  r.planes.source = source.data();
  r.planes.blend = blend.data();
  r.planes.dest = dest.data();
  r.planes.sourceRowLength = r.planes.blendRowLength = r.planes.destRowLength = w;
  r.planes.width = w;
  r.planes.height = h;
  r.planes.format = PIXFMT_ARGB32;
  r.distances = distances.data();
  r.sineTable = sine.data();
  r.wavelength = 10;
  r.amplitudeStep = 0;  // no movement: only the fade shows
  r.halfFrames = 5;
  r.centreX = 4;
  r.centreY = 3;
  r.dampingRadius = 4;
  InitRippleTables(r);
  EXPECT_NEAR(sine[1571], 1.0, 1e-6);
  EXPECT_EQ(distances[0], 5);  // (0, 0) from (4, 3)
  RipplePixels32(r, 4);        // fade 4 x 255 / 10 = 102
  const auto mix = [](int32_t b, int32_t s) { return b + (((s - b) * 102) >> 8); };
  EXPECT_EQ(dest[0], uint32_t(mix(0x40, 0xC0) << 16 | mix(0x80, 0x80) << 8 | mix(0xC0, 0x40)));

  std::vector<uint8_t> map(size_t(w * h), 200), alpha(size_t(w * h), 9);
  map[0] = 0;
  r.planes.blend = nullptr;
  r.planes.alphaMap = map.data();
  r.planes.sourceAlphaRowBytes = w;
  r.planes.destAlpha = alpha.data();
  r.planes.destAlphaRowBytes = w;
  std::fill(dest.begin(), dest.end(), 0x111111);
  RipplePixels32(r, 4);
  EXPECT_EQ(alpha[0], 0);
  EXPECT_EQ(dest[0], 0x111111u);
  EXPECT_EQ(alpha[1], 200 * 102 / 255);
  EXPECT_EQ(dest[1], 0xC08040u);
  r.planes.invertFade = 1;
  RipplePixels32(r, 4);
  EXPECT_EQ(alpha[1], 200 * (255 - 102) / 255);
  // No half frame count: counted as 1 rather than divided by.
  r.halfFrames = 0;
  RipplePixels32(r, 1);
  EXPECT_EQ(alpha[1], 200 * (255 - 127) / 255);
}

}  // namespace
}  // namespace ov
