/*
 * Moves pixels between stored formats and plain colour: single pixels to and from R, G, B triples,
 * rectangles to and from ARGB words, and alpha bytes into a plane of their own. Formats 0-7 pass
 * through the RGB565 working layout, and for 10-13 the stored word is shifted or byte-swapped into
 * place. Nothing is kept between calls, and the rectangle loops take coordinates and row lengths
 * as given, so the caller must keep them inside both buffers.
 */
#include "graphics/kernels/pixel_layouts.h"

#include <cstring>

namespace ov {

namespace {

// Copying through memcpy lets the pointer have any alignment and any pointee type.
uint32_t Load16(const void* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
uint32_t Load32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void Store16(void* p, uint32_t v) {
  const uint16_t s = static_cast<uint16_t>(v);
  std::memcpy(p, &s, sizeof s);
}
void Store32(void* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

// An ARGB word's colour as RGB565, each channel truncated.
constexpr uint32_t ARGBTo565(uint32_t w) {
  // Each mask keeps a channel's top bits at their new place and the alpha byte drops out:
  // 0x00FF8040 gives 0xF800 | 0x0400 | 0x0008 = 0xFC08.
  return ((w >> 8) & 0xF800u) | ((w >> 5) & 0x07E0u) | ((w >> 3) & 0x001Fu);
}

}  // namespace

void PixelToRGBBytes(const void* pixel, int32_t format, uint8_t rgb[3]) {
  const auto* bytes = static_cast<const uint8_t*>(pixel);
  if (IsPixelFormat16(format)) {
    // The low bits lost in 565 come back as 0, not as copies of the high ones, so a format 4 pixel
    // 0xFFFF gives 248, 252, 248.
    const uint32_t v = PixelFromNative16(format, Load16(pixel));
    rgb[0] = static_cast<uint8_t>(Red8Of565(v));
    rgb[1] = static_cast<uint8_t>(Green8Of565(v));
    rgb[2] = static_cast<uint8_t>(Blue8Of565(v));
    return;
  }
  // 3-byte pixels are read byte by byte: a 4-byte read would pass the end of
  // the last pixel of a buffer.
  if (format == PIXFMT_RGB24 || format == PIXFMT_BGR24) {
    const bool bgr = format == PIXFMT_BGR24;
    rgb[0] = bytes[bgr ? 2 : 0];
    rgb[1] = bytes[1];
    rgb[2] = bytes[bgr ? 0 : 2];
    return;
  }
  const uint32_t p = Load32(pixel);
  uint32_t r, g, b;
  // The shifts leave higher channels above the wanted byte; the casts below cut them off. Any
  // format not named here is read as an ARGB word.
  switch (format) {
    case PIXFMT_BGRA32: r = p >> 8; g = p >> 16; b = p >> 24; break;
    case PIXFMT_RGBA32: r = p >> 24; g = p >> 16; b = p >> 8; break;
    case PIXFMT_ABGR32: r = p; g = p >> 8; b = p >> 16; break;
    default: r = p >> 16; g = p >> 8; b = p; break;
  }
  rgb[0] = static_cast<uint8_t>(r);
  rgb[1] = static_cast<uint8_t>(g);
  rgb[2] = static_cast<uint8_t>(b);
}

void RGBBytesToPixel(void* pixel, int32_t format, const uint8_t rgb[3]) {
  const uint32_t r = rgb[0], g = rgb[1], b = rgb[2];
  if (IsPixelFormat16(format)) {
    Store16(pixel, PixelToNative16(format, ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)));
    return;
  }
  // The top byte of the packed value is 0, so a format 10 pixel is written with alpha 0.
  if (IsPixelFormat32(format)) Store32(pixel, PixelToNative32(format, (r << 16) | (g << 8) | b));
}

void ARGBToPixels32(const ARGBToPixelsParams& p) {
  const int32_t format = p.destFormat;
  if (!IsPixelFormat32(format)) return;
  // The row offset is widened before the multiplication, so a large y times the row length cannot
  // overflow 32 bits.
  const uint32_t* src = p.source + static_cast<intptr_t>(p.sourceY) * p.sourceRowLength + p.sourceX;
  uint32_t* dst = static_cast<uint32_t*>(p.destination) + static_cast<intptr_t>(p.destY) * p.destRowLength + p.destX;
  for (int32_t j = 0; j < p.height; ++j, src += p.sourceRowLength, dst += p.destRowLength) {
    if (format == PIXFMT_ARGB32) {
      // A negative width must become 0 here, since converted to size_t it would be an enormous
      // length; the loop below simply would not run.
      std::memcpy(dst, src, static_cast<size_t>(p.width > 0 ? p.width : 0) * 4);
      continue;
    }
    for (int32_t i = 0; i < p.width; ++i) dst[i] = PixelToNative32(format, src[i]);
  }
}

void ARGBToPixels16(const ARGBToPixelsParams& p) {
  const int32_t format = p.destFormat;
  if (!IsPixelFormat16(format)) return;
  const uint32_t* src = p.source + static_cast<intptr_t>(p.sourceY) * p.sourceRowLength + p.sourceX;
  uint16_t* dst = static_cast<uint16_t*>(p.destination) + static_cast<intptr_t>(p.destY) * p.destRowLength + p.destX;
  for (int32_t j = 0; j < p.height; ++j, src += p.sourceRowLength, dst += p.destRowLength) {
    for (int32_t i = 0; i < p.width; ++i)
      dst[i] = static_cast<uint16_t>(PixelToNative16(format, ARGBTo565(src[i])));
  }
}

void PixelsToARGB(const void* pixels, uint32_t* out, const PixelRect& rect, int32_t rowLength,
                  int32_t bytesPerPixel, int32_t format) {
  const auto* base = static_cast<const uint8_t*>(pixels);
  for (int32_t j = 0; j < rect.height; ++j) {
    // The whole offset is counted in pixels and then scaled, so bytesPerPixel has to agree with
    // the format the row is read as.
    const uint8_t* row =
        base + (static_cast<intptr_t>(rect.y + j) * rowLength + rect.x) * bytesPerPixel;
    if (format == PIXFMT_RGB16) {
      const auto* px = reinterpret_cast<const uint16_t*>(row);
      for (int32_t i = 0; i < rect.width; ++i) {
        const uint32_t v = px[i];
        // Each field moves to the top of its byte: 0xFFFF becomes 0x00F8FCF8.
        out[i] = ((v << 8) & 0xF80000u) | ((v << 5) & 0xFC00u) | ((v << 3) & 0xF8u);
      }
    } else if (IsPixelFormat32(format)) {
      const auto* px = reinterpret_cast<const uint32_t*>(row);
      switch (format) {
        case PIXFMT_ARGB32: std::memcpy(out, px, static_cast<size_t>(rect.width > 0 ? rect.width : 0) * 4); break;
        // The full swap brings the low alpha byte to the top; formats 12 and 13 shift it out
        // instead.
        case PIXFMT_BGRA32: for (int32_t i = 0; i < rect.width; ++i) out[i] = ByteSwap32(px[i]); break;
        case PIXFMT_RGBA32: for (int32_t i = 0; i < rect.width; ++i) out[i] = px[i] >> 8; break;
        default: for (int32_t i = 0; i < rect.width; ++i) out[i] = ByteSwap32(px[i]) >> 8; break;
      }
    }
    // The output advances for a format neither branch handles too, leaving that row's words as
    // they were.
    out += rect.width;
  }
}

void ARGBToAlphaBytes(const uint32_t* argb, int32_t width, int32_t height, int32_t sourceRowLength,
                      uint8_t* alphaOut, int32_t destRowBytes) {
  for (int32_t j = 0; j < height; ++j, argb += sourceRowLength, alphaOut += destRowBytes)
    for (int32_t i = 0; i < width; ++i) alphaOut[i] = static_cast<uint8_t>(argb[i] >> 24);
}

}  // namespace ov
