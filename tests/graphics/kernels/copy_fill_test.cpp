/*
 * Tests the rectangle kernels that copy, fill and blend pixels, and those that convert and combine
 * alpha bytes and one-bit masks. Bit and SetBit define the mask layout for the tests, and Numbered
 * gives pixels distinct values so that a misplaced one is noticed. The masked copies and the mask
 * form of the threshold map are compared with a per-pixel rule; the remaining kernels use small
 * tables and spot checks. Many buffers are larger than the rectangle and prefilled, so that writes
 * outside it are seen.
 */
#include "graphics/kernels/copy_fill.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "graphics/kernels/pixel_layouts.h"

namespace ov {
namespace {

// The leftmost pixel is the highest bit of a byte. With 4-byte rows, x = 9, y = 1 is byte 4 + 1 =
// 5, bit 0x40.
bool Bit(const std::vector<uint8_t>& mask, int32_t rowBytes, int32_t x, int32_t y) {
  return (mask[static_cast<size_t>(y) * rowBytes + x / 8] >> (7 - x % 8)) & 1;
}
void SetBit(std::vector<uint8_t>& mask, int32_t rowBytes, int32_t x, int32_t y) {
  mask[static_cast<size_t>(y) * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

std::vector<uint32_t> Numbered(size_t n, uint32_t base) {
  std::vector<uint32_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = base + static_cast<uint32_t>(i);
  return v;
}

TEST(CopyFill, CopyRectMovesOnlyTheRectangle) {
  auto src = Numbered(8 * 6, 1000);
  auto dst = Numbered(10 * 7, 0);
  const auto before = dst;
  // The rectangle is 4 by 3, from (2, 1) to (3, 2), with rows of 8 and 10 pixels. Destination and
  // source coordinates thus differ by one both ways, which the expected value below uses. Source
  // values start at 1000 and cannot be confused with the destination's 0 to 69.
  CopyRect32(src.data(), dst.data(), 2, 1, 3, 2, 4, 3, 8, 10);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      const bool inside = x >= 3 && x < 7 && y >= 2 && y < 5;
      const uint32_t expected = inside ? src[static_cast<size_t>(y - 1) * 8 + (x - 1)] : before[static_cast<size_t>(y) * 10 + x];
      ASSERT_EQ(dst[static_cast<size_t>(y) * 10 + x], expected) << x << "," << y;
    }
  std::vector<uint16_t> s16(16, 0xABCD), d16(16, 0);
  CopyRect16(s16.data(), d16.data(), 0, 0, 1, 1, 2, 2, 4, 4);
  EXPECT_EQ(d16[5], 0xABCD);
  EXPECT_EQ(d16[10], 0xABCD);
  EXPECT_EQ(d16[4], 0);
  EXPECT_EQ(d16[11], 0);
  // Zero and negative sizes copy nothing.
  CopyRect16(s16.data(), d16.data(), 0, 0, 0, 0, 0, 4, 4, 4);
  CopyRect16(s16.data(), d16.data(), 0, 0, 0, 0, 4, 0, 4, 4);
  EXPECT_EQ(d16[0], 0);
}

TEST(CopyFill, CopyWithinOneRowOverlapping) {
  auto px = Numbered(16, 0);
  // The row moves two pixels to the right within itself. Copying from left to right one pixel at a
  // time would overwrite pixels 2 and 3 before they are read and repeat 0, 1 along the row.
  CopyRect32(px.data(), px.data(), 0, 0, 2, 0, 10, 1, 16, 16);
  for (int32_t x = 2; x < 12; ++x) EXPECT_EQ(px[x], static_cast<uint32_t>(x - 2));
}

// The masked copies against a per-pixel reference, for both depths, every
// mask byte shape and bit offsets that are not byte-aligned.
TEST(CopyFill, CopyThroughMaskMatchesReference) {
  std::mt19937 rng(3);
  const int32_t w = 45, h = 5, rowBytes = 8;
  for (int32_t pattern = 0; pattern < 4; ++pattern) {
    std::vector<uint8_t> mask(static_cast<size_t>(rowBytes) * h);
    for (auto& b : mask) b = pattern == 0 ? 0 : pattern == 1 ? 0xFF : pattern == 2 ? 0xA5 : static_cast<uint8_t>(rng());
    for (int32_t sx : {0, 1, 3, 7, 8, 9}) {
      // The destination starts at column 2, so the width shrinks with sx to stay inside the
      // 45-pixel rows. The mask is addressed with the source coordinates, not the destination's:
      // pixel i of row j tests bit sx + i of mask row 1 + j.
      const int32_t width = w - sx - 2;
      auto src = Numbered(static_cast<size_t>(w) * h, 500);
      auto dst = Numbered(static_cast<size_t>(w) * h, 0);
      auto ref = dst;
      for (int32_t j = 0; j < h - 1; ++j)
        for (int32_t i = 0; i < width; ++i)
          if (Bit(mask, rowBytes, sx + i, 1 + j)) ref[static_cast<size_t>(j) * w + 2 + i] = src[static_cast<size_t>(1 + j) * w + sx + i];
      CopyRectThroughMask32(src.data(), dst.data(), mask.data(), sx, 1, 2, 0, width, h - 1, w, rowBytes, w);
      ASSERT_EQ(dst, ref) << "pattern " << pattern << " sx " << sx;

      // The source values run from 500 to 724, so they survive the cut to 16 bits and differ from
      // the fill value 7. d16 is declared before r16, which copies it.
      std::vector<uint16_t> s16(src.begin(), src.end()), d16(static_cast<size_t>(w) * h, 7), r16 = d16;
      for (int32_t j = 0; j < h - 1; ++j)
        for (int32_t i = 0; i < width; ++i)
          if (Bit(mask, rowBytes, sx + i, 1 + j)) r16[static_cast<size_t>(j) * w + 2 + i] = s16[static_cast<size_t>(1 + j) * w + sx + i];
      CopyRectThroughMask16(s16.data(), d16.data(), mask.data(), sx, 1, 2, 0, width, h - 1, w, rowBytes, w);
      ASSERT_EQ(d16, r16) << "pattern " << pattern << " sx " << sx;
    }
  }
}

TEST(CopyFill, FillRectAndFillThroughMask) {
  for (int32_t width : {0, 1, 7, 8, 9, 17, 33}) {
    std::vector<uint32_t> px(40 * 3, 1);
    FillRect32(px.data(), 40, 2, 1, width, 2, 0xCAFEBABEu);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 40; ++x) {
        const bool inside = y >= 1 && x >= 2 && x < 2 + width;
        ASSERT_EQ(px[static_cast<size_t>(y) * 40 + x], inside ? 0xCAFEBABEu : 1u) << width;
      }
    std::vector<uint16_t> p16(40 * 3, 1);
    FillRect16(p16.data(), 40, 2, 1, width, 2, 0x1234BEEFu);  // low 16 bits
    EXPECT_EQ(p16[40 + 2], width ? 0xBEEF : 1);
  }
  const int32_t rowBytes = 4;
  std::vector<uint8_t> mask(rowBytes * 2);
  SetBit(mask, rowBytes, 1, 0);
  SetBit(mask, rowBytes, 9, 0);
  SetBit(mask, rowBytes, 2, 1);
  std::vector<uint32_t> px(12 * 2, 0);
  // The mask is read from column 1 while the pixels start at column 0, so bit x lands on pixel x -
  // 1. Bits that are clear leave their pixel untouched.
  FillThroughMask32(mask.data(), px.data(), 1, 0, 0, 0, 10, 2, rowBytes, 12, 0xFFu);
  EXPECT_EQ(px[0], 0xFFu);   // bit 1 -> pixel 0
  EXPECT_EQ(px[8], 0xFFu);   // bit 9 -> pixel 8
  EXPECT_EQ(px[12 + 1], 0xFFu);
  EXPECT_EQ(px[1] + px[12] + px[12 + 2], 0u);
  std::vector<uint16_t> p16(12 * 2, 0);
  FillThroughMask16(mask.data(), p16.data(), 1, 0, 0, 0, 10, 2, rowBytes, 12, 0xABCD1234u);
  EXPECT_EQ(p16[0], 0x1234);
  EXPECT_EQ(p16[1], 0);
}

TEST(CopyFill, BlendFillTable) {
  struct Case {
    int32_t format;
    uint32_t pixel;   // stored
    uint32_t colour;  // working layout of the depth
    int32_t level;
    uint32_t expected;
  };
  // The pixel moves toward the colour by level / 256, and the unused byte is cleared even at level
  // 0. For format 11 at level 64, 0x20 loses a quarter and becomes 0x18, and the low byte 0x11
  // becomes 0. The colour is given in the working layout: in format 13 the stored 0x00FF0000 is
  // blue and the same number as a colour is red, so the result holds half of both.
  const Case cases[] = {
      {10, 0x00000000, 0x00FFFFFF, 128, 0x007F7F7F},  // 0 toward 255: 127
      {10, 0x00FFFFFF, 0x00000000, 128, 0x007F7F7F},  // 255 toward 0: 127 (floor)
      {10, 0xFF102030, 0x00000000, 0, 0x00102030},    // level 0: colour kept, alpha byte 0
      {12, 0x00000011, 0x00FFFFFF, 128, 0x7F7F7F00},
      {11, 0x20406011, 0x00000000, 64, 0x18304800},
      {13, 0x00FF0000, 0x00FF0000, 128, 0x007F007F},
      {4, 0x0000, 0xFFFF, 128, Pack565(0x7C, 0x7E, 0x7C)},
      {0, 0x7FFF, 0x0000, 128, 0x3DEF},
  };
  for (const Case& c : cases) {
    if (IsPixelFormat32(c.format)) {
      uint32_t px = c.pixel;
      BlendFillRect32(&px, 0, 0, 1, 1, c.colour, c.level, 1, c.format);
      EXPECT_EQ(px, c.expected) << "format " << c.format << " level " << c.level;
    } else {
      uint16_t px = static_cast<uint16_t>(c.pixel);
      BlendFillRect16(&px, 0, 0, 1, 1, c.colour, c.level, 1, c.format);
      EXPECT_EQ(px, c.expected) << "format " << c.format << " level " << c.level;
    }
  }
}

TEST(CopyFill, AlphaByteKernels) {
  std::vector<uint8_t> alpha(8 * 3, 9);
  FillAlphaBytes(alpha.data(), 1, 1, 3, 2, 8, 200);
  EXPECT_EQ(alpha[8 + 1], 200);
  EXPECT_EQ(alpha[16 + 3], 200);
  EXPECT_EQ(alpha[8 + 4], 9);
  EXPECT_EQ(alpha[1], 9);

  const int32_t rowBytes = 2;
  std::vector<uint8_t> mask(rowBytes * 2, 0);
  SetBit(mask, rowBytes, 3, 1);
  SetBit(mask, rowBytes, 12, 1);
  std::vector<uint8_t> out(16 * 2, 5);
  // Only set bits write the value; the bytes for clear bits keep their 5.
  MaskToAlphaValue(mask.data(), 2, 1, rowBytes, out.data(), 0, 0, 16, 12, 1, 77);
  EXPECT_EQ(out[1], 77);   // bit 3 -> byte 1
  EXPECT_EQ(out[10], 77);  // bit 12 -> byte 10
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[2], 5);

