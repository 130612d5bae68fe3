// Small AVI files made for the tests byte by byte: raw DIB or Motion JPEG
// frames with a PCM sound stream, found through idx1 (movi-relative or
// absolute offsets) or by scanning, and JPEG frames as cameras write them.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "graphics/codecs/jpeg_codec.h"

namespace ovtest {

using Bytes = std::vector<uint8_t>;

// A picture that moves with the frame number: smooth gradients and a block.
inline std::vector<uint32_t> MovingPicture(int32_t w, int32_t h, int32_t n) {
  std::vector<uint32_t> p(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const bool block = x >= (n * 3) % w && x < (n * 3) % w + 8 && y >= 4 && y < 12;
      const uint32_t r = block ? 240 : (x * 255 / w), g = block ? 20 : (y * 255 / h), b = (n * 37) & 255;
      p[static_cast<size_t>(y) * w + x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  return p;
}

// A picture as one Motion JPEG frame; empty when it cannot be encoded.
inline Bytes JPEGOf(const std::vector<uint32_t>& pixels, int32_t w, int32_t h) {
  ov::JPEGSaveParams params;
  params.pixels = pixels.data();
  params.row_bytes = w * 4;
  params.width = w;
  params.height = h;
  ov::SaveJPEGToMemory(params);
  if (params.error != 0) return {};
  const Bytes jpeg(params.data, params.data + params.size);
  ov::FreeEncodedImage(params.image);
  return jpeg;
}

// A Motion JPEG frame with its DHT segment removed, as cameras write them.
inline Bytes WithoutHuffmanTables(const Bytes& jpeg) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  size_t p = 2;
  while (p + 4 <= jpeg.size() && jpeg[p] == 0xFF && jpeg[p + 1] != 0xDA) {
    const size_t length = size_t{jpeg[p + 2]} << 8 | jpeg[p + 3];
    if (jpeg[p + 1] != 0xC4) out.insert(out.end(), jpeg.begin() + p, jpeg.begin() + p + 2 + length);
    p += 2 + length;
  }
  out.insert(out.end(), jpeg.begin() + p, jpeg.end());
  return out;
}

class AVIBuilder {
 public:
  void Id(const char* id) { b.insert(b.end(), id, id + 4); }
  void U16(uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  size_t Open(const char* id) {  // a chunk whose size Close fills
    Id(id);
    U32(0);
    return b.size();
  }
  size_t OpenList(const char* id, const char* type) {  // "RIFF" or "LIST" with its type
    const size_t start = Open(id);
    Id(type);
    return start;
  }
  void Close(size_t start) {
    const uint32_t size = static_cast<uint32_t>(b.size() - start);
    std::memcpy(b.data() + start - 4, &size, 4);
    if (size & 1) b.push_back(0);
  }
  Bytes b;
};

struct HandMade {
  int32_t w = 4, h = 2, frames = 3;
  const char* handler = "DIB ";
  uint16_t bitCount = 24;
  uint16_t audioFormat = 1;
  int idx1 = 1;  // 0 none, 1 movi-relative, 2 absolute, 3 more entries than frames
  bool recList = false;
  std::vector<Bytes> jpegFrames;  // Motion JPEG chunks instead of raw frames

  // Raw frame n: pixel (x, y) is (n*40 + x*10, y*100, 7) stored bottom-up BGR.
  static uint32_t Pixel(int32_t n, int32_t x, int32_t y) {
    return static_cast<uint32_t>((n * 40 + x * 10) << 16 | (y * 100) << 8 | 7);
  }
  Bytes Build() const {
    AVIBuilder a;
    const size_t riff = a.OpenList("RIFF", "AVI ");
    const size_t hdrl = a.OpenList("LIST", "hdrl");
    const size_t avih = a.Open("avih");
    for (uint32_t v : {40000u, 0u, 0u, 0x10u, uint32_t(frames), 0u, 2u, 0u, uint32_t(w), uint32_t(h), 0u, 0u, 0u, 0u})
      a.U32(v);
    a.Close(avih);
    const size_t strl = a.OpenList("LIST", "strl");
    const size_t strh = a.Open("strh");
    a.Id("vids");
    a.Id(handler);
    for (int i = 0; i < 12; ++i) a.U32(0);
    a.Close(strh);
    const size_t strf = a.Open("strf");
    for (uint32_t v : {40u, uint32_t(w), uint32_t(h)}) a.U32(v);
    a.U16(1);
    a.U16(bitCount);
    a.Id(jpegFrames.empty() ? "\0\0\0\0" : "MJPG");
    for (int i = 0; i < 5; ++i) a.U32(0);
    a.Close(strf);
    a.Close(strl);
    const size_t strl2 = a.OpenList("LIST", "strl");
    const size_t strh2 = a.Open("strh");
    a.Id("auds");
    for (int i = 0; i < 13; ++i) a.U32(0);
    a.Close(strh2);
    const size_t strf2 = a.Open("strf");
    a.U16(audioFormat);
    a.U16(1);
    a.U32(8000);
    a.U32(8000);
    a.U16(1);
    a.U16(8);
    a.Close(strf2);
    a.Close(strl2);
    a.Close(hdrl);
    const size_t junk = a.Open("JUNK");
    a.b.push_back(1);  // an odd chunk with its pad byte
    a.Close(junk);
    const size_t movi = a.OpenList("LIST", "movi");
    std::vector<std::pair<uint32_t, uint32_t>> entries;  // chunk header position, size
    size_t rec = 0;
    for (int32_t n = 0; n < frames; ++n) {
      if (recList && n == 1) {
        rec = a.OpenList("LIST", "rec ");
      }
      const size_t audio = a.Open("01wb");
      a.b.push_back(0x80);
      a.Close(audio);
      const uint32_t at = static_cast<uint32_t>(a.b.size());
      const size_t video = a.Open(jpegFrames.empty() ? "00db" : "00dc");
      if (jpegFrames.empty()) {
        for (int32_t y = h - 1; y >= 0; --y)
          for (int32_t x = 0; x < w; ++x) {
            const uint32_t p = Pixel(n, x, y);
            a.b.push_back(static_cast<uint8_t>(p));
            a.b.push_back(static_cast<uint8_t>(p >> 8));
            a.b.push_back(static_cast<uint8_t>(p >> 16));
          }
      } else {
        a.b.insert(a.b.end(), jpegFrames[n].begin(), jpegFrames[n].end());
      }
      entries.push_back({at, static_cast<uint32_t>(a.b.size() - video)});
      a.Close(video);
    }
    if (rec) a.Close(rec);
    const uint32_t moviType = static_cast<uint32_t>(movi);
    a.Close(movi);
    if (idx1) {
      const size_t index = a.Open("idx1");
      const int copies = idx1 == 3 ? 3 : 1;
      for (int c = 0; c < copies; ++c)
        for (auto [at, size] : entries) {
          a.Id("00db");
          a.U32(0x10);
          a.U32(idx1 == 2 ? at : at - moviType);
          a.U32(size);
        }
      a.Close(index);
    }
    a.Close(riff);
    return a.b;
  }
};

}  // namespace ovtest
