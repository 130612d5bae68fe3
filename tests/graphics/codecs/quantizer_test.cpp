/*
 * Checks the reduction of a picture to a palette of at most 256 entries and one index byte per
 * pixel. The Quantize helper fills in the parameters, runs QuantizeColors and returns its results.
 * Pictures with few enough colours must keep them exactly, in the order first seen, while others
 * go through a median cut over coarse colour cells. Around these two paths the tests cover pixel
 * formats, the transparent colour, the reserved entry and dithering. Gradient supplies pictures
 * with many colours, and Nearest recomputes the expected index independently.
 */
#include "graphics/codecs/quantizer.h"

#include <cstring>
#include <random>

#include "test_support.h"

namespace ov {
namespace {

// success and transparent_index start at values the tests never expect, so a result that was not
// written shows up.
struct Quantized {
  int32_t count = 0, success = -1, transparent_index = -2;
  std::vector<uint8_t> indices;
  std::vector<uint32_t> palette;
};

Quantized Quantize(const void* pixels, int format, int bpp, int w, int h, int wanted, int32_t transparent = -1,
              bool reserve = false, bool dither = false, int stride = -1) {
  Quantized q;
  // The index and palette buffers are filled with marker values, so entries left unwritten do not
  // look like valid output.
  q.indices.assign(size_t(std::max(w, 0)) * std::max(h, 0), 0xEE);
  q.palette.assign(256, 0xDEADBEEF);
  q.count = wanted;
  QuantizeParams p;
  p.pixels = pixels, p.pixel_format = format, p.bytes_per_pixel = bpp, p.width = w, p.height = h;
  // The stride counts pixels, not bytes, and a negative argument means rows without padding. With
  // width 2 and stride 3, the words 1, 2, 99, 3, 4, 98 are read as the rows 1, 2 and 3, 4.
  p.row_stride = stride < 0 ? w : stride;
  // color_count works both ways: it carries the wanted number in and the number of palette entries
  // out.
  p.indices = q.indices.data(), p.palette = q.palette.data(), p.color_count = &q.count;
  p.transparent_color = transparent, p.reserve = reserve, p.dither = dither;
  QuantizeColors(p);
  q.success = p.success;
  q.transparent_index = p.transparent_index;
  return q;
}

TEST(Quantizer, ExactPaletteInFirstSeenOrder) {
  const uint32_t px[] = {0x00FF0000, 0x0000FF00, 0x00FF0000, 0x000000FF, 0x0000FF00, 0x000000FF};
  // Three distinct colours fit the three wanted. The transparent one is the third seen, so it
  // keeps index 2 and is reported there.
  Quantized q = Quantize(px, 10, 4, 3, 2, 3, 0x0000FF);
  ASSERT_EQ(q.success, 1);
  EXPECT_EQ(q.count, 3);
  EXPECT_EQ(q.indices, (std::vector<uint8_t>{0, 1, 0, 2, 1, 2}));
  EXPECT_EQ(std::vector<uint32_t>(q.palette.begin(), q.palette.begin() + 3),
            (std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF}));
  EXPECT_EQ(q.transparent_index, 2);
  // Equal colours with different alpha bits are different raw values.
  const uint32_t alpha[] = {0x00123456, 0xFF123456};
  Quantized a = Quantize(alpha, 10, 4, 2, 1, 2);
  EXPECT_EQ(a.count, 2);
  EXPECT_EQ(a.palette[0], a.palette[1]);
  // A row stride wider than the picture skips the padding.
  const uint32_t padded[] = {1, 2, 99, 3, 4, 98};
  Quantized s = Quantize(padded, 10, 4, 2, 2, 256, -1, false, false, 3);
  EXPECT_EQ(s.count, 4);
}

TEST(Quantizer, ExactPaletteReadsEveryFormat) {
  struct Case {
    int format, bpp;
    std::vector<uint8_t> bytes;  // one pixel as laid out in memory on this host
    uint32_t colour;
  };
  auto le16 = [](uint16_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)}; };
  auto le32 = [](uint32_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; };
  // Channels are widened by shifting alone, with the low bits left 0: a full 5-bit value gives 31
  // << 3 = 0xF8, and a full 6-bit green 63 << 2 = 0xFC, not 0xFF.
  const Case cases[] = {
      {0, 2, le16(0x7C00), 0xF80000},  // 0 RRRRR GGGGG BBBBB
      {1, 2, le16(0x001F), 0xF80000},  // 0 BBBBB GGGGG RRRRR
      {2, 2, le16(0x007C), 0xF80000},  // format 0 with its bytes exchanged
      {4, 2, le16(0x07E0), 0x00FC00},  // green keeps 6 bits, shifted by 2
      {5, 2, le16(0xF800), 0x0000F8},
      {7, 2, le16(0x00F8), 0x0000F8},
      {8, 3, {0x12, 0x34, 0x56}, 0x123456},
      {9, 3, {0x12, 0x34, 0x56}, 0x563412},
      {10, 4, le32(0xAA123456), 0x123456},
      {11, 4, le32(0x563412AA), 0x123456},
      {12, 4, le32(0x123456AA), 0x123456},
      {13, 4, le32(0xAA563412), 0x123456},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    Quantized q = Quantize(c.bytes.data(), c.format, c.bpp, 1, 1, 16);
    ASSERT_EQ(q.success, 1);
    EXPECT_EQ(q.count, 1);
    EXPECT_EQ(q.palette[0], c.colour);
    int r, g, b;
    // The single-pixel reader must agree with the quantizer on the same bytes.
    ReadPixelRGB(c.bytes.data(), c.format, r, g, b);
    EXPECT_EQ(uint32_t(r << 16 | g << 8 | b), c.colour);
  }
}

