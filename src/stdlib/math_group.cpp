// The math command group: arithmetic, rounding, trigonometry, logarithms,
// random numbers and 32-, 16- and 8-bit integer operations.
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "core/errors.h"
#include "runtime/object_registry.h"
#include "stdlib/int_ops.h"
#include "stdlib/stdlib_groups.h"
#include "vm/vm.h"

namespace ov {

namespace {

// Pi / 180, the radians in one degree: degrees are multiplied by it and radians divided by it, so
// 180 becomes about 3.14159.
constexpr double kDegreesPerRadian = 0.017453292519943295;
// Dividing a decimal logarithm by this gives the binary one: for 8, 0.90309 / 0.30103 = 3.
constexpr double kLog10Of2 = 0.3010299956639812;

double Num(VMState* L, int n) { return CheckArgNumber(L, n); }
// "int": 32-bit truncation of the number.
int32_t Int(VMState* L, int n) { return NumberToInt32(CheckArgNumber(L, n)); }
// "u32": the argument conversion, keeping the unsigned bit pattern.
uint32_t Word(VMState* L, int n) { return static_cast<uint32_t>(CheckArgInteger(L, n)); }

// Answers the number of values pushed, so a command can end with "return Result(...)".
int32_t Result(VMState* L, double v) {
  VMPushNumber(L, v);
  return 1;
}
// A double holds every 32-bit integer exactly, so no bits are lost. The choice between this and
// Signed() decides how the pattern 0xFFFFFFFF reads: 4294967295 here, -1 there.
int32_t Unsigned(VMState* L, uint32_t v) { return Result(L, static_cast<double>(v)); }
int32_t Signed(VMState* L, int32_t v) { return Result(L, static_cast<double>(v)); }

using UnaryFn = double (*)(double);
// The function is a template argument, so each instance is a plain function that fits the command
// table without extra data.
template <UnaryFn F>
int32_t Unary(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  return Result(L, F(Num(L, 1)));
}

// These wrappers give the overloaded std functions one signature that Unary can take. Arguments
// outside a function's domain raise no script error: the square root of -1 comes back as NaN.
double Sine(double x) { return std::sin(x); }
double Cosine(double x) { return std::cos(x); }
double Tangent(double x) { return std::tan(x); }
double ArcSine(double x) { return std::asin(x); }
double ArcCosine(double x) { return std::acos(x); }
double ArcTangent(double x) { return std::atan(x); }
double Ceiling(double x) { return std::ceil(x); }
double Floored(double x) { return std::floor(x); }
double Absolute(double x) { return std::fabs(x); }
double SquareRoot(double x) { return std::sqrt(x); }
double BinaryLog(double x) { return std::log10(x) / kLog10Of2; }
double NaturalLog(double x) { return std::log(x); }
double Exponential(double x) { return std::exp(x); }
double ToDegrees(double x) { return x / kDegreesPerRadian; }
double ToRadians(double x) { return x * kDegreesPerRadian; }
// The fraction keeps the sign of the number: -2.75 gives -0.75.
double Fraction(double x) {
  double whole;
  return std::modf(x, &whole);
}

int32_t MathATan2(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  return Result(L, std::atan2(Num(L, 1), Num(L, 2)));
}

// The result takes the sign of the first argument and may be fractional: -7 and 3 give -1, 5.5 and
// 2 give 1.5.
int32_t MathMod(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const double a = Num(L, 1), b = Num(L, 2);
  if (b == 0) return ERR_ZERODIVISION;
  return Result(L, std::fmod(a, b));
}

// Splits x into m * 2^e with the size of m from 0.5 up to but not including 1, and pushes m first:
// 8 gives 0.5 and 4. Zero gives 0 and 0.
int32_t MathFrExp(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  int e = 0;
  const double m = std::frexp(Num(L, 1), &e);
  VMPushNumber(L, m);
  VMPushNumber(L, e);
  return 2;
}

// The inverse of FrExp: 0.5 and 4 give 8. The exponent is cut to a whole number first.
int32_t MathLdExp(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  return Result(L, std::ldexp(Num(L, 1), Int(L, 2)));
}

// Min and Max: the first of equal values wins.
template <bool kMax>
int32_t MinMax(VMState* L) {
  CheckArgs(L, 2, 0, 0, 0);
  const int n = VMGetTop(L);
  double best = Num(L, 1);
  for (int i = 2; i <= n; i++) {
    const double v = Num(L, i);
    // Comparisons with NaN are false, so a NaN among the later arguments is passed over, while one
    // in first place stays the result.
    if (kMax ? v > best : v < best) best = v;
  }
  return Result(L, best);
}

// The second argument is the base: 8 and 2 give 3, up to rounding.
int32_t MathLog(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  return Result(L, std::log10(Num(L, 1)) / std::log10(Num(L, 2)));
}

int32_t MathPow(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  return Result(L, std::pow(Num(L, 1), Num(L, 2)));
}

// drand48() lies in [0, 1), so the result runs from 0 to n - 1: a draw of 0.5 with n = 6 gives 3.
// With n = 0 the result is 0.
int32_t MathRnd(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const int32_t n = Int(L, 1);
  if (n < 0) return ERR_WRONGUSAGE;
  return Signed(L, NumberToInt32(drand48() * n));
}

int32_t MathRndF(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  return Result(L, drand48());
}

int32_t MathAdd(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  return Result(L, Num(L, 1) + Num(L, 2));
}
int32_t MathSub(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  return Result(L, Num(L, 1) - Num(L, 2));
}
int32_t MathMul(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  return Result(L, Num(L, 1) * Num(L, 2));
}
int32_t MathDiv(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const double a = Num(L, 1), b = Num(L, 2);
  if (b == 0) return ERR_ZERODIVISION;
  return Result(L, a / b);
}

int32_t MathRound(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  // The default rounding mode takes halves to the even neighbour.
  return Signed(L, NumberToInt32(std::nearbyint(Num(L, 1))));
}

// Cuts towards zero, unlike Floor: -2.7 gives -2 here and -3 there.
int32_t MathInt(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  return Signed(L, Int(L, 1));
}

// Fills with zero bits, so a negative number turns into a large positive one: -8 shifted by 1
// gives 2147483644, where Sar gives -4.
int32_t MathShr(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  return Unsigned(L, ShiftRight32(Word(L, 1), Int(L, 2)));
}

// The result is read as unsigned: 1 shifted by 31 gives 2147483648, and by 32 it gives 0.
int32_t MathShl(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  return Unsigned(L, ShiftLeft32(Word(L, 1), Int(L, 2)));
}

// The word is reinterpreted as signed so that the sign bit fills from the left. Large counts leave
// only the sign: -8 shifted by 40 gives -1.
int32_t MathSar(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  return Signed(L, ShiftArith32(static_cast<int32_t>(Word(L, 1)), Int(L, 2)));
}

// The root is taken as the power 1/n, so a negative x gives NaN unless 1/n is a whole number.
int32_t MathRt(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const double x = Num(L, 1), n = Num(L, 2);
  if (n == 0) return ERR_ZERODIVISION;
  if (n < 0) return ERR_WRONGUSAGE;
  return Result(L, std::pow(x, 1.0 / n));
}

// The range includes lo but not hi, and x is moved by one span at most. With 0 and 10, 12 gives 0
// + 2 = 2, -3 gives 10 - 3 = 7, and 10 itself gives 0.
int32_t MathWrap(VMState* L) {
  CheckArgs(L, 3, 3, 0, 0);
  const double x = Num(L, 1), lo = Num(L, 2), hi = Num(L, 3);
  if (x < lo) return Result(L, hi + (x - lo));
  if (x >= hi) return Result(L, lo + (x - hi));
  return Result(L, x);
}

// Both bounds belong to the range. The lower one is tested first, so it wins for x = 5 when lo is
// 8 and hi is 3.
int32_t MathLimit(VMState* L) {
  CheckArgs(L, 3, 3, 0, 0);
  const double x = Num(L, 1), lo = Num(L, 2), hi = Num(L, 3);
  if (x < lo) return Result(L, lo);
  if (x > hi) return Result(L, hi);
  return Result(L, x);
}

// Bit n (0 to 31) of x, for BitSet, BitTest and BitClear.
bool BitArgs(VMState* L, uint32_t* x, uint32_t* bit) {
  // The argument count is checked here on behalf of the three callers, which therefore don't call
  // CheckArgs themselves.
  CheckArgs(L, 2, 2, 0, 0);
  *x = Word(L, 1);
  const int32_t n = Int(L, 2);
  // Must come before the shift, which C++ leaves undefined for counts outside 0 to 31. The callers
  // turn false into ERR_WRONGUSAGE.
  if (n < 0 || n > 31) return false;
  *bit = 1u << n;
  return true;
}

int32_t MathBitSet(VMState* L) {
  uint32_t x, bit;
  if (!BitArgs(L, &x, &bit)) return ERR_WRONGUSAGE;
  return Unsigned(L, x | bit);
}
int32_t MathBitTest(VMState* L) {
  uint32_t x, bit;
  if (!BitArgs(L, &x, &bit)) return ERR_WRONGUSAGE;
  return Signed(L, (x & bit) ? 1 : 0);
}
// Inverting the single bit gives a mask that keeps the other 31: 15 with bit 1 cleared gives 13.
int32_t MathBitClear(VMState* L) {
  uint32_t x, bit;
  if (!BitArgs(L, &x, &bit)) return ERR_WRONGUSAGE;
  return Unsigned(L, x & ~bit);
}

int32_t MathBitXor(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  return Unsigned(L, Word(L, 1) ^ Word(L, 2));
}

// The result is unsigned, so the complement of 0 is 4294967295 and not -1.
int32_t MathBitComplement(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  return Unsigned(L, ~Word(L, 1));
}

// Negative zero and NaN fail both comparisons and give 0.
int32_t MathSgn(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const double x = Num(L, 1);
  return Signed(L, x < 0 ? -1 : (x > 0 ? 1 : 0));
}

template <bool kLeft>
int32_t Rotate(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  const uint32_t x = Word(L, 1);
  const int32_t n = Int(L, 2);
  const int32_t size = NumberToInt32(OptArgNumber(L, 3, INT_SIZE_INTEGER));
  switch (size) {
    // A rotation to the right is done as one to the left by the rest of the 32 bits: right by 1 is
    // left by 31. For a count of 0 this passes 32, which RotateLeft32 reduces to 0 again.
    case INT_SIZE_INTEGER: return Unsigned(L, RotateLeft32(x, kLeft ? n : 32 - (n & 31)));
    // The narrow sizes drop the higher bits of x first. Rotating 0x8001 left by 1 in 16 bits gives
    // 0x0002 | 0x0001 = 3.
    case INT_SIZE_SHORT: return Unsigned(L, RotateNarrow(x, n, 16, kLeft));
    case INT_SIZE_BYTE: return Unsigned(L, RotateNarrow(x, n, 8, kLeft));
    default: return ERR_WRONGUSAGE;
  }
}

// Cuts x to the low bits of the chosen size, then reads them as signed or unsigned: 200 as a byte
// is -56 when signed and 200 when not.
int32_t MathCast(VMState* L) {
  CheckArgs(L, 3, 3, 0, 0);
  const uint32_t x = Word(L, 1);
  const bool is_signed = Int(L, 2) != 0;
  switch (Int(L, 3)) {
    case INT_SIZE_BYTE:
      return is_signed ? Signed(L, static_cast<int8_t>(x & 0xFF)) : Unsigned(L, x & 0xFF);
    case INT_SIZE_SHORT:
      return is_signed ? Signed(L, static_cast<int16_t>(x & 0xFFFF)) : Unsigned(L, x & 0xFFFF);
    case INT_SIZE_INTEGER:
      return is_signed ? Signed(L, static_cast<int32_t>(x)) : Unsigned(L, x);
    default:
      return ERR_WRONGUSAGE;
  }
}

int32_t MathHypot(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  return Result(L, std::hypot(Num(L, 1), Num(L, 2)));
}

// With 16 only the low two bytes are swapped and the upper half is dropped: 0x1234 becomes 0x3412.
// With 32 all four are reversed: 0x12345678 becomes 0x78563412.
int32_t MathEndianSwap(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const uint32_t x = Word(L, 1);
  switch (Int(L, 2)) {
    case 16: return Unsigned(L, ((x & 0xFF) << 8) | ((x >> 8) & 0xFF));
    case 32: return Unsigned(L, __builtin_bswap32(x));
    default: return ERR_WRONGUSAGE;
  }
}

// The null entry marks the end, so new commands go before it. OpenMathLib hands this same table to
// both registrations.
const CommandEntry kMathCommands[] = {
    {"Abs", Unary<Absolute>},
    {"Sin", Unary<Sine>},
    {"Cos", Unary<Cosine>},
    {"Tan", Unary<Tangent>},
    {"ASin", Unary<ArcSine>},
    {"ACos", Unary<ArcCosine>},
    {"ATan", Unary<ArcTangent>},
    {"ATan2", MathATan2},
    {"Ceil", Unary<Ceiling>},
    {"Floor", Unary<Floored>},
    {"Mod", MathMod},
    {"FrExp", MathFrExp},
    {"LdExp", MathLdExp},
    {"Sqrt", Unary<SquareRoot>},
    {"Min", MinMax<false>},
    {"Max", MinMax<true>},
    {"Log", MathLog},
    {"Ld", Unary<BinaryLog>},
    {"Ln", Unary<NaturalLog>},
    {"Exp", Unary<Exponential>},
    {"Deg", Unary<ToDegrees>},
    {"Pow", MathPow},
    {"Rad", Unary<ToRadians>},
    {"Rnd", MathRnd},
    {"RndF", MathRndF},
    {"Add", MathAdd},
    {"Sub", MathSub},
    {"Div", MathDiv},
    {"Mul", MathMul},
    {"Round", MathRound},
    {"Int", MathInt},
    {"Frac", Unary<Fraction>},
    {"Shr", MathShr},
    {"Shl", MathShl},
    {"Rt", MathRt},
    {"Wrap", MathWrap},
    {"Limit", MathLimit},
    {"BitSet", MathBitSet},
    {"BitTest", MathBitTest},
    {"BitClear", MathBitClear},
    {"BitXor", MathBitXor},
    {"BitComplement", MathBitComplement},
    {"Sgn", MathSgn},
    {"Sar", MathSar},
    {"Ror", Rotate<false>},
    {"Rol", Rotate<true>},
    {"Cast", MathCast},
    {"Hypot", MathHypot},
    {"EndianSwap", MathEndianSwap},
    {nullptr, nullptr},
};

const ConstantEntry kMathConstants[] = {
    {"PI", nullptr, 3.141592653589793},
    {nullptr, nullptr, 0},
};

}  // namespace

// Rnd and RndF draw from drand48(), so srand48() decides their sequence. The seed is the time in
// whole seconds: two starts within the same second get the same numbers. Seeding is skipped when
// the group fails to register.
int32_t OpenMathLib(VMState* L) {
  RegisterCommands(L, nullptr, kMathCommands, 0);
  RegisterConstants(L, kMathConstants, 0);
  if (int32_t err = RegisterCommandGroup(kMathCommands, "math")) return err;
  const auto now = static_cast<long>(std::time(nullptr));
  std::srand(static_cast<unsigned>(now));
  srand48(now);
  return 0;
}

}  // namespace ov
