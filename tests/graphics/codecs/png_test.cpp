/*
 * Checks the PNG loader and saver with files built by libpng, files written by the saver itself
 * and the PngSuite images. Decode runs the loader over a memory stream and gathers return code,
 * size, alpha flag and pixels. EncodeRaw writes raw sample rows through libpng, which reaches
 * depths and interlacing that the saver tests do not ask for. The PngSuite tests compare pixels
 * with reference values stored as JSON, and skip themselves when the image directory is absent.
 */
#include "graphics/codecs/png_codec.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "graphics/codecs/image_loader.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "test_support.h"

namespace ov {
namespace {

using test::Bytes;
using test::Pixels;

// rc and alpha start at -1, so a value the loader never set differs from both 0 and 1.
struct Decoded {
  int32_t rc = -1, w = 0, h = 0, alpha = -1;
  std::vector<uint32_t> px;
};

Decoded Decode(const Bytes& file, bool size_only = false) {
  MemoryImageStream s(file);
  Decoded d;
  Pixels px;
  LoadPNG(s, size_only, &d.w, &d.h, px.out(), &d.alpha, &d.rc);
  // In size-only mode w and h are set without pixels, so there is nothing to copy.
  if (d.rc == 0 && !size_only) d.px = px.vec(size_t(d.w) * d.h);
  return d;
}

// Writes a PNG with libpng directly: rows of raw samples.
void AppendBytes(png_structp png, png_bytep data, size_t n) {
  // The I/O pointer is the Bytes object that EncodeRaw registers with png_set_write_fn.
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// Each row holds samples in PNG order, so 16-bit samples are big-endian. trns_grey may be null,
// and then no transparent grey is written. A libpng error gives an empty result.
Bytes EncodeRaw(int w, int h, int depth, int colour_type, bool interlaced, const std::vector<Bytes>& rows,
                const png_color_16* trns_grey) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, so this has to be set up before the calls that
  // write.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, AppendBytes, nullptr);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), depth, colour_type,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The tRNS chunk has to precede the image data, so it is set before png_write_info writes the
  // leading chunks.
  if (trns_grey) png_set_tRNS(png, info, nullptr, 0, trns_grey);
  png_write_info(png, info);
  std::vector<png_bytep> ptrs;
  for (auto& r : rows) ptrs.push_back(const_cast<png_bytep>(r.data()));
  // png_write_image runs all the Adam7 passes itself, so the same full rows serve both the
  // interlaced and the plain file.
  png_write_image(png, ptrs.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Builds a ramp whose high and low bytes differ in most places. Pixel (2,1) is 2 * 4099 + 257 =
// 8455, or 0x2107, stored as 0x21 then 0x07.
std::vector<Bytes> Grey16Rows(int w, int h) {
  std::vector<Bytes> rows;
  for (int y = 0; y < h; y++) {
    Bytes r;
    for (int x = 0; x < w; x++) test::PutBE16(r, uint32_t((x * 4099 + y * 257) & 0xFFFF));
    rows.push_back(r);
  }
  return rows;
}

TEST(PNGReader, Grey16WithTransparencyLoadsAsRGBWithAlpha) {
  const int w = 9, h = 5;
  auto rows = Grey16Rows(w, h);
  png_color_16 key{};
  // In this 9x5 picture the values do not wrap or repeat, so the key matches one pixel only.
  key.gray = uint16_t((2 * 4099 + 1 * 257) & 0xFFFF);  // pixel (2,1)
  Decoded d = Decode(EncodeRaw(w, h, 16, PNG_COLOR_TYPE_GRAY, false, rows, &key));
  ASSERT_EQ(d.rc, 0);
  EXPECT_EQ(d.alpha, 1);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const uint32_t v = ((x * 4099 + y * 257) & 0xFFFF) >> 8;  // 16 bits stripped to the high byte
      const uint32_t a = (x == 2 && y == 1) ? 0 : 0xFF;
      EXPECT_EQ(d.px[size_t(y) * w + x], a << 24 | v << 16 | v << 8 | v) << x << "," << y;
    }
  // A size-only load must report alpha as well, here derived from the tRNS chunk because the grey
  // samples carry none.
  Decoded size = Decode(EncodeRaw(w, h, 16, PNG_COLOR_TYPE_GRAY, false, rows, &key), true);
  EXPECT_EQ(size.rc, 0);
  EXPECT_EQ(size.w, w);
  EXPECT_EQ(size.h, h);
  EXPECT_EQ(size.alpha, 1);
}

TEST(PNGReader, Adam7MatchesItsNonInterlacedTwin) {
  // The small sizes leave some of the seven passes without pixels: 1x1 fills just the first one.
  for (auto [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {3, 2}, {9, 9}, {33, 17}}) {
    std::vector<Bytes> rows;
    for (int y = 0; y < h; y++) {
      Bytes r;
      for (int x = 0; x < w; x++) r.insert(r.end(), {uint8_t(x * 9), uint8_t(y * 13), uint8_t(x ^ y)});
      rows.push_back(r);
    }
    Decoded plain = Decode(EncodeRaw(w, h, 8, PNG_COLOR_TYPE_RGB, false, rows, nullptr));
    Decoded adam7 = Decode(EncodeRaw(w, h, 8, PNG_COLOR_TYPE_RGB, true, rows, nullptr));
    ASSERT_EQ(plain.rc, 0);
    ASSERT_EQ(adam7.rc, 0);
    EXPECT_EQ(plain.alpha, 0);
    EXPECT_EQ(adam7.px, plain.px);
    // Checking the last pixel against the source keeps two equally wrong decodes from passing. For
    // 33x17 red is 32 * 9 = 288, cut to 32, green is 16 * 13 = 208 and blue is 32 ^ 16 = 48.
    EXPECT_EQ(plain.px.back(), uint32_t((w - 1) * 9 & 255) << 16 | uint32_t((h - 1) * 13 & 255) << 8 |
                                   uint32_t((w - 1) ^ (h - 1)));
  }
}

TEST(PNGReader, TruncatedAndEmptyFilesAreRefused) {
  Bytes good = EncodeRaw(4, 4, 16, PNG_COLOR_TYPE_GRAY, false, Grey16Rows(4, 4), nullptr);
  ASSERT_EQ(Decode(good).rc, 0);
  // The cuts leave nothing, the signature alone, part of the IHDR chunk, half the file, and all
  // but the last 13 bytes. IEND takes 12 bytes, so that last cut also removes the final byte of
  // the checksum before it.
  for (size_t cut : {size_t(0), size_t(8), size_t(30), good.size() / 2, good.size() - 13}) {
    SCOPED_TRACE(cut);
    Decoded d = Decode(Bytes(good.begin(), good.begin() + ptrdiff_t(cut)));
    EXPECT_EQ(d.rc, ERR_LOADPICTURE2);
  }
}

TEST(PNGWriter, ColourTypesAndRoundTrip) {
  const int w = 13, h = 7;
  auto src = test::TestPattern(w, h);
  // Gives the pixels varying alpha, so that keeping it and dropping it produce different results.
  for (int i = 0; i < w * h; i++) src[size_t(i)] |= uint32_t(i * 3 & 255) << 24;
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    MemoryImageSink sink;
    ASSERT_EQ(SavePNG(sink, src.data(), w * 4, w, h, keep), 0);
    const Bytes& b = sink.bytes();
    // The signature takes 8 bytes and the chunk length and type 8 more. Width, height and depth
    // then fill bytes 16 to 24, which puts the colour type at 25: 6 is RGB with alpha, 2 is plain
    // RGB.
    ASSERT_GT(b.size(), 26u);
    EXPECT_EQ(b[25], keep ? 6 : 2);  // IHDR colour type
    Decoded d = Decode(b);
    ASSERT_EQ(d.rc, 0);
    EXPECT_EQ(d.alpha, keep ? 1 : 0);
    std::vector<uint32_t> expect = src;
    if (!keep)
      for (auto& p : expect) p &= 0xFFFFFF;
    EXPECT_EQ(d.px, expect);
  }
}

TEST(PNGWriter, FilesAndFailures) {
  test::TempDir dir;
  auto src = test::TestPattern(4, 4);
  PNGSaveParams p;
  const std::string path = dir.File("a.png");
  p.file_name = path.c_str(), p.pixels = src.data(), p.row_bytes = 16, p.width = 4, p.height = 4;
  SavePNG(p);
  EXPECT_EQ(p.error, 0);
  EXPECT_EQ(Decode(test::ReadFile(path)).rc, 0);
  // The directory does not exist, so opening the file fails. The error argument must then name the
  // path.
  const std::string bad = dir.File("none/a.png");
  p.file_name = bad.c_str();
  SavePNG(p);
  EXPECT_EQ(p.error, ERR_WRITEFILE);
  EXPECT_EQ(std::string(GetErrorArgumentText()), bad);
  // On Linux this device opens normally but fails writes as if the disk were full, which separates
  // ERR_WRITE from the open failure above.
  if (std::filesystem::exists("/dev/full")) {
    auto big = test::TestPattern(200, 200);
    p.file_name = "/dev/full", p.pixels = big.data(), p.row_bytes = 800, p.width = 200, p.height = 200;
    SavePNG(p);
    EXPECT_EQ(p.error, ERR_WRITE);
  }
}

// PngSuite: every valid image loads with the size its header gives and the
// pixels a reference decoder produced; every corrupt one is refused.
std::vector<uint32_t> ReadJSONValues(const std::string& path) {
  // An unreadable file yields an empty list, which the size comparison in
  // ValidImagesLoadWithTheirPixels then rejects.
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  std::vector<uint32_t> v;
  uint32_t cur = 0;
  bool in_number = false;
  // Collects runs of digits and ignores the JSON structure, so [[12,0]] gives 12 and 0. A number
  // is stored when the next non-digit arrives, so the closing bracket is what stores the last one.
  // Signs and fractions are not understood.
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      cur = cur * 10 + uint32_t(c - '0');
      in_number = true;
    } else if (in_number) {
      v.push_back(cur);
      cur = 0;
      in_number = false;
    }
  }
  return v;
}

