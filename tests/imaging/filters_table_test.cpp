// One table of effects over one small picture in formats 4 (RGB565), 10
// (ARGB) and 12 (RGBA): every expected picture follows from the filter's
// stated formula applied to the fixture (channels, thresholds, integer
// kernels), worked out independently of the code under test.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "picture_fixtures.h"
#include "imaging/bitmap_filters.h"
#include "imaging/blur_rows.h"
#include "imaging/convolution.h"
#include "imaging/distort_bitmap.h"
#include "imaging/ripple_swirl.h"

namespace ov {
namespace {

// Four columns by three rows: each picture below lists its twelve pixels row by row. Changing
// either number means working out every expected picture again, and it moves the point at which a
// kernel no longer fits.
constexpr int32_t kW = 4, kH = 3;
// Every channel is exact in RGB565, so the three formats start equal.
const Px kFixture = {0xF8FC08, 0x102040, 0x808080, 0x000000, 0x406080, 0xF8FCF8,
                     0xC86430, 0x080408, 0x20A060, 0x783CF0, 0x606060, 0xF00888};

// Each channel becomes 255 minus itself: 0xF8FC08 turns into 0x0703F7.
const Px k_invert = {0x0703F7, 0xEFDFBF, 0x7F7F7F, 0xFFFFFF, 0xBF9F7F, 0x070307, 0x379BCF, 0xF7FBF7, 0xDF5F9F, 0x87C30F, 0x9F9F9F, 0x0FF777};
// Only channels above the threshold are inverted. In 0xC86430 the red 200 becomes 55 (0x37), while
// the green, exactly 100 (0x64), stays.
const Px k_solarize100 = {0x070308, 0x102040, 0x7F7F7F, 0x000000, 0x40607F, 0x070307, 0x376430, 0x080408, 0x205F60, 0x873C0F, 0x606060, 0x0F0877};
// With the threshold at 0 every channel but 0 itself is inverted, so the black pixel stays black
// here, while k_invert turns it white.
const Px k_solarize_neg = {0x0703F7, 0xEFDFBF, 0x7F7F7F, 0x000000, 0xBF9F7F, 0x070307, 0x379BCF, 0xF7FBF7, 0xDF5F9F, 0x87C30F, 0x9F9F9F, 0x0FF777};
const Px k_gray = {0xDEDEDE, 0x1E1E1E, 0x7F7F7F, 0x000000, 0x5A5A5A, 0xFAFAFA, 0x7B7B7B, 0x050505, 0x727272, 0x626262, 0x606060, 0x5B5B5B};
// Only the pixels with the greys 0xDE and 0xFA in k_gray turn white; the next lower grey, 0x7F,
// already falls to black.
const Px k_bw = {0xFFFFFF, 0x000000, 0x000000, 0x000000, 0x000000, 0xFFFFFF, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000};
// Each channel is raised to 1 / gamma on a scale of 0 to 1. In 0x102040 the red 16 gives 255 *
// sqrt(16 / 255), about 64 (0x40); green with gamma 1 stays; the blue 64 gives 64 * 64 / 255,
// about 16 (0x10).
const Px k_gamma = {0xFBFC00, 0x402010, 0xB58040, 0x000000, 0x806040, 0xFBFCF1, 0xE26409, 0x2D0400, 0x5AA024, 0xAF3CE2, 0x9C6024, 0xF70849};
// A gamma of 0 clears its channel and is no error; green and blue, with gamma 1, keep their
// values.
const Px k_gamma_red0 = {0x00FC08, 0x002040, 0x008080, 0x000000, 0x006080, 0x00FCF8, 0x006430, 0x000408, 0x00A060, 0x003CF0, 0x006060, 0x000888};
// The largest channel moves away from the middle and the other two keep their ratio to it. In
// 0x102040 the blue falls from 64 to 50 (0x32), and the same factor takes green from 32 to 25
// (0x19). 0x406080 stays, because its largest channel, 0x80, is in the middle.
const Px k_contrast_up = {0xF9FD08, 0x0C1932, 0x808080, 0x000000, 0x406080, 0xF9FDF9, 0xD56A33, 0x040204, 0x21A865, 0x7B3DF6, 0x575757, 0xF6088B};
const Px k_contrast_down = {0xF6FA07, 0x13264D, 0x7F7F7F, 0x000000, 0x3F5F7F, 0xF6FAF6, 0xBA5D2C, 0x0B050B, 0x1E975A, 0x743AE9, 0x686868, 0xE90784};
// The second round starts from the rounded result of the first: 0x60 falls to 0x57 and then to
// 0x4C.
const Px k_contrast_up2 = {0xF9FD08, 0x081224, 0x808080, 0x000000, 0x406080, 0xF9FDF9, 0xE17036, 0x020102, 0x23B26B, 0x7D3EFA, 0x4C4C4C, 0xFA088D};
// Level 128 takes half of the fill colour and half of the pixel: black becomes 248 / 2 = 124
// (0x7C) in red, and the green 0xFC of the first pixel drops to 0x7E.
const Px k_tint = {0xF87E04, 0x841020, 0xBC4040, 0x7C0000, 0x9C3040, 0xF87E7C, 0xE03218, 0x800204, 0x8C5030, 0xB81E78, 0xAC3030, 0xF40444};
const Px k_tint255 = {0xF80000, 0xF80000, 0xF80000, 0xF80000, 0xF80000, 0xF80000, 0xF80000, 0xF80000, 0xF80000, 0xF80000, 0xF80000, 0xF80000};
// Each block takes the colour of its top left pixel, not an average. Three rows leave the last
// blocks one row high, and they follow the same rule.
const Px k_pixelate2 = {0xF8FC08, 0xF8FC08, 0x808080, 0x808080, 0xF8FC08, 0xF8FC08, 0x808080, 0x808080, 0x20A060, 0x20A060, 0x606060, 0x606060};
const Px k_flipx = {0x000000, 0x808080, 0x102040, 0xF8FC08, 0x080408, 0xC86430, 0xF8FCF8, 0x406080, 0xF00888, 0x606060, 0x783CF0, 0x20A060};
const Px k_flipy = {0x20A060, 0x783CF0, 0x606060, 0xF00888, 0x406080, 0xF8FCF8, 0xC86430, 0x080408, 0xF8FC08, 0x102040, 0x808080, 0x000000};
// All channels are scaled by 255 / 222, cut to whole numbers and clipped: 128 becomes 147 (0x93),
// while 240 would give 275 and ends at 0xFF. 222 is the grey 0xDE of the first pixel in k_gray.
const Px k_normalize = {0xFFFF09, 0x122449, 0x939393, 0x000000, 0x496E93, 0xFFFFFF, 0xE57237, 0x090409, 0x24B76E, 0x8944FF, 0x6E6E6E, 0xFF099C};
// The greys 30 and 123, third and ninth darkest in k_gray, become the new black and white. A
// channel of 64 gives (64 - 30) * 255 / 93, about 93 (0x5D); 16 clips to 0 and 128 to 0xFF.
const Px k_level = {0xFFFF00, 0x00055D, 0xFFFFFF, 0x000000, 0x5DB4FF, 0xFFFFFF, 0xFFBF31, 0x000000, 0x05FFB4, 0xF652FF, 0xB4B4B4, 0xFF00FF};
const Px k_sepia = {0xFFFFC1, 0x2C0B00, 0xC1934D, 0x0B0000, 0x865B1A, 0xFFFFE4, 0xBA8C48, 0x100000, 0xAD7F3B, 0x936725, 0x906422, 0x895D1B};
// Without saturation the lightness remains, the mean of the largest and smallest channel: 0xF8FC08
// gives (252 + 8) / 2 = 130 (0x82). The weighted grey in k_gray is 0xDE for the same pixel.
const Px k_modulate_sat0 = {0x828282, 0x282828, 0x808080, 0x000000, 0x606060, 0xFAFAFA, 0x7C7C7C, 0x060606, 0x606060, 0x969696, 0x606060, 0x7C7C7C};
// Eight times the pixel minus its eight neighbours, with border pixels repeated outside the
// picture. For the blue of 0x406080 that is 1024 - 888 = 136 (0x88); its red and green fall below
// 0 and clip to 0.
const Px k_edge = {0xFFFF00, 0x000000, 0xFFFFFF, 0x000000, 0x000088, 0xFFFFFF, 0xFFDC00, 0x000000, 0x00EC00, 0x4800FF, 0x00B400, 0xFF00FF};
const Px k_blur_r0 = {0x9EAB40, 0x7C7D55, 0x5B504B, 0x342327, 0x76956B, 0x7F7C79, 0x775262, 0x60243F, 0x508781, 0x706E91, 0x884A7C, 0x9A2365};
const Px k_blur_r1 = {0xE0E712, 0x2F3C49, 0x757170, 0x070707, 0x51737D, 0xD7D4DA, 0xB5663F, 0x1E0911, 0x279769, 0x784CDF, 0x6E5867, 0xDA0C7D};
const Px k_emboss = {0xFFFF00, 0x000000, 0x8B858B, 0x000000, 0xAF60FF, 0xFFFFFF, 0xFFFF00, 0x000000, 0x001F00, 0x8300FF, 0xB9FF12, 0xFF00FF};
const Px k_sharpen = {0xFFFF00, 0x000028, 0xA0A7A7, 0x000000, 0x133189, 0xFFFFFF, 0xFF6E02, 0x000000, 0x00B539, 0x7B0DFF, 0x357042, 0xFF00A9};
// Every result is a colour of the fixture, so nothing is blended. Radius 0 still repaints the
// picture, unlike a pixelate size of 1.
const Px k_oil_r0 = {0xF8FC08, 0xF8FC08, 0x102040, 0x000000, 0xF8FC08, 0xF8FC08, 0x102040, 0x000000, 0x20A060, 0x20A060, 0x783CF0, 0xF00888};
const Px k_oil_r2 = {0xF8FC08, 0xF8FC08, 0x000000, 0x000000, 0xF8FC08, 0xF8FC08, 0x000000, 0x000000, 0x20A060, 0x20A060, 0xF00888, 0xF00888};
// Cutting k_blur_r0 to its top bits is not enough for RGB565: the first pixel's blue would stay
// 0x40, but the blur gives 0x3B there, which is stored as 0x38.
const Px k_blur_r0_16 = {0x98AA3B, 0x7A7D53, 0x564F4A, 0x322126, 0x729366, 0x7B7B77, 0x71515F, 0x5D233D, 0x4D847D, 0x6A6E8F, 0x834A77, 0x962162};
const Px k_blur_r1_16 = {0xDEE40F, 0x2B3A49, 0x746F6C, 0x000400, 0x4F7277, 0xD5D3D6, 0xAF643E, 0x1B080E, 0x229569, 0x7749D8, 0x6C5865, 0xD30B78};

// One row of the table. run edits the given bitmap in place and returns the filter's error code, 0
// for success. expected points at a shared constant, so cases that must change nothing all use
// kFixture.
struct Case {
  const char* name;
  std::function<int32_t(BitmapHandle*)> run;
  const Px* expected;
  // Format 4: null keeps the top bits of `expected`; an own picture where
  // a step in between already loses the low bits; none for `only32`.
  const Px* expected16;
  bool only32;
};

// Gives the distortion the in-place form the table needs. It works only for distortions whose
// output box equals the picture, as the barrel identity's does. On an error it returns before
// there is anything to release.
int32_t Distort(BitmapHandle* bm, int32_t method, std::vector<double> args, int32_t smooth) {
  DistortResult r{};
  const int32_t err = DistortBitmap(bm, nullptr, nullptr, kW, kH, method, int32_t(args.size()), args.data(), smooth, &r);
  if (err) return err;
  // The distortion makes a new bitmap (of the program's pixel format): its
  // colours go back into the table's picture.
  BitmapLock from{};
  LockBitmapPixels(r.bitmap, LOCKBITMAP_READ, &from);
  EXPECT_EQ(r.width, kW);
  EXPECT_EQ(r.height, kH);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x)
      SetRawPixel(bm, x, y, ARGBToPixel(ReadLockedPixel(from, x, y), int32_t(GetBitmapAttr(bm, BMATTR_FORMAT)), false));
  UnlockBitmapPixels(&from);
  DeleteBitmap(r.bitmap);
  // No mask or alpha goes in, so smooth decides what comes back beside the picture; with 1 it is
  // an alpha channel and the mask is null. Both handles are released either way.
  DeleteMaskBitmap(r.mask);
  DeleteAlphaBitmap(r.alpha);
  return 0;
}

// Each case gets a fresh picture, so their order does not matter. Their names do: the 24-bit test
// below picks the cases it skips by name.
const Case kCases[] = {
    {"invert", [](BitmapHandle* b) { return InvertBitmap(b, kW, kH, nullptr); }, &k_invert, nullptr, false},
    {"solarize 100", [](BitmapHandle* b) { return SolarizeBitmap(b, kW, kH, 100); }, &k_solarize100, nullptr, false},
    {"solarize 300 is 255", [](BitmapHandle* b) { return SolarizeBitmap(b, kW, kH, 300); }, &kFixture, nullptr, false},
    {"solarize -5 is 0", [](BitmapHandle* b) { return SolarizeBitmap(b, kW, kH, -5); }, &k_solarize_neg, nullptr, false},
    {"grey", [](BitmapHandle* b) { return BitmapToGray(b, kW, kH, 0, nullptr); }, &k_gray, nullptr, false},
    {"black and white", [](BitmapHandle* b) { return BitmapToGray(b, kW, kH, 1, nullptr); }, &k_bw, nullptr, false},
    {"monochrome without dither", [](BitmapHandle* b) { return BitmapToMonochrome(b, kW, kH, 0); }, &k_bw, nullptr,
     false},
    {"gamma 2 1 0.5", [](BitmapHandle* b) { return GammaBitmap(b, kW, kH, 2.0, 1.0, 0.5); }, &k_gamma, nullptr, false},
    {"gamma 0 for red", [](BitmapHandle* b) { return GammaBitmap(b, kW, kH, 0.0, 1.0, 1.0); }, &k_gamma_red0, nullptr,
     false},
    {"gamma 1 1 1", [](BitmapHandle* b) { return GammaBitmap(b, kW, kH, 1.0, 1.0, 1.0); }, &kFixture, nullptr, false},
    {"modulate saturation 0", [](BitmapHandle* b) { return ModulateBitmap(b, kW, kH, 1.0, 0.0, 1.0); },
     &k_modulate_sat0, nullptr, false},
    {"contrast up", [](BitmapHandle* b) { return ContrastBitmap(b, kW, kH, 1, 1, nullptr); }, &k_contrast_up, nullptr,
     false},
    {"contrast down", [](BitmapHandle* b) { return ContrastBitmap(b, kW, kH, 0, 1, nullptr); }, &k_contrast_down,
     nullptr, false},
    {"contrast up twice", [](BitmapHandle* b) { return ContrastBitmap(b, kW, kH, 1, 2, nullptr); }, &k_contrast_up2,
     nullptr, true},
    {"contrast 0 times", [](BitmapHandle* b) { return ContrastBitmap(b, kW, kH, 1, 0, nullptr); }, &kFixture, nullptr,
     false},
    {"normalize", [](BitmapHandle* b) { return NormalizeBitmap(b, kW, kH, nullptr); }, &k_normalize, nullptr, false},
    {"level 2 9", [](BitmapHandle* b) { return LevelBitmap(b, kW, kH, 2, 9, nullptr); }, &k_level, nullptr, false},
    {"sepia 204", [](BitmapHandle* b) { return SepiaToneBitmap(b, kW, kH, 204); }, &k_sepia, nullptr, true},
    {"tint level 128", [](BitmapHandle* b) { return FillRectAlpha(b, 0, 0, kW, kH, 0xF80000, 128); }, &k_tint,
     nullptr, false},
    {"tint level 255", [](BitmapHandle* b) { return FillRectAlpha(b, 0, 0, kW, kH, 0xF80000, 255); }, &k_tint255,
     nullptr, false},
    {"pixelate 2", [](BitmapHandle* b) { return PixelateBitmap(b, nullptr, nullptr, kW, kH, 2); }, &k_pixelate2,
     nullptr, false},
    {"pixelate 1", [](BitmapHandle* b) { return PixelateBitmap(b, nullptr, nullptr, kW, kH, 1); }, &kFixture, nullptr,
     false},
    {"flip left-right", [](BitmapHandle* b) { return FlipBitmap(b, nullptr, nullptr, kW, kH, 1); }, &k_flipx, nullptr,
     false},
    {"flip top-bottom", [](BitmapHandle* b) { return FlipBitmap(b, nullptr, nullptr, kW, kH, 0); }, &k_flipy, nullptr,
     false},
    {"quantize 256", [](BitmapHandle* b) { return QuantizeBitmap(b, kW, kH, 256, 0); }, &kFixture, nullptr, false},
    {"blur radius 0", [](BitmapHandle* b) { return ConvolveBitmap(CONVOLVE_BLUR, b, nullptr, kW, kH, nullptr, 0, 0); },
     &k_blur_r0, &k_blur_r0_16, false},
    {"blur radius 1", [](BitmapHandle* b) {
       // The 3.0 keeps the division in floating point; 1 / 3 would be 0, and a sigma of 0 is what
       // the neighbouring cases test.
       return ConvolveBitmap(CONVOLVE_BLUR, b, nullptr, kW, kH, nullptr, 1, 1 / 3.0);
     }, &k_blur_r1, &k_blur_r1_16, false},
    {"blur radius 5 sigma 0", [](BitmapHandle* b) {
       // Sigma 0 does not mean the same at every radius: with radius 0 the picture is blurred,
       // with radius 5 it stays as it was and the call still returns 0.
       return ConvolveBitmap(CONVOLVE_BLUR, b, nullptr, kW, kH, nullptr, 5, 0);
     }, &kFixture, nullptr, false},
    {"edge", [](BitmapHandle* b) { return ConvolveBitmap(CONVOLVE_EDGE, b, nullptr, kW, kH, nullptr, 0, 0); },
     &k_edge, nullptr, false},
    {"emboss", [](BitmapHandle* b) { return ConvolveBitmap(CONVOLVE_EMBOSS, b, nullptr, kW, kH, nullptr, 1, 1); },
     &k_emboss, nullptr, false},
    {"sharpen", [](BitmapHandle* b) { return ConvolveBitmap(CONVOLVE_SHARPEN, b, nullptr, kW, kH, nullptr, 1, 1); },
     &k_sharpen, nullptr, false},
    {"sharpen wider than the picture", [](BitmapHandle* b) {
       // Radius 2 spans 2 * 2 + 1 = 5 pixels, more than the four columns. The filter then leaves
       // the picture alone and answers 0, not an error.
       return ConvolveBitmap(CONVOLVE_SHARPEN, b, nullptr, kW, kH, nullptr, 2, 1);
     }, &kFixture, nullptr, false},
    {"oil paint radius 0", [](BitmapHandle* b) { return OilPaintBitmap(b, kW, kH, 0); }, &k_oil_r0, nullptr, false},
    {"oil paint radius 2", [](BitmapHandle* b) { return OilPaintBitmap(b, kW, kH, 2); }, &k_oil_r2, nullptr, false},
    {"ripple amplitude 0", [](BitmapHandle* b) { return WaterRippleBitmap(b, nullptr, nullptr, kW, kH, 32, 0, 0, 0.5, 0.5); },
     &kFixture, nullptr, false},
    {"swirl 0", [](BitmapHandle* b) { return SwirlBitmap(b, nullptr, nullptr, kW, kH, 0); }, &kFixture, nullptr, false},
    {"barrel identity", [](BitmapHandle* b) { return Distort(b, 12, {0, 0, 0, 1}, 0); }, &kFixture, nullptr, false},
    {"barrel identity smooth", [](BitmapHandle* b) { return Distort(b, 12, {0, 0, 0, 1}, 1); }, &kFixture, nullptr,
     false},
};

// The parameter is the pixel format. The instantiated suite is named Formats/FilterTable, which
// keeps it apart from the plain TEST below that shares the name.
class FilterTable : public ::testing::TestWithParam<int32_t> {};

TEST_P(FilterTable, EveryEffectGivesItsStatedPixels) {
  const int32_t format = GetParam();
  for (const bool plain : {false, true}) {
    // The switch is shared program state. Both settings must give the same pixels for the whole
    // table, and the reset after the loop leaves later tests with the setting false.
    UsePlainBlurRows(plain);
    for (const Case& c : kCases) {
      if (c.only32 && format == PIXFMT_RGB16) continue;
      BitmapPtr bm = MakePicture(format, kW, kH, kFixture);
      // If the fixture did not survive being stored and read back, every comparison after it would
      // blame the filter, so the test stops here.
      ASSERT_EQ(ReadPicture(bm.get()), kFixture);
      EXPECT_EQ(c.run(bm.get()), 0) << c.name;
      Px expected = *c.expected;
      // RGB565 holds five, six and five bits, so 0x0703F7 is compared as 0x0000F0.
      if (format == PIXFMT_RGB16) expected = Keep565(c.expected16 ? *c.expected16 : expected);
      EXPECT_EQ(ReadPicture(bm.get()), expected) << c.name << " in format " << format << (plain ? " (plain rows)" : "");
    }
  }
  UsePlainBlurRows(false);
}

INSTANTIATE_TEST_SUITE_P(Formats, FilterTable, ::testing::Values(PIXFMT_RGB16, PIXFMT_ARGB32, PIXFMT_RGBA32));

// A 24-bit picture is locked and left alone by every filter but quantizing.
TEST(FilterTable, TwentyFourBitPicturesStayUnchanged) {
  for (const Case& c : kCases) {
    const std::string name = c.name;
    // rfind with position 0 matches only at the start of the name, so both barrel cases are
    // skipped. They go through Distort, which writes the pixels back itself.
    if (name.rfind("barrel", 0) == 0 || name == "quantize 256") continue;
    BitmapPtr bm = MakePicture(PIXFMT_RGB24, kW, kH, kFixture);
    // Leaving the picture alone counts as success: the filters must return 0 here, not an error
    // for the format.
    EXPECT_EQ(c.run(bm.get()), 0) << c.name;
    EXPECT_EQ(ReadPicture(bm.get()), kFixture) << c.name;
  }
}

}  // namespace
}  // namespace ov
