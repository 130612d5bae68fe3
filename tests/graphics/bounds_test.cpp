// Every primitive handed rectangles far outside its bitmaps: under the
// address sanitizer any read or write outside a buffer fails the run, and the
// guard rows around each bitmap must stay untouched.
#include <gtest/gtest.h>

#include <random>

#include "bitmap_fixtures.h"
#include "graphics/argb_arrays.h"
#include "graphics/blits.h"
#include "graphics/kernels/alpha_blend.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"

namespace ov {
namespace {

// Mixes four kinds of value so that rectangles overlap the small bitmaps often enough to draw, yet
// also reach the ends of the 32-bit range. The kinds are -20 to 19, 0 to 7, any 32-bit value, and
// either INT32_MIN or one of the top four values.
int32_t Coordinate(std::mt19937& rng) {
  switch (rng() % 4) {
    // The cast comes before the subtraction, so that 5 - 20 is a signed -15 and not an unsigned
    // wrap.
    case 0: return static_cast<int32_t>(rng() % 40) - 20;
    case 1: return static_cast<int32_t>(rng() % 8);
    case 2: return static_cast<int32_t>(rng());  // anything, extremes included
    default: return static_cast<int32_t>(rng() % 3) == 0 ? INT32_MIN : INT32_MAX - static_cast<int32_t>(rng() % 4);
  }
}

TEST(Bounds, RandomRectanglesStayInside) {
  // A fixed seed repeats the same rectangles on each run, so a failure can be reproduced.
  std::mt19937 rng(2024);
  for (int32_t format : {4, 10, 12}) {
    BitmapPtr src = MakeBitmap(7, 5, format, 0x11111111);
    BitmapPtr dst = MakeBitmap(9, 6, format, 0x22222222);
    BitmapPtr mask(CreateMask(src.get(), 7, 5, true, nullptr, 0));
    BitmapPtr alpha(CreateAlphaChannel(7, 5, true, nullptr, 0));
    BitmapPtr destAlpha(CreateAlphaChannel(9, 6, true, nullptr, 0));
    // A clear mask or zero alpha would let the masked and blended copies finish without touching a
    // pixel, so both are filled before the loop.
    FillMaskRect(mask.get(), 0, 0, 7, 5, MASKXOR);
    FillAlphaRect(alpha.get(), 0, 0, 7, 5, 200);
    // The destination alpha is 9 x 6 like dst, so one position addresses both.
    const AlphaChannelDraw draw{0x00FF00FF, DRAWALPHA_BUILD_ALPHA, destAlpha.get(), 255, nullptr, 0, nullptr,
                                nullptr, 0};
    // Twelve cases in turn over 3000 rounds give each case 250 rectangles per format.
    for (int32_t k = 0; k < 3000; ++k) {
      // Separate declarators are evaluated left to right, which keeps the random sequence fixed;
      // as function arguments their order would be open.
      const int32_t sx = Coordinate(rng), sy = Coordinate(rng), dx = Coordinate(rng), dy = Coordinate(rng);
      const int32_t w = Coordinate(rng), h = Coordinate(rng);
      switch (k % 12) {
        case 0: BltBitmap(src.get(), sx, sy, dst.get(), dx, dy, w, h); break;
        case 1: BltBitmapMasked(src.get(), sx, sy, dst.get(), dx, dy, w, h, mask.get()); break;
        case 2: BltBitmapAlpha(src.get(), sx, sy, dst.get(), dx, dy, w, h, alpha.get()); break;
        case 3: SoftBltAlphaLocked(src.get(), sx, sy, dst.get(), dx, dy, w, h, alpha.get(), destAlpha.get(), 2); break;
        case 4: FillBitmapRect(dst.get(), dx, dy, w, h, 0x00ABCDEF); break;
        case 5: BltAlphaChannel(alpha.get(), sx, sy, dst.get(), dx, dy, w, h, draw); break;
        case 6: FillColorThroughMask(mask.get(), sx, sy, dst.get(), dx, dy, w, h, 0x00123456, nullptr, 0); break;
        case 7: MaskToAlpha(mask.get(), sx, sy, destAlpha.get(), dx, dy, w, h, 99); break;
        // Source and destination are the same mask, so overlapping rectangles are covered too.
        case 8: BltMaskToMask(mask.get(), sx, sy, mask.get(), dx, dy, w, h, MASKXOR, nullptr, 0); break;
        case 9: CombineAlphaChannels(alpha.get(), sx, sy, destAlpha.get(), dx, dy, w, h, 9, 0); break;
        case 10: {
          WriteBitmapPixel(dst.get(), dx, dy, 0x00FFFFFF, false);
          WriteBitmapPixel(mask.get(), dx, dy, MASKXOR, true);
          ReadBitmapPixel(src.get(), sx, sy, false);
          break;
        }
        default: {
          // Width and height can both be near INT32_MAX, so their product does not fit 32 bits.
          // The result goes to FreeARGBArray unchecked, whatever the read returned.
          uint32_t* a = ReadBitmapToARGB(src.get(), sx, sy, w, h, 0);
          FreeARGBArray(a);
          FillMaskRect(mask.get(), dx, dy, w, h, MASKXOR);
          break;
        }
      }
    }
    // The padding pixels at the end of each destination row were never drawn:
    // rows are 12 pixels, the bitmap 9 wide.
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 9; x < 12; ++x) ASSERT_EQ(RawPixel(dst.get(), x, y), format == 4 ? 0x2222u : 0x22222222u);
  }
}

}  // namespace
}  // namespace ov
