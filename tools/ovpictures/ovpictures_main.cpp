// ovpictures KIND FILE WIDTH HEIGHT: writes a small picture file of KIND
// that claims WIDTH x HEIGHT pixels.
//   png1      one-bit grey PNG, every pixel black (the rows deflate to
//             almost nothing)
//   ilbm1     one-bitplane IFF ILBM, ByteRun1, every pixel colour 0
//   jpegcut   grey baseline JPEG whose data ends after a few blocks (the
//             decoder finishes the picture as if it ended there)
//   gif       GIF of a WIDTH x HEIGHT screen with a 1 x 1 frame
//   gifcut    GIF whose one frame claims WIDTH x HEIGHT and holds 4 bytes of
//             image data, without terminator or trailer (damaged: 35 bytes)
//   bmprle8   8-bit RLE8 BMP with 64 bytes of data (rows it does not reach
//             keep colour 0)
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes& b, std::initializer_list<int> values) {
  for (int v : values) b.push_back(static_cast<uint8_t>(v));
}
void PutText(Bytes& b, const char* text) {
  for (; *text; ++text) b.push_back(static_cast<uint8_t>(*text));
}
void PutLE16(Bytes& b, uint32_t v) { Put(b, {int(v & 0xFF), int(v >> 8 & 0xFF)}); }
void PutLE32(Bytes& b, uint32_t v) {
  PutLE16(b, v & 0xFFFF);
  PutLE16(b, v >> 16);
}
void PutBE16(Bytes& b, uint32_t v) { Put(b, {int(v >> 8 & 0xFF), int(v & 0xFF)}); }
void PutBE32(Bytes& b, uint32_t v) {
  PutBE16(b, v >> 16);
  PutBE16(b, v & 0xFFFF);
}

void PNGChunk(Bytes& b, const char* type, const Bytes& data) {
  PutBE32(b, static_cast<uint32_t>(data.size()));
  const size_t start = b.size();
  PutText(b, type);
  b.insert(b.end(), data.begin(), data.end());
  PutBE32(b, static_cast<uint32_t>(crc32(0, b.data() + start, static_cast<uInt>(b.size() - start))));
}

