/*
 * Computes an arithmetic expression straight from its text, with no syntax tree in between. The
 * tokenizer always holds one token of lookahead, which the parser inspects to decide whether to go
 * on, so each parsing step must leave the token after its own part loaded. Expression() and
 * Value() call each other for operands, parentheses and unary operators, and finished pairs of
 * operands are combined at once. The first error code travels up through all the calls and ends
 * the evaluation.
 */
#include "stdlib/eval_expr.h"

#include <cmath>

#include "core/number_literal.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

// Single characters stand for themselves as tokens, with codes up to 255, so the named operators
// start at 256 to stay clear of them. 0 is free for the end because the text is cut at its first
// zero byte.
enum Token : int {
  TK_END = 0,
  TK_NUMBER = 1000,
  TK_SHL = 256,
  TK_SHR,
  TK_CONCAT,
  TK_NE,
  TK_LE,
  TK_GE,
  TK_AND,
  TK_OR,
  TK_NOT,
};

struct MultiCharOperator {
  std::string_view text;
  Token token;
};
// Looked up in this order.
constexpr MultiCharOperator kMultiCharOperators[] = {
    {"<<", TK_SHL}, {">>", TK_SHR}, {"..", TK_CONCAT}, {"<>", TK_NE}, {"<=", TK_LE},
    {">=", TK_GE},  {"and", TK_AND}, {"or", TK_OR},     {"not", TK_NOT},
};

// An operator is taken only when its left priority is above the current limit, and its right
// priority becomes the limit for its right operand. Equal values group to the left: 10-4-3 is
// (10-4)-3 = 3. A right value one lower groups to the right: 2^3^2 is 2^9 = 512.
struct BinaryPriority {
  int left;
  int right;
};

// Left and right priorities of a binary operator; left 0 for none.
BinaryPriority PriorityOf(int token) {
  switch (token) {
    case '+': case '-': return {10, 10};
    case '*': case '/': case '\\': case '%': return {11, 11};
    case TK_SHL: case TK_SHR: return {9, 9};
    case '|': return {6, 6};
    case '&': return {8, 8};
    case '~': return {7, 7};
    case '^': return {14, 13};
    case TK_CONCAT: return {5, 4};
    case TK_NE: case '=': case '<': case TK_LE: case '>': case TK_GE: return {3, 3};
    case TK_AND: return {2, 2};
    case TK_OR: return {1, 1};
    default: return {0, 0};
  }
}

// Lies between "*" (11) and the left priority of "^" (14), so a unary operator takes in a power
// but not a product: -2^2 gives -4, while in -2*3 the minus applies to the 2 alone.
constexpr int kUnaryLimit = 12;

// Bit operands keep their unsigned bit pattern, as command arguments do.
uint32_t ArgWord(double x) { return static_cast<uint32_t>(NumberToArgInt(x)); }

bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Bytes outside A to Z stay as they are, so non-ASCII letters match only in the same case.
unsigned char AsciiLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (AsciiLower(static_cast<unsigned char>(a[i])) != AsciiLower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

class Evaluator {
 public:
  Evaluator(std::string_view text, std::span<const EvalVariable> variables) : variables_(variables) {
    // The expression ends at a zero byte, as the text it came from does.
    const size_t nul = text.find('\0');
    text_ = nul == std::string_view::npos ? text : text.substr(0, nul);
  }

  // Next() has to load the first token before Expression() looks at it. Anything left over, such
  // as the 3 in "2 3" or a stray ")", is a syntax error. Since operands are written directly to
  // value, it can hold a partial result after an error.
  int32_t Run(double* value) {
    if (int32_t err = Next()) return err;
    if (int32_t err = Expression(-1, value)) return err;
    return token_ == TK_END ? 0 : ERR_SYNTAXERROR;
  }

 private:
  // Whether the text at pos begins with word and is not followed by a
  // letter or a digit.
  bool WordAt(size_t pos, std::string_view word) const {
    // Needs pos to be no larger than the text size, or the unsigned subtraction would wrap; Next()
    // checks for the end first.
    if (text_.size() - pos < word.size()) return false;
    if (!EqualsIgnoringCase(text_.substr(pos, word.size()), word)) return false;
    const size_t after = pos + word.size();
    if (after >= text_.size()) return true;
    const auto c = static_cast<unsigned char>(text_[after]);
    return !IsAsciiLetter(c) && !IsAsciiDigit(c);
  }

  int32_t Next() {
    // Long expressions over many variables stop when the user asks.
    if (AbortFlag) return ERR_USERABORT;
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) pos_++;
    if (pos_ >= text_.size()) {
      token_ = TK_END;
      return 0;
    }
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (IsAsciiDigit(c) || c == '$') {
      size_t consumed = 0;
      int32_t err = 0;
      // The literal parser gets the whole remaining text and reports how much of it was the
      // number.
      number_ = ParseNumberLiteral(text_.substr(pos_), &consumed, &err);
      if (err) return err;
      pos_ += consumed;
      token_ = TK_NUMBER;
      return 0;
    }
    for (const auto& op : kMultiCharOperators) {
      if (WordAt(pos_, op.text)) {
        pos_ += op.text.size();
        token_ = op.token;
        return 0;
      }
    }
    // Operators were tried before this, so a variable named "and" is never reached. Among names
    // that differ only in case, the earlier one wins.
    for (const auto& var : variables_) {
      if (!var.name.empty() && WordAt(pos_, var.name)) {
        pos_ += var.name.size();
        number_ = var.value;
        token_ = TK_NUMBER;
        return 0;
      }
    }
    // Unknown characters are passed on too; the parser turns them down with ERR_VALUEEXPECTED or
    // ERR_SYNTAXERROR, depending on where they stand.
    token_ = c;
    pos_++;
    return 0;
  }

  // Reads one operand and leaves the token after it loaded. An empty expression ends here with
  // ERR_VALUEEXPECTED, as the end token starts no operand.
  int32_t Value(double* v) {
    if (token_ == TK_NUMBER) {
      *v = number_;
      return Next();
    }
    if (token_ == '(') {
      if (int32_t err = Next()) return err;
      if (int32_t err = Expression(-1, v)) return err;
      if (token_ != ')') return ERR_UNMPARENTHESES;
      return Next();
    }
    if (token_ == '-' || token_ == TK_NOT || token_ == '~') {
      const int op = token_;
      if (int32_t err = Next()) return err;
      double x = 0;
      if (int32_t err = Expression(kUnaryLimit, &x)) return err;
      if (op == '-') {
        *v = -x;
      } else if (op == TK_NOT) {
        *v = x == 0 ? 1 : 0;
      } else {
        *v = static_cast<double>(~ArgWord(x));
      }
      return 0;
    }
    return ERR_VALUEEXPECTED;
  }

  // Right operands count towards the depth as well as parentheses and unary operators. The early
  // return leaves depth_ raised, which doesn't matter because the error ends the whole evaluation.
  int32_t Expression(int limit, double* v) {
    if (++depth_ > kMaxEvalDepth) return ERR_COMPLEXEXPR;
    int32_t err = Value(v);
    while (!err) {
      const BinaryPriority prio = PriorityOf(token_);
      // The test for 0 is needed apart from the limit, since the outermost limit is -1 and 0 would
      // pass it. It stops the loop at the end, at ")" and at a token that is no binary operator.
      if (prio.left == 0 || prio.left <= limit) break;
      const int op = token_;
      double rhs = 0;
      if ((err = Next()) || (err = Expression(prio.right, &rhs))) break;
      err = Apply(op, v, rhs);
    }
    depth_--;
    return err;
  }

  // Replaces the left operand in v with the result. Both sides are already computed, so "and" and
  // "or" do not skip the right one: "0 and 1/0" still fails with ERR_ZERODIVISION.
  static int32_t Apply(int op, double* v, double r) {
    const double l = *v;
    switch (op) {
      case '+': *v = l + r; return 0;
      case '-': *v = l - r; return 0;
      case '*': *v = l * r; return 0;
      case '^': *v = std::pow(l, r); return 0;
      case '/':
        if (r == 0) return ERR_ZERODIVISION;
        *v = l / r;
        return 0;
      case '\\':
      case '%': {
        const int32_t a = NumberToInt32(l), b = NumberToInt32(r);
        // Tested after the conversion to whole numbers, so a divisor of 0.5 counts as zero here
        // although "/" accepts it.
        if (b == 0) return ERR_ZERODIVISION;
        // Dividing by -1 is done apart so that the smallest value cannot trap.
        if (b == -1) {
          *v = op == '\\' ? static_cast<double>(static_cast<int32_t>(0u - static_cast<uint32_t>(a))) : 0.0;
        } else {
          *v = op == '\\' ? a / b : a % b;
        }
        return 0;
      }
      case TK_SHL:
      case TK_SHR: {
        const uint32_t a = ArgWord(l);
        // Only the low six bits of the count matter: 32 to 63 give 0, and 64 acts as 0. The test
        // for 32 also keeps the C shift within its defined range.
        const uint32_t n = static_cast<uint32_t>(NumberToInt32(r)) & 63;
        *v = n >= 32 ? 0.0 : static_cast<double>(op == TK_SHL ? a << n : a >> n);
        return 0;
      }
      case '|': *v = static_cast<double>(ArgWord(l) | ArgWord(r)); return 0;
      case '&': *v = static_cast<double>(ArgWord(l) & ArgWord(r)); return 0;
      case '~': *v = static_cast<double>(ArgWord(l) ^ ArgWord(r)); return 0;
      case TK_CONCAT: return ERR_WRONGOPCST;
      case TK_NE: *v = l != r; return 0;
      case '=': *v = l == r; return 0;
      case '<': *v = l < r; return 0;
      case TK_LE: *v = l <= r; return 0;
      case '>': *v = l > r; return 0;
      case TK_GE: *v = l >= r; return 0;
      // The result is an operand rather than a plain truth value: "5 and 7" gives 7 and "5 or 7"
      // gives 5.
      case TK_AND: *v = (l != 0 && r != 0) ? r : 0; return 0;
      case TK_OR: *v = l != 0 ? l : r; return 0;
      default: return ERR_SYNTAXERROR;
    }
  }

  // A view into the caller's text, like variables_ into the caller's list; both must outlive the
  // evaluator.
  std::string_view text_;
  std::span<const EvalVariable> variables_;
  size_t pos_ = 0;
  int token_ = TK_END;
  double number_ = 0;
  int depth_ = 0;
};

}  // namespace

bool IsValidEvalVariableName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  const auto first = static_cast<unsigned char>(name[0]);
  // A digit or "$" in first place would be read by Next() as the start of a number, so neither may
  // open a name.
  if (!IsAsciiLetter(first) && first != '_') return false;
  for (char ch : name.substr(1)) {
    const auto c = static_cast<unsigned char>(ch);
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '_' && c != '$' && c != '!') return false;
  }
  return true;
}

int32_t EvaluateExpression(std::string_view expression, std::span<const EvalVariable> variables, double* value) {
  Evaluator evaluator(expression, variables);
  return evaluator.Run(value);
}

}  // namespace ov
