/*
 * Checks the alpha blending, copying, composing and draw-through-alpha kernels against a slow
 * per-channel reference and against tables of worked pixels. The two reference functions convert a
 * stored pixel to the working layout, run BlendChannel on its channels and convert back; the
 * randomised tests build an expected buffer before calling the kernel on the real one. The tables
 * run single pixels, where rounding and the special cases of alpha 0 and 255 can be read off. The
 * tests share no state, and the generators have fixed seeds, so a failure repeats.
 */
#include "graphics/kernels/alpha_blend.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "graphics/kernels/pixel_layouts.h"

namespace ov {
namespace {

// The blend of the formula, channel by channel, for any stored format.
uint32_t ReferenceBlend32(int32_t format, uint32_t d, uint32_t s, int32_t a) {
  // The channels are separated in the working layout, at bits 16, 8 and 0, so one loop serves any
  // stored format. The fourth byte never reaches out: a blended pixel loses it, and callers that
  // must keep it handle alpha 255 and 0 themselves.
  const uint32_t dv = PixelFromNative32(format, d), sv = PixelFromNative32(format, s);
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const int32_t c = BlendChannel((dv >> shift) & 0xFF, (sv >> shift) & 0xFF, a);
    out |= (static_cast<uint32_t>(c) & 0xFF) << shift;
  }
  return PixelToNative32(format, out);
}

uint32_t ReferenceBlend16(int32_t format, uint32_t d, uint32_t s, int32_t a) {
  const uint32_t dv = PixelFromNative16(format, d), sv = PixelFromNative16(format, s);
  // Runs one channel of both pixels through BlendChannel. The getters give 8-bit values, so
  // precision is dropped at packing and not before: 127 packs to 15 in a five-bit field and to 31
  // in the six-bit one.
  const auto ch = [&](uint32_t (*get)(uint32_t)) {
    return static_cast<uint32_t>(BlendChannel(static_cast<int32_t>(get(dv)), static_cast<int32_t>(get(sv)), a));
  };
  return PixelToNative16(format, Pack565(ch(Red8Of565), ch(Green8Of565), ch(Blue8Of565)));
}

TEST(AlphaBlend, FastBlendEqualsTheFormulaForEveryInput) {
  // Alpha runs to 256 inclusive, one past what a byte can hold. The source channel moves in steps
  // of 3, which still reaches both 0 and 255.
  for (uint32_t a = 0; a <= 256; ++a)
    for (uint32_t d = 0; d < 256; ++d)
      for (uint32_t c = 0; c < 256; c += 3) {
        const uint32_t expected = static_cast<uint32_t>(BlendChannel(static_cast<int32_t>(d), static_cast<int32_t>(c),
                                                                     static_cast<int32_t>(a)));
        ASSERT_EQ(Blend32(d << 8, c << 8, a), expected << 8) << a << " " << d << " " << c;
        // Two channels sixteen bits apart go through one call. When the source is darker than the
        // destination the low channel's difference is negative, and a borrow from it would show up
        // in the high channel.
        ASSERT_EQ(Blend32(d << 16 | d, c << 16 | c, a), expected << 16 | expected);
      }
}

// Mode 0 against the formula over every alpha value, random pixels, every
// 4-byte format and widths that leave a tail after the vector steps.
TEST(AlphaBlend, BlendPixels32MatchesReference) {
  std::mt19937 rng(11);
  for (int32_t format = 10; format <= 13; ++format)
    for (int32_t width : {1, 3, 4, 5, 8, 13, 256}) {
      // Source and destination rows differ in length, and the source starts at row 1, hence its
      // extra row. With width 5 the rows are 7 and 10 pixels long, so a kernel that mixed up the
      // two would go wrong from the second row on.
      const int32_t height = 3, srcRow = width + 2, dstRow = width + 5;
      std::vector<uint32_t> src(static_cast<size_t>(srcRow) * (height + 1)), dst(static_cast<size_t>(dstRow) * height);
      std::vector<uint8_t> alpha(static_cast<size_t>(srcRow) * (height + 1));
      for (auto& v : src) v = rng();
      for (auto& v : dst) v = rng();
      // Clear and opaque alphas recur every 7 pixels. Since 7 shares no factor with 4 or 8, they
      // move through the positions of a vector step instead of staying in one lane.
      for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<uint8_t>(i % 7 == 0 ? 0 : i % 7 == 1 ? 255 : rng());
      auto expected = dst;
      for (int32_t j = 0; j < height; ++j)
        for (int32_t i = 0; i < width; ++i) {
          const uint32_t s = src[static_cast<size_t>(j + 1) * srcRow + 1 + i];
          const int32_t a = alpha[static_cast<size_t>(j + 1) * srcRow + 1 + i];
          uint32_t& d = expected[static_cast<size_t>(j) * dstRow + 3 + i];
          // Alpha 255 stores the source whole, fourth byte included, and alpha 0 leaves the
          // destination alone. The formula would be wrong for both, since it clears the fourth
          // byte.
          if (a == 255) d = s;
          else if (a != 0) d = ReferenceBlend32(format, d, s, a);
        }
      AlphaBlitParams p{src.data(), 1, 1, 1, 1, srcRow, dst.data(), 3, 0, dstRow, width, height,
                        alpha.data(), nullptr, srcRow, 0, format};
      AlphaBlendPixels32(p);
      ASSERT_EQ(dst, expected) << "format " << format << " width " << width;
    }
}

// Each instruction set's row against the formula: runs of eight clear and
// eight opaque pixels (skipped and copied whole), mixed blocks, and tails.
TEST(AlphaBlend, EveryRowKernelMatchesTheFormula) {
  BlendRowFn kernels[4];
  const int32_t count = BlendRowKernels(kernels, 4);
  ASSERT_GE(count, 1);
  std::mt19937 rng(5);
  for (int32_t k = 0; k < count; ++k)
    for (int32_t width : {1, 7, 8, 9, 16, 23, 64, 101}) {
      std::vector<uint32_t> src(static_cast<size_t>(width)), dst(static_cast<size_t>(width));
      std::vector<uint8_t> alpha(static_cast<size_t>(width));
      for (auto& v : src) v = rng();
      for (auto& v : dst) v = rng();
      for (int32_t i = 0; i < width; ++i) {
        const int32_t block = (i / 8) % 4;  // clear, opaque, mixed, random
        // In the mixed blocks, i % 3 puts clear, opaque and random alphas side by side, so the
        // shortcuts for eight equal pixels cannot apply. Width 23 ends with seven such pixels,
        // width 101 with five clear ones.
        alpha[static_cast<size_t>(i)] = static_cast<uint8_t>(block == 0 ? 0 : block == 1 ? 255
                                                             : block == 2 ? (i % 3 == 0 ? 0 : i % 3 == 1 ? 255 : rng())
                                                                          : rng());
      }
      auto expected = dst;
      for (int32_t i = 0; i < width; ++i) {
        const int32_t a = alpha[static_cast<size_t>(i)];
        uint32_t& d = expected[static_cast<size_t>(i)];
        // The row functions take no format; their result is compared with format 10, whose colour
        // channels already sit at bits 16, 8 and 0.
        if (a == 255) d = src[static_cast<size_t>(i)];
        else if (a != 0) d = ReferenceBlend32(10, d, src[static_cast<size_t>(i)], a);
      }
      kernels[k](src.data(), alpha.data(), dst.data(), width);
      ASSERT_EQ(dst, expected) << "kernel " << k << " width " << width;
    }
}

TEST(AlphaBlend, BlendPixels16MatchesReference) {
  std::mt19937 rng(12);
  for (int32_t format = 0; format <= 7; ++format) {
    const int32_t width = 300;
    std::vector<uint16_t> src(width), dst(width);
    std::vector<uint8_t> alpha(width);
    for (auto& v : src) v = static_cast<uint16_t>(rng());
    for (auto& v : dst) v = static_cast<uint16_t>(rng());
    // The cast wraps at 256, so over 300 pixels alpha takes all its values, and 0 to 43 come round
    // twice.
    for (int32_t i = 0; i < width; ++i) alpha[i] = static_cast<uint8_t>(i);
    auto expected = dst;
    for (int32_t i = 0; i < width; ++i) {
      const int32_t a = alpha[i];
      if (a == 255) expected[i] = src[i];
      else if (a != 0) expected[i] = static_cast<uint16_t>(ReferenceBlend16(format, dst[i], src[i], a));
    }
    AlphaBlitParams p{src.data(), 0, 0, 0, 0, width, dst.data(), 0, 0, width, width, 1, alpha.data(), nullptr, width, 0, format};
    AlphaBlendPixels16(p);
    ASSERT_EQ(dst, expected) << "format " << format;
  }
}

// (kernel, format, source, destination, alpha, destination alpha) -> pixel
TEST(AlphaBlend, BlitTable) {
  enum Kernel { kBlend, kCopy, kCompose };
  struct Case {
    Kernel kernel;
    int32_t format;
    uint32_t src, dst;
    uint8_t alpha, destAlpha;
    uint32_t expected;
  };
  // Compose weights the source by its alpha a and the destination by w = A - a, where A = a + d -
  // a * d / 255 and d is the destination alpha. For a = d = 100, A is 161 and w is 61; with 127
  // added before dividing, a full source channel gives 25627 / 161 = 159 (0x9F) and a full
  // destination channel 15682 / 161 = 97 (0x61). With both alphas 0 the divisor A would be 0, and
  // the row expects the destination back unchanged.
  const Case cases[] = {
      {kBlend, 10, 0xFFFFFFFF, 0x00000000, 128, 0, 0x007F7F7F},  // alpha byte 0 in the result
      {kBlend, 10, 0x80112233, 0x00445566, 255, 0, 0x80112233},  // stored whole
      {kBlend, 10, 0x80112233, 0x99445566, 0, 0, 0x99445566},    // left alone
      {kBlend, 12, 0xFFFFFF00, 0x000000FF, 128, 0, 0x7F7F7F00},
      {kBlend, 4, 0xFFFF, 0x0000, 128, 0, 0x7BEF},
      {kCopy, 10, 0x12345678, 0x0, 1, 0, 0x12345678},
      {kCopy, 10, 0x12345678, 0x9, 0, 0, 0x9},
      {kCopy, 5, 0x1234, 0x9, 200, 0, 0x1234},
      {kCompose, 10, 0x00FFFFFF, 0x00000000, 128, 0, 0x00FFFFFF},  // A 128, w 0: the source
      {kCompose, 10, 0x00808080, 0x00000000, 128, 0, 0x00808080},
      {kCompose, 10, 0xAA102030, 0x00FFFFFF, 255, 0, 0xAA102030},  // a 255: source, d not read
      {kCompose, 10, 0x00FFFFFF, 0x00000000, 128, 255, 0x00808080},
      {kCompose, 10, 0x00FF0000, 0x000000FF, 100, 100, 0x009F0061},
      {kCompose, 13, 0x000000FF, 0x00FF0000, 100, 100, 0x0061009F},
      {kCompose, 10, 0x00FFFFFF, 0x00000000, 0, 0, 0x00000000},
      {kCompose, 4, 0xFFFF, 0x0000, 128, 0, 0xFFFF},
      {kCompose, 5, 0x001F, 0xF800, 100, 100, 0x5813},  // red over blue: R 154, B 94 in 8 bits
      {kCopy, 13, 0x11223344, 0x0, 255, 0, 0x11223344},
  };
  for (const Case& c : cases) {
    uint8_t alpha = c.alpha, destAlpha = c.destAlpha;
    if (IsPixelFormat32(c.format)) {
      uint32_t s = c.src, d = c.dst;
      AlphaBlitParams p{&s, 0, 0, 0, 0, 1, &d, 0, 0, 1, 1, 1, &alpha, &destAlpha, 1, 1, c.format};
      if (c.kernel == kBlend) AlphaBlendPixels32(p);
      if (c.kernel == kCopy) AlphaCopyPixels32(p);
      if (c.kernel == kCompose) AlphaComposePixels32(p);
      EXPECT_EQ(d, c.expected) << "kernel " << c.kernel << " format " << c.format;
    } else {
      uint16_t s = static_cast<uint16_t>(c.src), d = static_cast<uint16_t>(c.dst);
      AlphaBlitParams p{&s, 0, 0, 0, 0, 1, &d, 0, 0, 1, 1, 1, &alpha, &destAlpha, 1, 1, c.format};
      if (c.kernel == kBlend) AlphaBlendPixels16(p);
      if (c.kernel == kCopy) AlphaCopyPixels16(p);
      if (c.kernel == kCompose) AlphaComposePixels16(p);
      EXPECT_EQ(d, c.expected) << "kernel " << c.kernel << " format " << c.format;
    }
    EXPECT_EQ(destAlpha, c.destAlpha);  // read, never written
  }
}

TEST(AlphaBlend, ComposeOfMidAlphaOverClearKeepsTheSource) {
  // a = 128, d = 0: A = 128, w = 0, so each channel is (s * 128 + 127) / 128 = s.
  for (uint32_t s = 0; s < 256; ++s) {
    uint32_t src = s << 16 | s << 8 | s, dst = 0x00ABCDEF;
    uint8_t alpha = 128, destAlpha = 0;
    AlphaBlitParams p{&src, 0, 0, 0, 0, 1, &dst, 0, 0, 1, 1, 1, &alpha, &destAlpha, 1, 1, 10};
    AlphaComposePixels32(p);
    ASSERT_EQ(dst, src) << s;
  }
}

AlphaDrawParams DrawParams(void* dst, const uint8_t* coverage, uint8_t* destAlpha, int32_t format, uint32_t colour,
                           int32_t mode, int32_t intensity) {
  // Fields not set below keep the defaults of p{}, and callers add coverageWords or colourSource
  // afterwards. The struct holds pointers to the caller's variables, which must outlive it.
  AlphaDrawParams p{};
  p.destPixels = dst;
  p.destRowLength = 1;
  p.width = 1;
  p.height = 1;
  p.sourceAlpha = coverage;
  p.sourceAlphaRowBytes = 1;
  p.destAlpha = destAlpha;
  p.destAlphaRowBytes = 1;
  p.format = format;
  p.colour = colour;
  p.mode = mode;
  p.intensity = intensity;
  return p;
}

// (mode, coverage, destination, destination alpha, intensity) -> pixel, alpha
TEST(AlphaBlend, DrawThroughAlphaTable) {
  struct Case {
    int32_t mode;
    uint8_t coverage;
    uint32_t dst;
    uint8_t destAlpha;
    int32_t intensity;
    uint32_t pixel;
    uint8_t alpha;
  };
  const uint32_t white = 0x00FFFFFF;
  // Mode 1 blends by the coverage byte. In mode 4 the low six bits times 4 are the weight for 0x3F
  // (252) and 0xC1 (4), while 0x40 draws the full colour and 0x80 nothing. Mode 2 also moves the
  // destination alpha toward the coverage and scales it by intensity / 255: for coverage 50 over
  // alpha 200 at intensity 200, -7500 >> 8 is -30, and 170 * 200 / 255 leaves 133. Over
  // destination alpha 0, mode 2 stores the colour whole.
  const Case cases[] = {
      {0, 1, 0x5, 7, 255, white, 7},          {0, 0, 0x5, 7, 255, 0x5, 7},
      {9, 3, 0x5, 7, 255, white, 7},          // unknown modes copy
      {1, 0, 0x5, 7, 255, 0x5, 7},            {1, 255, 0x5, 7, 255, white, 7},
      {1, 128, 0x0, 7, 255, 0x007F7F7F, 7},   {4, 0x40, 0x0, 7, 255, white, 7},
      {4, 0x3F, 0x0, 7, 255, 0x00FBFBFB, 7},  // weight 252
      {4, 0x00, 0x5, 7, 255, 0x5, 7},         {4, 0x80, 0x5, 7, 255, 0x5, 7},
      {4, 0xC1, 0x0, 7, 255, 0x00030303, 7},  // weight 4
      {2, 0, 0x5, 7, 255, 0x5, 7},            {2, 200, 0x5, 0, 255, white, 200},
      {2, 200, 0x5, 0, 128, white, 200 * 128 / 255},
      {2, 128, 0x0, 100, 255, 0x007F7F7F, static_cast<uint8_t>(((((128 - 100) * 128) >> 8) + 100) * 255 / 255)},
      {2, 50, 0x0, 200, 200, 0x00313131, static_cast<uint8_t>(((((50 - 200) * 50) >> 8) + 200) * 200 / 255)},
  };
  for (const Case& c : cases) {
    uint32_t dst = c.dst;
    uint8_t coverage = c.coverage, destAlpha = c.destAlpha;
    AlphaDrawParams p = DrawParams(&dst, &coverage, &destAlpha, 10, white, c.mode, c.intensity);
    DrawThroughAlpha32(p);
    EXPECT_EQ(dst, c.pixel) << "mode " << c.mode << " coverage " << int(c.coverage);
    EXPECT_EQ(destAlpha, c.alpha) << "mode " << c.mode << " coverage " << int(c.coverage);
  }
}

TEST(AlphaBlend, DrawThroughCoverageWords) {
  struct Case {
    uint16_t word;
    uint32_t dst;
    uint8_t destAlpha;
    uint32_t pixel;
    uint8_t alpha;
  };
  // Mode 3 takes 16-bit coverage words and behaves like mode 2 in these rows: zero changes
  // nothing, destination alpha 0 takes colour and coverage as they are, and 128 over 100 gives (28
  // * 128 >> 8) + 100 = 114.
  const Case cases[] = {
      {0, 0x5, 9, 0x5, 9},
      {200, 0x5, 0, 0x00FF0000, 200},
      {128, 0x0, 100, 0x007F0000, static_cast<uint8_t>(((((128 - 100) * 128) >> 8) + 100))},
  };
  for (const Case& c : cases) {
    uint32_t dst = c.dst;
    uint8_t destAlpha = c.destAlpha;
    AlphaDrawParams p = DrawParams(&dst, nullptr, &destAlpha, 10, 0x00FF0000, 3, 255);
    p.coverageWords = &c.word;
    p.coverageWordsRowLength = 1;
    DrawThroughAlpha32(p);
    EXPECT_EQ(dst, c.pixel) << c.word;
    EXPECT_EQ(destAlpha, c.alpha) << c.word;
  }
}

TEST(AlphaBlend, DrawWithColourSourceAndSixteenBits) {
  // A colour source replaces the colour field.
  uint32_t dst = 0, source = 0x00102030;
  uint8_t coverage = 255;
  AlphaDrawParams p = DrawParams(&dst, &coverage, nullptr, 10, 0x00FFFFFF, 1, 255);
  p.colourSource = &source;
  p.colourSourceRowLength = 1;
  DrawThroughAlpha32(p);
  EXPECT_EQ(dst, 0x00102030u);
  // 16-bit draws use only the low half of the colour field.
  uint16_t d16 = 0;
  coverage = 128;
  AlphaDrawParams q = DrawParams(&d16, &coverage, nullptr, 4, 0xDEADFFFF, 1, 255);
  DrawThroughAlpha16(q);
  EXPECT_EQ(d16, 0x7BEF);
  // q holds the address of coverage, so the second draw sees 255 and replaces the half-blended
  // 0x7BEF outright.
  coverage = 255;
  DrawThroughAlpha16(q);
  EXPECT_EQ(d16, 0xFFFF);
  // Non-identity formats convert the colour and the destination.
  uint32_t d12 = 0;
  coverage = 128;
  AlphaDrawParams r = DrawParams(&d12, &coverage, nullptr, 12, 0xFFFFFF00u, 1, 255);
  DrawThroughAlpha32(r);
  EXPECT_EQ(d12, 0x7F7F7F00u);
}

}  // namespace
}  // namespace ov
