// Filters that touch masks and alpha channels, mixing two pictures, colour
// keys, and the table of named layer filters.
#include <gtest/gtest.h>

#include "picture_fixtures.h"
#include "imaging/bitmap_filters.h"
#include "imaging/layer_filters.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

// With cells of 2 in a 3 x 3 picture the corners are (0, 0), (2, 0), (0, 2) and (2, 2), so the
// cells at the right and bottom edges are cut to what is left. Pixel (2, 1) takes 0x333333 from
// (2, 0), and (1, 2) takes 0x777777 from (0, 2).
TEST(Pixelate, CellsTakeTheVisibilityOfTheirCorner) {
  const Px px = {0x111111, 0x222222, 0x333333, 0x444444, 0x555555, 0x666666, 0x777777, 0x888888, 0x999999};
  BitmapPtr bm = MakePicture(PIXFMT_ARGB32, 3, 3, px);
  BitmapPtr mask = MakeMaskOf(bm.get(), 3, 3, {0, 1, 1, 1, 1, 1, 1, 1, 1});
  EXPECT_EQ(PixelateBitmap(bm.get(), mask.get(), nullptr, 3, 3, 2), 0);
  // Cell (0, 0) has a clear corner bit: its pixels stay, its bits clear.
  EXPECT_EQ(ReadPicture(bm.get()),
            (Px{0x111111, 0x222222, 0x333333, 0x444444, 0x555555, 0x333333, 0x777777, 0x777777, 0x999999}));
  // This bit was set before the call; it is cleared because the corner of its cell is clear.
  EXPECT_FALSE(MaskBitOf(mask.get(), 1, 1));
  EXPECT_TRUE(MaskBitOf(mask.get(), 2, 0));
  // A cell larger than the picture: one cell of the top left pixel.
  BitmapPtr square = MakePicture(PIXFMT_RGB16, 3, 3, Px(9, 0));
  // Written raw in the 16-bit layout, 0xF800 is full red and reads back as 0xF80000.
  SetRawPixel(square.get(), 0, 0, 0xF800);
  BitmapPtr alpha = MakeAlphaOf(3, 3, {77, 1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(PixelateBitmap(square.get(), nullptr, alpha.get(), 3, 3, 50), 0);
  EXPECT_EQ(ReadPicture(square.get()), Px(9, 0xF80000));
  // The alpha bytes follow the same rule as the pixels: the corner's 77 replaces the other eight
  // values.
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(AlphaOf(alpha.get(), i % 3, i / 3), 77);
}

// The pixels are numbered 1 to 12, so after the flip each value tells which pixel it was. The
// masks and alpha bytes are then checked against that origin instead of against a second
// hand-written table.
TEST(Flip, MaskBitsAndAlphaBytesMoveWithTheirPixels) {
  const Px px = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  for (const int32_t horizontal : {0, 1}) {
    BitmapPtr bm = MakePicture(PIXFMT_ARGB32, 4, 3, px);
    BitmapPtr mask = MakeMaskOf(bm.get(), 4, 3, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1});
    EXPECT_EQ(FlipBitmap(bm.get(), mask.get(), nullptr, 4, 3, horizontal), 0);
    const Px out = ReadPicture(bm.get());
    for (int32_t i = 0; i < 12; ++i) {
      // Values start at 1 and indices at 0: a pixel that reads 6 came from index 5.
      const int32_t from = int32_t(out[size_t(i)]) - 1;
      // A horizontal flip keeps a pixel in its row (index / 4), the other flip keeps it in its
      // column (index % 4).
      EXPECT_EQ(horizontal ? from / 4 : from % 4, horizontal ? i / 4 : i % 4);
      // The mask was built with bits set at indices 0, 5, 10 and 11, so a bit must be set exactly
      // where one of those pixels landed.
      EXPECT_EQ(MaskBitOf(mask.get(), i % 4, i / 4), from == 0 || from == 5 || from >= 10) << i;
    }
    // A fresh picture is needed because the first one has already been flipped in place.
    BitmapPtr bm2 = MakePicture(PIXFMT_ARGB32, 4, 3, px);
    BitmapPtr alpha = MakeAlphaOf(4, 3, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120});
    EXPECT_EQ(FlipBitmap(bm2.get(), nullptr, alpha.get(), 4, 3, horizontal), 0);
    const Px out2 = ReadPicture(bm2.get());
    // Alpha started as ten times the pixel's number, so the relation must still hold wherever the
    // pixel ended up.
    for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(AlphaOf(alpha.get(), i % 4, i / 4), int32_t(out2[size_t(i)]) * 10);
  }
}

