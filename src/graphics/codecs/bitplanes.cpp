/*
 * Turns packed or raw bitplane data into pixels in stages. A body reader fills the caller's plane
 * buffer row by row, PlanarToChunky collects each pixel's bits from the planes, and index bytes
 * then become colours through ChunkyToARGB or a hold-and-modify decoder. Reader and converter must
 * agree on the buffer layout, which depends on the number of planes. PackByteRun1 works the other
 * way and packs a single row. Nothing is remembered between calls.
 */
#include "graphics/codecs/bitplanes.h"

#include <cstring>

#include "graphics/row_bands.h"

namespace ov {

// The control byte is signed: 0 to 127 copies the next n + 1 bytes, -1 to -127 repeats the next
// byte 1 - n times, and -128 is skipped. So 0x02 is followed by three literal bytes, and 0xFE (-2)
// by one byte to be written three times.
bool UnpackByteRun1(ImageStream& s, std::span<uint8_t> out) {
  size_t pos = 0;
  uint8_t literal[128];
  while (pos < out.size()) {
    int control = s.ReadByte();
    if (control < 0) return false;
    int n = static_cast<int8_t>(control);
    if (n >= 0) {
      size_t len = static_cast<size_t>(n) + 1;
      // Read whole even if only part fits, so that the stream stands on the next control byte
      // afterwards.
      if (!s.ReadExact(literal, len)) return false;
      size_t fit = std::min(len, out.size() - pos);
      std::memcpy(out.data() + pos, literal, fit);
      pos += fit;
    } else if (n != -128) {
      int value = s.ReadByte();
      if (value < 0) return false;
      size_t fit = std::min(static_cast<size_t>(1 - n), out.size() - pos);
      std::memset(out.data() + pos, value, fit);
      pos += fit;
    }
  }
  return true;
}

// A greedy packer that looks at one byte at a time. A B B B becomes 00 A FE B, while in A B B C
// the pair stays inside one literal, 03 A B B C, because a run after pending literals needs three
// equal bytes.
void PackByteRun1(std::span<const uint8_t> row, std::vector<uint8_t>& out) {
  if (row.empty()) return;
  constexpr int kMinRun = 3, kMaxRun = 128, kMaxLiteral = 128;
  uint8_t buf[kMaxLiteral + 2];
  auto dump = [&](int n) {
    out.push_back(static_cast<uint8_t>(n - 1));
    out.insert(out.end(), buf, buf + n);
  };
  auto run = [&](int n, uint8_t c) {
    out.push_back(static_cast<uint8_t>(1 - n));
    out.push_back(c);
  };
  // nbuf counts the bytes not yet written, and rstart is the index among them where the current
  // stretch of equal bytes begins.
  bool in_run = false;
  int nbuf = 1, rstart = 0;
  uint8_t last = buf[0] = row[0];
  for (size_t i = 1; i < row.size(); i++) {
    uint8_t c = row[i];
    buf[nbuf++] = c;
    if (!in_run) {
      if (nbuf > kMaxLiteral) {
        // The new byte is already counted, so the 128 before it go out and it opens the next
        // group.
        dump(nbuf - 1);
        buf[0] = c;
        nbuf = 1;
        rstart = 0;
      } else if (c == last) {
        if (nbuf - rstart >= kMinRun) {
          // Literals ahead of the run are written now; the run itself waits until its length is
          // known.
          if (rstart > 0) dump(rstart);
          in_run = true;
        } else if (rstart == 0) {
          in_run = true;  // nothing pending: two equal bytes lose nothing as a run
        }
      } else {
        rstart = nbuf - 1;
      }
    } else if (c != last || nbuf - rstart > kMaxRun) {
      // The byte that ended the run is counted too, hence the - 1. The longest run, 128, gets
      // control byte -127, so the skipped value -128 is never produced.
      run(nbuf - 1 - rstart, last);
      buf[0] = c;
      nbuf = 1;
      rstart = 0;
      in_run = false;
    }
    last = c;
  }
  // The last group holds at least the final byte, and no extra byte has been counted, so nothing
  // is subtracted.
  if (in_run)
    run(nbuf - rstart, last);
  else
    dump(nbuf);
}

namespace {
// With 2-byte rows and height 10, row 4 of plane 3 starts at (3 * 10 + 4) * 2 = 68 for up to 8
// planes, but at (4 * 24 + 3) * 2 = 198 for 24.
inline uint8_t* PlaneRow(uint8_t* buf, int32_t planes, int32_t row_bytes, int32_t height, int32_t p,
                         int32_t y) {
  if (planes <= 8) return buf + (static_cast<size_t>(p) * height + y) * row_bytes;
  return buf + (static_cast<size_t>(y) * planes + p) * row_bytes;
}
}  // namespace

int ReadRawBody(ImageStream& s, uint8_t* planes_buf, uint32_t, int32_t width, int32_t height, int32_t planes,
                int32_t masking) {
  const int32_t rb = PlaneRowBytes(width);
  for (int32_t y = 0; y < height; y++) {
    if (UserStopped()) return 0;
    for (int32_t p = 0; p < planes; p++)
      if (!s.ReadExact(PlaneRow(planes_buf, planes, rb, height, p, y), rb)) return 0;
    // The mask row has to be passed over, or the next picture row would start reading inside it.
    if (masking == 1 && !s.Skip(rb)) return 0;
  }
  return 1;
}

int ReadByteRun1Body(ImageStream& s, uint8_t* planes_buf, uint32_t, int32_t width, int32_t height,
                     int32_t planes, int32_t masking) {
  const int32_t rb = PlaneRowBytes(width);
  std::vector<uint8_t> mask(static_cast<size_t>(rb));
  for (int32_t y = 0; y < height; y++) {
    if (UserStopped()) return 0;
    for (int32_t p = 0; p < planes; p++) {
      // Plane-major whatever the plane count, unlike ReadRawBody; row-interleaved data belongs to
      // ReadByteRun1Body24.
      uint8_t* row = planes_buf + (static_cast<size_t>(p) * height + y) * rb;
      if (!UnpackByteRun1(s, {row, static_cast<size_t>(rb)})) return 0;
    }
    if (masking == 1 && !UnpackByteRun1(s, mask)) return 0;
  }
  return 1;
}

int ReadByteRun1Body24(ImageStream& s, uint8_t* planes_buf, int32_t width, int32_t height, int32_t masking) {
  const size_t rb = static_cast<size_t>(PlaneRowBytes(width));
  std::vector<uint8_t> mask(rb);
  for (int32_t y = 0; y < height; y++) {
    if (UserStopped()) return 0;
    // All 24 plane rows are unpacked in one call, so a run may cross from one plane into the next.
    // ReadByteRun1Body cuts runs at the end of each plane row.
    if (!UnpackByteRun1(s, {planes_buf + static_cast<size_t>(y) * 24 * rb, 24 * rb})) return 0;
    if (masking == 1 && !UnpackByteRun1(s, mask)) return 0;
  }
  return 1;
}

void PlanarToChunky(const uint8_t* planes_buf, int32_t width, int32_t height, int32_t planes, int32_t row_bytes,
                    void* output, int32_t output_stride) {
  if (planes >= 1 && planes <= 8) {
    // output_stride plays no part here: index rows are width bytes apart.
    PlanarRowsToChunky(planes_buf, width, height, planes, row_bytes, 0, height, static_cast<uint8_t*>(output));
  } else if (planes == 24) {
    for (int32_t y = 0; y < height; y++) {
      const uint8_t* rowp = planes_buf + static_cast<size_t>(y) * 24 * row_bytes;
      uint32_t* dst = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(output) + static_cast<size_t>(y) * output_stride);
      for (int32_t x = 0; x < width; x++) {
        uint32_t value = 0;
        const int byte = x >> 3, mask = 0x80 >> (x & 7);
        for (int p = 0; p < 24; p++)
          if (rowp[static_cast<size_t>(p) * row_bytes + byte] & mask) value |= 1u << p;
        // Planes 0-7 are red, 8-15 green, 16-23 blue.
        dst[x] = ((value & 0xFF) << 16) | (value & 0xFF00) | ((value >> 16) & 0xFF);
      }
    }
  }
}

