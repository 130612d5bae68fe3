/*
 * Moves rectangles of pixels between bitmaps, either through the display adapter or with a copy or
 * blend kernel on locked memory. BltBitmap and its masked and alpha forms first ask AdapterDraws
 * about the destination; if it agrees, the adapter gets the rectangle unclipped and no software
 * path follows. Otherwise both bitmaps are locked, their formats compared and the rectangle
 * clipped, and only then does a Soft function choose the kernel by pixel size. That order matters
 * because the Soft functions working on raw pointers receive no buffer sizes to check against.
 * Tiling splits its area into pieces and copies them one by one.
 */
#include "graphics/blits.h"

#include <algorithm>
#include <cstring>

#include "graphics/adapter_drawing.h"
#include "graphics/clip_rect.h"
#include "graphics/kernels/alpha_blend.h"
#include "graphics/kernels/copy_fill.h"
#include "graphics/plane_access.h"

namespace ov {

namespace {

// Hands over implementation records instead of handles. Without an adapter, or with one that has
// no BltBitMap, it returns silently, and as the callers return right after it, nothing is drawn.
void AdapterBlt(const BitmapHandle* source, BitmapHandle* dest, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                int32_t width, int32_t height, const BitmapHandle* mask, const BitmapHandle* alpha, uint32_t flags) {
  const DisplayAdapter* a = CallableDisplayAdapter();
  if (!a || !a->BltBitMap || !source) return;
  BltBitMapParams params{sx, sy, dx, dy, width, height, {0, 0, 0},
                         mask ? mask->implementation : nullptr, alpha ? alpha->implementation : nullptr};
  a->BltBitMap(source->implementation, dest->implementation, &params, flags, 0);
}

// Both bitmaps locked in one pixel format, with the rectangle clipped to both.
struct LockedPair {
  ScopedLock source;
  ScopedLock dest;
  LockedPair(const BitmapHandle* s, const BitmapHandle* d) : source(s, LOCKBITMAP_READ), dest(d, 0) {}
  // Nothing on the software path converts between formats, so a pair that differs is refused and
  // the blit draws nothing. Clip reads its sizes from the locks, so this has to be asked first.
  bool Usable() const {
    return source.ok() && dest.ok() && source.lock().format == dest.lock().format &&
           source.lock().bytesPerPixel == dest.lock().bytesPerPixel;
  }
  // Moves both positions together so that pixels keep their partners: source x -3, destination x 5
  // and width 10 become 0, 8 and 7. False means that nothing is left to copy.
  bool Clip(BlitRect& r) const {
    return ClipToSizes(r, source.lock().width, source.lock().height, dest.lock().width, dest.lock().height);
  }
};

}  // namespace

// Row lengths count pixels, not bytes. Two locked alpha channels or masks have 1 byte per pixel,
// so they can pass LockedPair::Usable and still copy nothing here.
void SoftBltBitmap(const void* source, int32_t sx, int32_t sy, void* dest, int32_t dx, int32_t dy, int32_t width,
                   int32_t height, int32_t sourceRowLength, int32_t destRowLength, int32_t bytesPerPixel) {
  if (bytesPerPixel == 4) CopyRect32(source, dest, sx, sy, dx, dy, width, height, sourceRowLength, destRowLength);
  else if (bytesPerPixel == 2) CopyRect16(source, dest, sx, sy, dx, dy, width, height, sourceRowLength, destRowLength);
}

void BltBitmap(const BitmapHandle* source, int32_t sx, int32_t sy, BitmapHandle* dest, int32_t dx, int32_t dy,
               int32_t width, int32_t height) {
  if (!source || !dest) return;
  if (AdapterDraws(dest, BLTCAP_COPY)) {
    AdapterBlt(source, dest, sx, sy, dx, dy, width, height, nullptr, nullptr, AdapterBltFlags(source, dest));
    return;
  }
  LockedPair locks(source, dest);
  BlitRect r{sx, sy, dx, dy, width, height};
  if (!locks.Usable() || !locks.Clip(r)) return;
  const BitmapLock& s = locks.source.lock();
  const BitmapLock& d = locks.dest.lock();
  SoftBltBitmap(s.pixels, r.sourceX, r.sourceY, d.pixels, r.destX, r.destY, r.width, r.height, s.rowLength,
                d.rowLength, s.bytesPerPixel);
}

void BltBitmapMasked(const BitmapHandle* source, int32_t sx, int32_t sy, BitmapHandle* dest, int32_t dx, int32_t dy,
                     int32_t width, int32_t height, const BitmapHandle* mask) {
  if (!source || !dest) return;
  if (AdapterDraws(dest, BLTCAP_MASKED)) {
    AdapterBlt(source, dest, sx, sy, dx, dy, width, height, mask, nullptr, AdapterMaskedBltFlags(dest));
    return;
  }
  // On the software path a mask without data means no copy at all, not a plain copy. The test
  // comes before the locks, so this exit takes none.
  const PlaneData m = MaskData(mask);
  if (!m.data) return;
  LockedPair locks(source, dest);
  // The rectangle is narrowed in two steps, the second working on what the first left. INT32_MAX
  // as the destination size means no further limit on that side.
  BlitRect r{sx, sy, dx, dy, width, height};
  // The mask is read at the source position: clip to it as well.
  if (!locks.Usable() || !locks.Clip(r) || !ClipToSizes(r, m.width, m.height, INT32_MAX, INT32_MAX)) return;
  const BitmapLock& s = locks.source.lock();
  const BitmapLock& d = locks.dest.lock();
  SoftBltMasked(s.pixels, r.sourceX, r.sourceY, d.pixels, r.destX, r.destY, r.width, r.height, s.rowLength,
                d.rowLength, m.data, m.bytesPerRow, s.bytesPerPixel);
}

// The kernels take the mask's row bytes before the destination row length, the reverse of this
// parameter list. All are int32_t, so swapped arguments would still compile.
void SoftBltMasked(const void* source, int32_t sx, int32_t sy, void* dest, int32_t dx, int32_t dy, int32_t width,
                   int32_t height, int32_t sourceRowLength, int32_t destRowLength, const uint8_t* maskData,
                   int32_t maskBytesPerRow, int32_t bytesPerPixel) {
  if (bytesPerPixel == 4)
    CopyRectThroughMask32(source, dest, maskData, sx, sy, dx, dy, width, height, sourceRowLength, maskBytesPerRow,
                          destRowLength);
  else if (bytesPerPixel == 2)
    CopyRectThroughMask16(source, dest, maskData, sx, sy, dx, dy, width, height, sourceRowLength, maskBytesPerRow,
                          destRowLength);
}

void BltBitmapAlpha(const BitmapHandle* source, int32_t sx, int32_t sy, BitmapHandle* dest, int32_t dx, int32_t dy,
                    int32_t width, int32_t height, const BitmapHandle* alphaChannel) {
  if (!source || !dest) return;
  if (AdapterDraws(dest, BLTCAP_ALPHA)) {
    AdapterBlt(source, dest, sx, sy, dx, dy, width, height, nullptr, alphaChannel, AdapterMaskedBltFlags(dest));
    return;
  }
  SoftBltAlphaLocked(source, sx, sy, dest, dx, dy, width, height, alphaChannel, nullptr, SOFTALPHA_BLEND);
}

// Software only: the adapter is not asked here. The source alpha is read at the source position
// and the destination alpha at the destination position, so each clips the rectangle on its own
// side.
void SoftBltAlphaLocked(const BitmapHandle* source, int32_t sx, int32_t sy, BitmapHandle* dest, int32_t dx,
                        int32_t dy, int32_t width, int32_t height, const BitmapHandle* alphaChannel,
                        const BitmapHandle* destAlpha, int32_t mode) {
  const PlaneData a = AlphaData(alphaChannel);
  const PlaneData da = AlphaData(destAlpha);
  // Composing needs the destination's alpha data as well; the other modes go on without it.
  if (!a.data || (mode == SOFTALPHA_COMPOSE && !da.data)) return;
  LockedPair locks(source, dest);
  BlitRect r{sx, sy, dx, dy, width, height};
  if (!locks.Usable() || !locks.Clip(r) || !ClipToSizes(r, a.width, a.height, INT32_MAX, INT32_MAX)) return;
  // Applies in every mode once destination alpha data is present. With a plane 50 wide, a
  // rectangle at destination x 40 and width 20 shrinks to width 10.
  if (da.data && !ClipToSizes(r, INT32_MAX, INT32_MAX, da.width, da.height)) return;
  const BitmapLock& s = locks.source.lock();
  const BitmapLock& d = locks.dest.lock();
  SoftBltAlpha(s.pixels, r.sourceX, r.sourceY, d.pixels, r.destX, r.destY, r.width, r.height, s.rowLength,
               d.rowLength, a.data, a.bytesPerRow, da.data, da.bytesPerRow, d.format, d.bytesPerPixel, mode);
}

void SoftBltAlpha(const void* source, int32_t sx, int32_t sy, void* dest, int32_t dx, int32_t dy, int32_t width,
                  int32_t height, int32_t sourceRowLength, int32_t destRowLength, const uint8_t* alphaData,
                  int32_t alphaBytesPerRow, uint8_t* destAlphaData, int32_t destAlphaBytesPerRow, int32_t format,
                  int32_t bytesPerPixel, int32_t mode) {
  // Filled by position, so the order must match the fields of AlphaBlitParams. sx and sy appear
  // twice because the alpha channel has no position of its own and shares the source's.
  const AlphaBlitParams p{source,    sx,     sy,        sx,           sy,     sourceRowLength,
                          dest,      dx,     dy,        destRowLength, width, height,
                          alphaData, destAlphaData,     alphaBytesPerRow,     destAlphaBytesPerRow, format};
  // The pixel size selects the kernel family, while the format travels in the parameters, since
  // several formats share one size. Pixels of 3 bytes draw nothing.
  const bool four = bytesPerPixel == 4;
  if (!four && bytesPerPixel != 2) return;
  switch (mode) {
    case SOFTALPHA_BLEND: four ? AlphaBlendPixels32(p) : AlphaBlendPixels16(p); break;
    case SOFTALPHA_COPY: four ? AlphaCopyPixels32(p) : AlphaCopyPixels16(p); break;
    case SOFTALPHA_COMPOSE: four ? AlphaComposePixels32(p) : AlphaComposePixels16(p); break;
    default: break;
  }
}

void BltBitmapTiled(void* dest, int32_t x, int32_t y, int32_t width, int32_t height, const void* tile,
                    int32_t offsetX, int32_t offsetY, int32_t tileWidth, int32_t tileHeight, bool argbArrays,
                    int32_t tileRowLength) {
  // Also keeps the remainders and divisions below from dividing by zero.
  if (!dest || !tile || tileWidth <= 0 || tileHeight <= 0 || width <= 0 || height <= 0) return;
  // Offsets into the tile.
  if (offsetX < 0) offsetX = offsetX % tileWidth + tileWidth;
  else if (offsetX >= tileWidth) offsetX %= tileWidth;
  // With a tile height of 8, offset -3 becomes 5, but -8 becomes 8 and not 0. The result can thus
  // equal the tile size, which the loops handle as an empty first piece.
  if (offsetY < 0) offsetY = offsetY % tileHeight + tileHeight;
  else if (offsetY >= tileHeight) offsetY %= tileHeight;
  if (!argbArrays) {
    // Only what lands on the destination is tiled: the pieces keep their
    // place in the pattern, and no piece position leaves the 32-bit range.
    const auto* d = static_cast<const BitmapHandle*>(dest);
    // Works in 64 bits because position plus size can exceed 32. Example: position -5, size 20,
    // offset 2, tile 8 and limit 10 give position 0, size 10 and offset (2 + 5) % 8 = 7. An area
    // wholly outside ends with size 0.
    const auto cut = [](int32_t* at, int32_t* size, int32_t* offset, int32_t tileSize, int64_t limit) {
      int64_t from = *at, to = int64_t{*at} + *size;
      if (from < 0) {
        *offset = static_cast<int32_t>((*offset - from) % tileSize);
        from = 0;
      }
      to = std::min(to, limit);
      *at = static_cast<int32_t>(from);
      *size = static_cast<int32_t>(std::max<int64_t>(to - from, 0));
    };
    cut(&x, &width, &offsetX, tileWidth, static_cast<int64_t>(GetBitmapAttr(d, BMATTR_WIDTH)));
    cut(&y, &height, &offsetY, tileHeight, static_cast<int64_t>(GetBitmapAttr(d, BMATTR_HEIGHT)));
    if (width <= 0 || height <= 0) return;
  }

  // Two extra pieces allow for a shortened or empty first one and a partial last one: width 20,
  // tile 8 and offset 5 need 3 + 8 + 8 + 1, which is 20 / 8 + 2 = 4 columns. The sum is 64-bit
  // because a huge area with tiles of size 1 would overflow 32 bits.
  const int64_t rows = int64_t{height} / tileHeight + 2, columns = int64_t{width} / tileWidth + 2;
  int32_t cy = 0;
  for (int64_t row = 0; row < rows && cy < height; ++row) {
    // Only the first row and column start inside the tile; later ones start at its edge.
    const int32_t ty = row == 0 ? offsetY : 0;
    const int32_t pieceHeight = std::min(tileHeight - ty, height - cy);
    int32_t cx = 0;
    for (int64_t column = 0; column < columns && cx < width; ++column) {
      const int32_t tx = column == 0 ? offsetX : 0;
      const int32_t pieceWidth = std::min(tileWidth - tx, width - cx);
      // An offset equal to the tile size gives an empty piece. Skipping it leaves cx and cy
      // unmoved, so the next piece starts at the same place from the tile's edge.
      if (pieceWidth <= 0 || pieceHeight <= 0) continue;
      if (argbArrays) {
        // x and y play no part for arrays. Nothing is clipped here, so the tile array must really
        // hold tileWidth by tileHeight words.
        CopyRect32(tile, dest, tx, ty, cx, cy, pieceWidth, pieceHeight, tileRowLength, width);
      } else {
        // Each piece chooses between adapter and software anew, and in software locks both bitmaps
        // again.
        BltBitmap(static_cast<const BitmapHandle*>(tile), tx, ty, static_cast<BitmapHandle*>(dest), x + cx, y + cy,
                  pieceWidth, pieceHeight);
      }
      cx += pieceWidth;
    }
    if (pieceHeight > 0) cy += pieceHeight;
  }
}

}  // namespace ov
