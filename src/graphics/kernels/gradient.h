// Colours of linear, radial and conical gradients. The gradient renderer
// works out a 16.16 position per pixel (0 at the start, 0x10000 at the end)
// and asks for the colour there; the segment between two stops that served
// the last pixel is cached, and the stop list is searched only on leaving it.
#pragma once

#include <cstdint>

namespace ov {

struct GradientStop {
  int32_t position;  // 16.16
  uint16_t red;      // the 8-bit channel in the high byte
  uint16_t green;
  uint16_t blue;
  uint16_t reserved;  // not read
};

enum GradientSpread : int32_t {
  kGradientNone = 0,  // any value but the three below
  kGradientRepeat = 1,
  kGradientPad = 2,
  kGradientReflect = 3,
};

struct GradientState {
  int32_t lower_green;
  uint32_t lower_rb;  // 0x00RR00BB
  int32_t upper_green;
  uint32_t upper_rb;
  // The segment ends. 64-bit because the segments beyond the last stop
  // reach to the end of the 32-bit range and, moved into a later period,
  // past it.
  int64_t start;
  int64_t end;
  int32_t inverse_length;     // (2^24 + d / 2) / d for d = end - start; 0 for equal colours
  const GradientStop* stops;  // at least one, sorted by position
  int32_t stop_count;
  int32_t spread;   // GradientSpread
  int32_t invalid;  // set by the renderer to force a new search
};

uint32_t GradientColor32(GradientState& state, int32_t position);  // 0x00RRGGBB
uint16_t GradientColor16(GradientState& state, int32_t position);  // RGB565

// Refills the segment and colours around the position and clears invalid.
void FindGradientSegment(GradientState& state, int32_t position);

}  // namespace ov