void PlanarRowsToChunky(const uint8_t* planes_buf, int32_t width, int32_t height, int32_t planes,
                        int32_t row_bytes, int32_t first, int32_t rows, uint8_t* output) {
  if (planes < 1 || planes > 8) return;
  // Uses the full picture height even when only a band of rows is wanted, since that is the
  // distance between planes.
  const size_t plane_size = static_cast<size_t>(row_bytes) * height;
  // Planes only OR their bits in, so the bytes must start at 0. A pixel set in planes 0 and 2 ends
  // as index 5.
  std::memset(output, 0, static_cast<size_t>(rows) * width);
  for (int32_t p = 0; p < planes; p++) {
    const uint8_t bit = static_cast<uint8_t>(1u << p);
    for (int32_t y = first; y < first + rows; y++) {
      const uint8_t* src = planes_buf + p * plane_size + static_cast<size_t>(y) * row_bytes;
      uint8_t* dst = output + static_cast<size_t>(y - first) * width;
      // The leftmost pixel is the highest bit: x = 10 reads byte 1 with mask 0x20.
      for (int32_t x = 0; x < width; x++)
        if (src[x >> 3] & (0x80 >> (x & 7))) dst[x] |= bit;
    }
  }
}

void ChunkyToARGB(const uint8_t* indices, uint32_t* output, const uint32_t* palette, int32_t width,
                  int32_t height) {
  const size_t n = static_cast<size_t>(width) * height;
  // There is no range check, so the palette needs an entry for each index that occurs.
  for (size_t i = 0; i < n; i++) output[i] = palette[indices[i]];
}

