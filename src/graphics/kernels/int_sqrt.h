// Exact integer square root for the blur and ripple filters.
#pragma once

#include <cstdint>

namespace ov {

// The greatest r with r * r <= n; -1 for negative n.
int32_t IntSqrt(int32_t n);

}  // namespace ov
