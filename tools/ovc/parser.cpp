/*
 * Turns script text into a syntax tree by recursive descent, reading one token at a time with a
 * single token of lookahead. Statement methods call expression methods and each other, and each
 * one leaves the first token it does not use in tok_ for its caller. Named constants are replaced
 * by their values on the way, so a definition must come before its use. Counters for functions,
 * blocks and loops decide where break, labels and gosub may stand, and two separate limits bound
 * recursion and tree depth. The first error ends the parse with an exception.
 */
#include "ovc/parser.h"

#include <algorithm>
#include <utility>

#include "ovc/compile_error.h"

namespace ov::ovc {
namespace {

ExprPtr NewExpr(ExprKind kind, int line) {
  auto e = std::make_unique<Expr>();
  e->kind = kind;
  e->line = line;
  return e;
}

StatPtr NewStat(StatKind kind, int line) {
  auto s = std::make_unique<Stat>();
  s->kind = kind;
  s->line = line;
  return s;
}

// ParseExpr takes an operator only when its left value is above the current limit, then parses the
// right operand with the right value as the new limit.
struct Priority {
  int left, right;
};

// Binary operator priorities, higher binds tighter; right-associative
// operators bind less on their right.
std::optional<Priority> BinaryPriority(Tok t) {
  switch (t) {
    case Tok::Or: return Priority{1, 1};
    case Tok::And: return Priority{2, 2};
    case Tok::Eq: case Tok::NotEq: case Tok::Less: case Tok::LessEq: case Tok::Greater:
    case Tok::GreaterEq:
      return Priority{3, 3};
    case Tok::Bar: return Priority{4, 4};
    case Tok::Tilde: return Priority{5, 5};
    case Tok::Amp: return Priority{6, 6};
    case Tok::ShiftLeft: case Tok::ShiftRight: return Priority{7, 7};
    // The lower right value groups to the right: in a chain of two, the second operator has 8
    // against a limit of 7 and is taken into the right operand of the first.
    case Tok::Concat: return Priority{8, 7};
    // Equal values group to the left: in a - b - c the second minus has 9 against a limit of 9, so
    // it waits until a - b is built.
    case Tok::Plus: case Tok::Minus: return Priority{9, 9};
    case Tok::Star: case Tok::Slash: case Tok::SlashSlash: case Tok::Percent:
      return Priority{10, 10};
    case Tok::Caret: return Priority{12, 11};
    default: return std::nullopt;
  }
}
// Lies between the multiplying operators (10) and Caret (12): -a * b is (-a) * b, but a Caret
// after a is applied before the minus.
constexpr int kUnaryPriority = 11;
// Counts ParseStatement and ParseExpr calls that are open at the same time, see NestingGuard.
constexpr int kMaxNesting = 200;
// Bounds the tree depth that loops build without recursion, as in a + b + c and so on, which
// kMaxNesting does not notice.
constexpr int kMaxChain = 1000;

}  // namespace

// Holds one level of nesting for the life of a scope, so each return path gives it back. When the
// constructor throws, the destructor does not run and the count stays raised; the error ends the
// parse anyway.
struct Parser::NestingGuard {
  explicit NestingGuard(Parser& p) : parser(p) {
    if (++parser.nesting_ > kMaxNesting) parser.Error("Expressions or blocks nested too deeply");
  }
  ~NestingGuard() { --parser.nesting_; }
  Parser& parser;
};

std::unique_ptr<FunctionBody> ParseScript(std::string_view source) {
  Parser parser(source);
  return parser.ParseChunk();
}

// Loads the first token, because the parse methods expect tok_ to hold the next unused one.
Parser::Parser(std::string_view source) : lexer_(source) { Advance(); }

// Keeps the line of the token just consumed, which ParseSuffixedExpr compares with the line of an
// opening parenthesis. A token already read by Ahead must be used up before the lexer is asked
// again, or it would be lost.
void Parser::Advance() {
  prevLine_ = tok_.line;
  if (ahead_) {
    tok_ = std::move(*ahead_);
    ahead_.reset();
  } else {
    tok_ = lexer_.Next();
  }
}

// Looks one token past tok_ without consuming anything; repeated calls give the same token. The
// reference points into ahead_, so it must not be used after the next Advance.
const Token& Parser::Ahead() {
  if (!ahead_) ahead_ = lexer_.Next();
  return *ahead_;
}

bool Parser::Accept(Tok t) {
  if (tok_.kind != t) return false;
  Advance();
  return true;
}

// Reports the line of the current token. Checks that run after the parser has moved on throw
// CompileError themselves with a saved line.
void Parser::Error(const std::string& message) const { throw CompileError(tok_.line, message); }

void Parser::Expect(Tok t, const char* context) {
  if (Accept(t)) return;
  std::string near = tok_.kind == Tok::Name || tok_.kind == Tok::String ? tok_.text
                                                                         : TokenText(tok_.kind);
  Error(std::string("\"") + TokenText(t) + "\" expected " + context + " near \"" + near + "\"");
}

std::string Parser::ExpectName(const char* context) {
  if (tok_.kind != Tok::Name) {
    Error(std::string("Name expected ") + context + " near \"" + TokenText(tok_.kind) + "\"");
  }
  std::string name = tok_.text;
  Advance();
  return name;
}

// These tokens stop ParseBlock but are not consumed. The caller checks for the one it needs, so a
// while body that stops at "until" fails in its own Expect.
bool Parser::BlockEnds(Tok t) {
  return t == Tok::End || t == Tok::EndKw || t == Tok::Else || t == Tok::Elseif ||
         t == Tok::Until;
}

std::unique_ptr<FunctionBody> Parser::ParseChunk() {
  auto main = std::make_unique<FunctionBody>();
  main->line = 0;
  main->body = ParseBlock();
  // A stray "end" or "else" also stops the block, so anything but the end of the input is an error
  // here.
  if (tok_.kind != Tok::End) {
    Error(std::string("Unexpected \"") + TokenText(tok_.kind) + "\"");
  }
  main->endLine = tok_.line;
  return main;
}

Block Parser::ParseBlock() {
  Block block;
  // Is 1 while the main chunk's own statements are parsed and 2 inside an "if" there; the label
  // check relies on this.
  ++blockDepth_;
  while (!BlockEnds(tok_.kind)) {
    if (Accept(Tok::Semicolon)) continue;
    // A const line adds no statement to the tree. Its name is not tied to the block: it stays
    // known from here to the end of the script.
    if (tok_.kind == Tok::Const) {
      ParseConst();
      continue;
    }
    block.push_back(ParseStatement());
  }
  --blockDepth_;
  return block;
}

StatPtr Parser::ParseStatement() {
  NestingGuard guard(*this);
  const int line = tok_.line;
  switch (tok_.kind) {
    case Tok::If:
      Advance();
      return ParseIf(line);
    case Tok::While: {
      Advance();
      auto s = NewStat(StatKind::While, line);
      s->exprs.push_back(ParseExpr());
      Expect(Tok::Do, "after the condition of while");
      ++loopDepth_;
      s->blocks.push_back(ParseBlock());
      --loopDepth_;
      Expect(Tok::EndKw, "to close while");
      return s;
    }
    case Tok::Do: {
      Advance();
      auto s = NewStat(StatKind::Do, line);
      s->blocks.push_back(ParseBlock());
      Expect(Tok::EndKw, "to close do");
      return s;
    }
    case Tok::For:
      Advance();
      return ParseFor(line);
    case Tok::Repeat: {
      Advance();
      auto s = NewStat(StatKind::Repeat, line);
      ++loopDepth_;
      s->blocks.push_back(ParseBlock());
      --loopDepth_;
      Expect(Tok::Until, "to close repeat");
      s->exprs.push_back(ParseExpr());
      return s;
    }
    case Tok::Function:
      Advance();
      return ParseFunctionStat(line);
    case Tok::Local:
      Advance();
      return ParseLocal(line);
    case Tok::Return:
      Advance();
      return ParseReturn(line);
    case Tok::Break:
      Advance();
      // Uses the saved line, since Advance has already moved tok_ on, perhaps to a later line.
      if (loopDepth_ == 0) throw CompileError(line, "\"break\" outside a loop");
      return NewStat(StatKind::Break, line);
    case Tok::DoubleColon: {
      Advance();
      auto s = NewStat(StatKind::Label, line);
      s->names.push_back(ExpectName("for the label"));
      Expect(Tok::DoubleColon, "to close the label");
      if (functionDepth_ != 0 || blockDepth_ != 1) {
        throw CompileError(line, "Labels are allowed only at the top level of the main chunk");
      }
      return s;
    }
    case Tok::Gosub: {
      Advance();
      // Only the function depth counts, so gosub may stand inside loops and other blocks of the
      // main chunk, unlike a label. Whether the label exists is not checked here.
      if (functionDepth_ != 0) throw CompileError(line, "\"gosub\" is allowed only in the main chunk");
      auto s = NewStat(StatKind::Gosub, line);
      s->names.push_back(ExpectName("after gosub"));
      return s;
    }
    case Tok::GosubReturn:
      Advance();
      if (functionDepth_ != 0) {
        throw CompileError(line, "\"gosubreturn\" is allowed only in the main chunk");
      }
      return NewStat(StatKind::GosubReturn, line);
    default:
      return ParseExprStatement();
  }
}

// Condition i belongs to block i, and an else adds one block without a condition: if, elseif and
// else together give two expressions and three blocks.
StatPtr Parser::ParseIf(int line) {
  auto s = NewStat(StatKind::If, line);
  s->exprs.push_back(ParseExpr());
  Expect(Tok::Then, "after the condition of if");
  s->blocks.push_back(ParseBlock());
  while (tok_.kind == Tok::Elseif) {
    Advance();
    s->exprs.push_back(ParseExpr());
    Expect(Tok::Then, "after the condition of elseif");
    s->blocks.push_back(ParseBlock());
  }
  if (Accept(Tok::Else)) s->blocks.push_back(ParseBlock());
  Expect(Tok::EndKw, "to close if");
  return s;
}

// The token after the first name decides the form: "=" makes a numeric loop, anything else a list
// of names before "in". A numeric loop keeps two expressions, or three when a step is written, so
// later stages must handle the missing step.
StatPtr Parser::ParseFor(int line) {
  std::string first = ExpectName("after for");
  StatPtr s;
  if (Accept(Tok::Assign)) {
    s = NewStat(StatKind::NumFor, line);
    s->names.push_back(first);
    s->exprs.push_back(ParseExpr());
    Expect(Tok::Comma, "after the start value of for");
    s->exprs.push_back(ParseExpr());
    if (Accept(Tok::Comma)) s->exprs.push_back(ParseExpr());
  } else {
    s = NewStat(StatKind::GenFor, line);
    s->names.push_back(first);
    while (Accept(Tok::Comma)) s->names.push_back(ExpectName("in the variables of for"));
    Expect(Tok::In, "in for");
    s->exprs = ParseExprList();
  }
  Expect(Tok::Do, "in for");
  ++loopDepth_;
  s->blocks.push_back(ParseBlock());
  --loopDepth_;
  Expect(Tok::EndKw, "to close for");
  return s;
}

// Produces an ordinary assignment of one function to one target; for a.b.c the target is c indexed
// in b indexed in a.
StatPtr Parser::ParseFunctionStat(int line) {
  // function a.b.c:m(...) assigns to the field path, with "self" for methods.
  const int nameLine = tok_.line;
  auto target = NewExpr(ExprKind::Name, nameLine);
  target->text = ExpectName("after function");
  bool method = false;
  while (tok_.kind == Tok::Dot || tok_.kind == Tok::Colon) {
    method = tok_.kind == Tok::Colon;
    Advance();
    target = ParseFieldName(std::move(target), nameLine, "in the function name");
    // A method name must be the last part of the path, so a further "." or ":" fails at the "("
    // that ParseFunctionBody expects.
    if (method) break;
  }
  auto s = NewStat(StatKind::Assign, line);
  auto fn = NewExpr(ExprKind::Function, line);
  fn->function = ParseFunctionBody(line, method);
  s->targets.push_back(std::move(target));
  s->exprs.push_back(std::move(fn));
  return s;
}

StatPtr Parser::ParseLocal(int line) {
  // Has a statement kind of its own, with the body in the statement itself and not in its
  // expression list.
  if (Accept(Tok::Function)) {
    auto s = NewStat(StatKind::LocalFunction, line);
    s->names.push_back(ExpectName("after local function"));
    s->function = ParseFunctionBody(line, false);
    return s;
  }
  auto s = NewStat(StatKind::Local, line);
  do {
    s->names.push_back(ExpectName("after local"));
  } while (Accept(Tok::Comma));
  if (Accept(Tok::Assign)) s->exprs = ParseExprList();
  return s;
}

// With "return" on one line and f() on the next, this gives a return without values, and
// ParseBlock then reads f() as a separate statement. Once a list has begun, it may run over
// several lines.
StatPtr Parser::ParseReturn(int line) {
  auto s = NewStat(StatKind::Return, line);
  // Values must start on the line of "return": code after a return at the
  // top level stays reachable through labels.
  if (!BlockEnds(tok_.kind) && tok_.kind != Tok::Semicolon && tok_.line == line) {
    s->exprs = ParseExprList();
  }
  return s;
}

// Calls and assignments begin alike, so the first expression is parsed before the token after it
// tells which one it is.
StatPtr Parser::ParseExprStatement() {
  const int line = tok_.line;
  ExprPtr first = ParseSuffixedExpr();
  if (tok_.kind != Tok::Assign && tok_.kind != Tok::Comma) {
    if (!first->IsCall()) Error("Syntax error: a statement must be a call or an assignment");
    auto s = NewStat(StatKind::Call, line);
    s->exprs.push_back(std::move(first));
    return s;
  }
  auto s = NewStat(StatKind::Assign, line);
  s->targets.push_back(std::move(first));
  while (Accept(Tok::Comma)) s->targets.push_back(ParseSuffixedExpr());
  Expect(Tok::Assign, "in the assignment");
  // A parenthesised name is a Paren node, so (a) = 1 is refused here while a = 1 and a.b = 1 pass.
  for (const ExprPtr& t : s->targets) {
    if (t->kind != ExprKind::Name && t->kind != ExprKind::Index) {
      throw CompileError(t->line, "Cannot assign to this expression");
    }
  }
  s->exprs = ParseExprList();
  return s;
}

void Parser::ParseConst() {
  const int line = tok_.line;
  Advance();
  if (tok_.kind != Tok::ConstName) Error("Constant name (#NAME) expected after const");
  const std::string name = tok_.text;
  Advance();
  Expect(Tok::Assign, "after the constant name");
  ConstantValue value;
  const bool negative = Accept(Tok::Minus);
  switch (tok_.kind) {
    case Tok::Number: value.number = tok_.number; break;
    case Tok::True: value.number = 1; break;
    case Tok::False: value.number = 0; break;
    case Tok::String:
      value.isString = true;
      value.text = tok_.text;
      break;
    // Copies the value of an earlier constant, so a constant can refer neither to itself nor to a
    // later script constant.
    case Tok::ConstName: value = ResolveConstant(tok_.text); break;
    default: Error("Constant value expected for #" + name);
  }
  // Applies to whatever number was found, a named constant or true included: with #A as 5, -#A
  // gives -5.
  if (negative) {
    if (value.isString) Error("Cannot negate a string constant");
    value.number = -value.number;
  }
  Advance();
  // emplace leaves an existing entry alone and reports it, so a second definition is an error.
  // Only the script's own names are compared; one that the player also defines is accepted and
  // hides the player's.
  if (!scriptConstants_.emplace(name, value).second) {
    throw CompileError(line, "Constant #" + name + " is already defined");
  }
}

ConstantValue Parser::ResolveConstant(const std::string& name) const {
  auto it = scriptConstants_.find(name);
  if (it != scriptConstants_.end()) return it->second;
  if (std::optional<ConstantValue> v = LookupPlayerConstant(name)) return *v;
  Error("Unknown constant #" + name);
}

// Every link adds one level: in x.a.b the outer index is two levels deeper than x. Only the
// operands a and b are measured; arguments and table items come from nested ParseExpr calls, which
// NestingGuard bounds.
ExprPtr Parser::Chain(ExprPtr node) {
  for (const ExprPtr* child : {&node->a, &node->b}) {
    if (*child) node->depth = std::max(node->depth, (*child)->depth + 1);
  }
  if (node->depth > kMaxChain) Error("Expression too long");
  return node;
}

ExprPtr Parser::ConstantExpr(const ConstantValue& v, int line) const {
  auto e = NewExpr(v.isString ? ExprKind::String : ExprKind::Number, line);
  e->number = v.number;
  e->text = v.text;
  return e;
}

std::unique_ptr<FunctionBody> Parser::ParseFunctionBody(int line, bool method) {
  auto f = std::make_unique<FunctionBody>();
  f->line = line;
  // Comes before the written parameters, so a method declared with (a) has the parameters self and
  // a.
  if (method) f->params.push_back("self");
  Expect(Tok::LParen, "before the parameters");
  if (tok_.kind != Tok::RParen) {
    do {
      // Must be the last parameter: after the break only ")" is accepted. The extra arguments get
      // the parameter name "arg".
      if (Accept(Tok::Dots)) {
        f->vararg = true;
        f->params.push_back("arg");
        break;
      }
      f->params.push_back(ExpectName("in the parameter list"));
    } while (Accept(Tok::Comma));
  }
  Expect(Tok::RParen, "after the parameters");
  ++functionDepth_;
  // A break inside this body must not count the loops around the function, so the count restarts
  // at 0 and is put back afterwards.
  const int savedLoops = loopDepth_;
  loopDepth_ = 0;
  f->body = ParseBlock();
  loopDepth_ = savedLoops;
  --functionDepth_;
  // Read before Expect, which moves past the "end" whose line is wanted.
  f->endLine = tok_.line;
  Expect(Tok::EndKw, "to close function");
  return f;
}

std::vector<ExprPtr> Parser::ParseExprList() {
  std::vector<ExprPtr> list;
  list.push_back(ParseExpr());
  while (Accept(Tok::Comma)) list.push_back(ParseExpr());
  return list;
}

// Parses operators that bind tighter than `limit`; 0 admits them all. For a + b * c, the right
// side of Plus runs with limit 9, so Star (10) is taken inside it. For a * b + c, the right side
// of Star runs with limit 10, Plus (9) is left alone, and the outer loop picks it up with a * b as
// its left operand.
ExprPtr Parser::ParseExpr(int limit) {
  NestingGuard guard(*this);
  ExprPtr left;
  if (tok_.kind == Tok::Not || tok_.kind == Tok::Minus || tok_.kind == Tok::Tilde) {
    const Tok op = tok_.kind;
    const int line = tok_.line;
    Advance();
    ExprPtr operand = ParseExpr(kUnaryPriority);
    // Only a bare number is folded, which includes true and numeric constants. In -(5) the operand
    // is a Paren node, so the Unary node stays.
    if (op == Tok::Minus && operand->kind == ExprKind::Number) {
      operand->number = -operand->number;  // a negative literal
      left = std::move(operand);
    } else {
      left = NewExpr(ExprKind::Unary, line);
      left->op = op;
      left->a = std::move(operand);
      left = Chain(std::move(left));
    }
  } else {
    left = ParseSimpleExpr();
  }
  for (;;) {
    const std::optional<Priority> p = BinaryPriority(tok_.kind);
    if (!p || p->left <= limit) break;
    const Tok op = tok_.kind;
    const int line = tok_.line;
    Advance();
    ExprPtr right = ParseExpr(p->right);
    ExprKind kind = op == Tok::And ? ExprKind::And : op == Tok::Or ? ExprKind::Or : ExprKind::Binary;
    auto node = NewExpr(kind, line);
    node->op = op;
    node->a = std::move(left);
    node->b = std::move(right);
    left = Chain(std::move(node));
  }
  return left;
}

// Literals, functions and tables return without a look at suffixes, so a string literal must be
// put in parentheses before it can be indexed or called.
ExprPtr Parser::ParseSimpleExpr() {
  const int line = tok_.line;
  switch (tok_.kind) {
    case Tok::Number: {
      auto e = NewExpr(ExprKind::Number, line);
      e->number = tok_.number;
      Advance();
      return e;
    }
    case Tok::String: {
      auto e = NewExpr(ExprKind::String, line);
      e->text = tok_.text;
      Advance();
      return e;
    }
    // The tree has no boolean node here: true and false become the numbers 1 and 0.
    case Tok::True:
    case Tok::False: {
      auto e = NewExpr(ExprKind::Number, line);
      e->number = tok_.kind == Tok::True ? 1 : 0;
      Advance();
      return e;
    }
    case Tok::Nil:
      Advance();
      return NewExpr(ExprKind::Nil, line);
    case Tok::ConstName: {
      ExprPtr e = ConstantExpr(ResolveConstant(tok_.text), line);
      Advance();
      return e;
    }
    case Tok::Function: {
      Advance();
      auto e = NewExpr(ExprKind::Function, line);
      e->function = ParseFunctionBody(line, false);
      return e;
    }
    case Tok::LBrace:
      return ParseTable();
    default:
      return ParseSuffixedExpr();
  }
}

ExprPtr Parser::ParsePrimaryExpr() {
  const int line = tok_.line;
  if (tok_.kind == Tok::Name) {
    auto e = NewExpr(ExprKind::Name, line);
    e->text = tok_.text;
    Advance();
    return e;
  }
  if (Accept(Tok::LParen)) {
    // The parentheses stay in the tree as a node, which lets the checks for assignment targets and
    // negative literals tell (a) from a.
    auto e = NewExpr(ExprKind::Paren, line);
    e->a = ParseExpr();
    Expect(Tok::RParen, "to close the parenthesis");
    return Chain(std::move(e));
  }
  std::string near = tok_.kind == Tok::String ? tok_.text : TokenText(tok_.kind);
  Error("Unexpected symbol near \"" + near + "\"");
}

// Builds the same tree as an index with a string key: a.b and a["b"] are alike from here on.
ExprPtr Parser::ParseFieldName(ExprPtr object, int line, const char* context) {
  auto key = NewExpr(ExprKind::String, tok_.line);
  key->text = ExpectName(context);
  auto index = NewExpr(ExprKind::Index, line);
  index->a = std::move(object);
  index->b = std::move(key);
  return Chain(std::move(index));
}

// Wraps the expression so far in a new node for each suffix, so the last suffix is the outermost:
// a.b(c) is a Call whose operand is the Index of a.
ExprPtr Parser::ParseSuffixedExpr() {
  ExprPtr e = ParsePrimaryExpr();
  for (;;) {
    const int line = tok_.line;
    switch (tok_.kind) {
      case Tok::Dot:
        Advance();
        e = ParseFieldName(std::move(e), line, "after \".\"");
        break;
      case Tok::LBracket: {
        Advance();
        auto index = NewExpr(ExprKind::Index, line);
        index->a = std::move(e);
        index->b = ParseExpr();
        Expect(Tok::RBracket, "to close the index");
        e = Chain(std::move(index));
        break;
      }
      // Keeps the object and the method name in one node, so the object expression appears only
      // once in the tree.
      case Tok::Colon: {
        Advance();
        auto call = NewExpr(ExprKind::Method, line);
        call->text = ExpectName("after \":\"");
        call->a = std::move(e);
        call->args = ParseCallArgs();
        e = Chain(std::move(call));
        break;
      }
      case Tok::LParen:
      case Tok::LBrace:
      case Tok::String: {
        // A parenthesis on a new line would be ambiguous with a new statement.
        if (tok_.kind == Tok::LParen && line != prevLine_) {
          Error("Ambiguous syntax: function call arguments start on a new line");
        }
        auto call = NewExpr(ExprKind::Call, line);
        call->a = std::move(e);
        call->args = ParseCallArgs();
        e = Chain(std::move(call));
        break;
      }
      default:
        return e;
    }
  }
}

// Accepts a single string or table without parentheses: f"x" and f{1} each pass one argument.
// Empty parentheses give an empty list.
std::vector<ExprPtr> Parser::ParseCallArgs() {
  std::vector<ExprPtr> args;
  if (tok_.kind == Tok::String) {
    auto s = NewExpr(ExprKind::String, tok_.line);
    s->text = tok_.text;
    Advance();
    args.push_back(std::move(s));
  } else if (tok_.kind == Tok::LBrace) {
    args.push_back(ParseTable());
  } else {
    Expect(Tok::LParen, "before the arguments");
    if (tok_.kind != Tok::RParen) args = ParseExprList();
    Expect(Tok::RParen, "to close the arguments");
  }
  return args;
}

ExprPtr Parser::ParseTable() {
  auto t = NewExpr(ExprKind::Table, tok_.line);
  Expect(Tok::LBrace, "to open the table");
  while (tok_.kind != Tok::RBrace) {
    TableItem item;
    if (tok_.kind == Tok::LBracket) {
      Advance();
      item.key = ParseExpr();
      Expect(Tok::RBracket, "to close the key");
      Expect(Tok::Assign, "after the key");
    } else if (tok_.kind == Tok::Name && Ahead().kind == Tok::Assign) {
      // A name alone can also start a plain value, so the lookahead for "=" separates {x = 1} from
      // {x}. Items without a key leave `key` empty.
      item.key = NewExpr(ExprKind::String, tok_.line);
      item.key->text = tok_.text;
      // The first call drops the name, the second the "=" that Ahead has already read.
      Advance();
      Advance();
    }
    item.value = ParseExpr();
    t->items.push_back(std::move(item));
    // A separator may follow the last item: after {1, 2,} the loop condition sees the brace and
    // stops.
    if (!Accept(Tok::Comma) && !Accept(Tok::Semicolon)) break;
  }
  Expect(Tok::RBrace, "to close the table");
  return t;
}

}  // namespace ov::ovc
