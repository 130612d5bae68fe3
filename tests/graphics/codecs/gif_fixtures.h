// Builds GIF files for the reader tests with an encoder of its own: every
// pixel becomes a literal code and a clear code comes before the table would
// need a wider code, so the data never depends on the writer under test.
#pragma once

#include <vector>

#include "test_support.h"

namespace ov::test {

// One image for MakeGIF, which checks nothing: indices needs w * h values, and the rectangle may
// lie outside the canvas.
struct GIFFrameSpec {
  int left = 0, top = 0, w = 0, h = 0;
  std::vector<uint8_t> indices;         // row by row, top first
  std::vector<uint32_t> local_palette;  // empty: none
  int transparent = -1, disposal = 0, delay = 0;
  bool interlaced = false, gce = true;
};

// Packs codes least significant bit first into sub-blocks (no terminator).
inline Bytes PackCodes(const std::vector<std::pair<int, int>>& codes) {
  Bytes data;
  uint32_t acc = 0;
  int bits = 0;
  for (auto [code, width] : codes) {
    // Fewer than 8 bits are pending here, so a 12-bit code still fits. The 3-bit codes 4, 1 and 2
    // give the byte 0x8C and leave one bit over.
    acc |= uint32_t(code) << bits;
    bits += width;
    while (bits >= 8) {
      data.push_back(uint8_t(acc));
      acc >>= 8;
      bits -= 8;
    }
  }
  if (bits) data.push_back(uint8_t(acc));
  Bytes out;
  // A sub-block states its length in one byte, so 300 bytes become blocks of 255 and 45.
  for (size_t i = 0; i < data.size(); i += 255) {
    size_t n = std::min<size_t>(255, data.size() - i);
    out.push_back(uint8_t(n));
    out.insert(out.end(), data.begin() + ptrdiff_t(i), data.begin() + ptrdiff_t(i + n));
  }
  return out;
}

inline void PutPalette(Bytes& b, const std::vector<uint32_t>& pal) {
  for (uint32_t c : pal) b.insert(b.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
}

// Finds the smallest power of two that holds the entries, with at least 1 bit: 4 entries give 2, 5
// give 3.
inline int TableBits(size_t entries) {
  int bits = 1;
  while ((size_t(1) << bits) < entries) bits++;
  return bits;
}

inline Bytes MakeGIF(int w, int h, const std::vector<uint32_t>& global, int background,
                     const std::vector<GIFFrameSpec>& frames, bool trailer = true) {
  Bytes b;
  PutText(b, "GIF89a");
  PutLE16(b, uint32_t(w));
  PutLE16(b, uint32_t(h));
  const int gbits = global.empty() ? 0 : TableBits(global.size());
  // Bit 7 announces the global table and the low three bits hold its bit count less one: 4 colours
  // give 0xF1.
  b.push_back(global.empty() ? 0 : uint8_t(0x80 | 0x70 | (gbits - 1)));
  b.push_back(uint8_t(background));
  b.push_back(0);
  if (!global.empty()) {
    std::vector<uint32_t> padded = global;
    // The header can state only powers of two, so 3 colours are padded to 4; without that, a
    // reader would take the next bytes as colours.
    padded.resize(size_t(1) << gbits, 0);
    PutPalette(b, padded);
  }
  for (const auto& f : frames) {
    if (f.gce) {
      // Disposal starts at bit 2 and bit 0 marks a transparent index, so disposal 2 with one gives
      // 0x09.
      b.insert(b.end(), {0x21, 0xF9, 4, uint8_t((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0))});
      PutLE16(b, uint32_t(f.delay));
      b.push_back(uint8_t(f.transparent >= 0 ? f.transparent : 0));
      b.push_back(0);
    }
    b.push_back(0x2C);
    PutLE16(b, uint32_t(f.left));
    PutLE16(b, uint32_t(f.top));
    PutLE16(b, uint32_t(f.w));
    PutLE16(b, uint32_t(f.h));
    const auto& pal = f.local_palette.empty() ? global : f.local_palette;
    const int bits = TableBits(pal.size());
    uint8_t packed = f.interlaced ? 0x40 : 0;
    if (!f.local_palette.empty()) packed |= uint8_t(0x80 | (bits - 1));
    b.push_back(packed);
    if (!f.local_palette.empty()) {
      std::vector<uint32_t> padded = f.local_palette;
      padded.resize(size_t(1) << bits, 0);
      PutPalette(b, padded);
    }
    // GIF pixel data needs a code size of at least 2, even for two colours. K is the clear code
    // and K + 1 the end code, so indices must stay below K.
    const int n = std::max(2, bits), K = 1 << n;
    b.push_back(uint8_t(n));
    std::vector<int> order;
    // Rows are stored in four passes: a height of 5 gives 0, 4, 2, 1, 3.
    if (f.interlaced) {
      for (int y = 0; y < f.h; y += 8) order.push_back(y);
      for (int y = 4; y < f.h; y += 8) order.push_back(y);
      for (int y = 2; y < f.h; y += 4) order.push_back(y);
      for (int y = 1; y < f.h; y += 2) order.push_back(y);
    } else {
      for (int y = 0; y < f.h; y++) order.push_back(y);
    }
    std::vector<std::pair<int, int>> codes{{K, n + 1}};
    int count = 0;
    for (int y : order)
      for (int x = 0; x < f.w; x++) {
        // The first code after a clear adds no table entry, so K - 2 pixels bring the next free
        // code to 2K - 1, the last value before codes widen. With K = 4 that is a clear every 2
        // pixels.
        if (count == K - 2) {
          codes.push_back({K, n + 1});
          count = 0;
        }
        codes.push_back({f.indices[size_t(y) * f.w + x], n + 1});
        count++;
      }
    codes.push_back({K + 1, n + 1});
    Bytes data = PackCodes(codes);
    b.insert(b.end(), data.begin(), data.end());
    b.push_back(0);
  }
  if (trailer) b.push_back(0x3B);
  return b;
}

}  // namespace ov::test
