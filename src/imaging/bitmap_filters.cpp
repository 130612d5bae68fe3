/*
 * Filters that change a bitmap's pixels in place, plus a blend of two bitmaps and a mask built
 * from a colour. The usual path locks the bitmap, cuts the requested size down to the pixels
 * present, and hands the raw pixels to a kernel chosen by bytes per pixel. Filters made of several
 * steps take the lock once and pass it down, so the inner steps work on the same locked pixels.
 * Results are error codes, where 0 also covers cases with nothing to do; the mask builder returns
 * a handle instead.
 */
#include "imaging/bitmap_filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/blits.h"
#include "graphics/clip_rect.h"
#include "graphics/kernels/colour_filters.h"
#include "graphics/kernels/copy_fill.h"
#include "graphics/kernels/geometric.h"
#include "graphics/pixel_ops.h"
#include "graphics/plane_access.h"
#include "imaging/bitmap_scaling.h"
#include "imaging/contrast_kernel.h"
#include "imaging/filter_frame.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

// The common frame: lock (or borrow the caller's lock), limit the rectangle
// to the pixels, run the 4-byte or 2-byte member of a kernel pair.
template <class Fn32, class Fn16>
int32_t RunFrame(BitmapHandle* bitmap, int32_t width, int32_t height, BitmapLock* given, Fn32 run32, Fn16 run16) {
  // With a lock given, the kernel works on that one; this is how a chain such as SepiaToneBitmap
  // runs several filters under a single lock.
  FilterLock lock(bitmap, given);
  if (!lock.ok()) return ERR_LOCKBMAP;
  // An empty rectangle is a success, not an error. Pixel sizes other than 4 and 2 bytes also fall
  // through to 0 with nothing changed.
  if (!LimitToLock(*lock, width, height)) return 0;
  if (lock->bytesPerPixel == 4)
    run32(static_cast<uint32_t*>(lock->pixels), width, height, lock->rowLength, lock->format);
  else if (lock->bytesPerPixel == 2)
    run16(static_cast<uint16_t*>(lock->pixels), width, height, lock->rowLength, lock->format);
  return 0;
}

// The same kernel body for both sizes (kernels taking a parameter record).
template <class Fn>
int32_t RunFrame(BitmapHandle* bitmap, int32_t width, int32_t height, BitmapLock* given, Fn run) {
  // The one generic callable is instantiated for both uint32_t* and uint16_t*, so its body can
  // tell the sizes apart with sizeof(*p).
  return RunFrame(bitmap, width, height, given, run, run);
}

// A script factor as the integer percentage the kernels take; below 0 (or
// NaN) becomes 0.
double Percent(double factor) { return double(ClampToInt(factor * 100.0, 0, INT32_MAX)); }

// NaN fails the comparison and so becomes 0 as well.
double NonNegative(double v) { return v > 0.0 ? v : 0.0; }

// The colour quantizer over the locked rectangle, one index byte per pixel;
// no transparent colour, no reserved entry. The palette holds 0x00RRGGBB.
bool QuantizeLocked(const BitmapLock& lock, int32_t width, int32_t height, uint8_t* indices, uint32_t* palette,
                    int32_t* colours, bool dither) {
  return QuantizeToPalette(lock.pixels, lock.format, lock.bytesPerPixel, width, height, lock.rowLength, indices,
                           palette, colours, -1, 0, dither ? 1 : 0, nullptr) != 0;
}

}  // namespace

// Maps a channel value i to 255 * (i / 255)^(1 / gamma), rounded to nearest. With gamma 2, i = 64
// gives about 127.75 and is stored as 128; for positive finite gammas 0 and 255 map to themselves.
// A gamma of 0 or NaN has no usable exponent and yields an all-zero table.
void BuildGammaTable(uint8_t table[256], double gamma) {
  if (!(gamma != 0.0) || std::isnan(gamma)) {
    std::memset(table, 0, 256);
    return;
  }
  for (int32_t i = 0; i < 256; ++i) {
    const double v = std::pow(i / 255.0, 1.0 / gamma) * 255.0;
    // The range checks come before the integer conversion because pow can return infinity, for
    // instance for i = 0 with a negative gamma, and converting that to int32_t would be undefined.
    if (v < 0.0) table[i] = 0;
    else if (v > 255.0) table[i] = 255;
    else table[i] = uint8_t(int32_t(v + 0.5));
  }
}

