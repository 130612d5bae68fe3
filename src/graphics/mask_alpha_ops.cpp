/*
 * Fetches the data of mask and alpha planes, clips one rectangle to the planes involved and then
 * works on what is left. Mask-only operations loop over single bits here, while those touching
 * alpha bytes or pixels hand the clipped rectangle to the kernels, which get no plane sizes and so
 * depend on that clip. The two Clipped variants first cut the rectangle to sizes given by the
 * caller and then delegate to the plain ones, which clip again to the real planes. A missing plane
 * or an empty rectangle ends an operation without any change.
 */
#include "graphics/mask_alpha_ops.h"

#include <algorithm>
#include <cstring>

#include "graphics/clip_rect.h"
#include "graphics/kernels/alpha_blend.h"
#include "graphics/kernels/copy_fill.h"
#include "graphics/plane_access.h"
#include "graphics/pixel_ops.h"
#include "runtime/console.h"

namespace ov {

namespace {

// The row offset is computed in pointer width, so a tall plane with long rows does not overflow 32
// bits.
uint8_t* RowOf(const PlaneData& p, int32_t y) { return p.data + static_cast<intptr_t>(y) * p.bytesPerRow; }
// Bits run from the most significant down: x = 10 is in byte 1, shifted right by 7 - 2 = 5. PutBit
// must keep the same order, and its mask 0x80 >> 2 = 0x20 is that same bit 5.
bool BitAt(const uint8_t* row, int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
void PutBit(uint8_t* row, int32_t x, bool on) {
  const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
  if (on) row[x >> 3] |= bit;
  else row[x >> 3] &= static_cast<uint8_t>(~bit);
}

// A source plane and a destination plane with the rectangle clipped to both.
bool ClipPlanes(BlitRect& r, const PlaneData& source, const PlaneData& dest) {
  return source.data && dest.data && ClipToSizes(r, source.width, source.height, dest.width, dest.height);
}

}  // namespace

void FillMaskRect(BitmapHandle* mask, int32_t x, int32_t y, int32_t width, int32_t height, int32_t mode) {
  const PlaneData m = MaskData(mask);
  if (!m.data || !ClipToSize(&x, &y, &width, &height, m.width, m.height)) return;
  // Runs the operation once for each bit of the clipped rectangle, with x as an absolute bit
  // position in the row, so the left edge needs no byte alignment.
  const auto each = [&](auto&& op) {
    for (int32_t j = 0; j < height; ++j) {
      uint8_t* row = RowOf(m, y + j);
      for (int32_t i = 0; i < width; ++i) op(row, x + i);
    }
  };
  switch (mode) {
    case MASKVISIBLE:
    case MASKVANILLACOPY:
    case MASKOR: each([](uint8_t* row, int32_t bx) { PutBit(row, bx, true); }); break;
    case MASKINVISIBLE: each([](uint8_t* row, int32_t bx) { PutBit(row, bx, false); }); break;
    case MASKXOR: each([](uint8_t* row, int32_t bx) { PutBit(row, bx, !BitAt(row, bx)); }); break;
    default: break;
  }
}

void BltMaskToMask(const BitmapHandle* source, int32_t sx, int32_t sy, BitmapHandle* dest, int32_t dx, int32_t dy,
                   int32_t width, int32_t height, int32_t mode, const uint8_t* sourceData, int32_t sourceBytesPerRow) {
  // Given data comes without a size, so its extent is set to unlimited and only the destination
  // bounds the clip. The caller must make sure that the data covers the rectangle. The const_cast
  // is there because PlaneData holds a writable pointer; this function only reads through it.
  const PlaneData s = sourceData ? PlaneData{const_cast<uint8_t*>(sourceData), sourceBytesPerRow, INT32_MAX, INT32_MAX}
                                 : MaskData(source);
  const PlaneData d = MaskData(dest);
  BlitRect r{sx, sy, dx, dy, width, height};
  if (!ClipPlanes(r, s, d)) return;
  // op(destination bit, source bit) -> new destination bit
  const auto each = [&](auto&& op) {
    for (int32_t j = 0; j < r.height; ++j) {
      const uint8_t* srow = RowOf(s, r.sourceY + j);
      uint8_t* drow = RowOf(d, r.destY + j);
      for (int32_t i = 0; i < r.width; ++i) {
        const int32_t x = r.destX + i;
        PutBit(drow, x, op(BitAt(drow, x), BitAt(srow, r.sourceX + i)));
      }
    }
  };
  switch (mode) {
    case MASKVISIBLE: each([](bool db, bool sb) { return db || sb; }); break;
    case MASKINVISIBLE: each([](bool db, bool sb) { return db && !sb; }); break;
    case MASKVANILLACOPY: each([](bool, bool sb) { return sb; }); break;
    case MASKXOR: each([](bool db, bool sb) { return db != sb; }); break;
    case MASKAND: each([](bool db, bool sb) { return db && sb; }); break;
    case MASKOR: each([](bool db, bool sb) { return db || sb; }); break;
    default: break;
  }
}

void MaskToAlpha(const BitmapHandle* mask, int32_t mx, int32_t my, BitmapHandle* alpha, int32_t ax, int32_t ay,
                 int32_t width, int32_t height, uint8_t value) {
  const PlaneData m = MaskData(mask), a = AlphaData(alpha);
  BlitRect r{mx, my, ax, ay, width, height};
  if (!ClipPlanes(r, m, a)) return;
  // The clearing has to come first: the second kernel writes the value only where mask bits are
  // set, and a later fill would wipe it out. Only the clipped rectangle is cleared, so alpha bytes
  // around it stay.
  FillAlphaBytes(a.data, r.destX, r.destY, r.width, r.height, a.bytesPerRow, 0);
  MaskToAlphaValue(m.data, r.sourceX, r.sourceY, m.bytesPerRow, a.data, r.destX, r.destY, a.bytesPerRow, r.width,
                   r.height, value);
}

void StampMaskIntoAlpha(const BitmapHandle* mask, int32_t mx, int32_t my, BitmapHandle* alpha, int32_t ax, int32_t ay,
                        int32_t width, int32_t height, uint8_t value) {
  const PlaneData m = MaskData(mask), a = AlphaData(alpha);
  BlitRect r{mx, my, ax, ay, width, height};
  if (!ClipPlanes(r, m, a)) return;
  // The same kernel call as in MaskToAlpha but without the clearing fill, so repeated stamps
  // accumulate.
  MaskToAlphaValue(m.data, r.sourceX, r.sourceY, m.bytesPerRow, a.data, r.destX, r.destY, a.bytesPerRow, r.width,
                   r.height, value);
}

void FillAlphaRect(BitmapHandle* alpha, int32_t x, int32_t y, int32_t width, int32_t height, uint8_t value) {
  const PlaneData a = AlphaData(alpha);
  if (!a.data || !ClipToSize(&x, &y, &width, &height, a.width, a.height)) return;
  FillAlphaBytes(a.data, x, y, width, height, a.bytesPerRow, value);
}

BitmapHandle* CopyAlphaChannel(const BitmapHandle* alpha, int32_t width, int32_t height) {
  const PlaneData s = AlphaData(alpha);
  if (!s.data) return nullptr;
  BitmapHandle* copy = CreateAlphaChannel(width, height, true, nullptr, 0);
  const PlaneData d = AlphaData(copy);
  // A channel that came without data is given back here, so a null result leaves the caller
  // nothing to free.
  if (!d.data) {
    DeleteAlphaBitmap(copy);
    return nullptr;
  }
  // Copies the top-left part that both channels share, using the shorter row so that neither
  // buffer is overrun. From 50 rows into a copy of 80, rows 0 to 49 are written and the rest stay
  // as creation left them.
  const int32_t rows = std::min(height, s.height);
  const size_t bytes = static_cast<size_t>(std::min(s.bytesPerRow, d.bytesPerRow));
  for (int32_t j = 0; j < rows; ++j) std::memcpy(RowOf(d, j), RowOf(s, j), bytes);
  return copy;
}

void CombineAlphaChannels(const BitmapHandle* source, int32_t sx, int32_t sy, BitmapHandle* dest, int32_t dx,
                          int32_t dy, int32_t width, int32_t height, int32_t mode, uint32_t value) {
  const PlaneData s = AlphaData(source), d = AlphaData(dest);
  BlitRect r{sx, sy, dx, dy, width, height};
  if (!ClipPlanes(r, s, d)) return;
  CombineAlphaBytes(s.data, r.sourceX, r.sourceY, d.data, r.destX, r.destY, r.width, r.height, s.bytesPerRow,
                    d.bytesPerRow, mode, value);
}

void CombineAlphaChannelsClipped(const BitmapHandle* source, int32_t sx, int32_t sy, BitmapHandle* dest, int32_t dx,
                                 int32_t dy, int32_t width, int32_t height, int32_t sourceWidth, int32_t sourceHeight,
                                 int32_t destWidth, int32_t destHeight, int32_t mode, uint32_t value) {
  // The sizes given here can only narrow the rectangle; CombineAlphaChannels still clips to the
  // real channels, so sizes that are too large do no harm.
  ClipBlitRect(nullptr, &sx, &sy, &dx, &dy, &width, &height, sourceWidth, sourceHeight, destWidth, destHeight, false);
  if (width > 0 && height > 0) CombineAlphaChannels(source, sx, sy, dest, dx, dy, width, height, mode, value);
}

void BltAlphaChannel(const BitmapHandle* coverage, int32_t sx, int32_t sy, BitmapHandle* dest, int32_t dx, int32_t dy,
                     int32_t width, int32_t height, const AlphaChannelDraw& draw) {
  if (!dest) {
    PrintF("ERROR! BLTALPHACHANNEL() CALLED WITH DST=NULL!\n");
    return;
  }
  // Coverage is read at the source position from the channel, given data, or
  // coverage words (whose extent the caller vouches for).
  PlaneData cov = draw.coverageData
                      ? PlaneData{const_cast<uint8_t*>(draw.coverageData), draw.coverageBytesPerRow, INT32_MAX, INT32_MAX}
                      : AlphaData(coverage);
  if (!cov.data && !draw.coverageWords) return;
  // With coverage words alone there is no plane to take a size from, so the extent is opened up
  // and the first clip is bounded by the destination only.
  if (!cov.data) cov = {nullptr, 0, INT32_MAX, INT32_MAX};
  const PlaneData destAlpha = AlphaData(draw.destAlpha);
  // Both locks are held until the function returns, because the kernel uses their pixel pointers.
  // A colour source is optional, so its failed lock counts only when one was given.
  ScopedLock d(dest, 0);
  ScopedLock colourSource(draw.colourSource, LOCKBITMAP_READ);
  if (!d.ok() || (draw.colourSource && !colourSource.ok())) return;
  const BitmapLock& l = d.lock();
  BlitRect r{sx, sy, dx, dy, width, height};
  // The same rectangle is narrowed in turn by coverage and destination, destination alpha, and
  // colour source. Each later clip passes INT32_MAX for the side it does not concern. The
  // parameters may be filled in only after the last clip.
  if (!ClipToSizes(r, cov.width, cov.height, l.width, l.height)) return;
  if (destAlpha.data && !ClipToSizes(r, INT32_MAX, INT32_MAX, destAlpha.width, destAlpha.height)) return;
  if (draw.colourSource) {
    const BitmapLock& c = colourSource.lock();
    // Colour source pixels are passed on without conversion, so both bitmaps must have the same
    // pixel size. The source position is shared: coverage and colour source are both read from
    // r.sourceX and r.sourceY.
    if (c.bytesPerPixel != l.bytesPerPixel || !ClipToSizes(r, c.width, c.height, INT32_MAX, INT32_MAX)) return;
  }
  AlphaDrawParams p{};
  p.destPixels = l.pixels;
  p.sourceX = r.sourceX;
  p.sourceY = r.sourceY;
  p.destX = r.destX;
  p.destY = r.destY;
  p.destRowLength = l.rowLength;
  p.width = r.width;
  p.height = r.height;
  p.sourceAlpha = cov.data;
  p.sourceAlphaRowBytes = cov.bytesPerRow;
  p.destAlpha = destAlpha.data;
  p.destAlphaRowBytes = destAlpha.bytesPerRow;
  p.format = l.format;
  // Converted once to the destination's own format, so the kernel gets a ready pixel value.
  p.colour = ARGBToPixel(draw.colour, l.format, false);
  p.mode = draw.mode;
  p.intensity = draw.intensity;
  p.coverageWords = draw.coverageWords;
  p.coverageWordsRowLength = draw.coverageWordsRowLength;
  if (draw.colourSource) {
    p.colourSource = colourSource.lock().pixels;
    p.colourSourceRowLength = colourSource.lock().rowLength;
  }
  // Destinations with other pixel sizes, such as 3 bytes, are left unchanged.
  if (l.bytesPerPixel == 4) DrawThroughAlpha32(p);
  else if (l.bytesPerPixel == 2) DrawThroughAlpha16(p);
}

void BltAlphaChannelClipped(const BitmapHandle* coverage, int32_t sx, int32_t sy, BitmapHandle* dest, int32_t dx,
                            int32_t dy, int32_t width, int32_t height, int32_t sourceWidth, int32_t sourceHeight,
                            int32_t destWidth, int32_t destHeight, AlphaChannelDraw draw) {
  ClipBlitRect(nullptr, &sx, &sy, &dx, &dy, &width, &height, sourceWidth, sourceHeight, destWidth, destHeight, false);
  if (width <= 0 || height <= 0) return;
  // The struct was passed by value, so the caller's copy keeps its data. With the override
  // removed, coverage comes from the channel or from the coverage words.
  draw.coverageData = nullptr;
  draw.coverageBytesPerRow = 0;
  BltAlphaChannel(coverage, sx, sy, dest, dx, dy, width, height, draw);
}

}  // namespace ov
