// Gradient definitions read from option tables: the prefixed keys of the
// fill options (display backgrounds, and background pictures and shapes
// above this layer) and the colour stops every gradient table may carry.
#pragma once

#include <cstdint>

#include "graphics/gradient_def.h"

namespace ov {

struct VMState;

// InitGradientSettings, then `gradientstyle`, `gradientstartcolor`,
// `gradientendcolor`, `gradientangle`, `gradientcenterx`,
// `gradientcentery`, `gradientbalance`, `gradientborder` and
// `gradientcolors` of the table at `index`.
int32_t ParseGradientOptions(VMState* L, int index, GradientDef* def);

// The keys of the centre x, centre y, balance and border numbers and of the
// colour stops.
struct GradientColorKeys {
  const char* centre_x;
  const char* centre_y;
  const char* balance;
  const char* border;
  const char* colours;
};
// The four numbers (radial and conical gradients only; each within 0..1)
// and the stops {colour, position, colour, position, ...}: at most 64 pairs
// (ERR_INTERNAL beyond), not exactly one (ERR_WRONGUSAGE). *found (when
// given) is set when two or more pairs were read.
int32_t ParseGradientColors(VMState* L, int index, GradientDef* def, const GradientColorKeys& keys, bool* found);

}  // namespace ov