int32_t SolarizeBitmap(BitmapHandle* bitmap, int32_t width, int32_t height, int32_t threshold) {
  threshold = std::clamp(threshold, 0, 255);
  return RunFrame(
      bitmap, width, height, nullptr,
      [&](uint32_t* p, int32_t w, int32_t h, int32_t row, int32_t f) { SolarizePixels32(p, w, h, row, f, threshold); },
      [&](uint16_t* p, int32_t w, int32_t h, int32_t row, int32_t f) { SolarizePixels16(p, w, h, row, f, threshold); });
}

int32_t InvertBitmap(BitmapHandle* bitmap, int32_t width, int32_t height, BitmapLock* lock) {
  return RunFrame(
      bitmap, width, height, lock,
      [](uint32_t* p, int32_t w, int32_t h, int32_t row, int32_t) { InvertPixels32(p, w, h, row); },
      [](uint16_t* p, int32_t w, int32_t h, int32_t row, int32_t) { InvertPixels16(p, w, h, row); });
}

int32_t BitmapToGray(BitmapHandle* bitmap, int32_t width, int32_t height, int32_t blackAndWhite, BitmapLock* lock) {
  const bool bw = blackAndWhite != 0;
  return RunFrame(
      bitmap, width, height, lock,
      [bw](uint32_t* p, int32_t w, int32_t h, int32_t row, int32_t f) { GrayscalePixels32(p, w, h, f, row, bw); },
      [bw](uint16_t* p, int32_t w, int32_t h, int32_t row, int32_t f) { GrayscalePixels16(p, w, h, f, row, bw); });
}

int32_t ModulateBitmap(BitmapHandle* bitmap, int32_t width, int32_t height, double brightness, double saturation,
                       double hue) {
  // Neutral factors return before the bitmap is locked, so this path reports 0 even for a bitmap
  // that could not be locked.
  if (brightness == 1.0 && saturation == 1.0 && hue == 1.0) return 0;
  // The kernels take percentages: a factor of 1.5 is passed as 150.
  const double b = Percent(brightness), s = Percent(saturation), hu = Percent(hue);
  return RunFrame(bitmap, width, height, nullptr, [&](auto* p, int32_t w, int32_t h, int32_t row, int32_t f) {
    const ModulateParams params{p, w, h, row, f, b, s, hu};
    if constexpr (sizeof(*p) == 4) ModulatePixels32(params);
    else ModulatePixels16(params);
  });
}

int32_t GammaBitmap(BitmapHandle* bitmap, int32_t width, int32_t height, double red, double green, double blue) {
  // NaN counts as out of range and becomes 0, like a negative gamma.
  red = NonNegative(red);
  green = NonNegative(green);
  blue = NonNegative(blue);
  // Left uninitialised on purpose of cost: a table is filled only when its channel's gamma differs
  // from 1, and the matching flag tells the kernel which tables hold data.
  uint8_t tables[3][256];
  const uint8_t* r = tables[0];
  const uint8_t* g = tables[1];
  const uint8_t* b = tables[2];
  uint32_t flags = 0;
  if (red != 1.0) {
    BuildGammaTable(tables[0], red);
    flags |= kLUTRed;
  }
  if (green != 1.0) {
    // Equal gammas share one table. Red's is known to be built here, since green is not 1 and red
    // equals it.
    if (green == red) g = r;
    else BuildGammaTable(tables[1], green);
    flags |= kLUTGreen;
  }
  if (blue != 1.0) {
    if (blue == red) b = r;
    else if (blue == green) b = g;
    else BuildGammaTable(tables[2], blue);
    flags |= kLUTBlue;
  }
  // All three gammas are 1, so the bitmap is not even locked.
  if (flags == 0) return 0;
  return RunFrame(bitmap, width, height, nullptr, [&](auto* p, int32_t w, int32_t h, int32_t row, int32_t f) {
    const ChannelLUTParams params{p, w, h, row, f, r, g, b, flags};
    if constexpr (sizeof(*p) == 4) ApplyChannelLUT32(params);
    else ApplyChannelLUT16(params);
  });
}

