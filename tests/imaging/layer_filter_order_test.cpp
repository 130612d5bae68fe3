// The filters of a layer run through ApplyLayerFilters: each filter alone
// gives what its image operation gives when called directly, the highest
// priority runs first (equal priorities in filter order), and the border
// pass runs only the filters that move pixels.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "picture_fixtures.h"
#include "imaging/bitmap_filters.h"
#include "imaging/convolution.h"
#include "imaging/layer_filters.h"
#include "imaging/ripple_swirl.h"

namespace ov {
namespace {

// The sides differ, so a filter that took width for height would give another picture or another
// result.
constexpr int32_t W = 9, H = 7;

// Red is 29x, at most 232, and green is 37y, at most 222, so neither wraps and no two pixels are
// alike: any moved pixel shows. Blue does wrap, for x = 8, y = 6 from 528 to 16, which puts hard
// edges among the smooth ramps.
Px Gradient() {
  Px px;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      px.push_back(uint32_t((x * 29) & 0xFF) << 16 | uint32_t((y * 37) & 0xFF) << 8 | uint32_t((x * y * 11) & 0xFF));
  return px;
}

// Every instance allocates its own bitmap and alpha plane through the member initialisers. The
// filters write in place, so a test needs one instance for each run it compares.
struct Pictures {
  BitmapPtr bitmap = MakePicture(PIXFMT_ARGB32, W, H, Gradient());
  BitmapPtr alpha = MakeAlphaOf(W, H, std::vector<int>(W * H, 200));
};

// Starting from the filter's defaults means that arguments a test leaves alone still hold values
// the filter accepts.
FilterSlot Enabled(int32_t filter, uint8_t priority = 0) {
  FilterSlot s = DefaultFilterSlot(filter);
  s.enabled = 1;
  s.priority = priority;
  return s;
}

using Direct = std::function<int32_t(BitmapHandle*, BitmapHandle*)>;

// Each filter with arguments of its own (none of them a default, each
// different from the others of its filter, so that a swap shows) gives
// exactly what its image operation gives with them, and changes the
// picture.
TEST(LayerFilters, EachFilterAloneIsItsOperation) {
  // The filter number indexes both the slot array and kLayerFilters. ints and floats overwrite the
  // leading arguments of the slot, and direct must repeat the same numbers by hand. Blur's row,
  // for instance, sets only the radius 2, and its direct call spells out the sigma that has to go
  // with it, 2 / 3.0.
  struct Case {
    int32_t filter;
    std::vector<int32_t> ints;
    std::vector<float> floats;
    Direct direct;
  };
  const Case cases[] = {
      {0, {}, {2},
       [](BitmapHandle* b, BitmapHandle* a) { return ConvolveBitmap(CONVOLVE_BLUR, b, a, W, H, nullptr, 2, 2 / 3.0); }},
      {1, {}, {1}, [](BitmapHandle* b, BitmapHandle* a) { return CharcoalBitmap(b, a, W, H, 1, 1.0); }},
      {2, {1, 3}, {}, [](BitmapHandle* b, BitmapHandle*) { return ContrastBitmap(b, W, H, 1, 3, nullptr); }},
      {3, {}, {2},
       [](BitmapHandle* b, BitmapHandle* a) { return ConvolveBitmap(CONVOLVE_EDGE, b, a, W, H, nullptr, 2, 0.0); }},
      {4, {}, {2},
       [](BitmapHandle* b, BitmapHandle* a) { return ConvolveBitmap(CONVOLVE_EMBOSS, b, a, W, H, nullptr, 2, 1.0); }},
      {5, {}, {0.5f, 1.5f, 2.5f}, [](BitmapHandle* b, BitmapHandle*) { return GammaBitmap(b, W, H, 0.5, 1.5, 2.5); }},
      {6, {}, {}, [](BitmapHandle* b, BitmapHandle*) { return BitmapToGray(b, W, H, 0, nullptr); }},
      {7, {}, {}, [](BitmapHandle* b, BitmapHandle*) { return InvertBitmap(b, W, H, nullptr); }},
      // Modulate's arguments are percentages, its operation's factors.
      {8, {}, {125, 50, 150},
       [](BitmapHandle* b, BitmapHandle*) { return ModulateBitmap(b, W, H, 1.25, 0.5, 1.5); }},
      {9, {0}, {}, [](BitmapHandle* b, BitmapHandle*) { return BitmapToMonochrome(b, W, H, 0); }},
      {10, {}, {1}, [](BitmapHandle* b, BitmapHandle*) { return OilPaintBitmap(b, W, H, 1); }},
      {11, {3}, {}, [](BitmapHandle* b, BitmapHandle* a) { return PixelateBitmap(b, nullptr, a, W, H, 3); }},
      {12, {100}, {}, [](BitmapHandle* b, BitmapHandle*) { return SepiaToneBitmap(b, W, H, 100); }},
      {13, {}, {2},
       [](BitmapHandle* b, BitmapHandle* a) { return ConvolveBitmap(CONVOLVE_SHARPEN, b, a, W, H, nullptr, 2, 1.0); }},
      {14, {60}, {}, [](BitmapHandle* b, BitmapHandle*) { return SolarizeBitmap(b, W, H, 60); }},
      {15, {90}, {}, [](BitmapHandle* b, BitmapHandle* a) { return SwirlBitmap(b, nullptr, a, W, H, 90); }},
      {16, {0x3366CC, 100}, {},
       [](BitmapHandle* b, BitmapHandle*) { return FillRectAlpha(b, 0, 0, W, H, 0x3366CC, 100); }},
      {17, {4, 2, 30}, {0.25f, 0.75f},
       [](BitmapHandle* b, BitmapHandle* a) { return WaterRippleBitmap(b, nullptr, a, W, H, 4, 2, 30, 0.25, 0.75); }},
      {18, {}, {}, [](BitmapHandle* b, BitmapHandle* a) { return FlipBitmap(b, nullptr, a, W, H, 1); }},
      {19, {}, {}, [](BitmapHandle* b, BitmapHandle* a) { return FlipBitmap(b, nullptr, a, W, H, 0); }},
      {20, {4, 0}, {}, [](BitmapHandle* b, BitmapHandle*) { return QuantizeBitmap(b, W, H, 4, 0); }},
  };
  // Reads the plane row by row: i = 10 is x = 1, y = 1.
  const auto alphaOf = [](const BitmapHandle* alpha) {
    std::vector<int> values;
    for (int32_t i = 0; i < W * H; ++i) values.push_back(AlphaOf(alpha, i % W, i / W));
    return values;
  };
  const Pictures untouched;
  // Marks the filters that have a row; the loop at the end fails for one without, so a new filter
  // needs a new case here.
  bool covered[kLayerFilterCount] = {};
  for (const Case& k : cases) {
    const std::string_view name = kLayerFilters[k.filter].name;
    covered[k.filter] = true;
    // Zeroed slots are disabled, so only the filter of this case runs.
    FilterSlot slots[kLayerFilterCount] = {};
    slots[k.filter] = Enabled(k.filter);
    for (size_t i = 0; i < k.ints.size(); ++i) slots[k.filter].intArgs[i] = k.ints[i];
    for (size_t i = 0; i < k.floats.size(); ++i) slots[k.filter].floatArgs[i] = k.floats[i];
    Pictures viaLayer, viaOperation;
    EXPECT_EQ(ApplyLayerFilters(slots, viaLayer.bitmap.get(), nullptr, viaLayer.alpha.get(), W, H, false), 0);
    EXPECT_EQ(k.direct(viaOperation.bitmap.get(), viaOperation.alpha.get()), 0);
    EXPECT_EQ(ReadPicture(viaLayer.bitmap.get()), ReadPicture(viaOperation.bitmap.get())) << name;
    EXPECT_EQ(alphaOf(viaLayer.alpha.get()), alphaOf(viaOperation.alpha.get())) << name;
    // Without this check a filter that did nothing on both paths would pass the comparisons above.
    EXPECT_NE(ReadPicture(viaLayer.bitmap.get()), ReadPicture(untouched.bitmap.get())) << name;
  }
  for (int32_t f = 0; f < kLayerFilterCount; ++f) EXPECT_TRUE(covered[f]) << kLayerFilters[f].name;
}

// Invert and a full blue tint, run as the priorities order them.
Px InvertAndTint(uint8_t invertPriority, uint8_t tintPriority) {
  FilterSlot slots[kLayerFilterCount] = {};
  slots[7] = Enabled(7, invertPriority);
  slots[16] = Enabled(16, tintPriority);
  slots[16].intArgs[0] = 0x0000FF;
  // At 255 the tint replaces the colour outright, leaving no trace of an earlier invert.
  slots[16].intArgs[1] = 255;
  BitmapPtr bm = MakePicture(PIXFMT_ARGB32, 2, 1, Px(2, 0xFF0000));
  EXPECT_EQ(ApplyLayerFilters(slots, bm.get(), nullptr, nullptr, 2, 1, false), 0);
  return ReadPicture(bm.get());
}

TEST(LayerFilters, HighestPriorityFirstThenFilterOrder) {
  // Red FF0000 inverts to 00FFFF, which the tint turns into 0000FF. In the next line the tint
  // gives 0000FF first, and inverting that gives FFFF00.
  EXPECT_EQ(InvertAndTint(200, 10), Px(2, 0x0000FF));  // invert, then the tint covers it
  EXPECT_EQ(InvertAndTint(10, 200), Px(2, 0xFFFF00));  // the tint, then inverted
  EXPECT_EQ(InvertAndTint(5, 5), Px(2, 0x0000FF));     // invert (7) before tint (16)
}

// Both filters are enabled, but only the flip may act. Had invert run too, the pixels would be
// BBAA99 and EEDDCC.
TEST(LayerFilters, TheBorderPassMovesPixelsOnly) {
  FilterSlot slots[kLayerFilterCount] = {};
  slots[7] = Enabled(7);   // invert
  slots[18] = Enabled(18);  // xflip
  BitmapPtr bm = MakePicture(PIXFMT_ARGB32, 2, 1, {0x112233, 0x445566});
  EXPECT_EQ(ApplyLayerFilters(slots, bm.get(), nullptr, nullptr, 2, 1, true), 0);
  // The extra parentheses keep the macro from splitting the braced list at its comma.
  EXPECT_EQ(ReadPicture(bm.get()), (Px{0x445566, 0x112233}));
}

}  // namespace
}  // namespace ov
