/*
 * Checks solid fills, blended fills, single pixel access, colour fills through a mask and lines,
 * first on bitmaps in memory and last through a fake display adapter. The software tests draw into
 * a small bitmap or buffer of a given format and mostly look at the stored bits, so channel order
 * and byte order are tested along with the colour. The line plotter and the active adapter are
 * process-wide settings, so a test that installs one takes it out again before it ends.
 */
#include "graphics/pixel_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap_fixtures.h"
#include "fake_adapter.h"
#include "graphics/geometry.h"
#include "graphics/kernels/aa_lines.h"

namespace ov {
namespace {

// (format, colour) -> stored pixel written by a solid fill.
TEST(PixelOps, FillBitmapRectEveryFormat) {
  struct Case {
    int32_t format;
    uint32_t colour;
    // The raw bits. Red in format 2 is 0x7C00 with its two bytes swapped, 0x007C. The 32-bit
    // formats drop the colour's top byte and store zero for it: 0x80123456 becomes 0x00123456 in
    // format 10 and 0x12345600 in format 12.
    uint32_t stored;
  };
  const Case cases[] = {
      {0, 0x80FF0000, 0x7C00},     {1, 0x00FF0000, 0x001F},     {2, 0x00FF0000, 0x007C},
      {3, 0x00FFFFFF, 0xFF7F},     {4, 0x8000FF00, 0x07E0},     {5, 0x000000FF, 0xF800},
      {6, 0x00FF0000, 0x00F8},     {7, 0x00FF0000, 0x1F00},     {10, 0x80123456, 0x00123456},
      {11, 0x80123456, 0x56341200}, {12, 0x80123456, 0x12345600}, {13, 0x80123456, 0x00563412},
  };
  for (const Case& c : cases) {
    BitmapPtr bm = MakeBitmap(5, 3, c.format, 0);
    // Asks for rows 1 to 5 where only rows 1 and 2 exist. The zero checks look just left of, right
    // of and above the filled block.
    FillBitmapRect(bm.get(), 1, 1, 3, 5, c.colour);  // taller than the bitmap: cut
    EXPECT_EQ(RawPixel(bm.get(), 1, 1), c.stored) << c.format;
    EXPECT_EQ(RawPixel(bm.get(), 3, 2), c.stored) << c.format;
    EXPECT_EQ(RawPixel(bm.get(), 0, 1), 0u) << c.format;
    EXPECT_EQ(RawPixel(bm.get(), 4, 1), 0u) << c.format;
    EXPECT_EQ(RawPixel(bm.get(), 1, 0), 0u) << c.format;
  }
  // 24-bit bitmaps are left untouched by fills.
  BitmapPtr rgb24 = MakeBitmap(2, 2, 8, 0x010203);
  FillBitmapRect(rgb24.get(), 0, 0, 2, 2, 0x00FFFFFF);
  EXPECT_EQ(RawPixel(rgb24.get(), 0, 0), 0x010203u);
  // Rectangles outside, negative or empty write nothing.
  BitmapPtr bm = MakeBitmap(4, 4, 10, 7);
  // In turn: a rectangle that ends before the bitmap begins, one that starts just past the last
  // column, one without width and one with a negative width.
  FillBitmapRect(bm.get(), -10, -10, 5, 5, 0);
  FillBitmapRect(bm.get(), 4, 0, 5, 5, 0);
  FillBitmapRect(bm.get(), 0, 0, 0, 5, 0);
  FillBitmapRect(bm.get(), 0, 0, -3, 5, 0);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(RawPixel(bm.get(), x, y), 7u);
  // Covers -2 to 0 on both axes, so the cut leaves exactly one pixel, (0, 0).
  FillBitmapRect(bm.get(), -2, -2, 3, 3, 0);
  EXPECT_EQ(RawPixel(bm.get(), 0, 0), 0u);
  EXPECT_EQ(RawPixel(bm.get(), 1, 1), 7u);
}

TEST(PixelOps, SoftFillRectLevels) {
  std::vector<uint32_t> px(4, 0);
  // Half opacity over black gives 255 * 128 / 256 = 127 rounded down, 0x7F per channel. The row
  // length of 4 is separate from the width of 2, so pixel 2 stays 0.
  SoftFillRect(px.data(), 0, 0, 2, 1, 0x00FFFFFF, 128, 4, 10);
  EXPECT_EQ(px[0], 0x007F7F7Fu);
  EXPECT_EQ(px[2], 0u);
  std::vector<uint16_t> p16(2, 0);
  // 16-bit blends take the colour as format 4 whatever the bitmap's format.
  SoftFillRect(p16.data(), 0, 0, 1, 1, 0x00FF0000, 128, 2, 5);
  // Half of the 5-bit red maximum 31 is 15 rounded down, and 0x7C carries 15 in its top five bits.
  EXPECT_EQ(p16[0], PixelToNative16(5, Pack565(0x7C, 0, 0)));
  std::vector<uint8_t> p24(6, 1);
  SoftFillRect(p24.data(), 0, 0, 2, 1, 0x00FFFFFF, 255, 2, 9);
  SoftFillRect(p24.data(), 0, 0, 2, 1, 0x00FFFFFF, 100, 2, 9);
  for (uint8_t b : p24) EXPECT_EQ(b, 1);
}

TEST(PixelOps, WriteAndReadPixels) {
  for (int32_t format : {0, 4, 7, 8, 9, 10, 11, 12, 13}) {
    BitmapPtr bm = MakeBitmap(3, 3, format, 0);
    WriteBitmapPixel(bm.get(), 2, 1, 0x80FF8000, false);
    // A 16-bit pixel can't hold eight bits per channel, so the expected value makes the same trip
    // to a pixel and back.
    const uint32_t expected = PixelToARGB(ARGBToPixel(0x80FF8000, format, false), format, false);
    EXPECT_EQ(ReadBitmapPixel(bm.get(), 2, 1, false), expected) << format;
    EXPECT_EQ(ReadBitmapPixel(bm.get(), 1, 1, false), 0u) << format;
    // Outside the bitmap: refused, read as 0.
    WriteBitmapPixel(bm.get(), 3, 1, 0x00FFFFFF, false);
    WriteBitmapPixel(bm.get(), -1, 0, 0x00FFFFFF, false);
    EXPECT_EQ(ReadBitmapPixel(bm.get(), 3, 1, false), 0u);
    EXPECT_EQ(ReadBitmapPixel(bm.get(), 0, -1, false), 0u);
  }
  // 3-byte pixels are written most significant byte first.
  BitmapPtr rgb = MakeBitmap(1, 1, 8, 0);
  WriteBitmapPixel(rgb.get(), 0, 0, 0x00123456, false);
  EXPECT_EQ(RawPixel(rgb.get(), 0, 0), 0x123456u);
  BitmapPtr bgr = MakeBitmap(1, 1, 9, 0);
  WriteBitmapPixel(bgr.get(), 0, 0, 0x00123456, false);
  EXPECT_EQ(RawPixel(bgr.get(), 0, 0), 0x563412u);
}

TEST(PixelOps, MaskPixelModes) {
  BitmapPtr mask(CreateMask(nullptr, 10, 2, true, nullptr, 0));
  struct Step {
    uint32_t mode;
    uint32_t bit;
  };
  // All steps hit one pixel, each starting from the bit the last one left: AND keeps the 1, the
  // three XORs give 0, 1, 0, and OR sets it again.
  const Step steps[] = {{MASKVISIBLE, 1}, {MASKINVISIBLE, 0}, {MASKVANILLACOPY, 1}, {MASKAND, 1}, {MASKXOR, 0},
                        {MASKXOR, 1},     {MASKXOR, 0},       {MASKOR, 1},         {9, 1}};
  for (const Step& s : steps) {
    WriteBitmapPixel(mask.get(), 9, 1, s.mode, true);
    EXPECT_EQ(ReadBitmapPixel(mask.get(), 9, 1, true), s.bit) << s.mode;
  }
  EXPECT_EQ(ReadBitmapPixel(mask.get(), 8, 1, true), 0u);
  // Ten pixels need two bytes, so column 10 still has a bit in memory; only the width puts it out
  // of range.
  WriteBitmapPixel(mask.get(), 10, 0, MASKVISIBLE, true);  // refused
  EXPECT_EQ(ReadBitmapPixel(mask.get(), 10, 0, true), 0u);
}

TEST(PixelOps, FillColorThroughMask) {
  BitmapPtr dst = MakeBitmap(6, 2, 12, 0);
  BitmapPtr mask(CreateMask(nullptr, 8, 2, true, nullptr, 0));
  PlaneBytesOf(mask.get())[0] = 0x50;  // bits 1 and 3
  // Reading starts at mask column 1 and writing at bitmap column 2, so bit 1 lands at 2 and bit 3
  // at 4. The 10 x 10 request exceeds both bitmaps and is cut.
  FillColorThroughMask(mask.get(), 1, 0, dst.get(), 2, 0, 10, 10, 0x00ABCDEF, nullptr, 0);
  EXPECT_EQ(RawPixel(dst.get(), 2, 0), 0xABCDEF00u);  // mask bit 1
  EXPECT_EQ(RawPixel(dst.get(), 4, 0), 0xABCDEF00u);  // mask bit 3
  EXPECT_EQ(RawPixel(dst.get(), 3, 0), 0u);
  // Glyph data handed in directly.
  const uint8_t glyph[2] = {0x80, 0x00};
  BitmapPtr dst16 = MakeBitmap(4, 1, 4, 0);
  FillColorThroughMask(nullptr, 0, 0, dst16.get(), 3, 0, 8, 1, 0x00FFFFFF, glyph, 2);
  EXPECT_EQ(RawPixel(dst16.get(), 3, 0), 0xFFFFu);
  EXPECT_EQ(RawPixel(dst16.get(), 2, 0), 0u);
}

std::vector<std::string> g_lines;
void RecordingPlotter(SpanContext* ctx, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  g_lines.push_back(std::to_string(x1) + "," + std::to_string(y1) + "-" + std::to_string(x2) + "," +
                    std::to_string(y2) + " bpp " + std::to_string(ctx->bytesPerPixel) + " value " +
                    std::to_string(ctx->colourPixel) + " size " + std::to_string(ctx->destWidth) + "x" +
                    std::to_string(ctx->destHeight));
  // The second end, (3, 9) in the test below, lies under the 4-row bitmap, so this relies on
  // BlendPlotPixel to drop it.
  BlendPlotPixel(ctx, x1, y1);
  BlendPlotPixel(ctx, x2, y2);
}

TEST(PixelOps, SoftwareLinesGoThroughTheLinePlotter) {
  BitmapPtr bm = MakeBitmap(4, 4, 4, 0);
  DrawBitmapLine(bm.get(), 0, 0, 3, 3, 0x00FFFFFF);  // no plotter: nothing
  EXPECT_EQ(RawPixel(bm.get(), 0, 0), 0u);
  SetLinePlotter(&RecordingPlotter);
  DrawBitmapLine(bm.get(), 0, 0, 3, 9, 0x00FFFFFF);
  SetLinePlotter(nullptr);
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0], "0,0-3,9 bpp 2 value 65535 size 4x4");
  EXPECT_EQ(RawPixel(bm.get(), 0, 0), 0xFFFFu);
}

