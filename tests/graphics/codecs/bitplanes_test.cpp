#include "graphics/codecs/bitplanes.h"

#include "test_support.h"

namespace ov {
namespace {

using test::Bytes;

struct PackCase {
  Bytes row;
  Bytes packed;
};

TEST(ByteRun1, PacksLikeTheReferencePacker) {
  Bytes long_run(130, 7);
  Bytes long_literal;
  for (int i = 0; i < 130; i++) long_literal.push_back(uint8_t(i));
  // 128 bytes as one literal, then the last two as another.
  Bytes long_literal_packed;
  long_literal_packed.push_back(127);
  for (int i = 0; i < 128; i++) long_literal_packed.push_back(uint8_t(i));
  for (uint8_t b : {1, 128, 129}) long_literal_packed.push_back(b);
  const PackCase cases[] = {
      {{1, 2, 3}, {2, 1, 2, 3}},
      {{5, 5, 5, 5}, {0xFD, 5}},
      {{1, 2, 2, 2, 3}, {0, 1, 0xFE, 2, 0, 3}},
      {{4, 4, 9}, {0xFF, 4, 0, 9}},       // two equal bytes with nothing pending form a run
      {{9, 4, 4}, {2, 9, 4, 4}},          // two equal bytes behind a literal stay in it
      {{6}, {0, 6}},
      {long_run, {0x81, 7, 0xFF, 7}},
      {long_literal, long_literal_packed},
  };
  for (const auto& c : cases) {
    Bytes out;
    PackByteRun1(c.row, out);
    EXPECT_EQ(out, c.packed);
    EXPECT_LE(out.size(), MaxByteRun1Size(c.row.size()));
    MemoryImageStream s(out);
    Bytes back(c.row.size());
    ASSERT_TRUE(UnpackByteRun1(s, back));
    EXPECT_EQ(back, c.row);
  }
}

TEST(ByteRun1, UnpackSkipsNoOpAndCutsOverlongRuns) {
  // -128 is no operation; the next byte is a control byte again.
  Bytes data{0x80, 0x00, 'A'};
  MemoryImageStream s(data);
  Bytes out(1);
  ASSERT_TRUE(UnpackByteRun1(s, out));
  EXPECT_EQ(out[0], 'A');

  // A literal reaching past the stretch is read whole; only what fits is kept.
  Bytes over{0x03, 'a', 'b', 'c', 'd', 0x00, 'e'};
  MemoryImageStream s2(over);
  Bytes two(2);
  ASSERT_TRUE(UnpackByteRun1(s2, two));
  EXPECT_EQ(two, (Bytes{'a', 'b'}));
  EXPECT_EQ(s2.ReadByte(), 0x00);

  // Data that ends early is reported.
  Bytes cut{0x05, 'x', 'y'};
  MemoryImageStream s3(cut);
  Bytes six(6);
  EXPECT_FALSE(UnpackByteRun1(s3, six));
}

TEST(Bitplanes, PlanarToChunkyUpTo8Planes) {
  const int w = 10, h = 2, planes = 3, rb = PlaneRowBytes(w);
  ASSERT_EQ(rb, 2);
  std::vector<uint8_t> buf(size_t(rb) * h * planes, 0);
  std::vector<uint8_t> expect(size_t(w) * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t v = uint8_t((x + 3 * y) % 8);
      expect[size_t(y) * w + x] = v;
      for (int p = 0; p < planes; p++)
        if (v & (1 << p)) buf[(size_t(p) * h + y) * rb + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
  std::vector<uint8_t> out(size_t(w) * h, 0);
  PlanarToChunky(buf.data(), w, h, planes, rb, out.data(), w);
  EXPECT_EQ(out, expect);
}

TEST(Bitplanes, PlanarToChunky24PlanesIsRowInterleaved) {
  const int w = 3, h = 2, rb = PlaneRowBytes(w);
  const uint32_t colours[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0x000001, 0x800000};
  std::vector<uint8_t> buf(size_t(rb) * h * 24, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint32_t c = colours[y * w + x];
      uint32_t v = ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16);  // red in planes 0-7
      for (int p = 0; p < 24; p++)
        if (v & (1u << p)) buf[(size_t(y) * 24 + p) * rb + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
  std::vector<uint32_t> out(size_t(w) * h, 0xDEADBEEF);
  PlanarToChunky(buf.data(), w, h, 24, rb, out.data(), w * 4);
  EXPECT_EQ(out, std::vector<uint32_t>(colours, colours + 6));
}

TEST(Bitplanes, HoldAndModify) {
  uint32_t palette[256] = {};
  palette[1] = 0x123456;
  palette[63] = 0x010203;
  // HAM6: 0x1F sets blue to 15 << 4 (0xF0, not 0xFF); rows restart at black.
  const uint8_t ham6[] = {0x01, 0x1F, 0x2A, 0x33, 0x20};
  std::vector<uint32_t> out(5);
  DecodeHAM6(ham6, out.data(), palette, 5, 1);
  EXPECT_EQ(out, (std::vector<uint32_t>{0x123456, 0x1234F0, 0xA034F0, 0xA030F0, 0x0030F0}));
  const uint8_t two_rows[] = {0x1F, 0x1F};
  std::vector<uint32_t> rows(2);
  DecodeHAM6(two_rows, rows.data(), palette, 1, 2);
  EXPECT_EQ(rows, (std::vector<uint32_t>{0x0000F0, 0x0000F0}));

  const uint8_t ham8[] = {63, 0x41, 0x80 | 63, 0xC0 | 0x20};
  std::vector<uint32_t> out8(4);
  DecodeHAM8(ham8, out8.data(), palette, 4, 1);
  EXPECT_EQ(out8, (std::vector<uint32_t>{0x010203, 0x010204, 0xFC0204, 0xFC8004}));
}

}  // namespace
}  // namespace ov
