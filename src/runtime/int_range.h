// Positions and sizes from script numbers, summed or multiplied in 64 bits
// and held within the 32-bit range: a coordinate far beyond any picture
// clamps instead of overflowing.
#pragma once

#include <algorithm>
#include <cstdint>

namespace ov {

constexpr int32_t ClampToInt32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// a + b without overflow.
constexpr int32_t AddClamped(int32_t a, int64_t b) { return ClampToInt32(a + b); }

// A size grown by a border on both sides.
constexpr int32_t GrowClamped(int32_t size, int64_t border) { return ClampToInt32(size + 2 * border); }

}  // namespace ov
