/*
 * Pins the 32-bit shifts and rotations at counts where the plain C++ operators are undefined: at
 * or past the width, and below zero. Shifts are checked one by one, while rotations run from a
 * table whose width column picks the 32-bit function or the narrow one.
 */
#include "stdlib/int_ops.h"

#include <gtest/gtest.h>

namespace ov {
namespace {

TEST(IntOps, ShiftsWithLargeCounts) {
  EXPECT_EQ(ShiftLeft32(1, 31), 2147483648u);
  EXPECT_EQ(ShiftLeft32(1, 32), 0u);
  EXPECT_EQ(ShiftLeft32(1, 64), 1u);  // only the low six bits of the count matter
  EXPECT_EQ(ShiftRight32(0xFFFFFFFFu, 28), 15u);
  // A count of -1 has its low six bits set, which is 63, so no bit is left.
  EXPECT_EQ(ShiftRight32(0xFFFFFFFFu, -1), 0u);
  EXPECT_EQ(ShiftArith32(-16, 2), -4);
  EXPECT_EQ(ShiftArith32(-1, 40), -1);
  EXPECT_EQ(ShiftArith32(INT32_MIN, 33), -1);
}

TEST(IntOps, Rotations) {
  struct Case {
    uint32_t x;
    int32_t n;
    int bits;  // 32, 16 or 8
    bool left;
    uint32_t expected;
  };
  const Case cases[] = {
      {0x80000001u, 1, 32, true, 3},
      {1, 1, 32, false, 2147483648u},
      {0x8001, 1, 16, true, 3},
      {0x81, 1, 8, true, 3},
      {0x18001, 1, 16, true, 3},  // only the low 16 bits take part
      {0x1234, 16, 16, true, 0x1234},
      {0x1234, 20, 16, true, 0},  // counts beyond the width lose bits
      {0x1234, 0, 16, false, 0x1234},
      {0x12345678u, -4, 32, true, 0x81234567u},
  };
  for (const Case& c : cases) {
    uint32_t got;
    if (c.bits == 32) {
      // A right rotation by 1 goes in as a left rotation by 31.
      got = RotateLeft32(c.x, c.left ? c.n : 32 - (c.n & 31));
    } else {
      got = RotateNarrow(c.x, c.n, c.bits, c.left);
    }
    EXPECT_EQ(got, c.expected) << std::hex << c.x << " by " << std::dec << c.n << " in " << c.bits;
  }
}

}  // namespace
}  // namespace ov