TEST(Quantizer, EmptyPictureAndBadParameters) {
  // With a width of 0 there are no pixels to read, so a null pointer is accepted and the result is
  // a success with no colours.
  Quantized q = Quantize(nullptr, 10, 4, 0, 5, 256);
  EXPECT_EQ(q.success, 1);
  EXPECT_EQ(q.count, 0);
  const uint32_t px[] = {1};
  EXPECT_EQ(Quantize(px, 10, 2, 1, 1, 256).success, 0);  // bytes per pixel does not match the format
}

// Red runs from 0 to 255 across the width and green down the height, while blue wraps along the
// diagonals. Both sides must be at least 2, since the steps divide by w - 1 and h - 1.
std::vector<uint32_t> Gradient(int w, int h) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) px[size_t(y) * w + x] = uint32_t(x * 255 / (w - 1)) << 16 | uint32_t(y * 255 / (h - 1)) << 8 | uint32_t((x + y) & 255);
  return px;
}

// Finds the palette entry with the smallest weighted distance. The weights 2, 3 and 1 apply before
// squaring, so a red difference of 3 and a green difference of 2 both count 36. On a tie the lower
// index wins, and the test needs this to match the quantizer exactly.
int Nearest(const std::vector<uint32_t>& pal, int count, int r, int g, int b) {
  int best = 0;
  long long bd = -1;
  for (int i = 0; i < count; i++) {
    long long dr = 2 * (r - int(pal[i] >> 16 & 255)), dg = 3 * (g - int(pal[i] >> 8 & 255)), db = b - int(pal[i] & 255);
    long long d = dr * dr + dg * dg + db * db;
    if (bd < 0 || d < bd) bd = d, best = i;
  }
  return best;
}

TEST(Quantizer, MedianCutMapsEveryPixelToTheNearestBoxColourOfItsCell) {
  // Red differs in each column and green in each row, so this picture has 97 * 61 = 5917 colours,
  // far too many for the exact path.
  auto px = Gradient(97, 61);
  for (int wanted : {2, 16, 200}) {
    SCOPED_TRACE(wanted);
    Quantized q = Quantize(px.data(), 10, 4, 97, 61, wanted);
    ASSERT_EQ(q.success, 1);
    ASSERT_GE(q.count, 1);
    ASSERT_LE(q.count, wanted);
    EXPECT_EQ(q.transparent_index, -1);
    for (size_t i = 0; i < px.size(); i++) {
      // A cell keeps 5 bits of red, 6 of green and 5 of blue, and stands for its centre. Red 103
      // falls in cell 12 with centre 12 * 8 + 4 = 100, and green 103 in cell 25 with centre 102.
      // Pixels in the same cell therefore share one index.
      const int r = int(px[i] >> 16 & 255), g = int(px[i] >> 8 & 255), b = int(px[i] & 255);
      // Cell centres decide, not the exact colour.
      const int expect = Nearest(q.palette, q.count, (r >> 3) * 8 + 4, (g >> 2) * 4 + 2, (b >> 3) * 8 + 4);
      ASSERT_EQ(q.indices[i], expect) << i;
    }
  }
}