TEST(PngSuite, ValidImagesLoadWithTheirPixels) {
  const std::string dir = test::TestDataDir() + "/pngsuite/png";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no PngSuite at " << dir;
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().stem().string();
    // PngSuite names its corrupt files with a leading x. CorruptImagesAreRefused handles those.
    if (name[0] == 'x') continue;
    SCOPED_TRACE(name);
    Bytes file = test::ReadFile(entry.path().string());
    Decoded d = Decode(file);
    ASSERT_EQ(d.rc, 0);
    EXPECT_EQ(uint32_t(d.w), LoadBE32(&file[16]));
    EXPECT_EQ(uint32_t(d.h), LoadBE32(&file[20]));
    auto ref = ReadJSONValues(test::TestDataDir() + "/pngsuite/json/" + name + ".json");
    ASSERT_EQ(ref.size(), size_t(d.w) * d.h * 4);
    // One value above 255 marks the whole reference as 16-bit. Its samples are then cut to the
    // high byte as the loader does, so 65535 becomes 255.
    const bool wide = *std::max_element(ref.begin(), ref.end()) > 255;
    for (size_t i = 0; i < d.px.size(); i++) {
      uint32_t r = ref[4 * i], g = ref[4 * i + 1], b = ref[4 * i + 2], a = ref[4 * i + 3];
      if (wide) r >>= 8, g >>= 8, b >>= 8, a >>= 8;
      uint32_t expect = r << 16 | g << 8 | b;
      // Without reported alpha the top byte must be 0, whatever the reference holds there.
      if (d.alpha) expect |= a << 24;
      ASSERT_EQ(d.px[i], expect) << "pixel " << i;
    }
    checked++;
  }
  // Keeps a nearly empty image directory from passing unnoticed.
  EXPECT_GE(checked, 150);
}

TEST(PngSuite, CorruptImagesAreRefused) {
  const std::string dir = test::TestDataDir() + "/pngsuite/png";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no PngSuite at " << dir;
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().stem().string();
    if (name[0] != 'x') continue;
    SCOPED_TRACE(name);
    EXPECT_NE(Decode(test::ReadFile(entry.path().string())).rc, 0);
    // The general loader must refuse the file too and leave the image pointer null.
    LoadedImage* image = nullptr;
    int32_t w, h;
    EXPECT_NE(LoadImageFile(entry.path().c_str(), nullptr, nullptr, nullptr, -1, 0, &image, nullptr, nullptr, &w, &h,
                            nullptr, nullptr),
              0);
    EXPECT_EQ(image, nullptr);
    checked++;
  }
  EXPECT_EQ(checked, 14);
}

}  // namespace
}  // namespace ov
