// The sizes of the built-in window icons and the words of their block.
#pragma once

#include <cstddef>

namespace ov {

inline constexpr int kBuiltinIconCount = 5;
inline constexpr int kBuiltinIconSizes[kBuiltinIconCount] = {16, 24, 32, 48, 256};
inline constexpr size_t kIconBlockWords = 69706;

}  // namespace ov