// The low and high arguments are pixel counts, not channel values; NormalizeBitmap shows how they
// are derived from the picture's size.
int32_t LevelBitmap(BitmapHandle* bitmap, int32_t width, int32_t height, int32_t low, int32_t high,
                    BitmapLock* lock) {
  return RunFrame(bitmap, width, height, lock, [&](auto* p, int32_t w, int32_t h, int32_t row, int32_t f) {
    ContrastStretchPixels({p, w, h, row, low, high, f, int32_t(sizeof(*p))});
  });
}

int32_t NormalizeBitmap(BitmapHandle* bitmap, int32_t width, int32_t height, BitmapLock* lock) {
  // The counts follow the pixels there are, not a larger size passed in.
  FilterLock held(bitmap, lock);
  if (!held.ok()) return ERR_LOCKBMAP;
  if (!LimitToLock(*held, width, height)) return 0;
  const double pixels = double(width) * double(height);
  // The limits are 2% and 99% of the pixels: a 100 x 50 picture has 5000, giving 100 and 4950. The
  // width and height were cut to the lock first, as counts from a larger requested size would not
  // match the pixels examined. Passing held.get() makes LevelBitmap use the lock already taken.
  return LevelBitmap(bitmap, width, height, int32_t(pixels * 0.02), int32_t(pixels * 0.99), held.get());
}

int32_t ContrastBitmap(BitmapHandle* bitmap, int32_t width, int32_t height, int32_t sharpen, int32_t times,
                       BitmapLock* lock) {
  if (times < 1) return 0;
  // The kernel takes only a direction; strength comes from repeating the pass.
  const int32_t sign = sharpen ? 1 : -1;
  return RunFrame(
      bitmap, width, height, lock,
      // Passes stop once one changes nothing (within some 50 passes), so a
      // count of millions costs no more than that.
      [&](uint32_t* p, int32_t w, int32_t h, int32_t row, int32_t f) {
        // The pass itself runs in the loop condition, which is why the body is empty. The counter
        // is tested first, so no more than the requested number of passes runs.
        for (int32_t i = 0; i < times && ContrastPixels32(p, w, h, row, f, sign); ++i) {
        }
      },
      [&](uint16_t* p, int32_t w, int32_t h, int32_t row, int32_t f) {
        for (int32_t i = 0; i < times && ContrastPixels16(p, w, h, row, f, sign); ++i) {
        }
      });
}

int32_t SepiaToneBitmap(BitmapHandle* bitmap, int32_t width, int32_t height, int32_t threshold) {
  threshold = std::clamp(threshold, 0, 255);
  // One lock spans all three steps: the sepia tone, then the normalisation, then one sharpening
  // contrast pass. The order matters, because the later steps work on the toned pixels and not on
  // the original ones.
  FilterLock lock(bitmap, nullptr);
  if (!lock.ok()) return ERR_LOCKBMAP;
  const int32_t err = RunFrame(
      bitmap, width, height, lock.get(),
      [&](uint32_t* p, int32_t w, int32_t h, int32_t row, int32_t f) { SepiaPixels32(p, w, h, row, f, threshold); },
      [&](uint16_t* p, int32_t w, int32_t h, int32_t row, int32_t f) { SepiaPixels16(p, w, h, row, f, threshold); });
  if (err) return err;
  NormalizeBitmap(bitmap, width, height, lock.get());
  return ContrastBitmap(bitmap, width, height, 1, 1, lock.get());
}

int32_t BitmapToMonochrome(BitmapHandle* bitmap, int32_t width, int32_t height, int32_t dither) {
  // Without dithering no palette is needed; the gray filter's black-and-white mode does the work
  // and takes its own lock.
  if (!dither) return BitmapToGray(bitmap, width, height, 1, nullptr);
  // Locked first: the index buffer is sized by the pixels there are, not
  // by whatever size the caller passed.
  FilterLock lock(bitmap, nullptr);
  if (!lock.ok()) return ERR_LOCKBMAP;
  if (!LimitToLock(*lock, width, height)) return 0;
  // Checked before the index buffer is allocated, since there is no kernel for other sizes to use
  // it.
  if (lock->bytesPerPixel != 2 && lock->bytesPerPixel != 4) return 0;
  ScratchBuffer<uint8_t> indices(uint64_t(width) * uint64_t(height));
  if (!indices) return ERR_MEM;
  uint32_t palette[256] = {};
  // Asks the quantizer for two colours. Only the index bytes go on to the kernel; the palette it
  // fills is not used afterwards.
  int32_t colours = 2;
  if (!QuantizeLocked(*lock, width, height, indices.get(), palette, &colours, true)) return ERR_MEM;
  if (lock->bytesPerPixel == 4)
    MonochromePixels32(static_cast<uint32_t*>(lock->pixels), width, height, lock->format, lock->rowLength,
                       indices.get());
  else
    MonochromePixels16(static_cast<uint16_t*>(lock->pixels), width, height, lock->format, lock->rowLength,
                       indices.get());
  return 0;
}

