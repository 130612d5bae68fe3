// Floating-point helpers of the colour and distortion kernels. Their inputs
// come from scripts, so any double may arrive, NaN and infinities included.
#pragma once

#include <cmath>
#include <cstdint>

namespace ov {

// The integer part of v limited to 0 ... hi; NaN gives 0. Converting first
// would be undefined for NaN and for values beyond the integer range.
inline int32_t TruncateToRange(double v, int32_t hi) {
  if (!(v > 0.0) || hi <= 0) return 0;
  if (v >= double(hi)) return hi;
  return int32_t(v);
}

// Brings v into 0 ... period the way "subtract the period while above it, add
// it while below 0" would, without looping: a huge v would loop for ages and
// an infinite one forever. Values without a place in the period give 0.
inline double WrapIntoPeriod(double v, double period) {
  if (!std::isfinite(v)) return 0.0;
  if (v > period) {
    const double r = std::fmod(v, period);
    return r == 0.0 ? period : r;
  }
  if (v < 0.0) {
    const double r = std::fmod(v, period);
    return r < 0.0 ? r + period : r;
  }
  return v;
}

}  // namespace ov
