/*
 * Checks the expression evaluator through its result code and value. One table runs short
 * expressions against the variables x = 2 and xy = 3, and the other tests cover nesting depth, the
 * abort flag and the form of variable names. The abort flag is shared VM state, so the test that
 * sets it also clears it.
 */
#include "stdlib/eval_expr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {
namespace {

struct Case {
  const char* expression;
  double value;   // when code is 0
  int32_t code;
};

TEST(Eval, TableOfExpressions) {
  const std::vector<EvalVariable> vars = {{"x", 2}, {"xy", 3}};
  // Powers group from the right, 2^(3^2) = 2^9 = 512, and bind tighter than the minus sign, so
  // -2^2 is -4. Comparisons yield 1 or 0 and chain from the left: 1 < 2 gives 1, and 1 < 3 gives
  // 1. Names ignore case.
  const Case cases[] = {
      {"2+3*4", 14, 0},
      {"(2+3)*4", 20, 0},
      {"2^3^2", 512, 0},
      {"-2^2", -4, 0},
      {"-2*3", -6, 0},
      {"7\\2", 3, 0},
      {"-7\\2", -3, 0},
      {"-7%3", -1, 0},
      {"7\\0", 0, ERR_ZERODIVISION},
      {"7%0", 0, ERR_ZERODIVISION},
      {"1/0", 0, ERR_ZERODIVISION},
      {"-2147483648 \\ -1", -2147483648.0, 0},
      {"-2147483648 % -1", 0, 0},
      {"1 << 4", 16, 0},
      {"1<<4", 0, ERR_VALUEEXPECTED},
      {"1 << 32", 0, 0},
      {"$80000000 >> 31", 1, 0},
      {"~0", 4294967295.0, 0},
      {"5 ~ 3", 6, 0},
      {"6 & 3 | 8", 10, 0},
      {"1 < 2 < 3", 1, 0},
      {"3 = 3", 1, 0},
      {"1 <> 1", 0, 0},
      {"2 >= 3", 0, 0},
      {"0 or 5", 5, 0},
      {"4 or 5", 4, 0},
      {"4 and 5", 5, 0},
      {"0 and 5", 0, 0},
      {"not 0", 1, 0},
      {"NOT 3", 0, 0},
      {"xy*x", 6, 0},
      {"X+1", 3, 0},
      {"$ff + 1", 256, 0},
      {"1 2", 0, ERR_SYNTAXERROR},
      {"(1", 0, ERR_UNMPARENTHESES},
      {"", 0, ERR_VALUEEXPECTED},
      {"1 .. 2", 0, ERR_WRONGOPCST},
      {"$", 0, ERR_SYNTAXERROR},
      {"y", 0, ERR_VALUEEXPECTED},
  };
  for (const Case& c : cases) {
    // No row expects this value, so a success that never stores its result is noticed.
    double v = -12345;
    const int32_t code = EvaluateExpression(c.expression, vars, &v);
    EXPECT_EQ(code, c.code) << c.expression;
    if (c.code == 0) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.expression;
    }
  }
}

TEST(Eval, DeepNestingIsRefused) {
  // Brackets and signs are tested apart, as each must hit the depth limit before the call stack
  // runs out.
  std::string deep(10000, '(');
  deep += "1";
  double v = 0;
  EXPECT_EQ(EvaluateExpression(deep, {}, &v), ERR_COMPLEXEXPR);
  std::string negations(10000, '-');
  negations += "1";
  EXPECT_EQ(EvaluateExpression(negations, {}, &v), ERR_COMPLEXEXPR);
}

TEST(Eval, UserAbortStopsTheEvaluation) {
  double v = 0;
  VMSetAbortFlag(1);
  EXPECT_EQ(EvaluateExpression("1 + 2", {}, &v), ERR_USERABORT);
  VMSetAbortFlag(0);
  EXPECT_EQ(EvaluateExpression("1 + 2", {}, &v), 0);
  EXPECT_EQ(v, 3);
}

TEST(Eval, VariableNames) {
  EXPECT_TRUE(IsValidEvalVariableName("_a1$!"));
  EXPECT_TRUE(IsValidEvalVariableName(std::string(64, 'a')));
  EXPECT_FALSE(IsValidEvalVariableName(std::string(65, 'a')));
  EXPECT_FALSE(IsValidEvalVariableName("1a"));
  EXPECT_FALSE(IsValidEvalVariableName(""));
  EXPECT_FALSE(IsValidEvalVariableName("a-b"));
}

}  // namespace
}  // namespace ov