TEST(Quantizer, TransparentColourGetsTheLastEntry) {
  auto px = Gradient(120, 80);
  // No other pixel has this colour: its green is 205, but row 63 of the gradient gives 203 and row
  // 64 gives 206.
  px[5] = 0x00ABCDEF;
  Quantized q = Quantize(px.data(), 10, 4, 120, 80, 256, 0xABCDEF);
  ASSERT_EQ(q.success, 1);
  EXPECT_LE(q.count, 256);
  EXPECT_EQ(q.transparent_index, q.count - 1);
  EXPECT_EQ(q.palette[size_t(q.count - 1)], 0xABCDEFu);
  EXPECT_EQ(q.indices[5], q.count - 1);
  for (size_t i = 0; i < px.size(); i++) {
    if (i == 5) continue;
    // The last entry belongs to the transparent colour alone, so no other pixel may map to it,
    // however close its colour.
    ASSERT_LT(q.indices[i], q.count - 1);
  }
  // Dithered, too.
  Quantized d = Quantize(px.data(), 10, 4, 120, 80, 256, 0xABCDEF, false, true);
  // Dithering must not push the transparent pixel onto another entry.
  EXPECT_EQ(d.indices[5], d.count - 1);
}

TEST(Quantizer, ReserveAddsABlackEntry) {
  // The reserve flag limits the boxes to 255, so it costs a box only when
  // 256 colours are wanted; the black entry always comes on top.
  auto px = Gradient(64, 64);
  // Wanting 16 gives 16 boxes and a black entry, 17 in all, so the count can exceed the wanted
  // number and the palette buffer needs room for it. Wanting 256 gives 255 boxes and still ends at
  // 256.
  for (auto [wanted, boxes] : std::vector<std::pair<int, int>>{{16, 16}, {256, 255}}) {
    SCOPED_TRACE(wanted);
    Quantized q = Quantize(px.data(), 10, 4, 64, 64, wanted, -1, true);
    ASSERT_EQ(q.success, 1);
    EXPECT_EQ(q.count, boxes + 1);
    EXPECT_EQ(q.palette[size_t(boxes)], 0u);
    EXPECT_EQ(q.transparent_index, -1);
    // The black entry is reserved: even the darkest pixels map to a box colour instead.
    for (uint8_t i : q.indices) ASSERT_LT(i, boxes);
  }
}

TEST(Quantizer, ReserveKeepsTheLastEntryOnTheExactPathToo) {
  // With a transparent colour: its pixels (whatever their alpha bits) map to
  // the entry behind the colours, present in the picture or not.
  const uint32_t keyed[] = {0x000000FF, 0x00FF0000, 0xFF0000FF, 0x0000FF00};
  const uint32_t plain[] = {0x00FF0000, 0x0000FF00, 0x00FF0000, 0x0000FF00};
  struct Case {
    const char* name;
    const uint32_t* px;
    int32_t transparent;
    int count;
    std::vector<uint8_t> indices;
    std::vector<uint32_t> palette;
  };
  // In the first case pixels 0 and 2 are both blue with different alpha bits and map to entry 2.
  // Red and green take 0 and 1 in the order seen, although blue came first. In the third case the
  // reserved entry is black and no transparent index is reported.
  for (const Case& c : std::vector<Case>{
           {"colour present", keyed, 0x0000FF, 3, {2, 0, 2, 1}, {0xFF0000, 0x00FF00, 0x0000FF}},
           {"colour absent", plain, 0x0000FF, 3, {0, 1, 0, 1}, {0xFF0000, 0x00FF00, 0x0000FF}},
           {"no colour: black", plain, -1, 3, {0, 1, 0, 1}, {0xFF0000, 0x00FF00, 0x000000}},
       }) {
    SCOPED_TRACE(c.name);
    Quantized q = Quantize(c.px, 10, 4, 4, 1, 256, c.transparent, true);
    ASSERT_EQ(q.success, 1);
    EXPECT_EQ(q.count, c.count);
    EXPECT_EQ(q.indices, c.indices);
    EXPECT_EQ(std::vector<uint32_t>(q.palette.begin(), q.palette.begin() + q.count), c.palette);
    EXPECT_EQ(q.transparent_index, c.transparent < 0 ? -1 : c.count - 1);
  }
  // 256 distinct colours besides the reserved entry leave the exact path.
  std::vector<uint32_t> many(256);
  // The low four bits of i become the top of red and the high four the top of blue, giving 256
  // different colours. Red reaches only 0xF0, so none equals the transparent 0xFF0000.
  for (uint32_t i = 0; i < 256; i++) many[i] = ((i & 15) << 20) | ((i >> 4) << 4);
  Quantized m = Quantize(many.data(), 10, 4, 16, 16, 256, 0xFF0000, true);
  ASSERT_EQ(m.success, 1);
  // 255 entries are left for the picture's colours, and the transparent one takes index 255.
  EXPECT_EQ(m.count, 256);
  EXPECT_EQ(m.transparent_index, 255);
  EXPECT_EQ(m.palette[255], 0xFF0000u);
  for (uint8_t i : m.indices) ASSERT_LT(i, 255);
}