int32_t QuantizeBitmap(BitmapHandle* bitmap, int32_t width, int32_t height, int32_t colours, int32_t dither) {
  FilterLock lock(bitmap, nullptr);
  if (!lock.ok()) return ERR_LOCKBMAP;
  if (!LimitToLock(*lock, width, height)) return 0;
  const int32_t bpp = lock->bytesPerPixel;
  // Unlike the filters that go through RunFrame, this one also handles 3-byte pixels, which the
  // write loop below stores byte by byte.
  if (bpp < 2 || bpp > 4) return 0;
  ScratchBuffer<uint8_t> indices(uint64_t(width) * uint64_t(height));
  if (!indices) return ERR_MEM;
  uint32_t palette[256] = {};
  // The upper limit follows from the palette array of 256 entries and the single index byte per
  // pixel; a request of 0 or less becomes 1.
  int32_t count = std::clamp(colours, 1, 256);
  if (!QuantizeLocked(*lock, width, height, indices.get(), palette, &count, dither != 0)) return ERR_MEM;
  // Converting the palette to the bitmap's pixel format once, up front, leaves a plain table
  // lookup for each pixel. Entries the quantizer did not fill are still 0 from the initialiser.
  for (uint32_t& entry : palette) entry = ARGBToPixel(entry, lock->format, false);
  auto* base = static_cast<uint8_t*>(lock->pixels);
  for (int32_t y = 0; y < height; ++y) {
    // Bitmap rows are rowLength pixels apart, padding included, while index rows are packed at
    // width bytes. Widening y first keeps the offset from overflowing 32 bits.
    uint8_t* row = base + intptr_t(y) * lock->rowLength * bpp;
    const uint8_t* index = indices.get() + intptr_t(y) * width;
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t v = palette[index[x]];
      uint8_t* p = row + intptr_t(x) * bpp;
      if (bpp == 4) {
        std::memcpy(p, &v, 4);
      } else if (bpp == 2) {
        const uint16_t v16 = uint16_t(v);
        std::memcpy(p, &v16, 2);
      } else {
        // Three-byte pixels are written highest byte first: 0x112233 is stored as 11 22 33.
        p[0] = uint8_t(v >> 16);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v);
      }
    }
  }
  return 0;
}

int32_t PixelateBitmap(BitmapHandle* bitmap, BitmapHandle* mask, BitmapHandle* alpha, int32_t width, int32_t height,
                       int32_t cellSize) {
  // A cell of one pixel would leave the picture as it is, so such sizes return before locking.
  if (cellSize < 2) return 0;
  FilterLock lock(bitmap, nullptr);
  if (!lock.ok()) return ERR_LOCKBMAP;
  if (!LimitToLock(*lock, width, height)) return 0;
  const PlaneData m = MaskData(mask);
  const PlaneData a = AlphaData(alpha);
  // Planes smaller than the pixels would be written past their ends.
  const bool useMask = m.data && m.width >= width && m.height >= height;
  // The mask takes precedence: a usable mask means the alpha channel is left alone, even if both
  // were passed.
  const bool useAlpha = !useMask && a.data && a.width >= width && a.height >= height;
  // Each cell reads its top left pixel before it writes anything, so the
  // bitmap is its own source and needs no copy.
  PixelateParams p{};
  p.src_pixels = p.dst_pixels = lock->pixels;
  p.src_row_length = p.dst_row_length = lock->rowLength;
  if (useMask) {
    p.src_mask = p.dst_mask = m.data;
    p.src_mask_row_bytes = p.dst_mask_row_bytes = m.bytesPerRow;
  } else if (useAlpha) {
    p.src_alpha = p.dst_alpha = a.data;
    p.src_alpha_row_bytes = p.dst_alpha_row_bytes = a.bytesPerRow;
  }
  p.width = width;
  p.height = height;
  // Keeps a cell from being larger than the picture: a cell size of 32 on a 100 x 20 rectangle
  // becomes 20.
  p.block_size = std::min({cellSize, width, height});
  if (lock->bytesPerPixel == 4) PixelatePixels32(p);
  else if (lock->bytesPerPixel == 2) PixelatePixels16(p);
  return 0;
}

