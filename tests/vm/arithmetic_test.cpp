// Arithmetic, 32-bit integer and bit operations, comparisons and equality,
// run through the interpreter on constant operands.
#include <cmath>

#include "vm_fixture.h"

namespace ov::test {
namespace {

class ArithmeticTest : public VMFixture {
 protected:
  // Runs R0 = op(K0, K1) and returns R0, or the error code in `code`.
  double Binary(OpCode op, Constant a, Constant b, int32_t* code) {
    FunctionSpec f;
    f.constants = {a, b};
    f.code = {ABC(op, 0, K(0), K(1)), ABC(VOP_RETURN, 0, 2, 0), RET0};
    *code = Run(f, 1);
    // On an error the answer is a plain 0, which is also a possible result, so callers look at the
    // code before the value.
    return *code == 0 ? VMToNumber(L, -1) : 0;
  }
  // Runs a comparison: answers 1 when the test took its jump (true).
  int Compare(OpCode op, Constant a, Constant b, int32_t* code) {
    FunctionSpec f;
    f.constants = {a, b};
    // When the test holds, the jump skips the two instructions that return 0 and lands on the load
    // of 1. When it fails, the jump itself is passed over and 0 is returned. An error gives -1,
    // which neither path produces.
    f.code = {ABC(op, 1, K(0), K(1)), MakeJump(2), ABC(VOP_LOADINT, 0, 0, 0), ABC(VOP_RETURN, 0, 2, 0),
              ABC(VOP_LOADINT, 0, 1, 0), ABC(VOP_RETURN, 0, 2, 0), RET0};
    *code = Run(f, 1);
    return *code == 0 ? static_cast<int>(VMToNumber(L, -1)) : -1;
  }
};

struct BinaryCase {
  OpCode op;
  Constant a, b;
  double expected;
  int32_t code;
};

// Integer division cuts both operands first, so 7.9 by 0.5 divides by 0 and raises. -2^31 by -1
// does not fit 32 bits, and the quotient stays -2^31. The remainder takes the sign of the
// dividend: -7 by 2 is -1, and 7 by -3 is 1.
TEST_F(ArithmeticTest, BinaryOperations) {
  const double two31 = 2147483648.0;
  // Bit results are read as unsigned: 1 shifted left by 31 is 2147483648, and -1 shifted right by
  // 28 is 15, with zeros coming in at the top. A count of 65 is masked to 1, so 1 becomes 2.
  const BinaryCase cases[] = {
      {VOP_ADD, 1.0, 2.0, 3, 0},
      {VOP_ADD, std::string("10"), 5.0, 15, 0},
      {VOP_ADD, Nil{}, 1.0, 1, 0},
      {VOP_ADD, std::string("$ff"), 1.0, 256, 0},
      {VOP_ADD, std::string("abc"), 1.0, 0, ERR_WRONGOP},
      {VOP_SUBTRACT, 1.0, 3.0, -2, 0},
      {VOP_MULTIPLY, 2.5, 4.0, 10, 0},
      {VOP_DIVIDE, 7.0, 2.0, 3.5, 0},
      {VOP_DIVIDE, 1.0, 0.0, 0, ERR_ZERODIVISION},
      {VOP_DIVIDE, 1.0, -0.0, 0, ERR_ZERODIVISION},
      {VOP_INTDIVIDE, 7.0, -2.0, -3, 0},
      {VOP_INTDIVIDE, -7.0, 2.0, -3, 0},
      {VOP_INTDIVIDE, 7.9, 0.5, 0, ERR_ZERODIVISION},
      {VOP_INTDIVIDE, -two31, -1.0, -two31, 0},
      {VOP_INTDIVIDE, 5.0, -1.0, -5, 0},
      {VOP_INTDIVIDE, 1e300, 1.0, 2147483647, 0},
      {VOP_MODULO, -7.0, 2.0, -1, 0},
      {VOP_MODULO, 7.0, -3.0, 1, 0},
      {VOP_MODULO, 12345.0, -1.0, 0, 0},
      {VOP_MODULO, -two31, -1.0, 0, 0},
      {VOP_MODULO, 1.0, 0.0, 0, ERR_ZERODIVISION},
      {VOP_SHIFTLEFT, 1.0, 32.0, 0, 0},
      {VOP_SHIFTLEFT, 1.0, 31.0, two31, 0},
      {VOP_SHIFTLEFT, 1.0, 65.0, 2, 0},  // only the low six bits count
      {VOP_SHIFTLEFT, 1.0, 1e20, 0, 0},  // saturates to 2^31-1: low bits 63
      {VOP_SHIFTRIGHT, -1.0, 28.0, 15, 0},
      {VOP_SHIFTRIGHT, 4294967295.0, 40.0, 0, 0},
      {VOP_BITAND, -1.0, 255.0, 255, 0},
      {VOP_BITOR, 4294967296.0, 0.0, 4294967295.0, 0},
      {VOP_BITOR, 1e30, 0.0, 4294967295.0, 0},
      {VOP_BITOR, -1e30, 0.0, two31, 0},
      {VOP_BITOR, NAN, 0.0, two31, 0},
      {VOP_BITXOR, 5.0, 3.0, 6, 0},
      {VOP_POWER, 2.0, 10.0, 1024, 0},
      {VOP_ADD, Nil{}, Nil{}, 0, 0},
  };
  for (const BinaryCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << OpcodeNames[c.op] << " expected " << c.expected);
    int32_t code;
    double r = Binary(c.op, c.a, c.b, &code);
    EXPECT_EQ(code, c.code);
    if (c.code == 0) {
      EXPECT_EQ(r, c.expected);
    }
    VMSetTop(L, 0);
  }
}

// The remainder of positive divisors takes a shortcut through doubles; it
// must give the 32-bit integer remainder of the truncated operands, bit for
// bit, at the edges of the range, for fractions and for signs.
TEST_F(ArithmeticTest, RemainderOfPositiveDivisorsIsTheIntegerRemainder) {
  const double values[] = {0.0, -0.0, 1.0, -1.0, 6.0, 7.0, -7.0, 7.9, -7.9, 1e9, -1e9, 2147483647.0, 2147483647.9,
                           -2147483648.0, -2147483648.9, 2147483648.0, -2147483649.0, 3e9, -3e9, 123456789.0};
  // None of these is below 1, so no divisor is cut to 0, which would raise in the interpreter and
  // be undefined for the % below. 1.5 is cut to 1.
  const double divisors[] = {1.0, 1.5, 2.0, 3.0, 7.0, 10.0, 65536.0, 1e9 + 7, 2147483647.0, 2147483647.5,
                             2147483648.0, 5e9};
  for (double a : values)
    for (double b : divisors) {
      int32_t code = 0;
      const double got = Binary(VOP_MODULO, a, b, &code);
      ASSERT_EQ(code, 0);
      const int32_t n = NumberToInt32(a), d = NumberToInt32(b);
      // The smallest int32 % -1 is undefined in C++, so a divisor of -1 is answered as 0 without
      // the operation.
      const double want = d == -1 ? 0 : n % d;
      EXPECT_EQ(got, want) << a << " % " << b;
      // An integer remainder has no negative zero but a floating one does, so -7 by 7 must give
      // +0. EXPECT_EQ takes -0.0 and 0.0 as equal, hence the separate look at the sign bit.
      EXPECT_EQ(std::signbit(got), std::signbit(want)) << a << " % " << b;
      VMSetTop(L, 0);
    }
}

// Nil, 0, -0.0 and the empty string are false to VOP_LOGICNOT, while the string 0 is true. The
// sign of a negated nil is not tested, since -0.0 equals 0.0.
TEST_F(ArithmeticTest, UnaryOperations) {
  struct Case {
    OpCode op;
    Constant v;
    double expected;
    int32_t code;
  } cases[] = {
      {VOP_NEGATE, 5.0, -5, 0},          {VOP_NEGATE, std::string("2"), -2, 0},
      {VOP_NEGATE, Nil{}, -0.0, 0},      {VOP_NEGATE, std::string("x"), 0, ERR_WRONGOP},
      {VOP_BITNOT, 0.0, 4294967295.0, 0}, {VOP_BITNOT, -1.0, 0, 0},
      {VOP_LOGICNOT, 0.0, 1, 0},         {VOP_LOGICNOT, std::string(""), 1, 0},
      {VOP_LOGICNOT, Nil{}, 1, 0},       {VOP_LOGICNOT, std::string("0"), 0, 0},
      {VOP_LOGICNOT, -0.0, 1, 0},        {VOP_LOGICNOT, 3.0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(OpcodeNames[c.op]);
    FunctionSpec f;
    f.constants = {c.v};
    f.code = {ABx(VOP_LOADCONST, 1, 0), ABC(c.op, 0, 1, 0), ABC(VOP_RETURN, 0, 2, 0), RET0};
    int32_t code = Run(f, 1);
    EXPECT_EQ(code, c.code);
    if (code == 0) {
      EXPECT_EQ(VMToNumber(L, -1), c.expected);
    }
    VMSetTop(L, 0);
  }
}

// A row that raises expects -1, the answer of Compare after an error.
struct CompareCase {
  OpCode op;
  Constant a, b;
  int expected;
  int32_t code;
};

// Nil equals both 0 and the empty string, yet comparing those two with each other raises
// ERR_NUMSTRCMP. Against numbers nil orders as 0: less than 1, not less than -1.
TEST_F(ArithmeticTest, ComparisonsTreatNilAsZeroOrEmpty) {
  // Strings compare by bytes and over their full length: B (66) comes before a (97), and a is less
  // than a\0b. The explicit length of 3 keeps std::string from ending at the NUL.
  const CompareCase cases[] = {
      {VOP_IFEQUAL, Nil{}, 0.0, 1, 0},
      {VOP_IFEQUAL, Nil{}, std::string(""), 1, 0},
      {VOP_IFEQUAL, Nil{}, Nil{}, 1, 0},
      {VOP_IFEQUAL, Nil{}, 1.0, 0, 0},
      {VOP_IFEQUAL, 0.0, std::string(""), -1, ERR_NUMSTRCMP},
      {VOP_IFEQUAL, std::string("a"), std::string("a"), 1, 0},
      {VOP_IFEQUAL, std::string("a"), std::string("A"), 0, 0},
      {VOP_IFEQUAL, 1.0, 1.0, 1, 0},
      {VOP_IFLESS, Nil{}, 1.0, 1, 0},
      {VOP_IFLESS, Nil{}, -1.0, 0, 0},
      {VOP_IFLESS, Nil{}, Nil{}, 0, 0},
      {VOP_IFLESS, -1.0, Nil{}, 1, 0},
      {VOP_IFLESS, std::string("B"), std::string("a"), 1, 0},
      {VOP_IFLESS, std::string("a"), std::string("a\0b", 3), 1, 0},
      {VOP_IFLESS, std::string("a\0c", 3), std::string("a\0b", 3), 0, 0},
      {VOP_IFLESS, 1.0, std::string("2"), -1, ERR_NUMSTRCMP},
      {VOP_IFLESSEQUAL, Nil{}, Nil{}, 1, 0},
      {VOP_IFLESSEQUAL, Nil{}, 0.0, 1, 0},
      {VOP_IFLESSEQUAL, Nil{}, -0.5, 0, 0},
      {VOP_IFLESSEQUAL, Nil{}, std::string("x"), 0, 0},
      {VOP_IFLESSEQUAL, 2.0, 2.0, 1, 0},
      {VOP_IFLESSEQUAL, std::string("b"), std::string("a"), 0, 0},
      {VOP_IFLESSEQUAL, std::string("b"), 1.0, -1, ERR_NUMSTRCMP},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << OpcodeNames[c.op] << " expected " << c.expected);
    int32_t code;
    EXPECT_EQ(Compare(c.op, c.a, c.b, &code), c.expected);
    EXPECT_EQ(code, c.code);
    VMSetTop(L, 0);
  }
}

TEST_F(ArithmeticTest, TableAgainstNumberIsWrongOperation) {
  FunctionSpec f;
  f.constants = {1.0};
  // R0 holds the table. Meeting a number, it raises ERR_WRONGOP and not the ERR_NUMSTRCMP of a
  // number against a string.
  f.code = {ABC(VOP_MAKETABLE, 0, 0, 0), ABC(VOP_IFEQUAL, 1, 0, K(0)), MakeJump(0), RET0};
  EXPECT_EQ(Run(f), ERR_WRONGOP);
  f.code = {ABC(VOP_MAKETABLE, 0, 0, 0), ABC(VOP_ADD, 1, 0, K(0)), RET0};
  EXPECT_EQ(Run(f), ERR_WRONGOP);
}

}  // namespace
}  // namespace ov::test
