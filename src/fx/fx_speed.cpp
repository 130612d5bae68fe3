#include "fx/fx_speed.h"

#include <algorithm>

namespace ov {

namespace {
constexpr int32_t kNormalSpeed = -1, kFastSpeed = -2, kSlowSpeed = -3;
// No picture is this wide: a larger step moves the whole way at once all
// the same, and the renderers' sums and products of steps and frame
// numbers stay within 32 bits.
constexpr int32_t kLargestStep = 1 << 29;
}

int32_t FxSpeedToStep(int32_t speed, int32_t distance, int32_t normalDivisor, int32_t fastDivisor,
                      int32_t slowDivisor) {
  int32_t divisor = 0;
  switch (speed) {
    case kNormalSpeed: divisor = normalDivisor; break;
    case kFastSpeed: divisor = fastDivisor; break;
    case kSlowSpeed: divisor = slowDivisor; break;
    default: break;
  }
  int32_t step = speed;
  if (divisor != 0) step = distance / divisor;
  else if (speed < 0) step = 1;
  return std::clamp(step, 1, kLargestStep);
}

int32_t FxStepCount(int32_t total, int32_t step, int32_t exact) {
  if (total <= 0) return 1;
  if (step < 1) step = 1;
  int32_t count = total / step + (total % step != 0 ? 1 : 0);
  if (exact == 0) ++count;
  return count;
}

}  // namespace ov
