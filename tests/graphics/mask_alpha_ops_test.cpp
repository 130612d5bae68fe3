/*
 * Checks the operations on one-bit masks and eight-bit alpha planes: filling, combining, copying,
 * converting a mask to alpha, and drawing a colour through an alpha plane. The tests build small
 * planes, set their bytes directly, run one operation and compare raw bytes or single pixels.
 * Rectangles that reach beyond a plane are used on purpose to pin down how they are cut.
 */
#include "graphics/mask_alpha_ops.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "bitmap_fixtures.h"
#include "graphics/kernels/alpha_blend.h"
#include "graphics/kernels/copy_fill.h"
#include "graphics/pixel_ops.h"

namespace ov {
namespace {

// Covers whole rows including their padding, so comparing two results also shows stray writes
// behind the visible width.
std::vector<uint8_t> Bytes(const BitmapHandle* plane) {
  const uint8_t* p = PlaneBytesOf(plane);
  return std::vector<uint8_t>(p, p + static_cast<size_t>(PlaneRowBytes(plane)) * plane->height);
}

TEST(MaskOps, FillMaskRectModes) {
  struct Case {
    int32_t mode;
    uint8_t before, after;  // first byte; the rectangle is bits 2..5 of row 0
  };
  // The rectangle is 0x3C within the byte: setting gives 0x81 | 0x3C = 0xBD, clearing 0xFF & ~0x3C
  // = 0xC3, and XOR 0xF0 ^ 0x3C = 0xCC. MASKAND and the unknown mode 6 leave the mask alone.
  const Case cases[] = {{MASKVISIBLE, 0x81, 0xBD},     {MASKVANILLACOPY, 0x00, 0x3C}, {MASKOR, 0x00, 0x3C},
                        {MASKINVISIBLE, 0xFF, 0xC3},   {MASKXOR, 0xF0, 0xCC},         {MASKAND, 0x5A, 0x5A},
                        {6, 0x5A, 0x5A}};
  for (const Case& c : cases) {
    BitmapPtr mask(CreateMask(nullptr, 16, 2, true, nullptr, 0));
    PlaneBytesOf(mask.get())[0] = c.before;
    FillMaskRect(mask.get(), 2, 0, 4, 1, c.mode);
    EXPECT_EQ(PlaneBytesOf(mask.get())[0], c.after) << c.mode;
    EXPECT_EQ(PlaneBytesOf(mask.get())[2], 0) << c.mode;
  }
  // XOR twice restores; a rectangle beyond the mask is cut to it.
  BitmapPtr mask(CreateMask(nullptr, 10, 3, true, nullptr, 0));
  PlaneBytesOf(mask.get())[0] = 0x96;
  const auto before = Bytes(mask.get());
  FillMaskRect(mask.get(), -5, -5, 100, 100, MASKXOR);
  FillMaskRect(mask.get(), -5, -5, 100, 100, MASKXOR);
  EXPECT_EQ(Bytes(mask.get()), before);
  FillMaskRect(mask.get(), -5, -5, 100, 100, MASKVISIBLE);
  EXPECT_EQ(PlaneBytesOf(mask.get())[1], 0xC0);  // bits 8 and 9 only: the padding stays clear
}

TEST(MaskOps, BltMaskToMaskModes) {
  // Source bits 1100, destination bits 1010 at the start of row 0.
  struct Case {
    int32_t mode;
    uint8_t after;
  };
  // MASKVISIBLE sets bits where the source has them, like MASKOR, and MASKINVISIBLE clears them
  // there: 1010 & ~1100 = 0010. Modes outside the known range change nothing.
  const Case cases[] = {{MASKVISIBLE, 0xE0},     {MASKINVISIBLE, 0x20}, {MASKVANILLACOPY, 0xC0},
                        {MASKXOR, 0x60},         {MASKAND, 0x80},       {MASKOR, 0xE0},
                        {6, 0xA0},               {-1, 0xA0}};
  for (const Case& c : cases) {
    BitmapPtr src(CreateMask(nullptr, 8, 1, true, nullptr, 0));
    BitmapPtr dst(CreateMask(nullptr, 8, 1, true, nullptr, 0));
    PlaneBytesOf(src.get())[0] = 0xC0;
    PlaneBytesOf(dst.get())[0] = 0xA0;
    BltMaskToMask(src.get(), 0, 0, dst.get(), 0, 0, 4, 1, c.mode, nullptr, 0);
    EXPECT_EQ(PlaneBytesOf(dst.get())[0], c.after) << c.mode;
  }
  // Vanilla copy of an all-clear source clears the rectangle; an offset source
  // and given data are honoured.
  BitmapPtr clear(CreateMask(nullptr, 16, 2, true, nullptr, 0));
  BitmapPtr dst(CreateMask(nullptr, 16, 2, true, nullptr, 0));
  FillMaskRect(dst.get(), 0, 0, 16, 2, MASKVISIBLE);
  // Clears bits 4 to 11 of row 1, which leaves the outer half of bytes 2 and 3 set.
  BltMaskToMask(clear.get(), 0, 0, dst.get(), 4, 1, 8, 1, MASKVANILLACOPY, nullptr, 0);
  EXPECT_EQ(PlaneBytesOf(dst.get())[2], 0xF0);
  EXPECT_EQ(PlaneBytesOf(dst.get())[3], 0x0F);
  EXPECT_EQ(PlaneBytesOf(dst.get())[0], 0xFF);
  const uint8_t data[2] = {0x01, 0x80};  // bits 7 and 8
  // With no source bitmap the bits come from data, whose row size is passed last; the two bits
  // straddle a byte boundary.
  BltMaskToMask(nullptr, 7, 0, dst.get(), 0, 1, 2, 1, MASKVANILLACOPY, data, 2);
  EXPECT_EQ(PlaneBytesOf(dst.get())[2], 0xF0 | 0xC0);
}

TEST(AlphaOps, MaskToAlphaAndStamp) {
  BitmapPtr mask(CreateMask(nullptr, 8, 1, true, nullptr, 0));
  PlaneBytesOf(mask.get())[0] = 0xA0;  // bits 0 and 2
  BitmapPtr alpha(CreateAlphaChannel(4, 1, false, nullptr, 0));
  FillAlphaRect(alpha.get(), 0, 0, 4, 1, 9);
  // Stamping writes where the mask is set and keeps the 9 elsewhere, whereas MaskToAlpha below
  // also stores 0 under clear bits.
  StampMaskIntoAlpha(mask.get(), 0, 0, alpha.get(), 0, 0, 4, 1, 200);
  EXPECT_EQ(Bytes(alpha.get()), (std::vector<uint8_t>{200, 9, 200, 9}));
  MaskToAlpha(mask.get(), 0, 0, alpha.get(), 0, 0, 4, 1, 100);
  EXPECT_EQ(Bytes(alpha.get()), (std::vector<uint8_t>{100, 0, 100, 0}));
  // Mask bits 2, 3 and 4 land on alpha columns 1, 2 and 3 as 7, 0, 0; column 0 lies outside the
  // rectangle and keeps 100.
  MaskToAlpha(mask.get(), 2, 0, alpha.get(), 1, 0, 50, 50, 7);  // cut to the alpha channel
  EXPECT_EQ(Bytes(alpha.get()), (std::vector<uint8_t>{100, 7, 0, 0}));
  FillAlphaRect(alpha.get(), 3, 0, 10, 10, 1);
  EXPECT_EQ(AlphaOf(alpha.get(), 3, 0), 1);
}

TEST(AlphaOps, CopyAndCombine) {
  BitmapPtr alpha(CreateAlphaChannel(5, 2, true, nullptr, 0));
  // Width 5 is stored in rows of 8 bytes, so 16 bytes fill both rows with padding included.
  for (int32_t i = 0; i < 16; ++i) PlaneBytesOf(alpha.get())[i] = static_cast<uint8_t>(i + 1);
  BitmapPtr copy(CopyAlphaChannel(alpha.get(), 5, 2));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Bytes(copy.get()), Bytes(alpha.get()));
  BitmapPtr wider(CopyAlphaChannel(alpha.get(), 9, 4));  // larger: the extra is clear
  EXPECT_EQ(AlphaOf(wider.get(), 7, 0), 8);  // rows of 12 bytes, 8 copied
  EXPECT_EQ(AlphaOf(wider.get(), 8, 0), 0);
  EXPECT_EQ(AlphaOf(wider.get(), 0, 3), 0);

