// 32-bit integer operations shared by the math commands and their tests:
// shifts and rotations with the script's rules for out-of-range counts.
#pragma once

#include <cstdint>

namespace ov {

// Size words of the integer commands (the system group's constants).
inline constexpr int32_t INT_SIZE_INTEGER = 1;
inline constexpr int32_t INT_SIZE_SHORT = 6;
inline constexpr int32_t INT_SIZE_BYTE = 7;

// A shift whose count has 32 or more in its low six bits gives 0.
constexpr uint32_t ShiftLeft32(uint32_t x, int32_t n) {
  const uint32_t s = static_cast<uint32_t>(n) & 63;
  return s >= 32 ? 0 : x << s;
}
constexpr uint32_t ShiftRight32(uint32_t x, int32_t n) {
  const uint32_t s = static_cast<uint32_t>(n) & 63;
  return s >= 32 ? 0 : x >> s;
}
// Arithmetic shift: counts of 32 or more shift by 31.
constexpr int32_t ShiftArith32(int32_t x, int32_t n) {
  uint32_t s = static_cast<uint32_t>(n) & 63;
  if (s >= 32) s = 31;
  return x >> s;
}

constexpr uint32_t RotateLeft32(uint32_t x, int32_t n) {
  const uint32_t s = static_cast<uint32_t>(n) & 31;
  return s == 0 ? x : (x << s) | (x >> (32 - s));
}

// Rotation of the low `bits` (16 or 8) bits; counts beyond the width lose bits
// as the shift rule above says.
constexpr uint32_t RotateNarrow(uint32_t x, int32_t n, int bits, bool left) {
  const uint32_t mask = (1u << bits) - 1;
  x &= mask;
  if (left) return (ShiftLeft32(x, n) & mask) | ShiftRight32(x, bits - n);
  return (ShiftLeft32(x, bits - n) & mask) | ShiftRight32(x, n);
}

}  // namespace ov
