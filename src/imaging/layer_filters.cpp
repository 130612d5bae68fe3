/*
 * Maps filter names to numbers, numbers to default arguments, and a filled slot to the image
 * operation that carries it out. The table, the enum and the switch in RunLayerFilter are tied
 * together by the filter number alone. ApplyLayerFilters walks an array of slots indexed by that
 * same number and sends the enabled ones through RunLayerFilter, so each filter works on the
 * result of the one before.
 */
#include "imaging/layer_filters.h"

#include "imaging/bitmap_filters.h"
#include "imaging/convolution.h"
#include "imaging/ripple_swirl.h"
#include "runtime/error_codes.h"

namespace ov {

// The position of an entry is its filter number, so the order must match the enum below. Names
// must be lower case, because FindLayerFilter folds only the name it is given. Each kind letter
// pairs with the default at the same index.
const LayerFilterInfo kLayerFilters[kLayerFilterCount] = {
    {"blur", "f", {5}},
    {"charcoal", "f", {2}},
    {"contrast", "ii", {1, 1}},
    {"edge", "f", {5}},
    {"emboss", "f", {5}},
    {"gamma", "fff", {1, 1, 1}},
    {"grayscale", "", {}},
    {"invert", "", {}},
    {"modulate", "fff", {100, 100, 100}},
    {"monochrome", "i", {1}},
    {"oilpaint", "f", {2}},
    {"pixelate", "i", {10}},
    {"sepiatone", "p", {204}},
    {"sharpen", "f", {5}},
    {"solarize", "p", {128}},
    {"swirl", "i", {180}},
    {"tint", "ip", {0xFFFFFF, 128}},
    {"waterripple", "iiiff", {32, 1, 0, 0.5, 0.5}},
    {"xflip", "", {}},
    {"yflip", "", {}},
    {"quantize", "ii", {256, 1}},
};

namespace {

// Counts from 0 in table order, up to kQuantize = 20. A new filter needs an entry here, in the
// table and in the switch, and a higher kLayerFilterCount.
enum : int32_t {
  kBlur, kCharcoal, kContrast, kEdge, kEmboss, kGamma, kGrayscale, kInvert, kModulate, kMonochrome, kOilPaint,
  kPixelate, kSepiaTone, kSharpen, kSolarize, kSwirl, kTint, kWaterRipple, kXFlip, kYFlip, kQuantize,
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

int32_t FindLayerFilter(std::string_view name) {
  for (int32_t i = 0; i < kLayerFilterCount; ++i) {
    const std::string_view known = kLayerFilters[i].name;
    // Equal lengths are required before name[c] is read below; this also rules out prefixes and
    // the empty name.
    if (known.size() != name.size()) continue;
    bool same = true;
    for (size_t c = 0; c < known.size() && same; ++c) same = Lower(name[c]) == known[c];
    if (same) return i;
  }
  return -1;
}

FilterSlot DefaultFilterSlot(int32_t filter) {
  FilterSlot slot{};
  if (filter < 0 || filter >= kLayerFilterCount) return slot;
  const LayerFilterInfo& info = kLayerFilters[filter];
  int32_t ints = 0, floats = 0;
  // Integers and floats are counted apart, so an argument's index in its array is not its place in
  // the list: "iiiff" of waterripple gives intArgs 32, 1, 0 and floatArgs 0.5, 0.5. Unused
  // arguments stay 0.
  for (size_t i = 0; i < info.argKinds.size(); ++i) {
    if (info.argKinds[i] == FILTERARG_FLOAT) slot.floatArgs[floats++] = float(info.defaults[i]);
    else slot.intArgs[ints++] = int32_t(info.defaults[i]);
  }
  return slot;
}

bool IsDisplacingFilter(int32_t filter) {
  return filter == kPixelate || filter == kSwirl || filter == kWaterRipple || filter == kXFlip || filter == kYFlip;
}

// The indices into i and f must follow the kind letters of the table. The mask goes just to the
// displacing filters, since moved pixels have to take their mask bits along.
int32_t RunLayerFilter(int32_t filter, const FilterSlot& slot, BitmapHandle* bitmap, BitmapHandle* mask,
                       BitmapHandle* alpha, int32_t w, int32_t h) {
  const int32_t* i = slot.intArgs;
  const float* f = slot.floatArgs;
  switch (filter) {
    case kBlur: return ConvolveBitmap(CONVOLVE_BLUR, bitmap, alpha, w, h, nullptr, f[0], f[0] / 3.0);
    case kCharcoal: return CharcoalBitmap(bitmap, alpha, w, h, f[0], 1.0);
    case kContrast: return ContrastBitmap(bitmap, w, h, i[0], i[1], nullptr);
    case kEdge: return ConvolveBitmap(CONVOLVE_EDGE, bitmap, alpha, w, h, nullptr, f[0], 0.0);
    case kEmboss: return ConvolveBitmap(CONVOLVE_EMBOSS, bitmap, alpha, w, h, nullptr, f[0], 1.0);
    case kGamma: return GammaBitmap(bitmap, w, h, f[0], f[1], f[2]);
    case kGrayscale: return BitmapToGray(bitmap, w, h, 0, nullptr);
    case kInvert: return InvertBitmap(bitmap, w, h, nullptr);
    // The filter's arguments are percentages (100 changes nothing); the
    // operation takes factors.
    case kModulate: return ModulateBitmap(bitmap, w, h, f[0] / 100.0, f[1] / 100.0, f[2] / 100.0);
    case kMonochrome: return BitmapToMonochrome(bitmap, w, h, i[0]);
    case kOilPaint: return OilPaintBitmap(bitmap, w, h, f[0]);
    case kPixelate: return PixelateBitmap(bitmap, mask, alpha, w, h, i[0]);
    case kSepiaTone: return SepiaToneBitmap(bitmap, w, h, i[0]);
    case kSharpen: return ConvolveBitmap(CONVOLVE_SHARPEN, bitmap, alpha, w, h, nullptr, f[0], 1.0);
    case kSolarize: return SolarizeBitmap(bitmap, w, h, i[0]);
    case kSwirl: return SwirlBitmap(bitmap, mask, alpha, w, h, i[0]);
    case kTint: return FillRectAlpha(bitmap, 0, 0, w, h, uint32_t(i[0]), i[1]);
    case kWaterRipple: return WaterRippleBitmap(bitmap, mask, alpha, w, h, i[0], i[1], i[2], f[0], f[1]);
    case kXFlip: return FlipBitmap(bitmap, mask, alpha, w, h, 1);
    case kYFlip: return FlipBitmap(bitmap, mask, alpha, w, h, 0);
    case kQuantize: return QuantizeBitmap(bitmap, w, h, i[0], i[1]);
    default: return ERR_WRONGUSAGE;
  }
}

int32_t ApplyLayerFilters(const FilterSlot slots[kLayerFilterCount], BitmapHandle* bitmap, BitmapHandle* mask,
                          BitmapHandle* alpha, int32_t w, int32_t h, bool displacingOnly) {
  bool run[kLayerFilterCount] = {};
  // A filter first passes the test when p comes down to its priority, and run keeps it from
  // running again at lower p. With invert at 200 and blur and sharpen at 10, invert runs at p =
  // 200, then blur and sharpen at p = 10.
  for (int32_t p = 255; p >= 0; --p) {
    for (int32_t i = 0; i < kLayerFilterCount; ++i) {
      const FilterSlot& s = slots[i];
      if (run[i] || !s.enabled || s.priority < p) continue;
      if (displacingOnly && !IsDisplacingFilter(i)) continue;
      run[i] = true;
      // Filters that ran before the failing one have already changed the bitmap; nothing is rolled
      // back.
      if (int32_t e = RunLayerFilter(i, s, bitmap, mask, alpha, w, h)) return e;
    }
  }
  return 0;
}

}  // namespace ov
