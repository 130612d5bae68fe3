// Temporary: the single-pixel layout conversions until the shared header lands.
#pragma once

#include <cstdint>

namespace ov {

// Formats 11 to 13 end with alpha 0. Format 11 masks the top byte before swapping, so 0x00112233
// becomes 0x33221100.
inline uint32_t PixelToNative32(int32_t format, uint32_t v) {
  switch (format) {
    case 11:
      return __builtin_bswap32(v & 0xFFFFFF);
    case 12:
      return v << 8;
    case 13:
      return __builtin_bswap32(v) >> 8;
    default:
      return v;
  }
}

inline uint32_t PixelFromNative32(int32_t format, uint32_t v) {
  switch (format) {
    case 11:
      return __builtin_bswap32(v) & 0xFFFFFF;
    case 12:
      return v >> 8;
    case 13:
      return __builtin_bswap32(v) >> 8;
    default:
      return v;
  }
}

inline uint16_t PixelToNative16(int32_t format, uint16_t v) {
  if (format < 0 || format > 7) return v;
  const uint32_t r = (v >> 11) & 0x1F, g = (v >> 5) & 0x3F, b = v & 0x1F;
  uint32_t out;
  // Bit 0 of the format exchanges red and blue and bit 2 selects 565 over 555; bit 1, the byte
  // swap, is left to the step after the switch.
  switch (format & 5) {
    case 0:
      out = (r << 10) | ((g >> 1) << 5) | b;
      break;
    case 1:
      out = (b << 10) | ((g >> 1) << 5) | r;
      break;
    case 4:
      out = v;
      break;
    default:
      out = (b << 11) | (g << 5) | r;
      break;
  }
  if (format & 2) out = ((out & 0xFF) << 8) | (out >> 8);
  return uint16_t(out);
}

inline uint16_t PixelFromNative16(int32_t format, uint16_t v) {
  if (format < 0 || format > 7) return v;
  uint32_t p = v;
  // The swap is undone first because the green field straddles both bytes.
  if (format & 2) p = ((p & 0xFF) << 8) | (p >> 8);
  switch (format & 5) {
    case 0:
      // Five green bits return to a six-bit field with the lowest bit 0, so a green of 63 comes
      // back as 62.
      return uint16_t((((p >> 10) & 0x1F) << 11) | (((p >> 5) & 0x1F) << 6) | (p & 0x1F));
    case 1:
      return uint16_t(((p & 0x1F) << 11) | (((p >> 5) & 0x1F) << 6) | ((p >> 10) & 0x1F));
    case 4:
      return uint16_t(p);
    default:
      return uint16_t(((p & 0x1F) << 11) | (p & 0x7E0) | ((p >> 11) & 0x1F));
  }
}

}  // namespace ov