namespace {
// The bits above kControlShift choose between a palette colour and changing one channel of the
// pixel to the left. In HAM6, 0x1F has control 1 and value 15, so blue becomes 0xF0 while red and
// green are held.
template <int kControlShift, int kValueBits>
void DecodeHAM(const uint8_t* indices, uint32_t* output, const uint32_t* palette, int32_t width,
               int32_t height) {
  constexpr int kValueMask = (1 << kValueBits) - 1, kScale = 8 - kValueBits;
  for (int32_t y = 0; y < height; y++) {
    // Each row starts from black, so no colour carries over from the row above.
    uint32_t colour = 0;
    const uint8_t* in = indices + static_cast<size_t>(y) * width;
    uint32_t* out = output + static_cast<size_t>(y) * width;
    for (int32_t x = 0; x < width; x++) {
      const uint8_t v = in[x];
      const uint32_t c = static_cast<uint32_t>(v & kValueMask) << kScale;
      switch (v >> kControlShift) {
        // The control bits are 0 here, so v itself is the index: 0-15 for HAM6, 0-63 for HAM8.
        case 0: colour = palette[v]; break;
        case 1: colour = (colour & 0xFFFF00) | c; break;
        case 2: colour = (colour & 0x00FFFF) | (c << 16); break;
        case 3: colour = (colour & 0xFF00FF) | (c << 8); break;
        // Reached in HAM6 for bytes of 64 and up, which repeat the held colour.
        default: break;
      }
      out[x] = colour;
    }
  }
}
}  // namespace

void DecodeHAM6(const uint8_t* indices, uint32_t* output, const uint32_t* palette, int32_t width,
                int32_t height) {
  DecodeHAM<4, 4>(indices, output, palette, width, height);
}

void DecodeHAM8(const uint8_t* indices, uint32_t* output, const uint32_t* palette, int32_t width,
                int32_t height) {
  DecodeHAM<6, 6>(indices, output, palette, width, height);
}

}  // namespace ov