// Each block mixes small flat pictures, so a wrong ratio, offset or mask column shows up as a
// wrong colour.
TEST(Mix, RatiosMasksAndAlpha) {
  BitmapPtr dest = MakePicture(PIXFMT_ARGB32, 3, 2, Px(6, 0x204060));
  BitmapPtr source = MakePicture(PIXFMT_ARGB32, 2, 2, Px(4, 0xA0C0E0));
  // 255: the source; 0: within one step of the destination.
  EXPECT_EQ(MixBitmaps(dest.get(), source.get(), nullptr, 0, 0, 0, 0, 2, 2, 255, nullptr, 0, 0), 0);
  // The rectangle is 2 x 2 in a destination 3 wide, so the third column keeps its old colour.
  EXPECT_EQ(ReadPicture(dest.get()), (Px{0xA0C0E0, 0xA0C0E0, 0x204060, 0xA0C0E0, 0xA0C0E0, 0x204060}));
  BitmapPtr dest0 = MakePicture(PIXFMT_ARGB32, 1, 1, {0x204060});
  // -0x80 * 255 is -32640, and shifting right by 8 rounds down to -128, so here the destination
  // comes back exactly. All three channels differ by 0x80, so the same sum serves each.
  EXPECT_EQ(MixBitmaps(dest0.get(), source.get(), nullptr, 0, 0, 0, 0, 1, 1, 0, nullptr, 0, 0), 0);
  // s + (((d - s) 255) >> 8) per channel: 0xA0 + ((-0x80 * 255) >> 8) = 0x20 ...
  EXPECT_EQ(ReadPicture(dest0.get()), Px{0x204060});
  // Only where the source mask is set, at the source rectangle's bits.
  BitmapPtr dest2 = MakePicture(PIXFMT_RGB16, 2, 1, Px(2, 0));
  BitmapPtr src2 = MakePicture(PIXFMT_RGB16, 3, 1, {0xF8FCF8, 0xF8FCF8, 0x000000});
  BitmapPtr mask2 = MakeMaskOf(src2.get(), 3, 1, {1, 0, 1});
  // The rectangle starts at source column 1, so the bits used are 0 and 1. White pixel 1 is masked
  // out and black pixel 2 leaves black. Reading the mask from column 0 would let white through.
  EXPECT_EQ(MixBitmaps(dest2.get(), src2.get(), mask2.get(), 0, 0, 1, 0, 2, 1, 128, nullptr, 0, 0), 0);
  EXPECT_EQ(ReadPicture(dest2.get()), (Px{0x000000, 0x000000}));
  // Through the source alpha scaled by the ratio.
  BitmapPtr dest3 = MakePicture(PIXFMT_ARGB32, 2, 1, Px(2, 0x000000));
  BitmapPtr src3 = MakePicture(PIXFMT_ARGB32, 2, 1, Px(2, 0xFFFFFF));
  BitmapPtr alpha3 = MakeAlphaOf(2, 1, {255, 0});
  EXPECT_EQ(MixBitmaps(dest3.get(), src3.get(), nullptr, 0, 0, 0, 0, 2, 1, 255, alpha3.get(), 2, 1), 0);
  const Px out3 = ReadPicture(dest3.get());
  // The lower bound leaves room for the rounding of alpha and ratio; full alpha need not reach
  // 0xFF exactly.
  EXPECT_GE(out3[0] & 0xFF, 0xFEu);
  EXPECT_EQ(out3[1], 0u);
  EXPECT_EQ(AlphaOf(alpha3.get(), 0, 0), 255);  // the caller's channel is not changed
}

