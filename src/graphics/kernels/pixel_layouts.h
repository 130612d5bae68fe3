// Stored pixel formats and the two working layouts the pixel kernels compute in.
//
// A stored pixel value is the number a pixel's bytes form. On this host 2- and
// 4-byte pixels are read and written as native integers (uint16_t, uint32_t),
// so the value is what a plain load gives; 3-byte pixels (formats 8 and 9) are
// handled byte by byte, R G B (format 8) or B G R (format 9) in memory order.
//
// Working layouts: 4-byte pixels compute as 0x00RRGGBB, 2-byte pixels as
// RGB565. Kernels convert a stored value to its working layout, compute and
// convert back; formats 10 and 4 already are the working layouts.
#pragma once

#include <cstdint>

namespace ov {

// Pixel format numbers. 0-7: 15/16-bit RGB and BGR and their byte-swapped
// forms; 8, 9: 24-bit; 10-13: 32-bit. 14 and 15 only appear in locks.
enum PixelFormatId : int32_t {
  PIXFMT_RGB15 = 0,
  PIXFMT_BGR15 = 1,
  PIXFMT_RGB15_SWAPPED = 2,
  PIXFMT_BGR15_SWAPPED = 3,
  PIXFMT_RGB16 = 4,
  PIXFMT_BGR16 = 5,
  PIXFMT_RGB16_SWAPPED = 6,
  PIXFMT_BGR16_SWAPPED = 7,
  PIXFMT_RGB24 = 8,
  PIXFMT_BGR24 = 9,
  PIXFMT_ARGB32 = 10,
  PIXFMT_BGRA32 = 11,
  PIXFMT_RGBA32 = 12,
  PIXFMT_ABGR32 = 13,
  PIXFMT_ALPHA8 = 14,
  PIXFMT_MASK1 = 15,
};

inline constexpr bool IsPixelFormat16(int32_t format) { return format >= 0 && format <= 7; }
inline constexpr bool IsPixelFormat32(int32_t format) { return format >= 10 && format <= 13; }

constexpr uint32_t ByteSwap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
constexpr uint32_t ByteSwap16(uint32_t v) { return ((v >> 8) & 0xFFu) | ((v & 0xFFu) << 8); }

// Working 0x00RRGGBB -> stored 4-byte value. Formats 11-13 get alpha 0; format
// 10 keeps whatever top byte the value has.
constexpr uint32_t PixelToNative32(int32_t format, uint32_t v) {
  switch (format) {
    case PIXFMT_BGRA32: return ByteSwap32(v & 0x00FFFFFFu);  // 0xBBGGRR00
    case PIXFMT_RGBA32: return v << 8;                       // 0xRRGGBB00
    case PIXFMT_ABGR32: return ByteSwap32(v) >> 8;           // 0x00BBGGRR
    default: return v;
  }
}

// Stored 4-byte value -> working 0x00RRGGBB (format 10 unchanged, top byte too).
constexpr uint32_t PixelFromNative32(int32_t format, uint32_t p) {
  switch (format) {
    case PIXFMT_BGRA32: return ByteSwap32(p) & 0x00FFFFFFu;
    case PIXFMT_RGBA32: return p >> 8;
    case PIXFMT_ABGR32: return ByteSwap32(p) >> 8;
    default: return p;
  }
}

// Exchanges the red and blue fields of a 565 value.
constexpr uint32_t Swap565RedBlue(uint32_t v) {
  return ((v & 0x1Fu) << 11) | (v & 0x07E0u) | ((v >> 11) & 0x1Fu);
}
// 565 -> 555 (green loses its lowest bit) and back (lowest green bit 0).
constexpr uint32_t Pack565To555(uint32_t v) { return ((v >> 1) & 0x7FE0u) | (v & 0x1Fu); }
constexpr uint32_t Unpack555To565(uint32_t p) { return ((p << 1) & 0xFFC0u) | (p & 0x1Fu); }

// Working RGB565 -> stored 2-byte value.
constexpr uint32_t PixelToNative16(int32_t format, uint32_t v) {
  v &= 0xFFFFu;
  switch (format) {
    case PIXFMT_RGB15: return Pack565To555(v);
    case PIXFMT_BGR15: return Pack565To555(Swap565RedBlue(v));
    case PIXFMT_RGB15_SWAPPED: return ByteSwap16(Pack565To555(v));
    case PIXFMT_BGR15_SWAPPED: return ByteSwap16(Pack565To555(Swap565RedBlue(v)));
    case PIXFMT_RGB16: return v;
    case PIXFMT_BGR16: return Swap565RedBlue(v);
    case PIXFMT_RGB16_SWAPPED: return ByteSwap16(v);
    case PIXFMT_BGR16_SWAPPED: return ByteSwap16(Swap565RedBlue(v));
    default: return v;
  }
}

// Stored 2-byte value -> working RGB565.
constexpr uint32_t PixelFromNative16(int32_t format, uint32_t p) {
  p &= 0xFFFFu;
  switch (format) {
    case PIXFMT_RGB15: return Unpack555To565(p);
    case PIXFMT_BGR15: return Swap565RedBlue(Unpack555To565(p));
    case PIXFMT_RGB15_SWAPPED: return Unpack555To565(ByteSwap16(p));
    case PIXFMT_BGR15_SWAPPED: return Swap565RedBlue(Unpack555To565(ByteSwap16(p)));
    case PIXFMT_RGB16: return p;
    case PIXFMT_BGR16: return Swap565RedBlue(p);
    case PIXFMT_RGB16_SWAPPED: return ByteSwap16(p);
    case PIXFMT_BGR16_SWAPPED: return Swap565RedBlue(ByteSwap16(p));
    default: return p;
  }
}

// 8-bit channels of a 565 working value, each field at the top of its byte.
constexpr uint32_t Red8Of565(uint32_t v) { return (v >> 8) & 0xF8u; }
constexpr uint32_t Green8Of565(uint32_t v) { return (v >> 3) & 0xFCu; }
constexpr uint32_t Blue8Of565(uint32_t v) { return (v << 3) & 0xF8u; }
// Packs 8-bit channels into a 565 working value by truncation.
constexpr uint32_t Pack565(uint32_t r, uint32_t g, uint32_t b) {
  return ((r & 0xF8u) << 8) | ((g & 0xFCu) << 3) | ((b & 0xFFu) >> 3);
}

// One channel of d moved toward c by weight a/256: d + (((c - d) * a) >> 8),
// the shift arithmetic (rounds toward minus infinity).
constexpr int32_t BlendChannel(int32_t d, int32_t c, int32_t a) { return d + (((c - d) * a) >> 8); }

// blend(d, c, a) on two 0x00RRGGBB working values for 0 <= a <= 256; the
// result has alpha 0. Per channel d + (((c - d) * a) >> 8) equals
// (d * (256 - a) + c * a) >> 8 (the floor of the same quotient); that sum
// stays within 16 bits, so red and blue share one multiply.
constexpr uint32_t Blend32(uint32_t d, uint32_t c, uint32_t a) {
  const uint32_t na = 256 - a;
  const uint32_t rb = (((d & 0x00FF00FFu) * na + (c & 0x00FF00FFu) * a) >> 8) & 0x00FF00FFu;
  const uint32_t g = (((d & 0x0000FF00u) * na + (c & 0x0000FF00u) * a) >> 8) & 0x0000FF00u;
  return rb | g;
}

// blend(d, c, a) on two RGB565 working values through their 8-bit channels.
constexpr uint32_t Blend565(uint32_t d, uint32_t c, int32_t a) {
  const int32_t r = BlendChannel(static_cast<int32_t>(Red8Of565(d)), static_cast<int32_t>(Red8Of565(c)), a);
  const int32_t g = BlendChannel(static_cast<int32_t>(Green8Of565(d)), static_cast<int32_t>(Green8Of565(c)), a);
  const int32_t b = BlendChannel(static_cast<int32_t>(Blue8Of565(d)), static_cast<int32_t>(Blue8Of565(c)), a);
  return Pack565(static_cast<uint32_t>(r), static_cast<uint32_t>(g), static_cast<uint32_t>(b));
}

// One pixel of any format as an R, G, B triple (reads 2, 3 or 4 bytes).
void PixelToRGBBytes(const void* pixel, int32_t format, uint8_t rgb[3]);
// Writes one pixel of any 2- or 4-byte format from a triple; formats 8, 9
// and above 13 are not written.
void RGBBytesToPixel(void* pixel, int32_t format, const uint8_t rgb[3]);

struct ARGBToPixelsParams {
  const uint32_t* source;   // ARGB words
  void* destination;        // stored pixels
  int32_t sourceX, sourceY;
  int32_t destX, destY;
  int32_t width, height;
  int32_t sourceRowLength;  // in words
  int32_t destRowLength;    // in pixels
  int32_t destFormat;
};

// ARGB words -> 4-byte pixels (format 10 keeps the alpha byte; 11-13 alpha 0).
void ARGBToPixels32(const ARGBToPixelsParams& params);
// ARGB words -> 2-byte pixels by truncation of each channel.
void ARGBToPixels16(const ARGBToPixelsParams& params);

struct PixelRect {
  int32_t x, y, width, height;
};

// Stored pixels of formats 4 and 10-13 -> ARGB words, rows packed one after
// another. Formats 10 and 11 keep the pixel's alpha; the others give 0.
void PixelsToARGB(const void* pixels, uint32_t* argbOut, const PixelRect& rect, int32_t rowLength,
                  int32_t bytesPerPixel, int32_t format);

// The alpha byte of each ARGB word into an 8-bit alpha buffer.
void ARGBToAlphaBytes(const uint32_t* argb, int32_t width, int32_t height, int32_t sourceRowLength,
                      uint8_t* alphaOut, int32_t destRowBytes);

}  // namespace ov
