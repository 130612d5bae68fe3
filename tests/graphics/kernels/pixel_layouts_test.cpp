/*
 * Checks the pixel conversions against worked values and by round trips. Two common forms serve as
 * the reference: a 565 value for the 2-byte formats 0 to 7, and a 0x00RRGGBB word for the 4-byte
 * formats 10 to 13. The single-pixel functions are tested first, both as values and as RGB byte
 * triples. The rectangle copies to and from ARGB, the alpha extraction and the blends follow. The
 * tests share no state.
 */
#include "graphics/kernels/pixel_layouts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace ov {
namespace {

// Builds a native 32-bit value from its bytes, most significant first.
constexpr uint32_t Bytes(uint32_t b3, uint32_t b2, uint32_t b1, uint32_t b0) {
  // The arguments are not masked, so each must stay within 0 to 0xFF or it spills into the byte
  // above.
  return (b3 << 24) | (b2 << 16) | (b1 << 8) | b0;
}

TEST(PixelLayouts, Native32Examples) {
  // Format 12 holds the colour in the upper three bytes: the word moves up by 8 bits, which pushes
  // out the 0xFF and leaves a zero low byte.
  EXPECT_EQ(PixelToNative32(12, Bytes(0xFF, 0x12, 0x34, 0x56)), Bytes(0x12, 0x34, 0x56, 0x00));
  EXPECT_EQ(PixelFromNative32(11, Bytes(0x56, 0x34, 0x12, 0xFF)), Bytes(0x00, 0x12, 0x34, 0x56));
  // Format 10 passes the whole word through, top byte included; the other three formats drop it.
  EXPECT_EQ(PixelToNative32(10, 0xAB123456u), 0xAB123456u);
  EXPECT_EQ(PixelFromNative32(10, 0xAB123456u), 0xAB123456u);
  EXPECT_EQ(PixelToNative32(11, 0x00123456u), 0x56341200u);
  EXPECT_EQ(PixelToNative32(13, 0xFF123456u), 0x00563412u);
  EXPECT_EQ(PixelFromNative32(13, 0xAA563412u), 0x00123456u);
  EXPECT_EQ(PixelFromNative32(12, 0x123456AAu), 0x00123456u);
}

TEST(PixelLayouts, Native32RoundTripKeepsColour) {
  // The values all have a zero top byte, since formats 11 to 13 would not give any other back.
  for (int32_t format = 10; format <= 13; ++format)
    for (uint32_t v : {0u, 0x00123456u, 0x00FFFFFFu, 0x00800001u})
      EXPECT_EQ(PixelFromNative32(format, PixelToNative32(format, v)), v) << format;
}

TEST(PixelLayouts, Native16Examples) {
  struct Case {
    bool toNative;
    int32_t format;
    uint32_t in, out;
  };
  // Format 3 shows two steps at once: 0x07E0 is green 63, which becomes 31 in five bits (0x03E0),
  // and the byte swap then gives 0xE003. Format 9 is not a 2-byte format and returns its input.
  const Case cases[] = {
      {true, 0, 0xFFFF, 0x7FFF},  {false, 0, 0x7FFF, 0xFFDF}, {true, 5, 0xF800, 0x001F},
      {false, 5, 0xF800, 0x001F}, {true, 3, 0xFFFF, 0xFF7F},  {true, 3, 0x07E0, 0xE003},
      {true, 7, 0xF800, 0x1F00},  {true, 4, 0x1234, 0x1234},  {true, 6, 0x1234, 0x3412},
      {true, 2, 0xF800, 0x007C},  {true, 1, 0x001F, 0x7C00},  {true, 9, 0x1234, 0x1234},
  };
  for (const Case& c : cases) {
    const uint32_t got = c.toNative ? PixelToNative16(c.format, c.in) : PixelFromNative16(c.format, c.in);
    EXPECT_EQ(got, c.out) << c.toNative << " format " << c.format << " in " << std::hex << c.in;
  }
}

// Every 16-bit value through every 2-byte format: 16-bit formats round-trip
// exactly; 15-bit formats lose only the lowest green bit.
TEST(PixelLayouts, Exhaustive16BitRoundTrips) {
  for (int32_t format = 0; format <= 7; ++format) {
    const bool fifteen = format <= 3;
    for (uint32_t v = 0; v <= 0xFFFF; ++v) {
      // Green fills bits 5 to 10 of a 565 value, so cutting it to five bits clears bit 5: 0x07E0
      // comes back as 0x07C0.
      const uint32_t expected = fifteen ? v & ~0x20u : v;
      ASSERT_EQ(PixelFromNative16(format, PixelToNative16(format, v)), expected) << format << " " << v;
      // Stored values round-trip too, except the unused top bit of 15-bit formats.
      const uint32_t unusedBit = !fifteen ? 0 : format < 2 ? 0x8000u : 0x0080u;
      // The unused bit is bit 15 in formats 0 and 1, and bit 7 in the byte-swapped formats 2 and
      // 3. Conversion to native leaves it clear, so a value that has it set cannot come back.
      if (!(v & unusedBit)) {
        ASSERT_EQ(PixelToNative16(format, PixelFromNative16(format, v)), v) << format << " " << v;
      }
      // The byte view agrees with the value view.
      uint16_t stored = static_cast<uint16_t>(PixelToNative16(format, v));
      uint8_t rgb[3];
      PixelToRGBBytes(&stored, format, rgb);
      ASSERT_EQ(rgb[0], Red8Of565(expected));
      ASSERT_EQ(rgb[1], Green8Of565(expected));
      ASSERT_EQ(rgb[2], Blue8Of565(expected));
      uint16_t written = 0;
      RGBBytesToPixel(&written, format, rgb);
      ASSERT_EQ(written, stored) << format << " " << v;
    }
  }
}

TEST(PixelLayouts, RGBBytesExamples) {
  uint16_t v16 = 0xFFFF;
  uint8_t rgb[3];
  PixelToRGBBytes(&v16, 4, rgb);
  // Channels widen by a shift with zeros below: 31 << 3 is 0xF8 and 63 << 2 is 0xFC, so full white
  // does not reach 0xFF.
  EXPECT_EQ(rgb[0], 0xF8);
  EXPECT_EQ(rgb[1], 0xFC);
  EXPECT_EQ(rgb[2], 0xF8);
  v16 = 0;
  RGBBytesToPixel(&v16, 4, rgb);
  EXPECT_EQ(v16, 0xFFFF);

  const uint8_t triple[3] = {0x12, 0x34, 0x56};
  struct Case {
    int32_t format;
    uint32_t stored;
  };
  for (const Case& c : {Case{10, 0x00123456u}, Case{11, 0x56341200u}, Case{12, 0x12345600u}, Case{13, 0x00563412u}}) {
    // The nonzero start value shows that the write replaces the whole word, including the byte
    // that carries no colour.
    uint32_t px = 0xDEADBEEF;
    RGBBytesToPixel(&px, c.format, triple);
    EXPECT_EQ(px, c.stored) << c.format;
    uint8_t back[3];
    PixelToRGBBytes(&px, c.format, back);
    EXPECT_EQ(std::memcmp(back, triple, 3), 0) << c.format;
  }
  // 3-byte formats: read byte by byte, never written.
  const uint8_t rgb24[3] = {1, 2, 3};
  PixelToRGBBytes(rgb24, 8, rgb);
  EXPECT_EQ(rgb[0], 1);
  EXPECT_EQ(rgb[2], 3);
  PixelToRGBBytes(rgb24, 9, rgb);
  EXPECT_EQ(rgb[0], 3);
  EXPECT_EQ(rgb[2], 1);
  uint8_t untouched[4] = {9, 9, 9, 9};
  RGBBytesToPixel(untouched, 8, triple);
  RGBBytesToPixel(untouched, 9, triple);
  EXPECT_EQ(untouched[0], 9);
  EXPECT_EQ(untouched[2], 9);
}

TEST(PixelLayouts, PixelsToARGBExamples) {
  const uint32_t px = Bytes(0x11, 0x22, 0x33, 0x44);
  struct Case {
    int32_t format;
    uint32_t argb;
  };
  // Format 11 keeps its low byte 0x44 as alpha here, whereas PixelFromNative32 clears it. Formats
  // 12 and 13 give alpha 0.
  for (const Case& c : {Case{10, px}, Case{11, Bytes(0x44, 0x33, 0x22, 0x11)}, Case{12, Bytes(0, 0x11, 0x22, 0x33)},
                        Case{13, Bytes(0, 0x44, 0x33, 0x22)}}) {
    uint32_t out = 0;
    PixelsToARGB(&px, &out, {0, 0, 1, 1}, 1, 4, c.format);
    EXPECT_EQ(out, c.argb) << c.format;
  }
  const uint16_t white = 0xFFFF;
  uint32_t out = 0;
  PixelsToARGB(&white, &out, {0, 0, 1, 1}, 1, 2, 4);
  EXPECT_EQ(out, 0x00F8FCF8u);
}

TEST(PixelLayouts, PixelsToARGBWalksTheRectangle) {
  // 4x3 buffer, row length 4; read the 2x2 block at (1, 1).
  std::vector<uint32_t> px(12);
  // Each pixel holds its own index, so the output names the pixel read: (1, 1) is 1 * 4 + 1 = 5,
  // and the next row starts at 9. The output rows are packed without gaps.
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint32_t>(i);
  uint32_t out[4] = {};
  PixelsToARGB(px.data(), out, {1, 1, 2, 2}, 4, 4, 10);
  EXPECT_EQ(out[0], 5u);
  EXPECT_EQ(out[1], 6u);
  EXPECT_EQ(out[2], 9u);
  EXPECT_EQ(out[3], 10u);
}

TEST(PixelLayouts, ARGBToPixels) {
  const uint32_t src[4] = {0x80123456u, 0xFFFFFFFFu, 0x00000000u, 0x7F00FF00u};
  uint32_t dst32[4] = {};
  ARGBToPixelsParams p{src, dst32, 0, 0, 0, 0, 2, 2, 2, 2, 10};
  ARGBToPixels32(p);
  EXPECT_EQ(dst32[0], 0x80123456u);  // format 10 keeps alpha
  p.destFormat = 12;
  ARGBToPixels32(p);
  EXPECT_EQ(dst32[0], 0x12345600u);  // alpha 0
  EXPECT_EQ(dst32[3], 0x00FF0000u);
  uint32_t before = dst32[0];
  p.destFormat = 4;  // not a 4-byte format: nothing stored
  ARGBToPixels32(p);
  EXPECT_EQ(dst32[0], before);

  uint16_t dst16[4] = {};
  ARGBToPixelsParams q{src, dst16, 0, 0, 0, 0, 2, 2, 2, 2, 4};
  ARGBToPixels16(q);
  EXPECT_EQ(dst16[1], 0xFFFF);
  // Green 0xFF becomes 63 << 5 = 0x07E0 in format 4, and 31 << 5 = 0x03E0 in format 0 below.
  EXPECT_EQ(dst16[3], 0x07E0);
  q.destFormat = 0;
  ARGBToPixels16(q);
  EXPECT_EQ(dst16[1], 0x7FFF);
  EXPECT_EQ(dst16[3], 0x03E0);
}

TEST(PixelLayouts, ARGBToAlphaBytes) {
  const uint32_t src[6] = {0x01000000u, 0x02FFFFFFu, 0xFF000000u, 0x10000000u, 0x20000000u, 0x30000000u};
  uint8_t alpha[8] = {};
  ARGBToAlphaBytes(src, 2, 2, 3, alpha, 4);  // source rows of 3 words, destination rows of 4 bytes
  EXPECT_EQ(alpha[0], 0x01);
  EXPECT_EQ(alpha[1], 0x02);
  // The third source word is row padding; its alpha 0xFF must not show up here.
  EXPECT_EQ(alpha[2], 0);
  EXPECT_EQ(alpha[4], 0x10);
  EXPECT_EQ(alpha[5], 0x20);
}

TEST(PixelLayouts, BlendUsesArithmeticShift) {
  // 0 -> 255 and 255 -> 0 at 128 both give 127.
  EXPECT_EQ(BlendChannel(0, 255, 128), 127);
  // The step down is -255 * 128 = -32640, and >> 8 rounds it down to -128, giving 127. A division
  // that truncates toward zero would give -127 and so 128.
  EXPECT_EQ(BlendChannel(255, 0, 128), 127);
  EXPECT_EQ(Blend32(0x00000000u, 0x00FFFFFFu, 128), 0x007F7F7Fu);
  EXPECT_EQ(Blend32(0xFF000000u, 0x00000000u, 0), 0u);  // result alpha 0
  // The 565 channels are blended at their widened values: 0xF8 * 128 >> 8 = 0x7C and 0xFC * 128 >>
  // 8 = 0x7E.
  EXPECT_EQ(Blend565(0x0000, 0xFFFF, 128), Pack565(0x7C, 0x7E, 0x7C));
}

}  // namespace
}  // namespace ov