TEST(Quantizer, CellCountsStickAt65535) {
  // 100000 black and 66000 white pixels: both cells hold 65535, so the one
  // box colour is the plain mean of the two cell centres.
  std::vector<uint32_t> px(166000, 0);
  // The cell centres are (4, 2, 4) and (252, 254, 252), whose plain mean is 128, or 0x80, in each
  // channel. Weighting by the true counts would pull red down to about 102.
  std::fill(px.begin() + 100000, px.end(), 0xFFFFFF);
  Quantized q = Quantize(px.data(), 10, 4, 1000, 166, 1);
  ASSERT_EQ(q.success, 1);
  EXPECT_EQ(q.count, 1);
  EXPECT_EQ(q.palette[0], 0x808080u);
}

TEST(Quantizer, DitheringSpreadsTheErrorAndStaysInRange) {
  auto px = Gradient(150, 90);
  Quantized plain = Quantize(px.data(), 10, 4, 150, 90, 8);
  Quantized dith = Quantize(px.data(), 10, 4, 150, 90, 8, -1, false, true);
  ASSERT_EQ(dith.success, 1);
  EXPECT_EQ(dith.count, plain.count);
  // Dithering changes only which entry a pixel gets. The palette must be the same as without it.
  EXPECT_EQ(std::vector<uint32_t>(dith.palette.begin(), dith.palette.begin() + dith.count),
            std::vector<uint32_t>(plain.palette.begin(), plain.palette.begin() + plain.count));
  EXPECT_NE(dith.indices, plain.indices);
  for (uint8_t i : dith.indices) ASSERT_LT(i, dith.count);
  // The mean red of a column block moves closer to the source than without.
  auto block_error = [&](const Quantized& q) {
    double err = 0;
    for (int bx = 0; bx < 150; bx += 10) {
      double src = 0, out = 0;
      for (int y = 0; y < 90; y++)
        for (int x = bx; x < bx + 10; x++) {
          src += px[size_t(y) * 150 + x] >> 16 & 255;
          out += q.palette[q.indices[size_t(y) * 150 + x]] >> 16 & 255;
        }
      // A block is 10 columns by 90 rows, 900 pixels, so this adds the difference between the two
      // mean reds. Errors of opposite sign inside a block cancel, which is what dithering relies
      // on.
      err += std::abs(src - out) / 900;
    }
    return err;
  };
  EXPECT_LT(block_error(dith), block_error(plain));
  // White with errors pushing upwards is clamped, never wrapped.
  std::vector<uint32_t> white(300, 0xFFFFFF);
  // Each third pixel gets its own near-white colour. The sum runs over the whole word, so from the
  // 17th on blue carries into green: 0xF0F0F0 + 16 is 0xF0F100. With white that makes 101 colours
  // for 4 entries, which forces the median cut.
  for (int i = 0; i < 300; i += 3) white[size_t(i)] = 0xF0F0F0 + uint32_t(i / 3);
  Quantized w = Quantize(white.data(), 10, 4, 300, 1, 4, -1, false, true);
  ASSERT_EQ(w.success, 1);
  // A channel that wrapped or left its range could lead to a wrong cell, so the indices are
  // checked against the returned count.
  for (uint8_t i : w.indices) ASSERT_LT(i, w.count);
}

}  // namespace
}  // namespace ov