// Mirrors the pixels together with the mask and alpha channel, so that transparency stays with the
// pixels it belongs to. Unlike PixelateBitmap, both planes are processed when both are present. A
// plane smaller than the locked rectangle is left out, since its rows or columns would not cover
// the flip.
int32_t FlipBitmap(BitmapHandle* bitmap, BitmapHandle* mask, BitmapHandle* alpha, int32_t width, int32_t height,
                   int32_t horizontal) {
  const PlaneData m = MaskData(mask);
  const PlaneData a = AlphaData(alpha);
  FlipParams p{};
  ScratchBuffer<uint8_t> scratch;
  // Flipping a mask left to right needs one spare mask row. It is allocated before the lock is
  // taken and before any pixel moves, so running out of memory leaves the picture unchanged.
  if (horizontal && m.data && !scratch.Allocate(uint64_t(std::max(m.bytesPerRow, 1)))) return ERR_MEM;
  FilterLock lock(bitmap, nullptr);
  if (!lock.ok()) return ERR_LOCKBMAP;
  if (!LimitToLock(*lock, width, height)) return 0;
  p.pixels = lock->pixels;
  p.width = width;
  p.height = height;
  p.row_length = lock->rowLength;
  if (m.data && m.width >= width && m.height >= height) {
    p.mask = m.data;
    p.mask_row_bytes = m.bytesPerRow;
  }
  if (a.data && a.width >= width && a.height >= height) {
    p.alpha = a.data;
    p.alpha_row_bytes = a.bytesPerRow;
  }
  p.direction = horizontal ? 1 : 0;
  p.bytes_per_pixel = lock->bytesPerPixel;
  p.scratch_row = scratch.get();
  FlipPixels(p);
  return 0;
}

// Blends source into dest with a strength of 0 to 255, along one of two paths. With an alpha
// channel, a temporary copy of it is scaled by the ratio and a normal alpha blit does the drawing;
// sourceMask is not consulted then. Without one, both bitmaps are locked and a mix kernel runs on
// the clipped rectangle, limited by the mask if there is one.
int32_t MixBitmaps(BitmapHandle* dest, const BitmapHandle* source, const BitmapHandle* sourceMask, int32_t destX,
                   int32_t destY, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height, int32_t ratio,
                   const BitmapHandle* sourceAlpha, int32_t alphaWidth, int32_t alphaHeight) {
  ratio = std::clamp(ratio, 0, 255);
  if (sourceAlpha) {
    const PlaneData from = AlphaData(sourceAlpha);
    if (!from.data) return ERR_ALLOCALPHA;
    // The copy is cut to the alpha channel's real size so that the row loop cannot read past it.
    alphaWidth = std::min(alphaWidth, from.width);
    alphaHeight = std::min(alphaHeight, from.height);
    if (alphaWidth <= 0 || alphaHeight <= 0) return 0;
    // The scaling goes into a new channel because the caller's alpha channel is const and must
    // keep its values.
    BitmapHandle* scaled = CreateAlphaChannel(alphaWidth, alphaHeight, false, nullptr, 0);
    if (!scaled) return ERR_ALLOCALPHA;
    const PlaneData to = AlphaData(scaled);
    for (int32_t y = 0; y < alphaHeight; ++y)
      ScaleAlphaBytes(from.data + intptr_t(y) * from.bytesPerRow, to.data + intptr_t(y) * to.bytesPerRow, ratio, 1,
                      alphaWidth);
    BltBitmapAlpha(source, sourceX, sourceY, dest, destX, destY, width, height, scaled);
    DeleteAlphaBitmap(scaled);
    return 0;
  }
  FilterLock to(dest, nullptr);
  FilterLock from(source, nullptr, LOCKBITMAP_READ);
  if (!to.ok() || !from.ok()) return ERR_LOCKBMAP;
  BlitRect r{sourceX, sourceY, destX, destY, width, height};
  if (!ClipToSizes(r, from->width, from->height, to->width, to->height)) return 0;
  const PlaneData m = MaskData(sourceMask);
  // The mask is addressed with source coordinates, so the rectangle is clipped a second time
  // against the mask's size; a mask smaller than the source shrinks the area that is mixed.
  if (m.data && !ClipToSizes(r, m.width, m.height, to->width, to->height)) return 0;
  const int32_t bpp = to->bytesPerPixel;
  // The kernel takes a single format for both pictures, so differing ones are left unmixed and 0
  // is returned.
  if (bpp != from->bytesPerPixel || to->format != from->format) return 0;
  const auto* s = static_cast<const uint8_t*>(from->pixels) + (intptr_t(r.sourceY) * from->rowLength + r.sourceX) * bpp;
  auto* d = static_cast<uint8_t*>(to->pixels) + (intptr_t(r.destY) * to->rowLength + r.destX) * bpp;
  // The mask pointer is advanced by whole rows only. Its columns are bits, so the starting column
  // cannot be folded into a byte pointer and travels separately as r.sourceX.
  const MixBuffers buffers{s, d, m.data ? m.data + intptr_t(r.sourceY) * m.bytesPerRow : nullptr, r.sourceX};
  if (bpp == 4)
    MixPixels32(buffers, r.width, r.height, ratio, to->format, from->rowLength, to->rowLength, m.bytesPerRow);
  else if (bpp == 2)
    MixPixels16(buffers, r.width, r.height, ratio, to->format, from->rowLength, to->rowLength, m.bytesPerRow);
  return 0;
}

