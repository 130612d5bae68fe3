// Picks a kernel body for a pixel format once per call, so the per-pixel
// conversions fold to constants inside the loops.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "graphics/kernels/pixel_layouts.h"

namespace ov {

template <int32_t F>
using FormatTag = std::integral_constant<int32_t, F>;

// 4-byte formats; anything else converts like format 10 (unchanged).
template <class Fn>
inline void WithFormat32(int32_t format, Fn&& fn) {
  switch (format) {
    case PIXFMT_BGRA32: fn(FormatTag<PIXFMT_BGRA32>{}); break;
    case PIXFMT_RGBA32: fn(FormatTag<PIXFMT_RGBA32>{}); break;
    case PIXFMT_ABGR32: fn(FormatTag<PIXFMT_ABGR32>{}); break;
    default: fn(FormatTag<PIXFMT_ARGB32>{}); break;
  }
}

// 2-byte formats; anything else converts like format 4 (unchanged).
template <class Fn>
inline void WithFormat16(int32_t format, Fn&& fn) {
  switch (format) {
    case PIXFMT_RGB15: fn(FormatTag<PIXFMT_RGB15>{}); break;
    case PIXFMT_BGR15: fn(FormatTag<PIXFMT_BGR15>{}); break;
    case PIXFMT_RGB15_SWAPPED: fn(FormatTag<PIXFMT_RGB15_SWAPPED>{}); break;
    case PIXFMT_BGR15_SWAPPED: fn(FormatTag<PIXFMT_BGR15_SWAPPED>{}); break;
    case PIXFMT_BGR16: fn(FormatTag<PIXFMT_BGR16>{}); break;
    case PIXFMT_RGB16_SWAPPED: fn(FormatTag<PIXFMT_RGB16_SWAPPED>{}); break;
    case PIXFMT_BGR16_SWAPPED: fn(FormatTag<PIXFMT_BGR16_SWAPPED>{}); break;
    default: fn(FormatTag<PIXFMT_RGB16>{}); break;
  }
}

// Row addressing: base + (y * row length + x) elements, in 64-bit offsets.
template <class T>
inline T* RowAt(T* base, int32_t rowLength, int32_t x, int32_t y) {
  return base + (static_cast<intptr_t>(y) * rowLength + x);
}
template <class T>
inline T* ByteRowAt(void* base, int32_t rowBytes, int32_t x, int32_t y) {
  return reinterpret_cast<T*>(static_cast<uint8_t*>(base) + static_cast<intptr_t>(y) * rowBytes) + x;
}
template <class T>
inline const T* ByteRowAt(const void* base, int32_t rowBytes, int32_t x, int32_t y) {
  return reinterpret_cast<const T*>(static_cast<const uint8_t*>(base) + static_cast<intptr_t>(y) * rowBytes) + x;
}

// Mask bit x of a row: bit 0x80 >> (x mod 8) of byte x / 8; set is visible.
inline bool MaskBit(const uint8_t* row, int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void SetMaskBit(uint8_t* row, int32_t x) { row[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7)); }
inline void ClearMaskBit(uint8_t* row, int32_t x) { row[x >> 3] &= static_cast<uint8_t>(~(0x80u >> (x & 7))); }
inline void ToggleMaskBit(uint8_t* row, int32_t x) { row[x >> 3] ^= static_cast<uint8_t>(0x80u >> (x & 7)); }

// Eight mask bits starting at bit x, the first in the top bit. Reads the
// byte after x / 8 only when x is not byte-aligned (then bit x + 7 lies in it).
inline uint32_t MaskByteAt(const uint8_t* row, int32_t x) {
  const int32_t shift = x & 7;
  const uint32_t first = row[x >> 3];
  if (shift == 0) return first;
  return ((first << shift) | (uint32_t{row[(x >> 3) + 1]} >> (8 - shift))) & 0xFFu;
}

}  // namespace ov