  BitmapPtr dst(CreateAlphaChannel(4, 1, true, nullptr, 0));
  CombineAlphaChannels(alpha.get(), 1, 0, dst.get(), 0, 0, 4, 1, COMBINEALPHA_OPAQUE_NONZERO, 0);
  EXPECT_EQ(Bytes(dst.get()), (std::vector<uint8_t>{255, 255, 255, 255}));
  // The four sizes, 5 x 2 and 4 x 1, cut the 10 x 10 request to two pixels, so source columns 3
  // and 4 with values 4 and 5 arrive in columns 2 and 3.
  CombineAlphaChannelsClipped(alpha.get(), 3, 0, dst.get(), 2, 0, 10, 10, 5, 2, 4, 1, COMBINEALPHA_COPY, 0);
  EXPECT_EQ(Bytes(dst.get()), (std::vector<uint8_t>{255, 255, 4, 5}));
}

TEST(AlphaOps, BltAlphaChannelDrawsTheColour) {
  BitmapPtr coverage(CreateAlphaChannel(4, 1, true, nullptr, 0));
  uint8_t* c = PlaneBytesOf(coverage.get());
  c[0] = 255;
  c[1] = 128;
  c[2] = 0;
  c[3] = 64;
  BitmapPtr dst = MakeBitmap(4, 1, 10, 0);
  AlphaChannelDraw draw{0x00FFFFFF, DRAWALPHA_BLEND, nullptr, 255, nullptr, 0, nullptr, nullptr, 0};
  BltAlphaChannel(coverage.get(), 0, 0, dst.get(), 0, 0, 4, 1, draw);
  EXPECT_EQ(RawPixel(dst.get(), 0, 0), 0x00FFFFFFu);
  // Partial coverage comes out one below its own value, 128 as 0x7F and 64 as 0x3F, while 255
  // gives the full colour.
  EXPECT_EQ(RawPixel(dst.get(), 1, 0), 0x007F7F7Fu);
  EXPECT_EQ(RawPixel(dst.get(), 2, 0), 0u);
  EXPECT_EQ(RawPixel(dst.get(), 3, 0), 0x003F3F3Fu);

  // Building the destination's alpha (mode 2) with a colour source of its own.
  BitmapPtr destAlpha(CreateAlphaChannel(4, 1, true, nullptr, 0));
  BitmapPtr colours = MakeBitmap(4, 1, 10, 0x00102030);
  BitmapPtr dst2 = MakeBitmap(4, 1, 10, 0);
  AlphaChannelDraw build{0, DRAWALPHA_BUILD_ALPHA, destAlpha.get(), 128, nullptr, 0, colours.get(), nullptr, 0};
  BltAlphaChannel(coverage.get(), 0, 0, dst2.get(), 0, 0, 4, 1, build);
  EXPECT_EQ(RawPixel(dst2.get(), 0, 0), 0x00102030u);
  // The constant 128 scales the alpha being built, not the colour: the fully covered pixel above
  // has the unchanged source colour.
  EXPECT_EQ(AlphaOf(destAlpha.get(), 0, 0), 255 * 128 / 255);
  EXPECT_EQ(AlphaOf(destAlpha.get(), 2, 0), 0);

  // Clipped: the rectangle is cut to both sizes first.
  BitmapPtr dst3 = MakeBitmap(4, 1, 4, 0);
  // Starting at column 2 leaves room for two of four pixels. Coverage 128 gives channels of 0x7F,
  // which pack to 15, 31 and 15, or 0x7BEF.
  BltAlphaChannelClipped(coverage.get(), 0, 0, dst3.get(), 2, 0, 4, 1, 4, 1, 4, 1, draw);
  EXPECT_EQ(RawPixel(dst3.get(), 2, 0), 0xFFFFu);
  EXPECT_EQ(RawPixel(dst3.get(), 3, 0), 0x7BEFu);
  EXPECT_EQ(RawPixel(dst3.get(), 1, 0), 0u);
  // Even unclipped calls never draw outside the destination.
  BltAlphaChannel(coverage.get(), 0, 0, dst3.get(), 3, 0, 4, 1, draw);
}

// A null destination must print this exact text and return instead of drawing.
TEST(AlphaOps, NullDestinationIsReported) {
  BitmapPtr coverage(CreateAlphaChannel(4, 1, true, nullptr, 0));
  AlphaChannelDraw draw{0, DRAWALPHA_COPY, nullptr, 255, nullptr, 0, nullptr, nullptr, 0};
  testing::internal::CaptureStdout();
  BltAlphaChannel(coverage.get(), 0, 0, nullptr, 0, 0, 4, 1, draw);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR! BLTALPHACHANNEL() CALLED WITH DST=NULL!\n");
}

}  // namespace
}  // namespace ov
