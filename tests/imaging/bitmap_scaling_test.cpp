/*
 * Checks scaling, rectangle copying, ARGB reading and palette reduction of bitmaps against values
 * the tests work out themselves. Several cases start from a picture whose pixels encode their own
 * coordinates, so a wrong row or column shows in the value read. Results arrive through out
 * pointers and are wrapped in BitmapPtr, which releases them. Smooth scaling leaves its step
 * tables in shared state, so the test that reads their capacities frees them first; the abort test
 * likewise sets a global flag and clears it before going on.
 */
#include "imaging/bitmap_scaling.h"

#include <gtest/gtest.h>

#include <vector>

#include "../graphics/bitmap_fixtures.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"
#include "os/os_memory.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {
namespace {

// A 32-bit bitmap whose pixel (x, y) is 0x00XXYY00 + 1.
BitmapPtr Numbered(int32_t w, int32_t h) {
  BitmapPtr bm = MakeBitmap(w, h, PIXFMT_ARGB32);
  // The constant low byte 1 keeps pixel (0, 0) apart from zeroed memory. Pixel (2, 1) becomes
  // 0x00020101.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) SetRawPixel(bm.get(), x, y, (uint32_t(x) << 16) | (uint32_t(y) << 8) | 1);
  return bm;
}

// The step tables as the scaler defines them: position i = i x step with
// step = ((source - 1) << 16) / destination, computed here in integers.
void ExpectTables(int32_t source, int32_t dest, const int32_t* advance, const int32_t* fraction) {
  // Source minus one keeps each position below i = dest short of the last source pixel, so a
  // following neighbour exists. For 7 to 4 the step is 6 x 65536 / 4 = 98304, or 1.5 source rows.
  const int64_t step = (int64_t(source - 1) << 16) / dest;
  for (int32_t i = 0; i <= dest; ++i) {
    // The advance is the whole-pixel move since the previous entry, not the position itself; entry
    // 0 has no predecessor and counts from 0. In 3 to 5, entry 3 is at 78642 (whole part 1) and
    // entry 2 at 52428 (whole part 0), so the advance is 1 and the fraction 13106.
    const int64_t pos = i * step, before = i > 0 ? (i - 1) * step : 0;
    EXPECT_EQ(advance[i], (pos >> 16) - (before >> 16)) << source << "->" << dest << " at " << i;
    EXPECT_EQ(fraction[i], pos & 0xFFFF) << source << "->" << dest << " at " << i;
  }
}

TEST(ScaleBitmap, SmoothScalingFillsTheSharedStepTables) {
  // Tables keep their largest size, so without this an earlier, wider scale would leave capacities
  // above the 5 and 4 expected below.
  FreeScaleTables();
  BitmapPtr src = Numbered(3, 7);
  BitmapHandle* out = nullptr;
  ASSERT_EQ(ScaleBitmap(src.get(), nullptr, nullptr, 0, 0, nullptr, 3, 7, 5, 4, 1, nullptr, &out, nullptr, nullptr), 0);
  BitmapPtr scaled(out);
  // Held by reference, so the loop at the end of the test reads the current arrays even after a
  // wider scale has replaced them.
  const ScaleTables& t = SharedScaleTables();
  // Width 3 to 5: step 26214, positions 0, 0.4, 0.8, 1.2, 1.6.
  const int32_t advance[] = {0, 0, 0, 1, 0, 0};
  // The step is cut down from 26214.4, so entry 5 lands on 131070, two units short of source
  // column 2. That is why it ends with fraction 65534 and advance 0 instead of a clean step.
  const int32_t fraction[] = {0, 26214, 52428, 13106, 39320, 65534};
  for (int i = 0; i <= 5; ++i) {
    EXPECT_EQ(t.xAdvance[i], advance[i]) << i;
    EXPECT_EQ(t.xFraction[i], fraction[i]) << i;
  }
  ExpectTables(7, 4, t.yAdvance, t.yFraction);
  EXPECT_EQ(t.xCapacity, 5);
  EXPECT_EQ(t.yCapacity, 4);
  // An enlargement, a steep reduction and an equal size. Even 2 to 2 does not step by whole
  // pixels: (1 x 65536) / 2 puts entry 1 halfway between the columns.
  for (auto [s, d] : {std::pair{640, 1920}, std::pair{1920, 37}, std::pair{2, 2}}) {
    BitmapPtr wide = MakeBitmap(s, 1, PIXFMT_ARGB32);
    ASSERT_EQ(ScaleBitmap(wide.get(), nullptr, nullptr, 0, 0, nullptr, s, 1, d, 1, 1, nullptr, &out, nullptr, nullptr), 0);
    BitmapPtr b(out);
    ExpectTables(s, d, t.xAdvance, t.xFraction);
  }
}

TEST(ScaleBitmap, TablesOnlyGrow) {
  FreeScaleTables();
  int32_t xc = 0, yc = 0;
  int32_t *xa = nullptr, *xf = nullptr, *ya = nullptr, *yf = nullptr;
  // Null arrays with capacity 0 make the first call allocate. Capacities count destination pixels,
  // while each array holds one entry more.
  ASSERT_EQ(PrepareScaleTables(100, 50, &xc, &yc, &xa, &xf, &ya, &yf), 0);
  EXPECT_EQ(xc, 100);
  EXPECT_EQ(yc, 50);
  int32_t* const firstX = xa;
  xa[100] = 1;  // room for size + 1 entries
  ASSERT_EQ(PrepareScaleTables(30, 20, &xc, &yc, &xa, &xf, &ya, &yf), 0);
  EXPECT_EQ(xa, firstX);
  EXPECT_EQ(xc, 100);
  // The axes grow separately: 30 fits the x capacity of 100 and keeps its array, while 80 exceeds
  // the y capacity of 50.
  ASSERT_EQ(PrepareScaleTables(30, 80, &xc, &yc, &xa, &xf, &ya, &yf), 0);
  EXPECT_EQ(xa, firstX);
  EXPECT_EQ(yc, 80);
  ya[80] = 1;
  // These arrays belong to the test, not to the shared tables, so it must free them itself.
  for (int32_t* p : {xa, xf, ya, yf}) OSFree(p);
}

TEST(ScaleBitmap, NearestWithMaskAndAlpha) {
  BitmapPtr src = Numbered(4, 2);
  BitmapPtr mask(CreateMask(src.get(), 4, 2, true, nullptr, 0));
  // The one visible pixel sits in column 2, which the halved width reads for destination column 1.
  WriteBitmapPixel(mask.get(), 2, 0, MASKVISIBLE, true);
  BitmapHandle *out = nullptr, *outMask = nullptr, *outAlpha = nullptr;
  ASSERT_EQ(ScaleBitmap(src.get(), mask.get(), nullptr, 0, 0, nullptr, 4, 2, 2, 2, 0, nullptr, &out, &outMask,
                        &outAlpha),
            0);
  BitmapPtr b(out), m(outMask);
  // A plane that was not passed in is not produced, and its out pointer reads null.
  EXPECT_EQ(outAlpha, nullptr);
  // Width 4 to 2 reads columns 0 and 2.
  EXPECT_EQ(RawPixel(b.get(), 1, 1), (2u << 16) | (1u << 8) | 1);
  EXPECT_TRUE(MaskBitOf(m.get(), 1, 0));
  EXPECT_FALSE(MaskBitOf(m.get(), 0, 0));
  EXPECT_FALSE(MaskBitOf(m.get(), 1, 1));

  // A rectangle further in, into an existing destination.
  BitmapPtr dest = MakeBitmap(4, 2, PIXFMT_ARGB32, 0xAAAAAA);
  // The 2 x 1 rectangle at (2, 1) doubles in both directions: destination columns read source
  // columns 2, 2, 3, 3 and both rows read source row 1. With a destination given, no out pointers
  // are needed.
  ASSERT_EQ(ScaleBitmap(src.get(), nullptr, nullptr, 2, 1, dest.get(), 2, 1, 4, 2, 0, nullptr, nullptr, nullptr,
                        nullptr),
            0);
  EXPECT_EQ(RawPixel(dest.get(), 0, 0), (2u << 16) | (1u << 8) | 1);
  EXPECT_EQ(RawPixel(dest.get(), 3, 1), (3u << 16) | (1u << 8) | 1);
}

TEST(ScaleBitmap, SizeZeroDoesNothing) {
  BitmapPtr src = Numbered(4, 2);
  // A marker address that is compared but never dereferenced; it shows that neither call below
  // writes the out pointer.
  BitmapHandle* untouched = reinterpret_cast<BitmapHandle*>(0x1);
  EXPECT_EQ(ScaleBitmap(src.get(), nullptr, nullptr, 0, 0, nullptr, 4, 2, 0, 5, 0, nullptr, &untouched, nullptr,
                        nullptr),
            0);
  EXPECT_EQ(untouched, reinterpret_cast<BitmapHandle*>(0x1));
  // Starting at x = 1, a width of 4 ends at column 5 of a bitmap 4 wide.
  EXPECT_EQ(ScaleBitmap(src.get(), nullptr, nullptr, 1, 0, nullptr, 4, 2, 2, 2, 0, nullptr, &untouched, nullptr,
                        nullptr),
            ERR_WRONGUSAGE);  // the rectangle leaves the bitmap
}

// A scale into a large picture runs long: once the user asks the script to
// stop (Ctrl+C, SIGTERM) no further row is written and the command ends
// with the user's abort, handing out nothing.
TEST(ScaleBitmap, TheUsersStopEndsTheScale) {
  BitmapPtr src = Numbered(4, 3);
  for (int32_t smooth : {0, 1}) {
    // The fill ends in 0x56 while the source pixels end in 0x01, so a written pixel cannot pass
    // for an untouched one.
    BitmapPtr dest = MakeBitmap(40, 30, PIXFMT_ARGB32, 0x123456);
    BitmapHandle* out = nullptr;
    // Raised before the call, so the scale has to stop ahead of its first row. The second call has
    // no destination, and the bitmap it would have made must not reach the caller.
    VMSetAbortFlag(1);
    EXPECT_EQ(ScaleBitmap(src.get(), nullptr, nullptr, 0, 0, dest.get(), 4, 3, 40, 30, smooth, nullptr, nullptr,
                          nullptr, nullptr),
              ERR_USERABORT);
    EXPECT_EQ(ScaleBitmap(src.get(), nullptr, nullptr, 0, 0, nullptr, 4, 3, 40, 30, smooth, nullptr, &out, nullptr,
                          nullptr),
              ERR_USERABORT);
    VMSetAbortFlag(0);
    EXPECT_EQ(out, nullptr);
    for (int32_t y = 0; y < 30; ++y) EXPECT_EQ(RawPixel(dest.get(), 39, y), 0x123456u) << smooth << " row " << y;
    // The same scale with the flag cleared must succeed, which shows that the flag alone kept the
    // rows above unchanged.
    ASSERT_EQ(ScaleBitmap(src.get(), nullptr, nullptr, 0, 0, dest.get(), 4, 3, 40, 30, smooth, nullptr, nullptr,
                          nullptr, nullptr),
              0);
    EXPECT_NE(RawPixel(dest.get(), 39, 29), 0x123456u);
  }
}

TEST(ScaleBitmap, PlanesWithoutABitmap) {
  BitmapPtr mask(CreateMask(nullptr, 2, 1, true, nullptr, 0));
  WriteBitmapPixel(mask.get(), 1, 0, MASKVISIBLE, true);
  BitmapHandle *out = nullptr, *outMask = nullptr, *outAlpha = nullptr;
  ASSERT_EQ(ScaleBitmap(nullptr, mask.get(), nullptr, 0, 0, nullptr, 2, 1, 4, 1, 1, nullptr, &out, &outMask,
                        &outAlpha),
            0);
  BitmapPtr m(outMask);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(outAlpha, nullptr);
  // Smooth scaling was asked for, yet a mask holds one bit per pixel and cannot be mixed: source
  // columns are picked as 0, 0, 1, 1.
  const bool bits[] = {false, false, true, true};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(MaskBitOf(m.get(), i, 0), bits[i]) << i;

  // An alpha channel alone is scaled too.
  BitmapPtr alpha(CreateAlphaChannel(2, 1, true, nullptr, 0));
  PlaneBytesOf(alpha.get())[1] = 200;
  ASSERT_EQ(ScaleBitmap(nullptr, nullptr, alpha.get(), 0, 0, nullptr, 2, 1, 4, 1, 0, nullptr, nullptr, nullptr,
                        &outAlpha),
            0);
  BitmapPtr a(outAlpha);
  const uint8_t bytes[] = {0, 0, 200, 200};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(AlphaOf(a.get(), i, 0), bytes[i]) << i;
}

TEST(CopyBitmapPart, CopiesTheRectangleWithItsPlanes) {
  BitmapPtr src = Numbered(5, 4);
  BitmapPtr mask(CreateMask(src.get(), 5, 4, true, nullptr, 0));
  WriteBitmapPixel(mask.get(), 3, 2, MASKVISIBLE, true);
  BitmapPtr alpha(CreateAlphaChannel(5, 4, true, nullptr, 0));
  // Row 2, column 4 of the source. The rectangle copied below starts at (2, 1), so this value must
  // arrive at (2, 1) of the copy, and the mask bit from (3, 2) at (1, 1).
  PlaneBytesOf(alpha.get())[2 * PlaneRowBytes(alpha.get()) + 4] = 77;
  BitmapHandle *out = nullptr, *outMask = nullptr, *outAlpha = nullptr;
  ASSERT_EQ(CopyBitmapPart(src.get(), mask.get(), alpha.get(), 2, 1, 3, 2, false, nullptr, nullptr, &out, &outMask,
                           &outAlpha),
            0);
  BitmapPtr b(out), m(outMask), a(outAlpha);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(RawPixel(b.get(), x, y), RawPixel(src.get(), x + 2, y + 1));
  EXPECT_TRUE(MaskBitOf(m.get(), 1, 1));
  EXPECT_FALSE(MaskBitOf(m.get(), 0, 0));
  EXPECT_EQ(AlphaOf(a.get(), 2, 1), 77);
  EXPECT_EQ(AlphaOf(a.get(), 0, 0), 0);
  EXPECT_EQ(CopyBitmapPart(src.get(), nullptr, nullptr, 3, 0, 3, 1, false, nullptr, nullptr, &out, nullptr, nullptr),
            ERR_WRONGUSAGE);
}

TEST(ReadBitmapARGB, EveryThirtyTwoBitFormatComesBackAsARGB) {
  // Stored bytes red 0x12, green 0x34, blue 0x56, alpha 0x78 in each format's order.
  struct Case {
    int32_t format;
    uint32_t stored;
  } cases[] = {{PIXFMT_ARGB32, 0x78123456}, {PIXFMT_BGRA32, 0x56341278}, {PIXFMT_RGBA32, 0x12345678},
               {PIXFMT_ABGR32, 0x78563412}};
  for (const Case& c : cases) {
    BitmapPtr bm = MakeBitmap(3, 2, c.format, 0);
    SetRawPixel(bm.get(), 2, 1, c.stored);
    uint32_t* array = nullptr;
    uintptr_t word = 9;
    ASSERT_EQ(ReadBitmapARGB(bm.get(), 1, 1, 2, 1, &word, &array), 0);
    // The rectangle starts at x = 1, so source pixel (2, 1) is the second entry of the array. The
    // caller owns that array and frees it with OSFree.
    EXPECT_EQ(array[1], 0x78123456u) << c.format;
    EXPECT_EQ(word, 0u);
    OSFree(array);
  }
  BitmapPtr bm = MakeBitmap(3, 2, PIXFMT_ARGB32, 0);
  uint32_t* array = nullptr;
  EXPECT_EQ(ReadBitmapARGB(bm.get(), 2, 0, 2, 1, nullptr, &array), ERR_WRONGUSAGE);
}

TEST(QuantizeToPalette, FewColoursComeBackExactly) {
  const uint32_t pixels[6] = {0x102030, 0x405060, 0x102030, 0x708090, 0x405060, 0x102030};
  std::vector<uint8_t> indices(6);
  uint32_t palette[256] = {};
  // The count goes in as the room in the palette and comes back as the colours used. The -5 shows
  // that the call itself writes the -1 for no transparent entry.
  int32_t count = 256, transparent = -5;
  EXPECT_EQ(QuantizeToPalette(pixels, PIXFMT_ARGB32, 4, 3, 2, 3, indices.data(), palette, &count, -1, 0, 0,
                              &transparent),
            1);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(transparent, -1);
  // Colours are looked up through the indices because the palette's order is not fixed by this
  // test; its top byte is left out of the comparison.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(palette[indices[size_t(i)]] & 0xFFFFFF, pixels[i]);
}

}  // namespace
}  // namespace ov
