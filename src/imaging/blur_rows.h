// The two passes of the separable blur over rows of 8-bit channels. Weights
// are integers (held as floats) that sum to 2^shift; every product and sum is
// an integer below 2^24, so the float arithmetic is exact and each result is
// the integer sum shifted right by `shift`.
#pragma once

#include <cstdint>

namespace ov {

struct BlurTaps {
  const float* weights;  // k integer weights
  int32_t count;         // k, odd
  float scale;           // 2^-shift
};

// Channel bytes as floats.
void BytesToFloats(const uint8_t* bytes, float* out, int32_t count);

// One row: out[j] = (sum of weights[i] * extended[j + channels * i]) >> shift
// for j < count, as a float; `extended` holds count + channels * (k - 1)
// values.
void BlurRowHorizontal(const float* extended, float* out, int32_t count, int32_t channels, const BlurTaps& taps);
// One row from k rows of that pass: out[j] = (sum of weights[i] * rows[i][j]) >> shift,
// each group of four bytes ANDed with `fourBytes` (its bytes in memory order).
void BlurRowVertical(const float* const* rows, uint8_t* out, int32_t count, const BlurTaps& taps,
                     uint32_t fourBytes = 0xFFFFFFFF);

// Tests compare the vector paths with the plain ones.
void UsePlainBlurRows(bool plain);

}  // namespace ov
