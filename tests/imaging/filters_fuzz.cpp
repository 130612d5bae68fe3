// Fuzz target: every picture filter, distortion and gradient with arguments
// and small pictures taken from the input. A read or write outside a buffer,
// undefined behaviour or a hang is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/soft_pixel_bitmap.h"
#include "imaging/bitmap_filters.h"
#include "imaging/convolution.h"
#include "imaging/distort_bitmap.h"
#include "imaging/gradient_renderer.h"
#include "imaging/layer_filters.h"
#include "imaging/ripple_swirl.h"
#include "../support/fuzz_reader.h"

namespace {

// Owns the picture and its optional mask or alpha plane, so the early return and each switch case
// release them without cleanup code of their own. A plane that was not chosen stays null and still
// goes through its delete call.
struct Picture {
  ov::BitmapHandle* bitmap = nullptr;
  ov::BitmapHandle* mask = nullptr;
  ov::BitmapHandle* alpha = nullptr;
  ~Picture() {
    ov::DeleteBitmap(bitmap);
    ov::DeleteMaskBitmap(mask);
    ov::DeleteAlphaBitmap(alpha);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ov;
  // Every choice below is drawn from this one reader, so adding or moving a draw changes what the
  // later bytes of a saved input mean.
  Reader in{data, size};
  static const int32_t kFormats[] = {PIXFMT_RGB16, PIXFMT_BGR15, PIXFMT_RGB24, PIXFMT_ARGB32, PIXFMT_RGBA32};
  const int32_t format = kFormats[in.Bits() % 5];
  // The remainder plus one keeps each side within 1 to 24: a draw of 47 gives 1 + 23 = 24, and 0
  // gives 1.
  const int32_t w = 1 + int32_t(in.Bits() % 24), h = 1 + int32_t(in.Bits() % 24);
  // The format is shared program state, not an argument of CreateBitmap. It goes back to -1 before
  // the null check, so the early return cannot carry it over into the next input of the same
  // process.
  SetConfiguredPixelFormat(format);
  Picture p;
  p.bitmap = CreateBitmap(w, h, 0, nullptr);
  SetConfiguredPixelFormat(-1);
  if (!p.bitmap) return 0;
  BitmapLock lock{};
  if (LockBitmapPixels(p.bitmap, 0, &lock)) {
    auto* bytes = static_cast<uint8_t*>(lock.pixels);
    // The count uses the locked row length, not w, so any padding at the end of a row is filled
    // too. A row length of 8 with 3 bytes per pixel and 2 rows gives 48 bytes.
    const size_t count = size_t(lock.rowLength) * size_t(h) * size_t(lock.bytesPerPixel);
    for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(in.Bits());
    UnlockBitmapPixels(&lock);
  }
  // 0 leaves the picture bare, 1 adds a mask and 2 an alpha channel; no run has both.
  const uint32_t planes = in.Bits() % 3;
  if (planes == 1) p.mask = CreateMask(p.bitmap, w, h, false, nullptr, 0);
  if (planes == 2) p.alpha = CreateAlphaChannel(w, h, false, nullptr, 0);
  // Callers pass the picture's size, sometimes more.
  const int32_t fw = in.Bits() % 8 == 0 ? in.Int() : w, fh = in.Bits() % 8 == 0 ? in.Int() : h;

  // The remainder runs from 0 to 11, and 11 reaches the default branch. A new case needs a larger
  // divisor, which also reassigns the effects of saved inputs.
  const uint32_t effect = in.Bits() % 12;
  switch (effect) {
    case 0: {
      const int32_t filter = int32_t(in.Bits() % kLayerFilterCount);
      // Starting from the filter's defaults leaves any slot field outside the two argument arrays
      // at its default value.
      FilterSlot slot = DefaultFilterSlot(filter);
      for (int32_t& v : slot.intArgs) v = in.Int();
      for (float& v : slot.floatArgs) v = float(in.Number());
      RunLayerFilter(filter, slot, p.bitmap, p.mask, p.alpha, fw, fh);
      break;
    }
    case 1: {
      static const int32_t kKernels[] = {CONVOLVE_BLUR, CONVOLVE_EDGE, CONVOLVE_EMBOSS, CONVOLVE_SHARPEN, 7};
      ConvolveBitmap(kKernels[in.Bits() % 5], p.bitmap, p.alpha, fw, fh, nullptr, in.Number(), in.Number());
      break;
    }
    case 2: OilPaintBitmap(p.bitmap, fw, fh, in.Number()); break;
    case 3: {
      // The shadow comes back as a separate bitmap that the caller has to delete. The call gets
      // the planes' real size, w by h, instead of fw and fh.
      BitmapHandle* shadow =
          MakeShadowAlpha(p.alpha, p.mask, in.Int(), in.Int(), w, h, uint8_t(in.Bits()), int32_t(in.Bits() & 1),
                          int32_t(in.Bits() & 1), in.Number(), in.Number());
      DeleteAlphaBitmap(shadow);
      break;
    }
    case 4: {
      static const int32_t kMethods[] = {4, 9, 10, 12, 5};
      std::vector<double> args(16);
      for (double& a : args) a = in.Number();
      DistortResult r{};
      // Only a result of 0 hands over bitmaps, and they then belong to this case.
      if (DistortBitmap(p.bitmap, p.mask, p.alpha, fw, fh, kMethods[in.Bits() % 5], int32_t(in.Bits() % 18),
                        args.data(), int32_t(in.Bits() & 1), &r) == 0) {
        DeleteBitmap(r.bitmap);
        DeleteMaskBitmap(r.mask);
        DeleteAlphaBitmap(r.alpha);
      }
      break;
    }
    case 5: {
      GradientDef g{};
      g.type = in.Bits() % 6;
      g.startColour = in.Bits();
      g.endColour = in.Bits();
      g.angle = in.Int();
      g.stopCount = in.Bits() % 66;
      // All stops are filled whatever stopCount says, so the number of draws does not depend on
      // it. The braces fix the order: first the bits, then the number.
      for (auto& stop : g.stops) stop = {in.Bits(), in.Number()};
      g.centreX = in.Number();
      g.centreY = in.Number();
      g.balance = in.Number();
      g.border = in.Number();
      RenderGradientIntoBitmap(p.bitmap, in.Int(), in.Int(), in.Int(), in.Int(), &g);
      break;
    }
    case 6:
      WaterRippleBitmap(p.bitmap, p.mask, p.alpha, fw, fh, in.Int(), in.Int(), in.Int(), in.Number(), in.Number());
      break;
    case 7: SwirlBitmap(p.bitmap, p.mask, p.alpha, fw, fh, in.Int()); break;
    case 8: {
      // Created after the format went back to -1, so the two mixed pictures can differ in format
      // as well as in size. Its destructor runs at the end of this case.
      Picture other;
      other.bitmap = CreateBitmap(1 + int32_t(in.Bits() % 9), 1 + int32_t(in.Bits() % 9), 0, nullptr);
      MixBitmaps(p.bitmap, other.bitmap, p.mask, in.Int(), in.Int(), in.Int(), in.Int(), in.Int(), in.Int(), in.Int(),
                 p.alpha, in.Int(), in.Int());
      break;
    }
    case 9: FillRectAlpha(p.bitmap, in.Int(), in.Int(), in.Int(), in.Int(), in.Bits(), in.Int()); break;
    case 10: {
      BitmapHandle* key = MaskFromColorKey(p.bitmap, fw, fh, in.Bits());
      DeleteMaskBitmap(key);
      break;
    }
    default: {
      // The three filters run in turn on one bitmap, so each later one works on the pixels the one
      // before it left.
      LevelBitmap(p.bitmap, fw, fh, in.Int(), in.Int(), nullptr);
      QuantizeBitmap(p.bitmap, fw, fh, in.Int(), int32_t(in.Bits() & 1));
      ModulateBitmap(p.bitmap, fw, fh, in.Number(), in.Number(), in.Number());
      break;
    }
  }
  return 0;
}
