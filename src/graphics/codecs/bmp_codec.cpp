#include "graphics/codecs/bmp_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "graphics/codecs/codec_support.h"
#include "graphics/row_bands.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"

namespace ov {
namespace {

constexpr uint32_t kHeaderSize = 54;

// Run-length data into an index buffer of width x height, bottom row first
// in the file: RLE8 (`bits` 8) or RLE4 (`bits` 4, two pixels a byte, high
// nibble first), whose runs and absolute runs count pixels. Rows the data
// does not reach keep index 0; false when the file ends inside the data its
// header claims (a damaged file, not a picture). Without an index buffer the
// data is only walked, to tell whether it is damaged.
bool DecodeRLE(ImageStream& s, uint8_t* indices, int32_t width, int32_t height, int bits, int64_t data_length) {
  const size_t capacity = (static_cast<size_t>(width) + 3) & ~size_t{3};
  std::vector<uint8_t> row(indices ? capacity : 0, 0);
  int32_t y = height - 1;
  size_t col = 0;
  auto store = [&] {
    if (!indices) return;
    if (y >= 0) std::memcpy(indices + static_cast<size_t>(y) * width, row.data(), static_cast<size_t>(width));
    std::fill(row.begin(), row.end(), 0);
  };
  // Pixel i of a run or absolute run from the byte that holds it: the
  // byte itself, or its high nibble, then its low one.
  auto pixel = [bits](uint8_t byte, size_t i) -> uint8_t {
    return bits == 8 ? byte : (i & 1) ? byte & 15 : byte >> 4;
  };
  // Stopped by the user: the picture is not wanted any more.
  uint32_t pairs = 0;
  int64_t used = 0;
  // Bytes the file does not hold end the data when the header does not
  // claim them either; inside the claim they make the file damaged.
  auto beyond_claim = [&](int64_t count) { return used + count > data_length; };
  uint8_t pair[2];
  while (used < data_length && y >= 0) {
    if ((++pairs & 0xFFFF) == 0 && UserStopped()) return false;
    if (!s.ReadExact(pair, 2)) return beyond_claim(2);
    used += 2;
    if (pair[0] > 0) {
      for (size_t i = 0; i < pair[0] && col < capacity; i++, col++)
        if (indices) row[col] = pixel(pair[1], i);
    } else if (pair[1] == 0) {
      store();
      col = 0;
      y--;
      if (UserStopped()) return false;
    } else if (pair[1] == 1) {
      store();
      return true;
    } else if (pair[1] == 2) {
      uint8_t delta[2];
      if (!s.ReadExact(delta, 2)) return beyond_claim(2);
      used += 2;
      col += delta[0];
      if (delta[1] > 0) {
        store();
        y -= delta[1];
      }
    } else {
      const size_t n = pair[1];
      uint8_t literal[256];
      // Only the bytes of the pixels that fit the row are read; the rest
      // of the run stays in the file.
      const size_t fit = std::min(n, col < capacity ? capacity - col : 0);
      const size_t fit_bytes = (fit * bits + 7) / 8;
      if (fit_bytes && !s.ReadExact(literal, fit_bytes)) return beyond_claim(static_cast<int64_t>(fit_bytes));
      for (size_t i = 0; i < fit; i++)
        if (indices) row[col + i] = pixel(literal[i * bits / 8], i);
      col += fit;
      used += static_cast<int64_t>(fit_bytes);
      // A run fills whole 16-bit words.
      if (((n * bits + 7) / 8) & 1) {
        s.ReadByte();
        used++;
      }
    }
  }
  return true;
}

// One channel from a bit-field mask, as 8 bits. A narrower channel repeats
// its bits downwards, so that its full range spans 0-255 (5 bits: 31 gives
// 255, 16 gives 132); a wider one keeps its top 8 bits.
class ChannelMask {
 public:
  explicit ChannelMask(uint32_t m) : mask_(m) {
    if (m) {
      shift_ = std::countr_zero(m);
      // A mask with gaps spans from its lowest bit to its highest.
      width_ = std::bit_width(m >> shift_);
    }
  }
  uint32_t Extract(uint32_t v) const {
    if (!mask_) return 0;
    const uint32_t c = (v & mask_) >> shift_;
    if (width_ >= 8) return c >> (width_ - 8);
    uint32_t wide = c << (8 - width_);
    for (int k = width_; k < 8; k *= 2) wide |= wide >> k;
    return wide;
  }

 private:
  uint32_t mask_ = 0;
  int shift_ = 0, width_ = 0;
};

// The header fields the reader uses.
struct BMPHeader {
  uint32_t file_size = 0, data_offset = 0;
  int32_t width = 0, height = 0;
  uint32_t bpp = 0, compression = 0, colours_used = 0;