int32_t FillRectAlpha(BitmapHandle* bitmap, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                      int32_t level) {
  FilterLock lock(bitmap, nullptr);
  if (!lock.ok()) return ERR_LOCKBMAP;
  // Clipping rewrites x, y, width and height in place, so the fill below receives only the part
  // inside the bitmap.
  if (!ClipToSize(&x, &y, &width, &height, lock->width, lock->height)) return 0;
  SoftFillRect(lock->pixels, x, y, width, height, colour, std::clamp(level, 0, 255), lock->rowLength, lock->format);
  return 0;
}

// Returns a new mask that the caller owns, or null if the bitmap cannot be locked or the size is
// empty.
BitmapHandle* MaskFromColorKey(const BitmapHandle* bitmap, int32_t width, int32_t height, uint32_t colour) {
  FilterLock lock(bitmap, nullptr, LOCKBITMAP_READ);
  // The mask covers the pixels there are, whatever larger size is passed.
  if (!lock.ok() || !LimitToLock(*lock, width, height)) return nullptr;
  // The key is converted to the bitmap's own format so that the kernels can compare raw pixel
  // values.
  const uint32_t key = ARGBToPixel(colour, lock->format, false);
  BitmapHandle* mask = CreateMask(bitmap, width, height, true, nullptr, 0);
  const PlaneData m = MaskData(mask);
  // Covers both a failed creation, where mask is null, and a mask without accessible data; either
  // is handed back as it is.
  if (!m.data) return mask;
  const int32_t w = std::min(width, m.width), h = std::min(height, m.height);
  if (lock->bytesPerPixel == 4) {
    // Leaves the alpha byte out of the comparison, so pixels match on colour alone. BGRA and RGBA
    // keep alpha in the lowest byte: 0x112233FF and 0x11223300 both reduce to 0x11223300. The
    // other 4-byte formats have the extra byte at the top.
    const uint32_t compare = lock->format == PIXFMT_BGRA32 || lock->format == PIXFMT_RGBA32 ? 0xFFFFFF00u : 0xFFFFFFu;
    ColorKeyToMask32(static_cast<const uint32_t*>(lock->pixels), m.data, w, h, m.bytesPerRow, key, lock->rowLength,
                     compare);
  } else if (lock->bytesPerPixel == 2) {
    ColorKeyToMask16(static_cast<const uint16_t*>(lock->pixels), m.data, w, h, m.bytesPerRow, key, lock->rowLength);
  }
  return mask;
}

}  // namespace ov