bool PNG1(Bytes& b, uint32_t w, uint32_t h) {
  Put(b, {0x89, 'P', 'N', 'G', 13, 10, 26, 10});
  Bytes ihdr;
  PutBE32(ihdr, w);
  PutBE32(ihdr, h);
  Put(ihdr, {1, 0, 0, 0, 0});  // one bit, grey, no interlace
  PNGChunk(b, "IHDR", ihdr);
  // Each row: filter byte 0 and (w + 7) / 8 zero bytes, deflated a row at a
  // time so that the raw rows are never held whole.
  z_stream z{};
  if (deflateInit(&z, 9) != Z_OK) return false;
  const Bytes row(1 + (w + 7) / 8, 0);
  Bytes idat, out(1 << 16);
  for (uint32_t y = 0; y <= h; ++y) {
    z.next_in = const_cast<Bytef*>(row.data());
    z.avail_in = y < h ? static_cast<uInt>(row.size()) : 0;
    const int flush = y < h ? Z_NO_FLUSH : Z_FINISH;
    int rc;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      rc = deflate(&z, flush);
      idat.insert(idat.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  }
  deflateEnd(&z);
  PNGChunk(b, "IDAT", idat);
  PNGChunk(b, "IEND", {});
  return true;
}

bool ILBM1(Bytes& b, uint32_t w, uint32_t h) {
  const uint32_t row_bytes = (w + 15) / 16 * 2;
  Bytes row;  // ByteRun1: runs of up to 128 zero bytes
  for (uint32_t left = row_bytes; left > 0;) {
    const uint32_t n = left < 128 ? left : 128;
    Put(row, {int(257 - n) & 0xFF, 0});
    left -= n;
  }
  const uint64_t body = uint64_t{row.size()} * h;
  const uint64_t padded = body + (body & 1);
  PutText(b, "FORM");
  PutBE32(b, static_cast<uint32_t>(4 + 28 + 14 + 8 + padded));
  PutText(b, "ILBMBMHD");
  PutBE32(b, 20);
  PutBE16(b, w);
  PutBE16(b, h);
  PutBE32(b, 0);
  Put(b, {1, 0, 1, 0, 0, 0, 1, 1});  // planes, masking, ByteRun1, pad, key, aspect
  PutBE16(b, w);
  PutBE16(b, h);
  PutText(b, "CMAP");
  PutBE32(b, 6);
  Put(b, {0, 0, 0, 255, 255, 255});
  PutText(b, "BODY");
  PutBE32(b, static_cast<uint32_t>(body));
  for (uint32_t y = 0; y < h; ++y) b.insert(b.end(), row.begin(), row.end());
  if (body & 1) b.push_back(0);
  return true;
}

bool JPEGCut(Bytes& b, uint32_t w, uint32_t h) {
  Put(b, {0xFF, 0xD8, 0xFF, 0xE0, 0, 16});
  PutText(b, "JFIF");
  Put(b, {0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  Put(b, {0xFF, 0xDB, 0, 67, 0});  // one table of 64 ones
  for (int i = 0; i < 64; ++i) b.push_back(1);
  Put(b, {0xFF, 0xC0, 0, 11, 8});  // baseline, one grey component
  PutBE16(b, h);
  PutBE16(b, w);
  Put(b, {1, 1, 0x11, 0});
  // One code of one bit in each table: DC difference 0, AC end of block.
  for (int table : {0x00, 0x10}) {
    Put(b, {0xFF, 0xC4, 0, 20, table, 1});
    for (int i = 1; i < 16; ++i) b.push_back(0);
    b.push_back(0);
  }
  Put(b, {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 63, 0});
  // Two bits a block; the file ends long before the picture does.
  while (b.size() < 220) b.push_back(0x00);
  return true;
}

void GIFHeader(Bytes& b, uint32_t w, uint32_t h) {
  PutText(b, "GIF89a");
  PutLE16(b, w);
  PutLE16(b, h);
  Put(b, {0x80, 0, 0});           // two global colours, background 0
  Put(b, {0, 0, 0, 255, 255, 255});
}

void GIFFrame(Bytes& b, uint32_t w, uint32_t h) {
  Put(b, {0x2C, 0, 0, 0, 0});
  PutLE16(b, w);
  PutLE16(b, h);
  Put(b, {0, 2});  // no local colours; code size 2
}

bool GIF(Bytes& b, uint32_t w, uint32_t h) {
  GIFHeader(b, w, h);
  GIFFrame(b, 1, 1);
  // Clear (4), pixel 1, end (5) in three 3-bit codes.
  Put(b, {2, 0x4C, 0x01, 0, 0x3B});
  return true;
}

bool GIFCut(Bytes& b, uint32_t w, uint32_t h) {
  GIFHeader(b, w, h);
  GIFFrame(b, w, h);
  // Clear and a few pixels; the file ends inside the first row.
  Put(b, {4, 0x44, 0x44, 0x44, 0x04});
  return true;
}

bool BMPRLE8(Bytes& b, uint32_t w, uint32_t h) {
  Bytes data;
  for (int i = 0; i < 15; ++i) Put(data, {255, 1, 0, 0});  // a run of colour 1, end of line
  Put(data, {2, 1, 0, 1});                                  // a last run, end of bitmap
  const uint32_t offset = 54 + 256 * 4;
  PutText(b, "BM");
  PutLE32(b, offset + static_cast<uint32_t>(data.size()));
  PutLE32(b, 0);
  PutLE32(b, offset);
  PutLE32(b, 40);
  PutLE32(b, w);
  PutLE32(b, h);
  PutLE16(b, 1);
  PutLE16(b, 8);
  PutLE32(b, 1);  // RLE8
  for (int i = 0; i < 5; ++i) PutLE32(b, 0);
  for (int i = 0; i < 256; ++i) Put(b, {i, i, i, 0});
  b.insert(b.end(), data.begin(), data.end());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: ovpictures png1|ilbm1|jpegcut|gif|gifcut|bmprle8 FILE WIDTH HEIGHT\n");
    return 2;
  }
  const std::string kind = argv[1];
  const auto w = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
  const auto h = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
  Bytes b;
  bool ok = false;
  if (kind == "png1") ok = PNG1(b, w, h);
  else if (kind == "ilbm1") ok = ILBM1(b, w, h);
  else if (kind == "jpegcut") ok = JPEGCut(b, w, h);
  else if (kind == "gif") ok = GIF(b, w, h);
  else if (kind == "gifcut") ok = GIFCut(b, w, h);
  else if (kind == "bmprle8") ok = BMPRLE8(b, w, h);
  else std::fprintf(stderr, "ovpictures: unknown kind %s\n", kind.c_str());
  if (!ok) return 2;
  FILE* f = std::fopen(argv[2], "wb");
  if (!f || std::fwrite(b.data(), 1, b.size(), f) != b.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "ovpictures: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
