// The 21 named filters a layer (or a drawing style) can carry, in their
// fixed numbering, with the argument kinds and defaults of each, and the one
// image operation each of them runs.
#pragma once

#include <cstdint>
#include <string_view>

#include "graphics/bitmap.h"

namespace ov {

inline constexpr int32_t kLayerFilterCount = 21;

// One filter entry of a layer or drawing style: integer-like arguments fill
// intArgs from the first, float arguments floatArgs, in the order of the
// filter's argument list.
struct FilterSlot {
  uint8_t enabled;
  uint8_t priority;
  int32_t intArgs[4];
  float floatArgs[4];
};

enum LayerFilterArgKind : char {
  FILTERARG_INT = 'i',      // truncated number
  FILTERARG_PERCENT = 'p',  // number or percentage of 255
  FILTERARG_FLOAT = 'f',
};

struct LayerFilterInfo {
  std::string_view name;
  std::string_view argKinds;  // one LayerFilterArgKind per argument
  double defaults[5];
};

// Indexed by filter number: "blur" 0 ... "quantize" 20.
extern const LayerFilterInfo kLayerFilters[kLayerFilterCount];

// The filter number of a name (matched without regard to case), or -1.
int32_t FindLayerFilter(std::string_view name);
// A slot holding the filter's default arguments, disabled, priority 0.
FilterSlot DefaultFilterSlot(int32_t filter);
// 1 for the filters that move pixels (pixelate, swirl, waterripple, xflip,
// yflip).
bool IsDisplacingFilter(int32_t filter);

// Runs filter `filter` with the slot's arguments on a bitmap with its mask
// or alpha channel; the operation's result (0 or an ERR_ code).
int32_t RunLayerFilter(int32_t filter, const FilterSlot& slot, BitmapHandle* bitmap, BitmapHandle* mask,
                       BitmapHandle* alpha, int32_t width, int32_t height);

// Runs every enabled filter once, the highest priority first and filters of
// equal priority in number order; with displacingOnly only those that move
// pixels. Stops at the first filter that fails and returns its error.
int32_t ApplyLayerFilters(const FilterSlot slots[kLayerFilterCount], BitmapHandle* bitmap, BitmapHandle* mask,
                          BitmapHandle* alpha, int32_t width, int32_t height, bool displacingOnly);

}  // namespace ov
