// The arithmetic expression evaluator behind the string group's Eval: a
// tokenizer and a precedence-climbing parser that computes while it parses.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ov {

struct EvalVariable {
  std::string name;
  double value = 0;
};

// Nested parentheses and unary operators beyond this depth fail with
// ERR_COMPLEXEXPR rather than exhausting the C stack.
inline constexpr int kMaxEvalDepth = 200;

// Evaluates the expression (it ends at its end or at a zero byte). Answers 0
// and stores the value, or answers the ERR_ code that ended the evaluation.
int32_t EvaluateExpression(std::string_view expression, std::span<const EvalVariable> variables, double* value);

// Checks a variable name: at most 64 characters, an ASCII letter or "_"
// first, then letters, digits, "_", "$" or "!".
bool IsValidEvalVariableName(std::string_view name);

}  // namespace ov
