// The sizes of the built-in window icons, the words of their block, and the
// turn between the block's stored (little-endian) order and the machine's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ov {

inline constexpr int kBuiltinIconCount = 5;
inline constexpr int kBuiltinIconSizes[kBuiltinIconCount] = {16, 24, 32, 48, 256};
inline constexpr size_t kIconBlockWords = 69706;

constexpr uint32_t SwapIconWordBytes(uint32_t word) {
  return (word >> 24) | ((word >> 8) & 0xFF00u) | ((word << 8) & 0xFF0000u) | (word << 24);
}

}  // namespace ov
