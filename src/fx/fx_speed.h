// Speeds of transitions: a speed constant or a step becomes pixels per frame,
// and a distance becomes a frame count.
#pragma once

#include <cstdint>

namespace ov {

// NORMALSPEED, FASTSPEED and SLOWSPEED divide the distance by their divisor;
// any other speed is the step itself. Never below 1, nor beyond the width of
// any picture.
int32_t FxSpeedToStep(int32_t speed, int32_t distance, int32_t normalDivisor, int32_t fastDivisor,
                      int32_t slowDivisor);

// Frames to cover `total` in steps of `step`, rounded up, one more unless
// `exact`; 1 for nothing to cover.
int32_t FxStepCount(int32_t total, int32_t step, int32_t exact);

}  // namespace ov