  // Bits of a pixel in run-length data (RLE8 or RLE4); 0 for plain rows.
  int RunLengthBits() const {
    if (bpp == 8 && compression == 1) return 8;
    if (bpp == 4 && compression == 2) return 4;
    return 0;
  }
  // The length of the run-length data.
  int64_t DataLength() const { return int64_t{file_size} - data_offset; }
  // Bytes of a stored row, padded to 4, and those of it that hold pixels.
  uint64_t RowBytes() const { return ((static_cast<uint64_t>(width) * bpp + 31) / 32) * 4; }
  uint64_t PixelBytes() const { return (static_cast<uint64_t>(width) * bpp + 7) / 8; }
};

int32_t ReadHeader(ImageStream& s, BMPHeader* out) {
  uint8_t h[kHeaderSize] = {};
  if (!s.ReadExact(h, 2)) return ERR_READ;
  if (h[0] != 'B' || h[1] != 'M') return ERR_LOADPICTURE2;
  // A file shorter than the header leaves zeros behind its end.
  s.Read(h + 2, kHeaderSize - 2);
  out->file_size = LoadLE32(h + 2);
  out->data_offset = LoadLE32(h + 10);
  out->width = static_cast<int32_t>(LoadLE32(h + 18));
  out->height = static_cast<int32_t>(LoadLE32(h + 22));
  out->bpp = LoadLE16(h + 28);
  out->compression = LoadLE32(h + 30);
  out->colours_used = LoadLE32(h + 46);
  return 0;
}

// Whether the file holds the pixel data its header claims, as the decoder
// reads it: every row (the last may lack its padding), or run-length data
// that does not end inside its claim. A file that does not is damaged, not
// a picture with blank rows. A negative height counts as many rows (a
// top-down picture); sides of 0 claim nothing.
bool HoldsPixelData(ImageStream& s, const BMPHeader& h) {
  if (h.height == INT32_MIN) return false;
  const int32_t rows = h.height < 0 ? -h.height : h.height;
  if (h.width < 1 || rows == 0) return true;
  if (const int bits = h.RunLengthBits()) {
    const int64_t length = h.DataLength();
    // Data the file holds whole needs no walk.
    if (length < 1 || (s.Seek(h.data_offset + length - 1) && s.ReadByte() >= 0)) return true;
    return s.Seek(h.data_offset) && DecodeRLE(s, nullptr, h.width, rows, bits, length);
  }
  if (h.PixelBytes() == 0) return true;
  // No file holds rows that reach past what a file offset can count.
  if (h.RowBytes() > uint64_t{INT64_MAX} / 2 / static_cast<uint64_t>(rows)) return false;
  const uint64_t before_last = h.RowBytes() * static_cast<uint64_t>(rows - 1);
  const int64_t last = int64_t{h.data_offset} + static_cast<int64_t>(before_last + h.PixelBytes()) - 1;
  return s.Seek(last) && s.ReadByte() >= 0;
}

}  // namespace

int32_t LoadBMP(ImageStream& s, bool size_only, int32_t* out_width, int32_t* out_height, uint32_t** out_pixels) {
  BMPHeader hd;
  if (const int32_t rc = ReadHeader(s, &hd)) return rc;
  const int32_t width = hd.width, height = hd.height;
  const uint32_t bpp = hd.bpp;
  if (size_only) {
    // A size query answers no file that a load refuses as damaged.
    if (!HoldsPixelData(s, hd)) return ERR_LOADPICTURE2;
    if (out_width) *out_width = width;
    if (out_height) *out_height = height;
    return 0;
  }
  if (height < 1 || width < 1) return ERR_LOADPICTURE2;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return ERR_LOADPICTURE2;
  const size_t out_bytes = CheckedImageBytes(width, height, 4);
  if (!out_bytes) return ERR_MEM;
  const int rle_bits = hd.RunLengthBits();
  const size_t row_bytes = hd.RowBytes(), pixel_bytes = hd.PixelBytes();
  // Asked before a buffer of the claimed size is made for it; run-length
  // data shows its damage while it is decoded.
  if (!rle_bits && !HoldsPixelData(s, hd)) return ERR_LOADPICTURE2;
  ImageBuffer output(out_bytes);
  if (!output) return ERR_MEM;
  uint32_t* pixels = output.get<uint32_t>();

  uint32_t palette[256] = {};
  // Palette pictures keep their indices in the last quarter of the output
  // until the end: turned into words from the first pixel on, each index is
  // read before its own word or a later one is written over it. The load
  // never holds more than the picture.
  const size_t count = static_cast<size_t>(width) * height;
  uint8_t* const idx = reinterpret_cast<uint8_t*>(pixels) + 3 * count;
  if (bpp <= 8) {
    uint32_t n = hd.colours_used ? hd.colours_used : (1u << bpp);
    if (n > 256) n = 256;  // never past the 256-entry palette
    if (!s.Seek(kHeaderSize)) return ERR_LOADPICTURE2;
    for (uint32_t i = 0; i < n; i++) {
      uint8_t e[4];
      if (s.Read(e, 4) < 3) break;
      palette[i] = (uint32_t(e[2]) << 16) | (uint32_t(e[1]) << 8) | e[0];
    }
  }
  // 16- and 32-bit pictures: bit fields when compression 3 says so, else
  // 5-5-5, or B, G, R, X.
  const bool bpp16 = bpp == 16;
  ChannelMask red(bpp16 ? 0x7C00 : 0xFF0000), green(bpp16 ? 0x03E0 : 0xFF00), blue(bpp16 ? 0x001F : 0xFF);
  if ((bpp == 16 || bpp == 32) && hd.compression == 3) {
    uint8_t m[12] = {};
    if (s.Seek(kHeaderSize) && s.ReadExact(m, 12)) {
      red = ChannelMask(LoadLE32(m));
      green = ChannelMask(LoadLE32(m + 4));
      blue = ChannelMask(LoadLE32(m + 8));
    }
  }
  if (!s.Seek(hd.data_offset)) return ERR_LOADPICTURE2;

  if (rle_bits) {
    if (!DecodeRLE(s, idx, width, height, rle_bits, hd.DataLength()))
      return UserStopped() ? ERR_USERABORT : ERR_LOADPICTURE2;
  } else {
    std::vector<uint8_t> row(row_bytes, 0);
    for (int32_t y = height - 1; y >= 0; y--) {
      if (UserStopped()) return ERR_USERABORT;
      // The file was long enough above; one that shrank since is damaged.
      if (s.Read(row.data(), row_bytes) < pixel_bytes) return ERR_LOADPICTURE2;
      const uint8_t* r = row.data();
      if (bpp <= 8) {
        uint8_t* dst = idx + static_cast<size_t>(y) * width;
        for (int32_t x = 0; x < width; x++) {
          switch (bpp) {
            case 1: dst[x] = (r[x >> 3] >> (7 - (x & 7))) & 1; break;
            case 4: dst[x] = (x & 1) ? (r[x >> 1] & 15) : (r[x >> 1] >> 4); break;
            default: dst[x] = r[x]; break;
          }
        }
      } else {
        uint32_t* dst = pixels + static_cast<size_t>(y) * width;
        for (int32_t x = 0; x < width; x++) {
          if (bpp == 24) {
            const uint8_t* p = r + 3 * static_cast<size_t>(x);
            dst[x] = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
          } else {
            const uint32_t v = bpp16 ? LoadLE16(r + 2 * static_cast<size_t>(x)) : LoadLE32(r + 4 * static_cast<size_t>(x));
            dst[x] = (red.Extract(v) << 16) | (green.Extract(v) << 8) | blue.Extract(v);
          }
        }
      }
    }
  }
  if (bpp <= 8 && !ForEachRowBand(width, height, [&](int32_t y, int32_t rows) {
        const size_t end = (static_cast<size_t>(y) + static_cast<size_t>(rows)) * static_cast<size_t>(width);
        for (size_t i = static_cast<size_t>(y) * static_cast<size_t>(width); i < end; i++) pixels[i] = palette[idx[i]];
      }))
    return ERR_USERABORT;
  if (out_width) *out_width = width;
  if (out_height) *out_height = height;
  *out_pixels = static_cast<uint32_t*>(output.release());
  return 0;
}

int32_t SaveBMP(ImageSink& sink, const uint32_t* pixels, int32_t width, int32_t height) {
  if (width < 1 || height < 1) return ERR_WRITE;
  const uint64_t row_bytes = 3 * static_cast<uint64_t>(width) + (width % 4);
  const uint64_t file_size = row_bytes * static_cast<uint64_t>(height) + kHeaderSize;
  if (file_size > 0xFFFFFFFFu) return ERR_WRITE;  // the size field is 32-bit
  std::vector<uint8_t> row;
  try {
    row.assign(static_cast<size_t>(row_bytes), 0);
  } catch (const std::bad_alloc&) {
    return ERR_MEM;
  }
  uint8_t h[kHeaderSize] = {'B', 'M'};
  auto put32 = [&](int at, uint32_t v) {
    h[at] = uint8_t(v), h[at + 1] = uint8_t(v >> 8), h[at + 2] = uint8_t(v >> 16), h[at + 3] = uint8_t(v >> 24);
  };
  put32(2, static_cast<uint32_t>(file_size));
  put32(10, kHeaderSize);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  h[26] = 1;
  h[28] = 24;
  if (!sink.WriteAll(h, kHeaderSize) || sink.Tell() != kHeaderSize) return ERR_WRITE;
  for (int32_t y = height - 1; y >= 0; y--) {
    const uint32_t* src = pixels + static_cast<size_t>(y) * width;
    for (int32_t x = 0; x < width; x++) {
      row[3 * static_cast<size_t>(x)] = uint8_t(src[x]);
      row[3 * static_cast<size_t>(x) + 1] = uint8_t(src[x] >> 8);
      row[3 * static_cast<size_t>(x) + 2] = uint8_t(src[x] >> 16);
    }
    if (!sink.WriteAll(row.data(), row.size())) return ERR_WRITE;
  }
  return 0;
}

int32_t SaveBMP(const char* file_name, const uint32_t* pixels, int32_t width, int32_t height) {
  auto sink = CreateImageFileForWriting(file_name);
  if (!sink) return FileOpenWholeFailure(file_name);
  int32_t rc = SaveBMP(*sink, pixels, width, height);
  if (rc == 0 && !sink->Close()) rc = ERR_CLOSEFILE;
  return rc;
}

}  // namespace ov