// Both colours use only bits that a 16-bit format keeps, so one key matches in each of the listed
// formats.
TEST(ColourKey, MaskClearWhereTheColourIs) {
  for (const int32_t format : {PIXFMT_RGB16, PIXFMT_ARGB32, PIXFMT_BGRA32, PIXFMT_RGBA32, PIXFMT_ABGR32}) {
    BitmapPtr bm = MakePicture(format, 3, 1, {0xF80000, 0x0000F8, 0xF80000});
    BitmapPtr mask(MaskFromColorKey(bm.get(), 3, 1, 0xF80000));
    ASSERT_TRUE(mask);
    EXPECT_FALSE(MaskBitOf(mask.get(), 0, 0)) << format;
    EXPECT_TRUE(MaskBitOf(mask.get(), 1, 0)) << format;
    EXPECT_FALSE(MaskBitOf(mask.get(), 2, 0)) << format;
  }
  BitmapPtr rgb = MakePicture(PIXFMT_RGB24, 2, 1, {0xF80000, 0});
  BitmapPtr cleared(MaskFromColorKey(rgb.get(), 2, 1, 0xF80000));
  ASSERT_TRUE(cleared);
  // This pixel is black, not the key colour, yet its bit is clear too: for 24-bit pictures the
  // test expects a mask, but no set bit here.
  EXPECT_FALSE(MaskBitOf(cleared.get(), 1, 0));
}

// The picture is a grey ramp from 0 to 252 in steps of 4, so a dithered result must mix both
// colours.
TEST(Monochrome, DitheredToTwoColours) {
  Px px;
  for (int32_t i = 0; i < 64; ++i) px.push_back(uint32_t(i * 4) * 0x010101);
  BitmapPtr bm = MakePicture(PIXFMT_ARGB32, 8, 8, px);
  EXPECT_EQ(BitmapToMonochrome(bm.get(), 8, 8, 1), 0);
  int32_t white = 0;
  for (const uint32_t c : ReadPicture(bm.get())) {
    EXPECT_TRUE(c == 0 || c == 0xFFFFFF) << c;
    white += c == 0xFFFFFF;
  }
  // The ramp averages 126, about half of white. The wide bounds accept different dither patterns
  // but reject a nearly black or nearly white result.
  EXPECT_GT(white, 16);
  EXPECT_LT(white, 48);
  BitmapPtr q = MakePicture(PIXFMT_RGB16, 8, 8, px);
  EXPECT_EQ(QuantizeBitmap(q.get(), 8, 8, 4, 0), 0);
  Px distinct = ReadPicture(q.get());
  // std::unique removes only neighbouring duplicates, so the colours must be sorted before they
  // are counted.
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  EXPECT_LE(distinct.size(), 4u);
}

