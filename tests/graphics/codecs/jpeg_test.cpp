/*
 * Checks the JPEG saver and loader against each other and against libjpeg. Encode saves 32-bit
 * pixel words to memory, and Decode loads the bytes back as 0x00RRGGBB words together with the
 * return code and size. Round trips are compared within a tolerance, since JPEG loses detail.
 * Where an independent reference is needed, libjpeg is called directly, either to decode RGB
 * samples or to write CMYK files. Fixed random seeds give the same noise pictures on each run.
 */
#include "graphics/codecs/jpeg_codec.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <random>

#include "runtime/error_codes.h"
#include "test_support.h"

namespace ov {
namespace {

using test::Bytes;
using test::Pixels;

// A failed save records a test failure and returns an empty buffer, so the caller has no file
// bytes to decode.
Bytes Encode(const std::vector<uint32_t>& px, int w, int h, int quality = 95, int byte_order = 0) {
  JPEGSaveParams p;
  p.pixels = px.data(), p.row_bytes = w * 4, p.width = w, p.height = h, p.quality = quality;
  p.byte_order = byte_order;
  SaveJPEGToMemory(p);
  EXPECT_EQ(p.error, 0);
  if (p.error) return {};
  EXPECT_EQ(p.data, p.image->data);
  EXPECT_EQ(p.size, p.image->size);
  // p.data equals p.image->data, so the bytes must be copied out before the image is freed.
  Bytes out(p.data, p.data + p.size);
  FreeEncodedImage(p.image);
  return out;
}

// rc starts at -1, so a loader that never sets it cannot pass for a success.
struct Decoded {
  int32_t rc = -1, w = 0, h = 0;
  std::vector<uint32_t> px;
};

Decoded Decode(const Bytes& file) {
  Decoded d;
  Pixels px;
  d.rc = LoadJPEG(file.data(), file.size(), false, &d.w, &d.h, px.out());
  // Pixels are taken only on success, because w and h size the copy.
  if (d.rc == 0) d.px = px.vec(size_t(d.w) * d.h);
  return d;
}

// Returns the largest difference over the four bytes of the words, the top byte included. For
// 0x102030 and 0x10252E the differences are 0, 5 and 2, so the result is 5.
int ChannelDistance(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int s = 0; s < 32; s += 8) worst = std::max(worst, std::abs(int((a >> s) & 255) - int((b >> s) & 255)));
  return worst;
}

TEST(JPEG, RoundTripInBothByteOrders) {
  const int w = 24, h = 16;
  std::vector<uint32_t> px(size_t(w) * h);
  // The largest values are 23 * 10 = 230 and 15 * 15 = 225, so no channel spills into its
  // neighbour. The slow ramps also keep the loss from chroma subsampling small.
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) px[size_t(y) * w + x] = 0xFF000000u | uint32_t(x * 10) << 16 | uint32_t(y * 15) << 8 | 0x80;
  // Bytes B, G, R, A in memory are the word 0xAARRGGBB on this host, so
  // both orders must read the same colours from the same buffer.
  for (int order : {0, 1}) {
    Bytes file = Encode(px, w, h, 100, order);
    ASSERT_GT(file.size(), 100u);
    EXPECT_EQ(file[0], 0xFF);
    EXPECT_EQ(file[1], 0xD8);
    // The marker pair, the APP0 marker and its length take two bytes each, which puts the JFIF
    // identifier at offset 6.
    EXPECT_EQ(std::string(file.begin() + 6, file.begin() + 10), "JFIF");
    Decoded d = Decode(file);
    ASSERT_EQ(d.rc, 0);
    ASSERT_EQ(d.w, w);
    ASSERT_EQ(d.h, h);
    for (size_t i = 0; i < px.size(); i++) {
      EXPECT_EQ(d.px[i] >> 24, 0u);  // opaque decoders leave alpha 0
      EXPECT_LE(ChannelDistance(d.px[i], px[i] & 0xFFFFFF), 12) << i;  // chroma is subsampled
    }
  }
}

TEST(JPEG, TinyAndNoisyPicturesOutgrowTheFirstBlock) {
  std::mt19937 rng(3);
  for (auto [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {2, 3}, {64, 64}}) {
    std::vector<uint32_t> px(size_t(w) * h);
    for (auto& p : px) p = rng() & 0xFFFFFF;
    Bytes file = Encode(px, w, h, 100);
    // For 64x64 noise the file must exceed 6144 bytes. For 1x1 the bound is only 1 byte, which the
    // headers alone exceed.
    EXPECT_GT(file.size(), size_t(w) * h * 3 / 2);
    Decoded d = Decode(file);
    ASSERT_EQ(d.rc, 0);
    EXPECT_EQ(d.w, w);
  }
}

