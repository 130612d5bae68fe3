/*
 * Copies, fills and blends rectangles of 16-bit and 32-bit pixels, and combines 8-bit alpha
 * channels with one-bit masks. Pixel rows advance by a row length in pixels, alpha and mask rows
 * by a length in bytes. Masked copies and fills share ForEachMaskByte, which cuts a mask row into
 * full bytes, mixed bytes and a tail, so most pixels can be handled in groups. Mask bits run from
 * the top bit of each byte downwards. Rectangles are used as given: nothing is checked against the
 * bitmap's size, and no function keeps state or reports an error.
 */
#include "graphics/kernels/copy_fill.h"

#include <algorithm>
#include <cstring>

#include "graphics/kernels/format_dispatch.h"
#include "graphics/kernels/pixel_layouts.h"
#include "graphics/kernels/vector_lanes.h"

namespace ov {

namespace {

// Rows are copied from top to bottom. An overlap inside one row is handled, but across rows a
// source row must have been read before the copy writes over it.
template <class T>
void CopyRows(const void* source, void* dest, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t width,
              int32_t height, int32_t sourceRowLength, int32_t destRowLength) {
  // A negative width would turn into a huge byte count in the size_t conversion below.
  if (width <= 0) return;
  const T* s = RowAt(static_cast<const T*>(source), sourceRowLength, sx, sy);
  T* d = RowAt(static_cast<T*>(dest), destRowLength, dx, dy);
  const size_t bytes = static_cast<size_t>(width) * sizeof(T);
  // A rectangle narrower than its bitmaps starts a new memory stream on
  // every row, which the hardware only picks up after a miss, and its
  // prefetcher then runs on past the row's end into pixels nobody reads:
  // the rows two further are asked for ahead, the source's whole run when
  // the source rows are cut (the destination's head is enough; asking for
  // all of it costs more than it saves).
  const size_t sourceAhead = width < sourceRowLength ? bytes : std::min<size_t>(bytes, 256);
  // For 100 pixels of 4 bytes in a wider source, the source run is 400 bytes, or 7 steps of 64,
  // and the destination head 256 bytes, or 4 steps.
  const size_t destAhead = std::min<size_t>(bytes, 256);
  // memmove: a blit within one bitmap may overlap along its row.
  for (int32_t j = 0; j < height; ++j, s += sourceRowLength, d += destRowLength) {
    // The last two rows ask for nothing, since the row two further would lie outside the
    // rectangle.
    if (j + 2 < height) {
      const auto* nextSource = reinterpret_cast<const char*>(s + 2 * static_cast<intptr_t>(sourceRowLength));
      const auto* nextDest = reinterpret_cast<const char*>(d + 2 * static_cast<intptr_t>(destRowLength));
      for (size_t k = 0; k < sourceAhead; k += 64) __builtin_prefetch(nextSource + k);
      for (size_t k = 0; k < destAhead; k += 64) __builtin_prefetch(nextDest + k, 1);
    }
    std::memmove(d, s, bytes);
  }
}

// Walks a row of `width` mask bits starting at bit `bitX` eight at a time:
// `run(i, 8)` for a byte of set bits, `partial(i, bits)` for a mixed byte
// (first pixel in the top bit), and `pixel(i)` for each set bit of the tail.
template <class Run, class Partial, class Pixel>
inline void ForEachMaskByte(const uint8_t* row, int32_t bitX, int32_t width, Run&& run, Partial&& partial,
                            Pixel&& pixel) {
  int32_t i = 0;
  // `bitX` need not be a multiple of 8: MaskByteAt takes the eight bits that start at bitX + i.
  // With width 20 the loop handles pixels 0 to 15 in two steps and leaves 16 to 19 to the tail, so
  // a group never reaches past the width.
  for (; i + 8 <= width; i += 8) {
    const uint32_t bits = MaskByteAt(row, bitX + i);
    if (bits == 0) continue;
    if (bits == 0xFF) run(i, 8);
    else partial(i, bits);
  }
  for (; i < width; ++i)
    if (MaskBit(row, bitX + i)) pixel(i);
}

// Runs `pixel(i)` for each set bit and `run(i, n)` for whole bytes of set bits.
template <class Pixel, class Run>
inline void ForEachSetBit(const uint8_t* row, int32_t bitX, int32_t width, Pixel&& pixel, Run&& run) {
  // Breaks a mixed byte into single `pixel` calls, for callers that have no vector form for it;
  // full bytes still arrive as one run.
  ForEachMaskByte(
      row, bitX, width, run,
      [&](int32_t i, uint32_t bits) {
        for (int32_t k = 0; k < 8; ++k)
          if (bits & (0x80u >> k)) pixel(i + k);
      },
      pixel);
}

// Copies the pixels of eight whose mask bit is set (first pixel in the top
// bit), as lane-wise selects.
inline void SelectEight(const uint32_t* s, uint32_t* d, uint32_t bits) {
  // Each lane tests its own bit of the broadcast byte, and the comparison yields a lane of all
  // ones or all zeros. For bits 0xA1 the lanes 0, 2 and 7 are taken from the source. Unselected
  // pixels are written back with the value just loaded, so all eight destination pixels must be
  // inside the row.
  const U32x4 high = {0x80, 0x40, 0x20, 0x10}, low = {8, 4, 2, 1};
  const U32x4 b = U32x4{} + bits;
  const U32x4 m0 = reinterpret_cast<U32x4>((b & high) != 0);
  const U32x4 m1 = reinterpret_cast<U32x4>((b & low) != 0);
  StoreLanes(d, SelectLanes(m0, LoadLanes<U32x4>(s), LoadLanes<U32x4>(d)));
  StoreLanes(d + 4, SelectLanes(m1, LoadLanes<U32x4>(s + 4), LoadLanes<U32x4>(d + 4)));
}
// Eight 16-bit pixels fit one vector, so a single select replaces the two of the 32-bit form.
inline void SelectEight(const uint16_t* s, uint16_t* d, uint32_t bits) {
  const U16x8 select = {0x80, 0x40, 0x20, 0x10, 8, 4, 2, 1};
  const U16x8 b = U16x8{} + static_cast<uint16_t>(bits);
  const U16x8 m = reinterpret_cast<U16x8>((b & select) != 0);
  StoreLanes(d, SelectLanes(m, LoadLanes<U16x8>(s), LoadLanes<U16x8>(d)));
}

// The mask is addressed in source coordinates: row sy, first bit sx. Full bytes go through memcpy,
// so unlike CopyRows this must not be used where source and destination runs overlap.
template <class T>
void CopyThroughMask(const void* source, void* dest, const uint8_t* mask, int32_t sx, int32_t sy, int32_t dx,
                     int32_t dy, int32_t width, int32_t height, int32_t sourceRowLength, int32_t maskRowBytes,
                     int32_t destRowLength) {
  const T* s = RowAt(static_cast<const T*>(source), sourceRowLength, sx, sy);
  T* d = RowAt(static_cast<T*>(dest), destRowLength, dx, dy);
  // The product is formed as intptr_t so that a large mask cannot overflow 32 bits.
  const uint8_t* m = mask + static_cast<intptr_t>(sy) * maskRowBytes;
  for (int32_t j = 0; j < height; ++j, s += sourceRowLength, d += destRowLength, m += maskRowBytes) {
    ForEachMaskByte(
        m, sx, width, [&](int32_t i, int32_t n) { std::memcpy(d + i, s + i, static_cast<size_t>(n) * sizeof(T)); },
        [&](int32_t i, uint32_t bits) {
          SelectEight(s + i, d + i, bits);
        },
        [&](int32_t i) { d[i] = s[i]; });
  }
}

template <class T>
void FillRows(void* pixels, int32_t rowLength, int32_t x, int32_t y, int32_t width, int32_t height, T value) {
  if (width <= 0) return;
  T* d = RowAt(static_cast<T*>(pixels), rowLength, x, y);
  for (int32_t j = 0; j < height; ++j, d += rowLength) FillLanes(d, width, value);
}

// Here the mask has a position of its own, mx and my, independent of where the pixels lie.
template <class T>
void FillMasked(const uint8_t* mask, void* pixels, int32_t mx, int32_t my, int32_t dx, int32_t dy, int32_t width,
                int32_t height, int32_t maskRowBytes, int32_t rowLength, T value) {
  T* d = RowAt(static_cast<T*>(pixels), rowLength, dx, dy);
  const uint8_t* m = mask + static_cast<intptr_t>(my) * maskRowBytes;
  for (int32_t j = 0; j < height; ++j, d += rowLength, m += maskRowBytes) {
    ForEachSetBit(
        m, mx, width, [&](int32_t i) { d[i] = value; }, [&](int32_t i, int32_t n) { FillLanes(d + i, n, value); });
  }
}

// Per-channel blend for any level (the fast form needs 0 <= level <= 256).
uint32_t BlendAnyLevel32(uint32_t d, uint32_t c, int32_t level) {
  // Each channel is blended as a signed number and cut to 8 bits afterwards. A result outside 0 to
  // 255 therefore wraps within its channel and does not spill into the next one. The top byte of
  // the result is 0.
  const auto ch = [&](int shift) {
    return static_cast<uint32_t>(BlendChannel((d >> shift) & 0xFF, (c >> shift) & 0xFF, level)) & 0xFFu;
  };
  return (ch(16) << 16) | (ch(8) << 8) | ch(0);
}

}  // namespace

void CopyRect32(const void* source, void* dest, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t width,
                int32_t height, int32_t sourceRowLength, int32_t destRowLength) {
  CopyRows<uint32_t>(source, dest, sx, sy, dx, dy, width, height, sourceRowLength, destRowLength);
}
void CopyRect16(const void* source, void* dest, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t width,
                int32_t height, int32_t sourceRowLength, int32_t destRowLength) {
  CopyRows<uint16_t>(source, dest, sx, sy, dx, dy, width, height, sourceRowLength, destRowLength);
}

void CopyRectThroughMask32(const void* source, void* dest, const uint8_t* mask, int32_t sx, int32_t sy, int32_t dx,
                           int32_t dy, int32_t width, int32_t height, int32_t sourceRowLength, int32_t maskRowBytes,
                           int32_t destRowLength) {
  CopyThroughMask<uint32_t>(source, dest, mask, sx, sy, dx, dy, width, height, sourceRowLength, maskRowBytes,
                            destRowLength);
}
void CopyRectThroughMask16(const void* source, void* dest, const uint8_t* mask, int32_t sx, int32_t sy, int32_t dx,
                           int32_t dy, int32_t width, int32_t height, int32_t sourceRowLength, int32_t maskRowBytes,
                           int32_t destRowLength) {
  CopyThroughMask<uint16_t>(source, dest, mask, sx, sy, dx, dy, width, height, sourceRowLength, maskRowBytes,
                            destRowLength);
}

void FillRect32(void* pixels, int32_t rowLength, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t value) {
  FillRows<uint32_t>(pixels, rowLength, x, y, width, height, value);
}
void FillRect16(void* pixels, int32_t rowLength, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t value) {
  // Only the low 16 bits of the value are used.
  FillRows<uint16_t>(pixels, rowLength, x, y, width, height, static_cast<uint16_t>(value));
}

void FillThroughMask32(const uint8_t* mask, void* pixels, int32_t mx, int32_t my, int32_t dx, int32_t dy,
                       int32_t width, int32_t height, int32_t maskRowBytes, int32_t rowLength, uint32_t value) {
  FillMasked<uint32_t>(mask, pixels, mx, my, dx, dy, width, height, maskRowBytes, rowLength, value);
}
void FillThroughMask16(const uint8_t* mask, void* pixels, int32_t mx, int32_t my, int32_t dx, int32_t dy,
                       int32_t width, int32_t height, int32_t maskRowBytes, int32_t rowLength, uint32_t value) {
  FillMasked<uint16_t>(mask, pixels, mx, my, dx, dy, width, height, maskRowBytes, rowLength,
                       static_cast<uint16_t>(value));
}

// The colour is blended as it comes, against pixels already converted from their stored format, so
// it has to be in the working layout rather than in the layout of `format`.
void BlendFillRect32(void* pixels, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour, int32_t level,
                     int32_t rowLength, int32_t format) {
  uint32_t* d = RowAt(static_cast<uint32_t*>(pixels), rowLength, x, y);
  // Decided once for the whole rectangle, because the level does not change between pixels.
  const bool fast = level >= 0 && level <= 256;
  // The format becomes a compile-time constant inside the lambda, so the conversions in the inner
  // loop carry no format test at run time.
  WithFormat32(format, [&](auto f) {
    constexpr int32_t F = decltype(f)::value;
    for (int32_t j = 0; j < height; ++j, d += rowLength)
      for (int32_t i = 0; i < width; ++i) {
        const uint32_t v = PixelFromNative32(F, d[i]);
        d[i] = PixelToNative32(F, fast ? Blend32(v, colour, static_cast<uint32_t>(level)) : BlendAnyLevel32(v, colour, level));
      }
  });
}

void BlendFillRect16(void* pixels, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour, int32_t level,
                     int32_t rowLength, int32_t format) {
  // As in the 32-bit form, the colour must be in the working layout, here RGB565. The level goes
  // straight to Blend565, with no separate path for unusual levels.
  uint16_t* d = RowAt(static_cast<uint16_t*>(pixels), rowLength, x, y);
  WithFormat16(format, [&](auto f) {
    constexpr int32_t F = decltype(f)::value;
    for (int32_t j = 0; j < height; ++j, d += rowLength)
      for (int32_t i = 0; i < width; ++i)
        d[i] = static_cast<uint16_t>(PixelToNative16(F, Blend565(PixelFromNative16(F, d[i]), colour, level)));
  });
}

void FillAlphaBytes(uint8_t* alpha, int32_t x, int32_t y, int32_t width, int32_t height, int32_t rowBytes,
                    uint8_t value) {
  // Guards the memset below, whose size_t length would become huge for a negative width.
  if (width <= 0) return;
  uint8_t* d = ByteRowAt<uint8_t>(alpha, rowBytes, x, y);
  for (int32_t j = 0; j < height; ++j, d += rowBytes) std::memset(d, value, static_cast<size_t>(width));
}

// Alpha bytes under clear bits keep their value, so several masks can be laid into one channel one
// after another.
void MaskToAlphaValue(const uint8_t* mask, int32_t mx, int32_t my, int32_t maskRowBytes, uint8_t* alpha,
                      int32_t ax, int32_t ay, int32_t alphaRowBytes, int32_t width, int32_t height, uint8_t value) {
  const uint8_t* m = mask + static_cast<intptr_t>(my) * maskRowBytes;
  uint8_t* d = ByteRowAt<uint8_t>(alpha, alphaRowBytes, ax, ay);
  for (int32_t j = 0; j < height; ++j, m += maskRowBytes, d += alphaRowBytes) {
    ForEachSetBit(
        m, mx, width, [&](int32_t i) { d[i] = value; },
        [&](int32_t i, int32_t n) { std::memset(d + i, value, static_cast<size_t>(n)); });
  }
}

// Treats the channel as one run of bytes, padding included, with a 64-bit count and product. A
// factor of 255 keeps the values; 128 turns 200 into 25600 / 255 = 100. Source and destination may
// be the same buffer, since each byte depends only on its own position.
void ScaleAlphaBytes(const uint8_t* source, uint8_t* dest, int32_t factor, int32_t rowCount, int32_t rowBytes) {
  const int64_t count = static_cast<int64_t>(rowCount) * rowBytes;
  for (int64_t k = 0; k < count; ++k)
    dest[k] = static_cast<uint8_t>(static_cast<int64_t>(source[k]) * factor / 255);
}

void CombineAlphaBytes(const uint8_t* source, int32_t sx, int32_t sy, uint8_t* dest, int32_t dx, int32_t dy,
                       int32_t width, int32_t height, int32_t sourceRowBytes, int32_t destRowBytes, int32_t mode,
                       uint32_t value) {
  const uint8_t* s = ByteRowAt<uint8_t>(source, sourceRowBytes, sx, sy);
  uint8_t* d = ByteRowAt<uint8_t>(dest, destRowBytes, dx, dy);
  // The mode is chosen outside the loops, and `op` gets the source byte by value and the
  // destination byte by reference. An operation that does not assign leaves the destination alone,
  // which is how the NONZERO modes skip source bytes of 0.
  const auto each = [&](auto&& op) {
    for (int32_t j = 0; j < height; ++j, s += sourceRowBytes, d += destRowBytes)
      for (int32_t i = 0; i < width; ++i) op(static_cast<uint32_t>(s[i]), d[i]);
  };
  switch (mode) {
    case COMBINEALPHA_COPY_NONZERO: each([](uint32_t sv, uint8_t& dv) { if (sv) dv = static_cast<uint8_t>(sv); }); break;
    case COMBINEALPHA_INVERT_NONZERO: each([](uint32_t sv, uint8_t& dv) { if (sv) dv = static_cast<uint8_t>(255 - sv); }); break;
    case COMBINEALPHA_OPAQUE_NONZERO: each([](uint32_t sv, uint8_t& dv) { if (sv) dv = 255; }); break;
    case COMBINEALPHA_SCALE_NONZERO:
      each([value](uint32_t sv, uint8_t& dv) {
        // `value` may use all 32 bits, so the product is formed in 64. Only the low byte of the
        // quotient is stored.
        if (sv) dv = static_cast<uint8_t>(uint64_t{sv} * value / 255);
      });
      break;
    case COMBINEALPHA_INVERT_BOTH: each([](uint32_t sv, uint8_t& dv) { if (sv && dv) dv = static_cast<uint8_t>(255 - sv); }); break;
    case COMBINEALPHA_VALUE_NONZERO:
      each([value](uint32_t sv, uint8_t& dv) { if (sv) dv = static_cast<uint8_t>(value); });
      break;
    // Unlike the NONZERO modes this one writes each byte: where either side is 0, the destination
    // is cleared.
    case COMBINEALPHA_INTERSECT: each([](uint32_t sv, uint8_t& dv) { dv = sv && dv ? static_cast<uint8_t>(sv) : 0; }); break;
    case COMBINEALPHA_OPAQUE_ONLY: each([](uint32_t sv, uint8_t& dv) { if (sv == 255) dv = 255; }); break;
    case COMBINEALPHA_COMPOSE:
      // Covers the part that the source leaves open with the old alpha; the 127 makes the division
      // round to nearest. With sv = 128 and dv = 128, (32640 + 127 + 127 * 128) / 255 = 192.
      // Source 0 keeps the destination, and 255 needs no arithmetic.
      each([](uint32_t sv, uint8_t& dv) {
        if (sv == 255) dv = 255;
        else if (sv != 0) dv = static_cast<uint8_t>(std::min<uint32_t>(255, (255 * sv + 127 + (255 - sv) * dv) / 255));
      });
      break;
    // Any other mode is a plain copy, zeros included.
    default: each([](uint32_t sv, uint8_t& dv) { dv = static_cast<uint8_t>(sv); }); break;
  }
}

// Only alpha 255 counts as opaque; 254 is treated like 0.
void AlphaToMaskBits(const uint8_t* alpha, uint8_t* mask, int32_t alphaRowBytes, int32_t maskRowBytes, int32_t mode,
                     const AlphaMaskRect& r) {
  const auto each = [&](auto&& op) {
    const uint8_t* a = ByteRowAt<uint8_t>(alpha, alphaRowBytes, r.alphaX, r.alphaY);
    uint8_t* m = mask + static_cast<intptr_t>(r.maskY) * maskRowBytes;
    for (int32_t j = 0; j < r.height; ++j, a += alphaRowBytes, m += maskRowBytes)
      for (int32_t i = 0; i < r.width; ++i) op(m, r.maskX + i, a[i] == 255);
  };
  // Modes 0, 1 and 2 determine each bit of the rectangle, while 3 and 5 change only the bits under
  // opaque pixels. Any further mode leaves the mask as it is.
  switch (mode) {
    case 0:
    case 2: each([](uint8_t* m, int32_t x, bool opaque) { opaque ? SetMaskBit(m, x) : ClearMaskBit(m, x); }); break;
    case 1: each([](uint8_t* m, int32_t x, bool opaque) { opaque ? ClearMaskBit(m, x) : SetMaskBit(m, x); }); break;
    case 3: each([](uint8_t* m, int32_t x, bool opaque) { if (opaque) ToggleMaskBit(m, x); }); break;
    case 5: each([](uint8_t* m, int32_t x, bool opaque) { if (opaque) SetMaskBit(m, x); }); break;
    default: break;
  }
}

void CombineMaskRect(const CombineMaskParams& p) {
  // The source mask covers an area that begins at its origin, not at 0: with sourceX 10 and
  // sourceOriginX 4 the first bit read is bit 6. The row is found in the same way.
  const int32_t bitX = p.sourceX - p.sourceOriginX;
  const uint8_t* src = p.sourceMask + static_cast<intptr_t>(p.sourceY - p.sourceOriginY) * p.sourceMaskRowBytes;
  // A byte source switches the output from bits to bytes: its bytes are kept under set mask bits
  // and become 0 elsewhere. It is read at the output position, and the second mask plays no part
  // on this path.
  if (p.byteSource) {
    uint8_t* out = ByteRowAt<uint8_t>(p.output, p.outputRowBytes, p.outputX, p.outputY);
    const uint8_t* bytes = ByteRowAt<uint8_t>(p.byteSource, p.byteSourceRowBytes, p.outputX, p.outputY);
    for (int32_t j = 0; j < p.height; ++j, src += p.sourceMaskRowBytes, out += p.outputRowBytes, bytes += p.byteSourceRowBytes)
      for (int32_t i = 0; i < p.width; ++i) out[i] = MaskBit(src, bitX + i) ? bytes[i] : 0;
    return;
  }
  uint8_t* out = static_cast<uint8_t*>(p.output) + static_cast<intptr_t>(p.outputY) * p.maskRowBytes;
  // The second mask shares the output's coordinates and row length. Each bit is read before the
  // output bit at the same place is written, so the output may serve as its own second mask.
  const uint8_t* second = p.secondMask ? p.secondMask + static_cast<intptr_t>(p.outputY) * p.maskRowBytes : nullptr;
  for (int32_t j = 0; j < p.height; ++j, src += p.sourceMaskRowBytes, out += p.maskRowBytes) {
    for (int32_t i = 0; i < p.width; ++i) {
      const int32_t x = p.outputX + i;
      const bool bit = MaskBit(src, bitX + i) && (!second || MaskBit(second, x));
      bit ? SetMaskBit(out, x) : ClearMaskBit(out, x);
    }
    // Advanced apart from the loop header because it may be null.
    if (second) second += p.maskRowBytes;
  }
}

// A pixel is visible where its map byte is below the level, or where it is not if inverted. Level
// 0 selects no pixel and 256 the whole map. The map has exactly `width` bytes a row, without
// padding.
void ApplyThresholdMap(const ThresholdMapParams& p, int32_t level) {
  const bool invert = p.invertFlag != 0;
  const auto each = [&](auto&& op) {
    const uint8_t* map = p.thresholdMap;
    for (int32_t j = 0; j < p.height; ++j, map += p.width) {
      const uint8_t* s = p.source ? p.source + static_cast<intptr_t>(j) * p.sourceRowBytes : nullptr;
      uint8_t* d = p.dest + static_cast<intptr_t>(j) * p.destRowBytes;
      for (int32_t i = 0; i < p.width; ++i) op(s, d, i, (map[i] < level) != invert);
    }
  };
  // In alpha form a visible pixel takes its source byte and a hidden one becomes 0; without a
  // source the whole rectangle becomes 0. `gained` is not written here.
  if (p.alphaFlag) {
    each([](const uint8_t* s, uint8_t* d, int32_t i, bool visible) { d[i] = visible && s ? s[i] : 0; });
    return;
  }
  // A mask byte at a time: eight comparisons make the byte's bits; the
  // bits past the width keep what they hold.
  const uint8_t* map = p.thresholdMap;
  const int32_t flip = invert ? 0xFF : 0;
  for (int32_t j = 0; j < p.height; ++j, map += p.width) {
    const uint8_t* s = p.source ? p.source + static_cast<intptr_t>(j) * p.sourceRowBytes : nullptr;
    uint8_t* d = p.dest + static_cast<intptr_t>(j) * p.destRowBytes;
    uint8_t* g = p.gained ? p.gained + static_cast<intptr_t>(j) * p.destRowBytes : nullptr;
    for (int32_t i = 0; i < p.width; i += 8) {
      const int32_t n = p.width - i < 8 ? p.width - i : 8;
      uint32_t bits = 0;
      // The first pixel goes to the top bit. With level 100 and three last map bytes 50, 150 and
      // 99, the bits are 0xA0.
      for (int32_t b = 0; b < n; ++b) bits |= static_cast<uint32_t>(map[i + b] < level) << (7 - b);
      // Inverting also sets the bits past the width, so the AND with `inside` has to come
      // afterwards: 0xA0 becomes 0x5F, and then 0x40 for three pixels.
      bits ^= static_cast<uint32_t>(flip);
      // The top `n` bits: n = 3 gives 0xE0 and n = 8 gives 0xFF.
      const uint32_t inside = (0xFF00u >> n) & 0xFFu;
      // The source only restricts: its clear bits stay hidden. Without one, the threshold alone
      // decides.
      if (s) bits &= s[i >> 3];
      bits &= inside;
      // Read before the store, because `gained` records the bits that are set now and were clear
      // before. It uses the destination's row length.
      const uint32_t was = d[i >> 3];
      d[i >> 3] = static_cast<uint8_t>((was & ~inside) | bits);
      if (g) g[i >> 3] = static_cast<uint8_t>(bits & ~was);
    }
  }
}

}  // namespace ov
