/*
 * Implements the script commands that alter an existing brush in place: colour filters,
 * convolutions, distortions, mask and alpha inversion, mixing and tinting. A command checks its
 * argument count, reads the arguments off the VM stack, fetches the brush with GetBrushToModify
 * and hands its planes to an imaging routine whose result code becomes the command's. Most go
 * through OnBrush, which takes the filter as a lambda; the distortions and the mix fetch the brush
 * themselves because they need more than one step or a second brush. Nothing is kept between
 * calls, so the brush record is the state that changes. Zero means success and any other value is
 * an error code.
 */
#include "pictures/brush_effects.h"

#include <climits>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "graphics/bitmap.h"
#include "graphics/kernels/colour_filters.h"
#include "graphics/safe_blt.h"
#include "imaging/bitmap_filters.h"
#include "pictures/brush_record.h"
#include "imaging/convolution.h"
#include "imaging/distort_bitmap.h"
#include "imaging/distort_engine.h"
#include "imaging/filter_frame.h"
#include "pictures/object_drawing.h"
#include "pictures/output_target.h"
#include "imaging/ripple_swirl.h"
#include "runtime/error_codes.h"
#include "runtime/object_header.h"
#include "vm/vm.h"

namespace ov {

namespace {

// Script numbers truncated to integers; values beyond the integer range
// saturate and NaN reads as 0, so hostile numbers reach the filters as
// ordinary (clamped) arguments.
int32_t IntArg(VMState* L, int n) { return ClampToInt(CheckArgNumber(L, n), INT32_MIN, INT32_MAX); }
// Nil counts as not given, so a script can skip a middle argument: WaterRippleBrushCommand called
// with (id, Nil, 4) gets wavelength 32 and amplitude 4.
bool Given(VMState* L, int n) { return n <= VMGetTop(L) && VMGetType(L, n) != VT_NIL; }
int32_t OptIntArg(VMState* L, int n, int32_t fallback) { return Given(L, n) ? IntArg(L, n) : fallback; }
double OptNumberArg(VMState* L, int n, double fallback) { return Given(L, n) ? CheckArgNumber(L, n) : fallback; }
// A level: a number, or a percentage of 255.
double LevelArg(VMState* L, int n) { return GetNumberOrPercentArg(L, n, 255, true, nullptr); }
// Out-of-range levels saturate instead of failing: 300 becomes 255 and -5 becomes 0.
// ReduceAlphaChannelCommand does not use this, as it rejects such levels.
int32_t ClampedLevel(double level) { return ClampToInt(level, 0, 255); }

// Runs the filter on the brush once it is fetched; its result is the
// command's.
template <class Filter>
int32_t OnBrush(VMState* L, const ObjectID& id, Filter filter) {
  // The record is dereferenced only after a zero result. The lambdas capture the command's locals
  // by reference, which holds because the filter runs before this function returns.
  BrushRecord* b = nullptr;
  if (int32_t e = GetBrushToModify(L, id, &b)) return e;
  return filter(*b);
}

ObjectID IdArg(VMState* L, int n) {
  ObjectID id;
  GetObjectIDArg(&id, L, n);
  return id;
}

// The commands that take the brush alone.
template <class Filter>
int32_t OnBrushArgument(VMState* L, Filter filter) {
  // The count check comes before the identifier is read, and the brush is looked up last.
  CheckArgs(L, 1, 1, 0, 0);
  return OnBrush(L, IdArg(L, 1), filter);
}

// The plane bytes of a mask or alpha channel, for the byte inversions.
void InvertPlane(const BitmapHandle* plane, int32_t pixelsAttr, int32_t rowBytesAttr, int32_t height) {
  auto* bytes = reinterpret_cast<uint8_t*>(GetBitmapAttr(plane, pixelsAttr));
  const auto rowBytes = static_cast<int32_t>(GetBitmapAttr(plane, rowBytesAttr));
  // The plane's own height wins when it is positive and smaller than the brush's, so the inversion
  // stays within the rows the plane has: a plane of 20 rows in a brush of height 32 gets 20 rows
  // inverted. A reported height of 0 falls back to the brush's.
  const auto rows = static_cast<int32_t>(GetBitmapAttr(plane, BMATTR_HEIGHT));
  if (bytes && rowBytes > 0) InvertBytes(bytes, rows > 0 && rows < height ? rows : height, rowBytes);
}

// Shared by sharpen, edge and emboss, which differ in kernel and fixed sigma. The optional second
// argument is the strength, 0 when left out; a negative one is refused before the brush is looked
// up.
int32_t ConvolveBrush(VMState* L, int32_t kernel, double sigma) {
  CheckArgs(L, 1, 2, 0, 0);
  const ObjectID id = IdArg(L, 1);
  const double strength = OptNumberArg(L, 2, 0);
  if (strength < 0) return ERR_WRONGUSAGE;
  return OnBrush(L, id, [&](BrushRecord& b) -> int32_t {
    return ConvolveBitmap(kernel, b.bitmap, b.alpha, b.width, b.height, nullptr, strength, sigma);
  });
}

// The four distortions: up to maxCount numbers from the second argument on,
// the flag after them; the brush's planes are replaced only on success.
int32_t DistortBrushCommon(VMState* L, int32_t method, int32_t maxCount) {
  const ObjectID id = IdArg(L, 1);
  // The flag has a fixed place after the last possible number, whatever count was given. For the
  // arc, with maxCount 4, the numbers are arguments 2 to 5 and the flag is argument 6, so a call
  // with two numbers leaves it 0.
  const int32_t flag = OptIntArg(L, maxCount + 2, 0);
  BrushRecord* b = nullptr;
  if (int32_t e = GetBrushToModify(L, id, &b)) return e;
  // Ten is the largest maxCount passed in, the barrel's; a caller with more numbers needs a larger
  // array.
  double numbers[10] = {};
  int32_t count = 0;
  // The maxCount bound keeps the flag from being read as a number. With three arguments in total,
  // arguments 2 and 3 are read and count ends at 2, which tells DistortBitmap how many values were
  // really given.
  while (count < maxCount && count + 2 <= VMGetTop(L)) {
    numbers[count] = CheckArgNumber(L, count + 2);
    ++count;
  }
  // Declared outside the branch because values may point into it until DistortBitmap has run.
  double perspective[16];
  const double* values = numbers;
  if (method == DISTORT_PERSPECTIVE) {
    // Each corner of the brush, followed by where it goes.
    const double corners[4][2] = {
        {0, 0}, {double(b->width), 0}, {double(b->width), double(b->height)}, {0, double(b->height)}};
    // Builds groups of four: source x, source y, target x, target y, clockwise from the top left.
    // For a 100 x 50 brush, i = 2 writes 100, 50, numbers[4] and numbers[5] to entries 8 to 11.
    for (int i = 0; i < 4; ++i) {
      perspective[i * 4] = corners[i][0];
      perspective[i * 4 + 1] = corners[i][1];
      perspective[i * 4 + 2] = numbers[i * 2];
      perspective[i * 4 + 3] = numbers[i * 2 + 1];
    }
    // The eight script numbers become sixteen values, so both the pointer and the count must
    // change together.
    values = perspective;
    count = 16;
  }
  DistortResult r{};
  if (int32_t e = DistortBitmap(b->bitmap, b->mask, b->alpha, b->width, b->height, method, count, values, flag, &r))
    return e;
  // The result may differ in size from the old brush, so width and height travel with the new
  // planes and are replaced in the same call.
  TransformedTriple t;
  t.bitmap = r.bitmap;
  t.mask = r.mask;
  t.alpha = r.alpha;
  t.width = r.width;
  t.height = r.height;
  ReplaceBrushPlanes(b, t);
  return 0;
}

}  // namespace

int32_t ReduceAlphaChannelCommand(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const ObjectID id = IdArg(L, 1);
  const double level = LevelArg(L, 2);
  return OnBrush(L, id, [&](BrushRecord& b) -> int32_t {
    // Written as a negated range test so that NaN fails it too, which also keeps the cast below
    // within the integer range. A level of 127.5 is cut to 127.
    if (!(level >= 0 && level <= 255) || !b.alpha) return ERR_WRONGUSAGE;
    // The channel is both source and destination, so the scaling happens in place.
    ScaleAlphaChannel(b.alpha, b.alpha, b.height, static_cast<int32_t>(level));
    return 0;
  });
}

int32_t QuantizeBrushCommand(VMState* L) {
  CheckArgs(L, 1, 3, 0, 0);
  const ObjectID id = IdArg(L, 1);
  const int32_t colours = OptIntArg(L, 2, 256);
  const int32_t dither = OptIntArg(L, 3, 1);
  return OnBrush(L, id, [&](BrushRecord& b) -> int32_t {
    // Checked inside the filter, so a failed brush lookup is reported ahead of a bad colour count.
    if (colours < 1 || colours > 256) return ERR_WRONGUSAGE;
    return QuantizeBitmap(b.bitmap, b.width, b.height, colours, dither);
  });
}

int32_t OilPaintBrushCommand(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const ObjectID id = IdArg(L, 1);
  const double radius = CheckArgNumber(L, 2);
  if (radius < 0) return ERR_WRONGUSAGE;
  return OnBrush(L, id, [&](BrushRecord& b) -> int32_t { return OilPaintBitmap(b.bitmap, b.width, b.height, radius); });
}

int32_t WaterRippleBrushCommand(VMState* L) {
  CheckArgs(L, 1, 6, 0, 0);
  const ObjectID id = IdArg(L, 1);
  const int32_t wavelength = OptIntArg(L, 2, 32);
  const int32_t amplitude = OptIntArg(L, 3, 1);
  const int32_t phase = OptIntArg(L, 4, 0);
  const double centreX = OptNumberArg(L, 5, 0.5);
  const double centreY = OptNumberArg(L, 6, 0.5);
  return OnBrush(L, id, [&](BrushRecord& b) -> int32_t {
    return WaterRippleBitmap(b.bitmap, b.mask, b.alpha, b.width, b.height, wavelength, amplitude, phase, centreX,
                             centreY);
  });
}

int32_t BrushToMonochromeCommand(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  const ObjectID id = IdArg(L, 1);
  const int32_t dither = OptIntArg(L, 2, 1);
  return OnBrush(L, id,
                 [&](BrushRecord& b) -> int32_t { return BitmapToMonochrome(b.bitmap, b.width, b.height, dither); });
}

int32_t PixelateBrushCommand(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const ObjectID id = IdArg(L, 1);
  const int32_t block = IntArg(L, 2);
  return OnBrush(L, id, [&](BrushRecord& b) -> int32_t {
    // The upper limit depends on the fetched brush, so this test cannot come earlier. A 64 x 48
    // brush takes blocks of 1 to 48, and 49 is refused.
    if (block < 1 || block > b.width || block > b.height) return ERR_WRONGUSAGE;
    return PixelateBitmap(b.bitmap, b.mask, b.alpha, b.width, b.height, block);
  });
}

int32_t SwirlBrushCommand(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const ObjectID id = IdArg(L, 1);
  const int32_t angle = IntArg(L, 2);
  return OnBrush(L, id, [&](BrushRecord& b) -> int32_t {
    return SwirlBitmap(b.bitmap, b.mask, b.alpha, b.width, b.height, angle);
  });
}

int32_t CharcoalBrushCommand(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const ObjectID id = IdArg(L, 1);
  const double radius = CheckArgNumber(L, 2);
  if (radius < 0) return ERR_WRONGUSAGE;
  return OnBrush(L, id, [&](BrushRecord& b) -> int32_t {
    return CharcoalBitmap(b.bitmap, b.alpha, b.width, b.height, radius, 1.0);
  });
}

int32_t SepiaToneBrushCommand(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const ObjectID id = IdArg(L, 1);
  const int32_t level = ClampedLevel(LevelArg(L, 2));
  return OnBrush(L, id, [&](BrushRecord& b) -> int32_t { return SepiaToneBitmap(b.bitmap, b.width, b.height, level); });
}

int32_t ModulateBrushCommand(VMState* L) {
  CheckArgs(L, 4, 4, 0, 0);
  const ObjectID id = IdArg(L, 1);
  const double brightness = CheckArgNumber(L, 2);
  const double saturation = CheckArgNumber(L, 3);
  const double hue = CheckArgNumber(L, 4);
  // Refused before the lookup, so a negative factor gives this error even if the brush does not
  // exist.
  if (brightness < 0 || saturation < 0 || hue < 0) return ERR_WRONGUSAGE;
  return OnBrush(L, id, [&](BrushRecord& b) -> int32_t {
    return ModulateBitmap(b.bitmap, b.width, b.height, brightness, saturation, hue);
  });
}

int32_t ContrastBrushCommand(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  const ObjectID id = IdArg(L, 1);
  const int32_t amount = IntArg(L, 2);
  const int32_t steps = OptIntArg(L, 3, 1);
  // The value is already truncated here, so 0.9 steps counts as 0 and is refused.
  if (steps < 1) return ERR_WRONGUSAGE;
  return OnBrush(L, id, [&](BrushRecord& b) -> int32_t {
    return ContrastBitmap(b.bitmap, b.width, b.height, amount, steps, nullptr);
  });
}

int32_t GammaBrushCommand(VMState* L) {
  CheckArgs(L, 4, 4, 0, 0);
  const ObjectID id = IdArg(L, 1);
  const double red = CheckArgNumber(L, 2);
  const double green = CheckArgNumber(L, 3);
  const double blue = CheckArgNumber(L, 4);
  return OnBrush(L, id,
                 [&](BrushRecord& b) -> int32_t { return GammaBitmap(b.bitmap, b.width, b.height, red, green, blue); });
}

int32_t SolarizeBrushCommand(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const ObjectID id = IdArg(L, 1);
  const int32_t level = ClampedLevel(LevelArg(L, 2));
  return OnBrush(L, id, [&](BrushRecord& b) -> int32_t { return SolarizeBitmap(b.bitmap, b.width, b.height, level); });
}

int32_t SharpenBrushCommand(VMState* L) { return ConvolveBrush(L, CONVOLVE_SHARPEN, 1.0); }
int32_t EdgeBrushCommand(VMState* L) { return ConvolveBrush(L, CONVOLVE_EDGE, 0.0); }
int32_t EmbossBrushCommand(VMState* L) { return ConvolveBrush(L, CONVOLVE_EMBOSS, 1.0); }

int32_t BlurBrushCommand(VMState* L) {
  CheckArgs(L, 1, 3, 0, 0);
  const ObjectID id = IdArg(L, 1);
  const double radius = OptNumberArg(L, 2, 0);
  // Sigma follows the radius unless given: radius 6 yields sigma 2, and leaving out both yields 0
  // for each. This third argument is why the blur does not go through ConvolveBrush.
  const double sigma = OptNumberArg(L, 3, radius / 3);
  if (radius < 0) return ERR_WRONGUSAGE;
  return OnBrush(L, id, [&](BrushRecord& b) -> int32_t {
    return ConvolveBitmap(CONVOLVE_BLUR, b.bitmap, b.alpha, b.width, b.height, nullptr, radius, sigma);
  });
}

int32_t InvertAlphaChannelCommand(VMState* L) {
  return OnBrushArgument(L, [](BrushRecord& b) -> int32_t {
    if (!b.alpha) return ERR_WRONGUSAGE;
    // The alpha channel has its own row-length attribute, whereas the mask below is read with the
    // general one; the pixel and row attributes must be kept paired.
    InvertPlane(b.alpha, BMATTR_ALPHA_PIXELS, BMATTR_ALPHA_BYTES_PER_ROW, b.height);
    return 0;
  });
}

int32_t InvertMaskCommand(VMState* L) {
  return OnBrushArgument(L, [](BrushRecord& b) -> int32_t {
    if (!b.mask) return ERR_WRONGUSAGE;
    InvertPlane(b.mask, BMATTR_MASK_PIXELS, BMATTR_BYTES_PER_ROW, b.height);
    return 0;
  });
}

int32_t BrushToGrayCommand(VMState* L) {
  return OnBrushArgument(
      L, [](BrushRecord& b) -> int32_t { return BitmapToGray(b.bitmap, b.width, b.height, 0, nullptr); });
}

int32_t InvertBrushCommand(VMState* L) {
  return OnBrushArgument(L,
                         [](BrushRecord& b) -> int32_t { return InvertBitmap(b.bitmap, b.width, b.height, nullptr); });
}

int32_t MixBrushCommand(VMState* L) {
  CheckArgs(L, 3, 3, 0, 0);
  const ObjectID id = IdArg(L, 1);
  const ObjectID otherId = IdArg(L, 2);
  const int32_t level = ClampedLevel(LevelArg(L, 3));
  BrushRecord* b = nullptr;
  // Only the first brush is changed, so it is fetched for modification, while the second is
  // fetched with plain GetBrush as a source. If both lookups would fail, the first one's error is
  // returned.
  if (int32_t e = GetBrushToModify(L, id, &b)) return e;
  BrushRecord* other = nullptr;
  if (int32_t e = GetBrush(L, otherId, &other, 0)) return e;
  // Mixing covers the overlap of the two brushes from their top left corners: 100 x 50 with 80 x
  // 60 touches 80 x 50, and the rest of the first brush stays as it was.
  const int32_t width = b->width < other->width ? b->width : other->width;
  const int32_t height = b->height < other->height ? b->height : other->height;
  return MixBitmaps(b->bitmap, other->bitmap, other->mask, 0, 0, 0, 0, width, height, level, other->alpha, other->width,
                    other->height);
}

int32_t FlipBrushCommand(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const ObjectID id = IdArg(L, 1);
  const int32_t horizontal = IntArg(L, 2);
  return OnBrush(L, id, [&](BrushRecord& b) -> int32_t {
    return FlipBitmap(b.bitmap, b.mask, b.alpha, b.width, b.height, horizontal);
  });
}

int32_t TintBrushCommand(VMState* L) {
  CheckArgs(L, 3, 3, 0, 0);
  const ObjectID id = IdArg(L, 1);
  const uint32_t colour = ColourArg(L, 2);
  const int32_t level = ClampedLevel(LevelArg(L, 3));
  return OnBrush(L, id, [&](BrushRecord& b) -> int32_t {
    // The tint is a fill over the full bitmap with the level as its opacity; mask and alpha
    // channel are not passed, so they keep their contents.
    return FillRectAlpha(b.bitmap, 0, 0, b.width, b.height, colour, level);
  });
}

int32_t BarrelDistortBrushCommand(VMState* L) {
  // The upper limit must stay maxCount + 2, for the identifier, the numbers and the flag: here 10
  // + 2 = 12. The lower limit of 4 demands at least three numbers.
  CheckArgs(L, 4, 12, 0, 0);
  return DistortBrushCommon(L, DISTORT_BARREL, 10);
}

int32_t PolarDistortBrushCommand(VMState* L) {
  CheckArgs(L, 1, 8, 0, 0);
  return DistortBrushCommon(L, DISTORT_POLAR, 6);
}

int32_t ArcDistortBrushCommand(VMState* L) {
  CheckArgs(L, 2, 6, 0, 0);
  return DistortBrushCommon(L, DISTORT_ARC, 4);
}

int32_t PerspectiveDistortBrushCommand(VMState* L) {
  // At least nine arguments are needed because the four corner targets take eight numbers; a
  // missing one would otherwise stay 0 and pull that corner to the edge.
  CheckArgs(L, 9, 10, 0, 0);
  return DistortBrushCommon(L, DISTORT_PERSPECTIVE, 8);
}

}  // namespace ov
