#include "graphics/codecs/bmp_codec.h"
#include "graphics/codecs/png_codec.h"

#include <filesystem>

#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "test_support.h"

namespace ov {
namespace {

using test::Bytes;
using test::Pixels;

// A BMP with a 40-byte info header; `rows` holds the pixel data bottom row
// first, already padded.
Bytes MakeBMP(int32_t w, int32_t h, int bpp, uint32_t compression, const std::vector<uint32_t>& palette,
              const Bytes& data, uint32_t colours_used = 0) {
  Bytes b{'B', 'M'};
  const uint32_t offset = 54 + 4 * uint32_t(palette.size());
  test::PutLE32(b, offset + uint32_t(data.size()));
  test::PutLE32(b, 0);
  test::PutLE32(b, offset);
  test::PutLE32(b, 40);
  test::PutLE32(b, uint32_t(w));
  test::PutLE32(b, uint32_t(h));
  test::PutLE16(b, 1);
  test::PutLE16(b, uint32_t(bpp));
  test::PutLE32(b, compression);
  for (int i = 0; i < 4; i++) test::PutLE32(b, i == 3 ? colours_used : 0);
  test::PutLE32(b, 0);
  for (uint32_t c : palette) test::PutLE32(b, c);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// Packs top-down index or colour rows into bottom-up padded BMP rows.
Bytes PackRows(int w, int h, int bpp, const std::vector<uint32_t>& values) {
  const size_t row_bytes = ((size_t(w) * bpp + 31) / 32) * 4;
  Bytes out;
  for (int y = h - 1; y >= 0; y--) {
    Bytes row(row_bytes, 0);
    for (int x = 0; x < w; x++) {
      uint32_t v = values[size_t(y) * w + x];
      switch (bpp) {
        case 1: row[x / 8] |= uint8_t((v & 1) << (7 - x % 8)); break;
        case 4: row[x / 2] |= uint8_t((x & 1) ? (v & 15) : (v & 15) << 4); break;
        case 8: row[x] = uint8_t(v); break;
        case 16: row[2 * x] = uint8_t(v), row[2 * x + 1] = uint8_t(v >> 8); break;
        case 24: row[3 * x] = uint8_t(v), row[3 * x + 1] = uint8_t(v >> 8), row[3 * x + 2] = uint8_t(v >> 16); break;
        case 32: for (int k = 0; k < 4; k++) row[4 * x + k] = uint8_t(v >> (8 * k)); break;
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

int32_t Load(const Bytes& file, int32_t& w, int32_t& h, Pixels& px) {
  MemoryImageStream s(file);
  return LoadBMP(s, false, &w, &h, px.out());
}

// A 5-bit channel (the low bits of c) as 8 bits: its bits repeated downwards.
uint32_t Widen5(uint32_t c) { return (c & 31) << 3 | (c & 31) >> 2; }

TEST(BMPReader, DecodesEveryDepth) {
  const int w = 7, h = 3;  // odd width exercises every padding rule
  std::vector<uint32_t> palette(256);
  for (int i = 0; i < 256; i++) palette[i] = uint32_t(i) * 0x010203u & 0xFFFFFF;
  struct Case {
    int bpp;
    std::vector<uint32_t> values;
    std::vector<uint32_t> expect;
  };
  std::vector<Case> cases;
  for (int bpp : {1, 4, 8}) {
    Case c{bpp, {}, {}};
    for (int i = 0; i < w * h; i++) {
      uint32_t v = uint32_t(i * 7) % (1u << bpp);
      c.values.push_back(v);
      c.expect.push_back(palette[v]);
    }
    cases.push_back(c);
  }
  Case c16{16, {}, {}}, c24{24, {}, {}};
  for (int i = 0; i < w * h; i++) {
    uint32_t v = uint32_t(i * 2741) & 0xFFFF;
    c16.values.push_back(v);
    c16.expect.push_back(Widen5(v >> 10) << 16 | Widen5(v >> 5) << 8 | Widen5(v));
    uint32_t rgb = uint32_t(i * 0x0A0B0C + 0x123456) & 0xFFFFFF;
    c24.values.push_back(rgb);
    c24.expect.push_back(rgb);
  }
  cases.push_back(c16);
  cases.push_back(c24);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bpp);
    std::vector<uint32_t> pal;
    if (c.bpp <= 8) pal.assign(palette.begin(), palette.begin() + (1 << c.bpp));
    Bytes file = MakeBMP(w, h, c.bpp, 0, pal, PackRows(w, h, c.bpp, c.values));
    int32_t ow = 0, oh = 0;
    Pixels px;
    ASSERT_EQ(Load(file, ow, oh, px), 0);
    EXPECT_EQ(ow, w);
    EXPECT_EQ(oh, h);
    EXPECT_EQ(px.vec(size_t(w) * h), c.expect);
  }
}

// 16-bit pixels are 5-5-5 (bit 15 unused) without masks, and are read by
// their masks (compression 3, behind the header) with them, as 32-bit ones
// are; narrow channels span 0-255.
TEST(BMPReader, SixteenAndThirtyTwoBitChannels) {
  const struct {
    const char* what;
    int bpp;
    std::vector<uint32_t> masks, values, expect;
  } cases[] = {
      {"5-5-5", 16, {}, {0x7C00, 0x03E0, 0x001F, 0xFFFF, 0x4210, 0x0C63}, {0xFF0000, 0xFF00, 0xFF, 0xFFFFFF, 0x848484, 0x181818}},
      {"5-6-5 masks", 16, {0xF800, 0x07E0, 0x001F}, {0xF800, 0x07E0, 0x001F, 0x8410}, {0xFF0000, 0xFF00, 0xFF, 0x848284}},
      {"4-4-4 masks, blue highest", 16, {0x000F, 0x00F0, 0x0F00}, {0x000F, 0x0F00, 0x0185}, {0xFF0000, 0xFF, 0x558811}},
      {"10-10-10 masks keep the top bits", 32, {0x3FF00000, 0xFFC00, 0x3FF}, {0x3FF00000, 0x200FFC01}, {0xFF0000, 0x80FF00}},
      {"2-bit masks", 32, {0x3, 0xC, 0x30}, {0x39}, {0x55AAFF}},
      {"no green mask", 16, {0x7C00, 0, 0x1F}, {0x7FFF}, {0xFF00FF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int w = int(c.values.size());
    Bytes file = MakeBMP(w, 1, c.bpp, c.masks.empty() ? 0 : 3, c.masks, PackRows(w, 1, c.bpp, c.values));
    int32_t ow, oh;
    Pixels px;
    ASSERT_EQ(Load(file, ow, oh, px), 0);
    EXPECT_EQ(px.vec(c.values.size()), c.expect);
  }
}

TEST(BMPReader, ThirtyTwoBitWithBitFields) {
  // Masks in the BITFIELDS slots behind the 40-byte header: red in the low
  // byte, green next, blue third.
  Bytes masks;
  test::PutLE32(masks, 0x000000FF);
  test::PutLE32(masks, 0x0000FF00);
  test::PutLE32(masks, 0x00FF0000);
  Bytes data = PackRows(2, 1, 32, {0xFF332211, 0x00CCBBAA});
  Bytes file = MakeBMP(2, 1, 32, 3, {}, {});
  file.insert(file.end(), masks.begin(), masks.end());
  file[10] = 54 + 12;
  file.insert(file.end(), data.begin(), data.end());
  int32_t w, h;
  Pixels px;
  ASSERT_EQ(Load(file, w, h, px), 0);
  EXPECT_EQ(px.vec(2), (std::vector<uint32_t>{0x112233, 0xAABBCC}));
}

TEST(BMPReader, PaletteWith256ColoursReadFromOffset54WhenCountIsZero) {
  std::vector<uint32_t> pal(256, 0);
  pal[255] = 0xABCDEF;
  Bytes file = MakeBMP(1, 1, 8, 0, pal, PackRows(1, 1, 8, {255}), 0);
  int32_t w, h;
  Pixels px;
  ASSERT_EQ(Load(file, w, h, px), 0);
  EXPECT_EQ(px.p[0], 0xABCDEFu);
  // A colour count above 256 never reads past the palette.
  file[46] = 0xFF, file[47] = 0xFF;
  ASSERT_EQ(Load(file, w, h, px), 0);
  EXPECT_EQ(px.p[0], 0xABCDEFu);
}

TEST(BMPReader, RLE8) {
  std::vector<uint32_t> pal{0x000000, 0x111111, 0x222222, 0x333333};
  // 4x4: bottom row "1 1 2 2"; a delta up one row and two columns; an
  // absolute run of 3 of which only 2 fit (the third is not read, so it is
  // taken as the run's padding byte and the pad 0 pairs with the next 0 as
  // an end of line); then the data ends.
  Bytes rle{2, 1, 2, 2, 0, 0, 0, 2, 2, 1, 0, 3, 3, 3, 3, 0, 0, 1};
  Bytes file = MakeBMP(4, 4, 8, 1, pal, rle);
  int32_t w, h;
  Pixels px;
  ASSERT_EQ(Load(file, w, h, px), 0);
  const uint32_t A = 0, B = 0x111111, C = 0x222222, D = 0x333333;
  EXPECT_EQ(px.vec(16), (std::vector<uint32_t>{A, A, A, A,   //
                                               A, A, D, D,   //
                                               A, A, A, A,   //
                                               B, B, C, C}));
  // Data that ends early leaves colour 0 in every row it does not cover.
  Bytes cut = MakeBMP(4, 4, 8, 1, pal, {4, 3});
  ASSERT_EQ(Load(cut, w, h, px), 0);
  EXPECT_EQ(px.vec(16), (std::vector<uint32_t>{A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A}));
}

// RLE4: runs alternate the two nibbles of their byte; absolute runs hold
// two pixels a byte and fill whole 16-bit words. The rest as RLE8.
TEST(BMPReader, RLE4) {
  std::vector<uint32_t> pal(16);
  for (uint32_t k = 0; k < 16; k++) pal[k] = k * 0x111111u;
  auto rows = [&](std::vector<const char*> hex) {  // top row first
    std::vector<uint32_t> out;
    for (const char* r : hex)
      for (const char* c = r; *c; c++) out.push_back(pal[uint32_t(*c <= '9' ? *c - '0' : *c - 'A' + 10)]);
    return out;
  };
  const struct {
    const char* what;
    Bytes data;
    std::vector<uint32_t> expect;
  } cases[] = {
      // A run of 5 of two colours; an absolute run of 3 (2 bytes); end of
      // line; a delta of 2 columns and a row; an absolute run of 5 (3 bytes
      // and a pad); the end of the picture, before the top row.
      {"runs, absolute runs, delta", {5, 0x12, 0, 3, 0x34, 0x50, 0, 0, 0, 2, 2, 1, 0, 5, 0xAB, 0xCD, 0xEF, 0, 0, 1},
       rows({"00000000", "00ABCDE0", "00000000", "12121345"})},
      // A run longer than the row stops at its end.
      {"run past the row", {9, 0x12, 0, 0, 3, 0xFF, 0, 1}, rows({"00000000", "00000000", "FFF00000", "12121212"})},
      // Data that ends without an end of line stores no row.
      {"data ending early", {4, 0x77, 0, 0, 4, 0x66}, rows({"00000000", "00000000", "00000000", "77770000"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t w, h;
    Pixels px;
    ASSERT_EQ(Load(MakeBMP(8, 4, 4, 2, pal, c.data), w, h, px), 0);
    EXPECT_EQ(px.vec(32), c.expect);
  }
}

struct Malformed {
  const char* what;
  Bytes file;
  int32_t error;
};

TEST(BMPReader, RefusesMalformedHeaders) {
  auto with = [](int at, uint32_t v) {
    Bytes b = MakeBMP(2, 2, 24, 0, {}, Bytes(16, 0));
    for (int k = 0; k < 4; k++) b[size_t(at + k)] = uint8_t(v >> (8 * k));
    return b;
  };
  auto with16 = [](int at, uint32_t v) {
    Bytes b = MakeBMP(2, 2, 24, 0, {}, Bytes(16, 0));
    b[size_t(at)] = uint8_t(v), b[size_t(at + 1)] = uint8_t(v >> 8);
    return b;
  };
  const Malformed cases[] = {
      {"empty", {}, ERR_READ},
      {"one byte", {'B'}, ERR_READ},
      {"wrong magic", {'P', 'K', 3, 4}, ERR_LOADPICTURE2},
      {"top-down", with(22, uint32_t(-2)), ERR_LOADPICTURE2},
      {"zero height", with(22, 0), ERR_LOADPICTURE2},
      {"zero width", with(18, 0), ERR_LOADPICTURE2},
      {"negative width", with(18, 0x80000000u), ERR_LOADPICTURE2},
      {"huge", with(18, 0x7FFFFFFF), ERR_MEM},
      {"overflowing size", [&] { Bytes b = with(18, 0x40000000); b[22] = 0, b[23] = 0, b[24] = 0, b[25] = 0x40; return b; }(), ERR_MEM},
      {"depth 2", with16(28, 2), ERR_LOADPICTURE2},
      {"depth 0", with16(28, 0), ERR_LOADPICTURE2},
      {"data offset past the end", with(10, 0xFFFFFFF0u), ERR_LOADPICTURE2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t w = -1, h = -1;
    Pixels px;
    EXPECT_EQ(Load(c.file, w, h, px), c.error);
    EXPECT_EQ(px.p, nullptr);
  }
}

// A file that ends before the pixels its header claims is damaged, whatever
// its depth; only the last row's padding may be missing. RLE8 data that the
// file ends inside of is damaged too; data shorter than the rows is not.
TEST(BMPReader, RefusesFilesThatEndBeforeTheirPixels) {
  const std::vector<uint32_t> pal(256, 0x123456);
  auto cut = [](Bytes file, size_t bytes) {
    file.resize(file.size() - bytes);
    return file;
  };
  const Bytes rgb = MakeBMP(3, 2, 24, 0, {}, PackRows(3, 2, 24, {1, 2, 3, 4, 5, 6}));  // rows of 12 bytes
  const Bytes indexed = MakeBMP(5, 3, 8, 0, pal, PackRows(5, 3, 8, std::vector<uint32_t>(15, 7)));
  // A row of 4 pixels and its end, then half a pair: the header claims 8
  // bytes more than the file holds.
  Bytes rle_cut = MakeBMP(4, 2, 8, 1, pal, {4, 1, 0, 0, 4});
  rle_cut[2] += 8;
  Bytes rle4_cut = MakeBMP(4, 2, 4, 2, pal, {4, 0x11, 0, 0, 0, 4, 0x12});
  rle4_cut[2] += 8;
  const struct {
    const char* what;
    Bytes file;
    int32_t error;
  } cases[] = {
      {"24-bit whole", rgb, 0},
      {"24-bit without the last padding", cut(rgb, 3), 0},
      {"24-bit last row cut", cut(rgb, 4), ERR_LOADPICTURE2},
      {"24-bit one row", cut(rgb, 12), ERR_LOADPICTURE2},
      {"8-bit without the last padding", cut(indexed, 3), 0},
      {"8-bit last row cut", cut(indexed, 4), ERR_LOADPICTURE2},
      {"8-bit no rows", cut(indexed, 24), ERR_LOADPICTURE2},
      {"RLE8 ending inside its claim", rle_cut, ERR_LOADPICTURE2},
      {"RLE4 ending inside its claim", rle4_cut, ERR_LOADPICTURE2},
      {"10000 x 10000 in 118 bytes", MakeBMP(10000, 10000, 24, 0, {}, Bytes(64, 0x80)), ERR_LOADPICTURE2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t w = -1, h = -1;
    Pixels px;
    EXPECT_EQ(Load(c.file, w, h, px), c.error);
    EXPECT_EQ(px.p == nullptr, c.error != 0);
  }
}

TEST(BMPReader, SizeOnlyReportsStoredHeight) {
  Bytes file = MakeBMP(5, -3, 24, 0, {}, PackRows(5, 3, 24, std::vector<uint32_t>(15, 0)));
  MemoryImageStream s(file);
  int32_t w = 0, h = 0;
  uint32_t* px = nullptr;
  ASSERT_EQ(LoadBMP(s, true, &w, &h, &px), 0);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, -3);
  EXPECT_EQ(px, nullptr);
}

// A size query refuses what a load refuses as damaged: a file without its
// rows, or run-length data that the file ends inside of. Run-length data
// whose claim reaches past the file still answers when its end comes first.
TEST(BMPReader, SizeOnlyRefusesDamagedFiles) {
  const std::vector<uint32_t> pal(16, 0x123456);
  auto claiming_more = [](Bytes file) {
    file[3] += 1;  // 256 bytes more
    return file;
  };
  const Bytes rgb = MakeBMP(3, 2, 24, 0, {}, PackRows(3, 2, 24, {1, 2, 3, 4, 5, 6}));
  constexpr int32_t kDamaged = ERR_LOADPICTURE2;
  const struct {
    const char* what;
    Bytes file;
    int32_t size_query, load;
  } cases[] = {
      {"whole", rgb, 0, 0},
      {"without the last padding", Bytes(rgb.begin(), rgb.end() - 3), 0, 0},
      {"last row cut", Bytes(rgb.begin(), rgb.end() - 4), kDamaged, kDamaged},
      {"10000 x 10000 in 118 bytes", MakeBMP(10000, 10000, 24, 0, {}, Bytes(64, 0x80)), kDamaged, kDamaged},
      {"rows past any file offset", MakeBMP(0x7FFFFFFF, 0x7FFFFFFF, 32, 0, {}, Bytes(64, 0)), kDamaged, ERR_MEM},
      {"top-down without its rows", MakeBMP(3, -2, 24, 0, {}, {}), kDamaged, kDamaged},
      {"width 0", MakeBMP(0, 2, 24, 0, {}, {}), 0, kDamaged},
      {"RLE4 whole", MakeBMP(4, 2, 4, 2, pal, {4, 0x12, 0, 1}), 0, 0},
      {"RLE4 ended before its claim", claiming_more(MakeBMP(4, 2, 4, 2, pal, {4, 0x12, 0, 1})), 0, 0},
      {"RLE4 cut inside its claim", claiming_more(MakeBMP(4, 2, 4, 2, pal, {4, 0x12, 0, 0})), kDamaged, kDamaged},
      {"RLE8 cut inside its claim", claiming_more(MakeBMP(4, 2, 8, 1, pal, {4, 0x12, 0, 0})), kDamaged, kDamaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryImageStream s(c.file);
    int32_t w = 0, h = 0;
    EXPECT_EQ(LoadBMP(s, true, &w, &h, nullptr), c.size_query);
    Pixels px;
    EXPECT_EQ(Load(c.file, w, h, px), c.load);
  }
}

TEST(BMPWriter, HeaderBytesAndRoundTrip) {
  for (int w : {1, 2, 3, 4, 5, 8}) {
    SCOPED_TRACE(w);
    const int h = 3;
    auto src = test::TestPattern(w, h, 0x7F);
    MemoryImageSink sink;
    ASSERT_EQ(SaveBMP(sink, src.data(), w, h), 0);
    const Bytes& b = sink.bytes();
    const uint32_t row_bytes = uint32_t(3 * w + w % 4);
    EXPECT_EQ(row_bytes % 4, 0u);
    ASSERT_EQ(b.size(), 54 + size_t(row_bytes) * h);
    Bytes expect_header = MakeBMP(w, h, 24, 0, {}, {});
    test::Bytes head(b.begin(), b.begin() + 54);
    expect_header[2] = uint8_t(b.size()), expect_header[3] = uint8_t(b.size() >> 8);
    EXPECT_EQ(head, expect_header);
    int32_t ow, oh;
    Pixels px;
    ASSERT_EQ(Load(b, ow, oh, px), 0);
    for (auto& p : src) p &= 0xFFFFFF;  // alpha is dropped
    EXPECT_EQ(px.vec(src.size()), src);
  }
}

TEST(BMPWriter, FilesAndFailures) {
  test::TempDir dir;
  auto src = test::TestPattern(4, 4);
  const std::string path = dir.File("out.bmp");
  ASSERT_EQ(SaveBMP(path.c_str(), src.data(), 4, 4), 0);
  EXPECT_EQ(test::ReadFile(path).size(), 54u + 48u);
  const std::string bad = dir.File("missing/out.bmp");
  EXPECT_EQ(SaveBMP(bad.c_str(), src.data(), 4, 4), ERR_WRITEFILE);
  EXPECT_EQ(std::string(GetErrorArgumentText()), bad);
  if (std::filesystem::exists("/dev/full")) {
    EXPECT_NE(SaveBMP("/dev/full", src.data(), 4, 4), 0);
  }
}

}  // namespace
}  // namespace ov

namespace ov {
namespace {

// The PngSuite pictures as an image editor saved them (32-bit BMPs with bit
// fields): each loads, and opaque pixels show the colours of the PNG.
TEST(BMPReader, PngSuiteCopiesLoad) {
  const std::string dir = test::TestDataDir() + "/pngsuite";
  if (!std::filesystem::exists(dir + "/bmp")) GTEST_SKIP() << "no PngSuite at " << dir;
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir + "/bmp")) {
    const std::string name = entry.path().stem().string();
    SCOPED_TRACE(name);
    Bytes file = test::ReadFile(entry.path().string());
    int32_t w = 0, h = 0;
    Pixels px;
    ASSERT_EQ(Load(file, w, h, px), 0);
    Bytes png = test::ReadFile(dir + "/png/" + name + ".png");
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(uint32_t(w), LoadBE32(&png[16]));
    EXPECT_EQ(uint32_t(h), LoadBE32(&png[20]));
    MemoryImageStream ps(png);
    int32_t pw = 0, ph = 0, alpha = 0, rc = -1;
    Pixels ref;
    LoadPNG(ps, false, &pw, &ph, ref.out(), &alpha, &rc);
    ASSERT_EQ(rc, 0);
    for (size_t i = 0; i < size_t(w) * h; i++) {
      ASSERT_EQ(px.p[i] >> 24, 0u);
      if (alpha && ref.p[i] >> 24 != 0xFF) continue;
      // The editor rounds 16-bit samples where the PNG reader cuts them.
      for (int shift : {0, 8, 16})
        ASSERT_LE(std::abs(int(px.p[i] >> shift & 255) - int(ref.p[i] >> shift & 255)), 1) << "pixel " << i;
    }
    checked++;
  }
  EXPECT_GE(checked, 150);
}

}  // namespace
}  // namespace ov