// The decoder's pixels are the library's own RGB samples, exactly: sizes
// that leave partial batches of rows, noisy content and subsampled chroma.
TEST(JPEG, PixelsAreTheLibrarysRGBSamples) {
  std::mt19937 rng(9);
  for (auto [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {17, 33}, {100, 37}}) {
    std::vector<uint32_t> px(size_t(w) * h);
    for (auto& p : px) p = rng() & 0xFFFFFF;
    const Bytes file = Encode(px, w, h, 80);
    const Decoded d = Decode(file);
    ASSERT_EQ(d.rc, 0);
    jpeg_decompress_struct c{};
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, file.data(), file.size());
    jpeg_read_header(&c, TRUE);
    // jpeg_read_header picks a default output space, so the override has to come after it and
    // before jpeg_start_decompress, which fixes the conversion.
    c.out_color_space = JCS_RGB;
    jpeg_start_decompress(&c);
    std::vector<uint8_t> row(size_t(c.output_width) * 3);
    while (c.output_scanline < c.output_height) {
      // jpeg_read_scanlines advances output_scanline, so the row number is saved before the call.
      const size_t y = c.output_scanline;
      JSAMPROW r = row.data();
      jpeg_read_scanlines(&c, &r, 1);
      for (size_t x = 0; x < size_t(w); x++)
        ASSERT_EQ(d.px[y * w + x], uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2])
            << w << "x" << h << " at " << x << "," << y;
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
  }
}

// CMYK files written with libjpeg directly, with or without Adobe's marker.
struct CMYKError {
  // Must stay the first member: error_exit gets a pointer to this base struct and casts it back to
  // CMYKError to reach the jump buffer.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// Writes a picture of one flat CMYK colour. The samples passed in are the same with or without the
// marker, so only the marker tells a reader how to interpret them. Returns an empty buffer if
// libjpeg reports a fatal error.
Bytes EncodeCMYK(int w, int h, const uint8_t cmyk[4], bool adobe) {
  jpeg_compress_struct c{};
  CMYKError err;
  c.err = jpeg_std_error(&err.pub);
  // libjpeg requires that error_exit does not return, and its default handler would end the whole
  // test process.
  err.pub.error_exit = [](j_common_ptr ci) { std::longjmp(reinterpret_cast<CMYKError*>(ci->err)->jump, 1); };
  // Starting from null and 0 makes jpeg_mem_dest allocate the buffer itself, and it is then freed
  // here with free.
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    std::free(mem);
    return {};
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = JDIMENSION(w), c.image_height = JDIMENSION(h);
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&c);
  // jpeg_set_defaults turns the Adobe marker on for CMYK, so this choice must follow it.
  c.write_Adobe_marker = adobe ? TRUE : FALSE;
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(size_t(w) * 4);
  for (int x = 0; x < w; x++)
    for (int k = 0; k < 4; k++) row[size_t(x) * 4 + size_t(k)] = cmyk[k];
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // The buffer pointer and size are final only after jpeg_finish_compress has flushed the output.
  Bytes out(mem, mem + size);
  std::free(mem);
  return out;
}

TEST(JPEG, AdobeAndPlainCMYKAreComplementary) {
  const uint8_t cmyk[4] = {10, 60, 200, 30};
  Decoded plain = Decode(EncodeCMYK(8, 8, cmyk, false));
  Decoded adobe = Decode(EncodeCMYK(8, 8, cmyk, true));
  ASSERT_EQ(plain.rc, 0);
  ASSERT_EQ(adobe.rc, 0);
  // Plain: R = (255 - k)(255 - c) / 255. Adobe data is stored inverted.
  EXPECT_LE(ChannelDistance(plain.px[0], 216u << 16 | 172u << 8 | 48u), 3);
  // With the marker each channel is the ink value times k over 255: 10 * 30 / 255 = 1, 60 * 30 /
  // 255 = 7 and 200 * 30 / 255 = 23.
  EXPECT_LE(ChannelDistance(adobe.px[0], 1u << 16 | 7u << 8 | 23u), 3);
}

// Half a file still counts as a success with the full picture size. The pixel values are not
// checked.
TEST(JPEG, TruncatedStreamsDecodeAsFarAsTheyGo) {
  std::mt19937 rng(9);
  const int w = 64, h = 64;
  std::vector<uint32_t> px(size_t(w) * h);
  for (auto& p : px) p = rng() & 0xFFFFFF;
  Bytes file = Encode(px, w, h, 90);
  Bytes cut(file.begin(), file.begin() + ptrdiff_t(file.size() / 2));
  Decoded d = Decode(cut);
  EXPECT_EQ(d.rc, 0);
  EXPECT_EQ(d.w, w);
  EXPECT_EQ(d.h, h);
}

TEST(JPEG, RefusesEmptyAndForeignData) {
  EXPECT_EQ(Decode({}).rc, ERR_LOADPICTURE2);
  EXPECT_EQ(Decode({0xFF, 0xD8}).rc, ERR_LOADPICTURE2);
  EXPECT_EQ(Decode({'G', 'I', 'F', '8', '9', 'a'}).rc, ERR_LOADPICTURE2);
  Bytes file = Encode(test::TestPattern(8, 8), 8, 8);
  // Twenty bytes are the two-byte start marker and the 18-byte JFIF segment, so the data ends
  // before any frame header gives a size.
  Bytes headers_only(file.begin(), file.begin() + 20);
  EXPECT_EQ(Decode(headers_only).rc, ERR_LOADPICTURE2);
}

TEST(JPEG, SizeOnlyFromAStream) {
  Bytes file = Encode(test::TestPattern(33, 17), 33, 17);
  MemoryImageStream s(file);
  int32_t w = 0, h = 0;
  uint32_t* px = nullptr;
  ASSERT_EQ(LoadJPEG(s, true, &w, &h, &px), 0);
  EXPECT_EQ(w, 33);
  EXPECT_EQ(h, 17);
  // A size-only load must leave the pixel pointer untouched, so the caller has nothing to free.
  EXPECT_EQ(px, nullptr);
}

}  // namespace
}  // namespace ov
