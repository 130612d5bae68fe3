// Fuzz target: the brush effect commands called as a script calls them,
// with argument lists taken from the input (any count, numbers of every
// kind, percentages, nil) on small brushes with and without mask or alpha
// channel in the 16- and 32-bit pixel formats. A crash, a read or write
// outside a buffer, undefined behaviour or a hang is a finding; errors the
// commands report are not.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "../support/fuzz_reader.h"
#include "graphics/bitmap.h"
#include "graphics/output_settings.h"
#include "graphics/soft_pixel_bitmap.h"
#include "pictures/brush_record.h"
#include "pictures/picture_groups.h"
#include "runtime/runtime_attrs.h"
#include "vm/vm.h"

namespace {

const char* const kCommands[] = {
    "ReduceAlphaChannel", "QuantizeBrush",      "OilPaintBrush",     "WaterRippleBrush",
    "BrushToMonochrome",  "PixelateBrush",      "SwirlBrush",        "CharcoalBrush",
    "SepiaToneBrush",     "ModulateBrush",      "ContrastBrush",     "GammaBrush",
    "SolarizeBrush",      "SharpenBrush",       "EdgeBrush",         "EmbossBrush",
    "BlurBrush",          "InvertAlphaChannel", "InvertMask",        "BrushToGray",
    "MixBrush",           "FlipBrush",          "InvertBrush",       "TintBrush",
    "BarrelDistortBrush", "PolarDistortBrush",  "ArcDistortBrush",   "PerspectiveDistortBrush",
};
constexpr uint32_t kCommandCount = sizeof(kCommands) / sizeof(kCommands[0]);

ov::VMState* Machine() {
  static ov::VMState* L = [] {
    ov::VMState* state = ov::VMOpen();
    ov::VMPushValue(state, ov::PSEUDO_GLOBALS);
    ov::AddRuntimeAttrSetter(ov::SetGraphicsRuntimeAttr);
    ov::AddRuntimeAttrGetter(ov::GetGraphicsRuntimeAttr);
    ov::OpenBrushLib(state);
    ov::VMSetTop(state, 0);
    return state;
  }();
  return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ov;
  Reader in{data, size};
  VMState* L = Machine();
  static const int32_t kFormats[] = {PIXFMT_RGB16, PIXFMT_ARGB32, PIXFMT_RGBA32};
  SetConfiguredPixelFormat(kFormats[in.Bits() % 3]);
  for (int32_t number = 1; number <= 2; ++number) {
    const uint32_t planes = in.Bits();
    ObjectID id{number, nullptr};
    CreateBrushObject(&id, 1 + int32_t(in.Bits() % 16), 1 + int32_t(in.Bits() % 16), in.Bits(), planes & 1,
                      (planes & 6) == 2, (planes & 8) != 0, false, false, nullptr);
  }
  SetConfiguredPixelFormat(-1);

  std::string name = kCommands[in.Bits() % kCommandCount];
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  VMSetTop(L, 0);
  VMPushString(L, name.c_str());
  VMRawGet(L, PSEUDO_GLOBALS);
  const int count = int(in.Bits() % 14);
  for (int i = 0; i < count; ++i) {
    const uint32_t kind = in.Bits() % 8;
    if (i == 0 && kind != 0) {
      VMPushNumber(L, 1 + in.Bits() % 3);  // mostly a brush that exists
    } else if (kind == 1) {
      VMPushNil(L);
    } else if (kind == 2) {
      char percent[32];
      std::snprintf(percent, sizeof percent, "%d%%", in.Int());
      VMPushString(L, percent);
    } else {
      VMPushNumber(L, in.Number());
    }
  }
  VMPCall(L, count, ALL_RESULTS, 0);
  VMSetTop(L, 0);
  FreeBrushByID(L, ObjectID{1, nullptr}, false);
  FreeBrushByID(L, ObjectID{2, nullptr}, false);
  return 0;
}