  const uint8_t src[4] = {255, 1, 128, 0};
  uint8_t dst[4];
  ScaleAlphaBytes(src, dst, 255, 1, 4);
  EXPECT_EQ(std::vector<uint8_t>(dst, dst + 4), std::vector<uint8_t>(src, src + 4));
  // Values are scaled by 128 / 255 and cut off: 1 becomes 0, and 128 becomes 16384 / 255 = 64.
  ScaleAlphaBytes(src, dst, 128, 2, 2);
  EXPECT_EQ(dst[0], 128);
  EXPECT_EQ(dst[1], 0);
  EXPECT_EQ(dst[2], 64);
}

TEST(CopyFill, CombineAlphaBytesModes) {
  struct Case {
    int32_t mode;
    uint8_t s, d;
    uint32_t value;
    uint8_t expected;
  };
  // Mode 0 copies s, as does the unknown mode 77. Modes 1, 2, 3, 4 and 6 act where s is non-zero,
  // writing s, 255 - s, 255, s * value / 255 and the low byte of value. Modes 5 and 7 act where d
  // is non-zero, writing 255 - s and s. Mode 8 writes only for s = 255. Mode 9 gives s + d - s * d
  // / 255: for 100 and 100 that is 200 - 39 = 161. The product in mode 4 needs 64 bits when value
  // is large.
  const Case cases[] = {
      {0, 10, 99, 0, 10},    {0, 0, 99, 0, 0},      {77, 10, 99, 0, 10},  {1, 0, 99, 0, 99},
      {1, 10, 99, 0, 10},    {2, 10, 99, 0, 245},   {2, 0, 99, 0, 99},    {3, 1, 99, 0, 255},
      {3, 0, 99, 0, 99},     {4, 255, 9, 128, 128}, {4, 128, 9, 255, 128}, {4, 0, 9, 128, 9},
      {4, 200, 9, 0x80000000u, static_cast<uint8_t>(uint64_t{200} * 0x80000000u / 255)},
      {5, 10, 99, 0, 245},   {5, 10, 0, 0, 0},      {6, 3, 99, 0x1FF, 0xFF}, {6, 0, 99, 0x1FF, 99},
      {7, 10, 99, 0, 10},    {7, 10, 0, 0, 0},      {7, 0, 99, 0, 0},     {8, 255, 3, 0, 255},
      {8, 254, 3, 0, 3},     {9, 128, 0, 0, 128},   {9, 128, 255, 0, 255}, {9, 0, 40, 0, 40},
      {9, 255, 40, 0, 255},  {9, 100, 100, 0, 161},
  };
  for (const Case& c : cases) {
    uint8_t s = c.s, d = c.d;
    CombineAlphaBytes(&s, 0, 0, &d, 0, 0, 1, 1, 1, 1, c.mode, c.value);
    EXPECT_EQ(d, c.expected) << "mode " << c.mode << " s " << int(c.s) << " d " << int(c.d);
  }
}

TEST(CopyFill, AlphaToMaskBitsModes) {
  // 254 sits just below fully opaque: only 255 counts as a set bit. Modes 0 and 2 copy that bit, 1
  // copies its inverse, 3 toggles the mask where it is set and 5 adds it to the mask.
  const uint8_t alpha[2] = {255, 254};
  struct Case {
    int32_t mode;
    uint8_t before;
    uint8_t after;
  };
  // Bit 0x80: the opaque pixel, bit 0x40: the other one.
  const Case cases[] = {{0, 0x40, 0x80}, {2, 0x40, 0x80}, {1, 0x80, 0x40}, {3, 0x00, 0x80},
                        {3, 0x80, 0x00}, {5, 0x40, 0xC0}, {5, 0x00, 0x80}, {4, 0x40, 0x40},
                        {9, 0xC0, 0xC0}};
  for (const Case& c : cases) {
    uint8_t mask[2] = {c.before, 0};
    AlphaToMaskBits(alpha, mask, 2, 2, c.mode, {0, 0, 0, 0, 2, 1});
    EXPECT_EQ(mask[0], c.after) << "mode " << c.mode;
  }
  uint8_t mask[2] = {0x20, 0};
  AlphaToMaskBits(alpha, mask, 2, 2, 3, {0, 0, 2, 0, 1, 1});
  AlphaToMaskBits(alpha, mask, 2, 2, 3, {0, 0, 2, 0, 1, 1});
  EXPECT_EQ(mask[0], 0x20);  // toggled twice
}

TEST(CopyFill, CombineMaskRect) {
  // Source mask of a clip region at (10, 20), 16 pixels wide.
  std::vector<uint8_t> source = {0xF0, 0x0F, 0xFF, 0x00};  // two rows of 2 bytes
  std::vector<uint8_t> second = {0xFF, 0xFF, 0x3C, 0x00};
  std::vector<uint8_t> out(4, 0xAA);
  // The rectangle starts at x = 12 and the source mask at x = 10, so reading begins at source bit
  // 2. Row 1 is 0xFF, 0x00, whose bits 2 to 9 are six ones and two zeros: 0xFC.
  CombineMaskParams p{source.data(), out.data(), nullptr, 10, 20, 0, 0, 12, 20, 8, 2, nullptr, 0, 2, 2, 0};
  CombineMaskRect(p);
  EXPECT_EQ(out[0], 0xC0);  // source bits 2..9 of row 0: 1100 0000
  EXPECT_EQ(out[2], 0xFC);
  EXPECT_EQ(out[1], 0xAA);  // outside the rectangle
  // The second mask lines up with the rectangle itself, without the shift of 2, and both masks
  // must be set: 0xFC and 0x3C leave 0x3C.
  p.secondMask = second.data();
  CombineMaskRect(p);
  EXPECT_EQ(out[0], 0xC0);
  EXPECT_EQ(out[2], 0x3C);
  // Byte mode: the byte source where the bit is set, 0 elsewhere.
  std::vector<uint8_t> bytes(8 * 2);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(100 + i);
  // Filled with 1 so that the zeros expected below prove that clear mask bits are written, not
  // skipped.
  std::vector<uint8_t> alphaOut(8 * 2, 1);
  CombineMaskParams b{source.data(), alphaOut.data(), nullptr, 10, 20, 0, 0, 12, 20, 8, 2, bytes.data(), 8, 0, 2, 8};
  CombineMaskRect(b);
  EXPECT_EQ(alphaOut[0], 100);
  EXPECT_EQ(alphaOut[1], 101);
  EXPECT_EQ(alphaOut[2], 0);
  EXPECT_EQ(alphaOut[8 + 7], 0);
  EXPECT_EQ(alphaOut[8 + 5], 113);
}

TEST(CopyFill, ThresholdMap) {
  const uint8_t map[4] = {0, 100, 200, 255};
  const uint8_t src[4] = {11, 22, 33, 44};
  struct Case {
    int32_t level;
    int32_t invert;
    uint8_t alpha[4];
    uint8_t maskBits;
  };
  // A pixel is chosen when its map value is below the level, and invert swaps the choice. Level
  // 150 takes map values 0 and 100, giving 0xC0. Level 256 is needed to take 255 as well, since
  // level 255 would leave it out.
  const Case cases[] = {
      {0, 0, {0, 0, 0, 0}, 0x00},       {0, 1, {11, 22, 33, 44}, 0xF0},
      {256, 0, {11, 22, 33, 44}, 0xF0}, {256, 1, {0, 0, 0, 0}, 0x00},
      {150, 0, {11, 22, 0, 0}, 0xC0},   {150, 1, {0, 0, 33, 44}, 0x30},
  };
  for (const Case& c : cases) {
    uint8_t alpha[4] = {9, 9, 9, 9};
    ApplyThresholdMap({src, alpha, 4, 1, 4, 4, map, 1, c.invert, nullptr}, c.level);
    EXPECT_EQ(std::vector<uint8_t>(alpha, alpha + 4), std::vector<uint8_t>(c.alpha, c.alpha + 4)) << c.level;
    uint8_t mask[2] = {0x0F, 0x55};
    ApplyThresholdMap({nullptr, mask, 4, 1, 2, 2, map, 0, c.invert, nullptr}, c.level);
    EXPECT_EQ(mask[0], c.maskBits | 0x0F) << c.level;  // bits beyond the width stay
    const uint8_t sourceMask[2] = {0xA0, 0};
    mask[0] = 0;
    // 0xA0 marks pixels 0 and 2. The source mask applies after the inversion, so unmarked pixels
    // stay clear for either value of invert.
    ApplyThresholdMap({sourceMask, mask, 4, 1, 2, 2, map, 0, c.invert, nullptr}, c.level);
    EXPECT_EQ(mask[0], c.maskBits & 0xA0) << c.level;
  }
}

// The mask form against the rule pixel by pixel, on rows that end inside a
// byte, over a mask that already holds bits: the bits past the width stay,
// and the gained plane gets exactly the bits that went from clear to set.
TEST(CopyFill, ThresholdMapMaskBytesAndGainedBits) {
  // 21 pixels end five bits into the third byte of a 4-byte row, leaving 11 bits per row that must
  // not change.
  constexpr int32_t kW = 21, kH = 3, kRowBytes = 4;
  std::mt19937 random(7);
  std::vector<uint8_t> map(kW * kH), source(kRowBytes * kH), before(kRowBytes * kH);
  for (uint8_t& v : map) v = static_cast<uint8_t>(random());
  for (uint8_t& v : source) v = static_cast<uint8_t>(random());
  for (uint8_t& v : before) v = static_cast<uint8_t>(random());
  for (int32_t level : {0, 1, 97, 200, 256})
    for (int32_t invert : {0, 1})
      for (bool withSource : {false, true}) {
        SCOPED_TRACE(testing::Message() << "level " << level << " invert " << invert << " source " << withSource);
        // Each combination starts again from the same mask. The gained plane is prefilled with
        // 0xEE, so bits that were not gained must be actively cleared; past the width it is not
        // compared.
        std::vector<uint8_t> mask = before, gained(kRowBytes * kH, 0xEE);
        ApplyThresholdMap({withSource ? source.data() : nullptr, mask.data(), kW, kH, kRowBytes, kRowBytes,
                           map.data(), 0, invert, gained.data()},
                          level);
        for (int32_t y = 0; y < kH; ++y)
          for (int32_t x = 0; x < kRowBytes * 8; ++x) {
            const bool was = Bit(before, kRowBytes, x, y);
            bool expected = was;
            if (x < kW)
              expected = ((map[y * kW + x] < level) != (invert != 0)) && (!withSource || Bit(source, kRowBytes, x, y));
            ASSERT_EQ(Bit(mask, kRowBytes, x, y), expected) << x << "," << y;
            if (x < kW) {
              ASSERT_EQ(Bit(gained, kRowBytes, x, y), expected && !was) << x << "," << y;
            }
          }
      }
}

}  // namespace
}  // namespace ov
