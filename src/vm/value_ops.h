// Arithmetic on two numbers, shared by the interpreter's fast paths and the
// general rule of VMArith.
#pragma once

#include <cmath>

#include "vm/vm_internal.h"

namespace ov {

// 32-bit signed quotient and remainder. -2147483648 / -1 wraps to
// -2147483648 (the negation in 32 bits) and its remainder is 0.
inline double IntDivide(int32_t n, int32_t d) {
  if (d == -1) return static_cast<int32_t>(0u - static_cast<uint32_t>(n));
  return n / d;
}
inline double IntModulo(int32_t n, int32_t d) {
  if (d == -1) return 0;
  return n % d;
}
inline double ShiftLeft(double a, double b) {
  uint32_t x = NumberToUInt32(a);
  int s = NumberToInt32(b) & 63;
  return s >= 32 ? 0 : static_cast<double>(x << s);
}
inline double ShiftRight(double a, double b) {
  uint32_t x = NumberToUInt32(a);
  int s = NumberToInt32(b) & 63;
  return s >= 32 ? 0 : static_cast<double>(x >> s);
}

// Events TM_ADD .. TM_POW on numbers; division by zero raises.
inline double ArithNumbers(VMState* L, int event, double a, double b) {
  switch (event) {
    case TM_ADD: return a + b;
    case TM_SUB: return a - b;
    case TM_MUL: return a * b;
    case TM_DIV:
      if (b == 0) VMError(L, ERR_ZERODIVISION);
      return a / b;
    case TM_DIVINT:
    case TM_MOD: {
      int32_t d = NumberToInt32(b);
      if (d == 0) VMError(L, ERR_ZERODIVISION);
      int32_t n = NumberToInt32(a);
      return event == TM_DIVINT ? IntDivide(n, d) : IntModulo(n, d);
    }
    case TM_LSH: return ShiftLeft(a, b);
    case TM_RSH: return ShiftRight(a, b);
    case TM_OR: return NumberToUInt32(a) | NumberToUInt32(b);
    case TM_AND: return NumberToUInt32(a) & NumberToUInt32(b);
    case TM_XOR: return NumberToUInt32(a) ^ NumberToUInt32(b);
    case TM_POW: return std::pow(a, b);
    case TM_UNM: return -a;
    case TM_NOT: return static_cast<uint32_t>(~NumberToUInt32(a));
    default: return 0;
  }
}

}  // namespace ov
