/*
 * Routes each fill, line or pixel write to the display adapter if it draws that bitmap, and
 * otherwise locks the bitmap, converts the ARGB colour to its format and works on the memory
 * directly. Masks skip both ways and are changed through their plane data. Reads and fills through
 * a mask use the software way only. The Soft functions take pixels that are already locked, so
 * their callers hold the lock for the whole call.
 */
#include "graphics/pixel_ops.h"

#include <cstring>

#include "graphics/adapter_drawing.h"
#include "graphics/clip_rect.h"
#include "graphics/kernels/copy_fill.h"
#include "graphics/plane_access.h"
#include "graphics/row_bands.h"

namespace ov {

namespace {

LinePlotter g_linePlotter = nullptr;

const DisplayAdapter* Adapter() { return CallableDisplayAdapter(); }

bool Inside(int32_t x, int32_t y, int32_t width, int32_t height) { return x >= 0 && y >= 0 && x < width && y < height; }

// The leftmost pixel is the highest bit: x = 13 is in byte 1 with mask 0x80 >> 5 = 0x04. Modes not
// listed, MASKAND among them, leave the byte as it is.
void ApplyMaskMode(uint8_t* row, int32_t x, uint32_t mode) {
  const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
  uint8_t& byte = row[x >> 3];
  switch (mode) {
    case MASKVISIBLE:
    case MASKVANILLACOPY:
    case MASKOR: byte |= bit; break;
    case MASKINVISIBLE: byte &= static_cast<uint8_t>(~bit); break;
    case MASKXOR: byte ^= bit; break;
    default: break;
  }
}

}  // namespace

void SetLinePlotter(LinePlotter plotter) { g_linePlotter = plotter; }

void SoftFillRect(void* pixels, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour, int32_t level,
                  int32_t rowLength, int32_t format) {
  // Level 255 is taken apart from the blend because a weight of 255/256 would stop just short of
  // the full colour.
  if (level == 255) {
    const uint32_t value = ARGBToPixel(colour, format, false);
    if (IsPixelFormat32(format)) FillRect32(pixels, rowLength, x, y, width, height, value);
    else if (IsPixelFormat16(format)) FillRect16(pixels, rowLength, x, y, width, height, value);
  } else if (IsPixelFormat32(format)) {
    // The 32-bit blend takes the ARGB colour as given. The 16-bit one gets it as PIXFMT_RGB16
    // whatever the destination's layout, which is passed on separately as the format.
    BlendFillRect32(pixels, x, y, width, height, colour, level, rowLength, format);
  } else if (IsPixelFormat16(format)) {
    BlendFillRect16(pixels, x, y, width, height, ARGBToPixel(colour, PIXFMT_RGB16, false), level, rowLength, format);
  }
}

void FillBitmapRect(BitmapHandle* bitmap, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) {
  if (!bitmap) return;
  // Once the adapter is responsible there is no fall back to software, even if it lacks the entry.
  // The rectangle goes to it unclipped; only the software way below clips.
  if (AdapterDraws(bitmap, BLTCAP_RECTFILL)) {
    const uint32_t flags = AdapterDrawFlags(bitmap);
    if (const DisplayAdapter* a = Adapter(); a && a->RectFill)
      a->RectFill(bitmap->implementation, x, y, width, height, AdapterDrawColour(colour, flags), flags, 0);
    return;
  }
  ScopedLock lock(bitmap, 0);
  if (!lock.ok()) return;
  const BitmapLock& l = lock.lock();
  if (!ClipToSize(&x, &y, &width, &height, l.width, l.height)) return;
  SoftFillRect(l.pixels, x, y, width, height, colour, 255, l.rowLength, l.format);
}

bool FillBitmapInBands(BitmapHandle* bitmap, int32_t width, int32_t height, uint32_t colour) {
  // Each band is a complete FillBitmapRect call, so on the software way no lock is held between
  // bands. After a stop, the bands already filled keep the new colour.
  return ForEachRowBand(width, height,
                        [&](int32_t first, int32_t rows) { FillBitmapRect(bitmap, 0, first, width, rows, colour); });
}

void SoftDrawLine(void* pixels, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, int32_t opacity,
                  int32_t format, int32_t rowLength, int32_t width, int32_t height) {
  if (!g_linePlotter) return;
  // Value initialisation zeroes the fields not set below, so the plotter never sees leftovers from
  // the stack.
  SpanContext ctx{};
  ctx.dest = pixels;
  ctx.destRowLength = rowLength;
  ctx.bytesPerPixel = PixelFormatBytes(format);
  ctx.format = format;
  ctx.colourARGB = colour;
  ctx.colourPixel = ARGBToPixel(colour, format, false);
  ctx.opacity = opacity;
  ctx.lineOpacity = opacity;
  ctx.lineWidth = 1;
  // The colour is handed over as ARGB, as a converted pixel and as separate channels: 0x00FF8000
  // gives red 255, green 128 and blue 0.
  ctx.red = static_cast<int32_t>((colour >> 16) & 0xFF);
  ctx.green = static_cast<int32_t>((colour >> 8) & 0xFF);
  ctx.blue = static_cast<int32_t>(colour & 0xFF);
  ctx.maskMode = 4;
  ctx.destWidth = width;
  ctx.destHeight = height;
  g_linePlotter(&ctx, x1, y1, x2, y2);
}

void DrawBitmapLine(BitmapHandle* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
  if (!bitmap) return;
  if (AdapterDraws(bitmap, BLTCAP_LINE)) {
    const uint32_t flags = AdapterDrawFlags(bitmap);
    if (const DisplayAdapter* a = Adapter(); a && a->Line)
      a->Line(bitmap->implementation, x1, y1, x2, y2, AdapterDrawColour(colour, flags), flags, 0);
    return;
  }
  ScopedLock lock(bitmap, 0);
  if (!lock.ok()) return;
  const BitmapLock& l = lock.lock();
  // The end points are not clipped here, unlike the rectangle of a fill; the bitmap's width and
  // height go along so that the plotter knows the limits.
  SoftDrawLine(l.pixels, x1, y1, x2, y2, colour, 255, l.format, l.rowLength, l.width, l.height);
}

void WriteBitmapPixel(BitmapHandle* bitmap, int32_t x, int32_t y, uint32_t colour, bool isMask) {
  if (!bitmap) return;
  if (isMask) {
    const PlaneData m = MaskData(bitmap);
    if (!m.data || !Inside(x, y, m.width, m.height)) return;
    // For a mask the colour argument is the mask mode, not a colour.
    ApplyMaskMode(m.data + static_cast<intptr_t>(y) * m.bytesPerRow, x, colour);
    return;
  }
  if (AdapterDraws(bitmap, BLTCAP_WRITEPIXEL)) {
    const uint32_t flags = AdapterDrawFlags(bitmap);
    if (const DisplayAdapter* a = Adapter(); a && a->WritePixel)
      a->WritePixel(bitmap->implementation, x, y, AdapterDrawColour(colour, flags), flags, 0);
    return;
  }
  ScopedLock lock(bitmap, 0);
  if (!lock.ok()) return;
  const BitmapLock& l = lock.lock();
  if (!Inside(x, y, l.width, l.height)) return;
  const uint32_t value = ARGBToPixel(colour, l.format, false);
  // Row length counts pixels, so the offset is scaled to bytes last: with 640 pixels a row and 4
  // bytes each, x = 5, y = 2 gives 1285 * 4 = 5140. The cast keeps the product from overflowing 32
  // bits.
  auto* p = static_cast<uint8_t*>(l.pixels) + (static_cast<intptr_t>(l.rowLength) * y + x) * l.bytesPerPixel;
  switch (l.bytesPerPixel) {
    case 2: {
      // Narrowed first so that the two bytes copied are the low half of the value on any byte
      // order.
      const uint16_t v = static_cast<uint16_t>(value);
      std::memcpy(p, &v, 2);
      break;
    }
    case 3:  // most significant byte first
      p[0] = static_cast<uint8_t>(value >> 16);
      p[1] = static_cast<uint8_t>(value >> 8);
      p[2] = static_cast<uint8_t>(value);
      break;
    case 4: std::memcpy(p, &value, 4); break;
    default: break;
  }
}

uint32_t ReadBitmapPixel(const BitmapHandle* bitmap, int32_t x, int32_t y, bool isMask) {
  if (!bitmap) return 0;
  if (isMask) {
    const PlaneData m = MaskData(bitmap);
    // A result of 0 does not tell a clear bit from a refused position, just as black and a failed
    // read look alike for pixels.
    if (!m.data || !Inside(x, y, m.width, m.height)) return 0;
    return (m.data[static_cast<intptr_t>(y) * m.bytesPerRow + (x >> 3)] >> (7 - (x & 7))) & 1;
  }
  ScopedLock lock(bitmap, LOCKBITMAP_READ);
  if (!lock.ok() || !Inside(x, y, lock.lock().width, lock.lock().height)) return 0;
  return ReadLockedPixel(lock.lock(), x, y);
}

void FillColorThroughMask(const BitmapHandle* mask, int32_t maskX, int32_t maskY, BitmapHandle* dest, int32_t x,
                          int32_t y, int32_t width, int32_t height, uint32_t colour, const uint8_t* maskData,
                          int32_t maskBytesPerRow) {
  // Given data has no known size, so only the destination limits the clip and the caller must
  // supply enough rows and bytes.
  PlaneData m{const_cast<uint8_t*>(maskData), maskBytesPerRow, INT32_MAX, INT32_MAX};
  if (!maskData) {
    m = MaskData(mask);
    if (!m.data) return;
  }
  ScopedLock lock(dest, 0);
  if (!lock.ok()) return;
  const BitmapLock& l = lock.lock();
  BlitRect r{maskX, maskY, x, y, width, height};
  // Mask and destination origins must move together, or the shape would shift: x = -3 with maskX =
  // 0 and width 10 becomes x = 0, maskX = 3 and width 7.
  if (!ClipToSizes(r, m.width, m.height, l.width, l.height)) return;
  const uint32_t value = ARGBToPixel(colour, l.format, false);
  // Pixels of other sizes, such as 3 bytes, are left unchanged.
  if (l.bytesPerPixel == 4)
    FillThroughMask32(m.data, l.pixels, r.sourceX, r.sourceY, r.destX, r.destY, r.width, r.height, m.bytesPerRow,
                      l.rowLength, value);
  else if (l.bytesPerPixel == 2)
    FillThroughMask16(m.data, l.pixels, r.sourceX, r.sourceY, r.destX, r.destY, r.width, r.height, m.bytesPerRow,
                      l.rowLength, value);
}

}  // namespace ov