TEST(LayerFilters, NamesNumbersAndDefaults) {
  // Case does not matter in a lookup, and an unknown or empty name gives -1.
  EXPECT_EQ(FindLayerFilter("blur"), 0);
  EXPECT_EQ(FindLayerFilter("WaterRipple"), 17);
  EXPECT_EQ(FindLayerFilter("QUANTIZE"), 20);
  // A beginning is not enough: the table has sepiatone, and sepia does not find it.
  EXPECT_EQ(FindLayerFilter("sepia"), -1);
  EXPECT_EQ(FindLayerFilter(""), -1);
  const char* names[] = {"blur", "charcoal", "contrast", "edge", "emboss", "gamma", "grayscale",
                         "invert", "modulate", "monochrome", "oilpaint", "pixelate", "sepiatone", "sharpen",
                         "solarize", "swirl", "tint", "waterripple", "xflip", "yflip", "quantize"};
  // Filters are addressed by number elsewhere, so the order of the table is pinned here. The names
  // array must have at least kLayerFilterCount entries, or the loop reads past it.
  for (int32_t i = 0; i < kLayerFilterCount; ++i) EXPECT_EQ(FindLayerFilter(names[i]), i);
  const FilterSlot ripple = DefaultFilterSlot(17);
  EXPECT_EQ(ripple.intArgs[0], 32);
  EXPECT_EQ(ripple.intArgs[1], 1);
  EXPECT_EQ(ripple.intArgs[2], 0);
  EXPECT_FLOAT_EQ(ripple.floatArgs[0], 0.5f);
  EXPECT_FLOAT_EQ(ripple.floatArgs[1], 0.5f);
  EXPECT_EQ(DefaultFilterSlot(16).intArgs[0], 0xFFFFFF);
  EXPECT_EQ(DefaultFilterSlot(16).intArgs[1], 128);
  EXPECT_FLOAT_EQ(DefaultFilterSlot(8).floatArgs[2], 100.0f);
  // Pixelate (11) and yflip (19) count as displacing, blur (0) does not.
  EXPECT_TRUE(IsDisplacingFilter(11));
  EXPECT_TRUE(IsDisplacingFilter(19));
  EXPECT_FALSE(IsDisplacingFilter(0));
}

// Each named filter runs its operation with the slot's arguments.
TEST(LayerFilters, RunTheirOperations) {
  const Px px = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
  // Filters change the bitmap in place, so run and direct both start from a new picture with the
  // same colours.
  const auto run = [&](int32_t filter, FilterSlot slot) {
    BitmapPtr bm = MakePicture(PIXFMT_ARGB32, 2, 2, px);
    EXPECT_EQ(RunLayerFilter(filter, slot, bm.get(), nullptr, nullptr, 2, 2), 0);
    return ReadPicture(bm.get());
  };
  const auto direct = [&](const std::function<void(BitmapHandle*)>& fn) {
    BitmapPtr bm = MakePicture(PIXFMT_ARGB32, 2, 2, px);
    fn(bm.get());
    return ReadPicture(bm.get());
  };
  EXPECT_EQ(run(7, DefaultFilterSlot(7)), direct([](BitmapHandle* b) { InvertBitmap(b, 2, 2, nullptr); }));
  EXPECT_EQ(run(18, DefaultFilterSlot(18)), direct([](BitmapHandle* b) { FlipBitmap(b, nullptr, nullptr, 2, 2, 1); }));
  EXPECT_EQ(run(19, DefaultFilterSlot(19)), direct([](BitmapHandle* b) { FlipBitmap(b, nullptr, nullptr, 2, 2, 0); }));
  EXPECT_EQ(run(16, DefaultFilterSlot(16)), direct([](BitmapHandle* b) { FillRectAlpha(b, 0, 0, 2, 2, 0xFFFFFF, 128); }));
  EXPECT_EQ(run(14, DefaultFilterSlot(14)), direct([](BitmapHandle* b) { SolarizeBitmap(b, 2, 2, 128); }));
  // Only the first factor is set; the comparison with 2.0, 1.0, 1.0 therefore also checks that the
  // other two default to 1.
  FilterSlot gamma = DefaultFilterSlot(5);
  gamma.floatArgs[0] = 2.0f;
  EXPECT_EQ(run(5, gamma), direct([](BitmapHandle* b) { GammaBitmap(b, 2, 2, 2.0, 1.0, 1.0); }));
  // Modulate takes percentages: its defaults change nothing.
  EXPECT_EQ(run(8, DefaultFilterSlot(8)), px);
  // 21 is one past quantize, the last filter, and must be refused with an error even though no
  // bitmap is passed.
  EXPECT_EQ(RunLayerFilter(21, FilterSlot{}, nullptr, nullptr, nullptr, 2, 2), ERR_WRONGUSAGE);
}

}  // namespace
}  // namespace ov