TEST(PixelOps, AdapterDrawingAndAlphaAsTransparency) {
  FakeAdapter fake;
  fake.Install(ADAPTERFLAG_OWNS_BITMAPS | ADAPTERFLAG_ALPHA_IS_TRANSPARENCY, 10,
               BLTCAP_RECTFILL | BLTCAP_WRITEPIXEL | BLTCAP_LINE);
  {
    // Lives in its own scope so that it is released while the adapter is still active.
    BitmapPtr bm(CreateBitmap(8, 8, 0, nullptr));
    FillBitmapRect(bm.get(), 1, 2, 3, 4, 0x10203040);
    // The top byte is turned round as 0xFF minus its value: 0x10 gives 0xEF, 0xFF gives 0 and 0
    // gives 0xFF.
    EXPECT_EQ(fake.log.back(), "fill 1,2 3x4 colour ef203040 flags 1");
    WriteBitmapPixel(bm.get(), 5, 6, 0xFF000000, false);
    EXPECT_EQ(fake.log.back(), "pixel 5,6 colour 00000000 flags 1");
    DrawBitmapLine(bm.get(), 0, 0, 7, 7, 0x00FFFFFF);
    EXPECT_EQ(fake.log.back(), "line 0,0-7,7 colour ffffffff flags 1");
  }
  EXPECT_EQ(AdapterColor(0x00123456), 0xFF123456u);
  SetActiveDisplayAdapter(nullptr);
  EXPECT_EQ(AdapterColor(0x00123456), 0x00123456u);
}

}  // namespace
}  // namespace ov
