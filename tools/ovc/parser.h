// Builds the syntax tree of a script. Named constants (#NAME) are resolved
// here, while parsing, from the script's own `const` lines and the player's.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ovc/ast.h"
#include "ovc/lexer.h"
#include "ovc/named_constants.h"

namespace ov::ovc {

// Parses the whole script; the result is the main function's body.
// Raises CompileError.
std::unique_ptr<FunctionBody> ParseScript(std::string_view source);

class Parser {
 public:
  explicit Parser(std::string_view source);
  std::unique_ptr<FunctionBody> ParseChunk();

 private:
  void Advance();
  const Token& Ahead();
  bool Accept(Tok t);
  void Expect(Tok t, const char* context);
  [[noreturn]] void Error(const std::string& message) const;
  std::string ExpectName(const char* context);
  static bool BlockEnds(Tok t);

  Block ParseBlock();
  StatPtr ParseStatement();
  StatPtr ParseIf(int line);
  StatPtr ParseFor(int line);
  StatPtr ParseFunctionStat(int line);
  StatPtr ParseLocal(int line);
  StatPtr ParseReturn(int line);
  StatPtr ParseExprStatement();
  void ParseConst();

  std::unique_ptr<FunctionBody> ParseFunctionBody(int line, bool method);
  std::vector<ExprPtr> ParseExprList();
  ExprPtr ParseExpr(int limit = 0);
  ExprPtr ParseSimpleExpr();
  ExprPtr ParsePrimaryExpr();
  ExprPtr ParseSuffixedExpr();
  // object.name, after the "." or ":"
  ExprPtr ParseFieldName(ExprPtr object, int line, const char* context);
  std::vector<ExprPtr> ParseCallArgs();
  ExprPtr ParseTable();
  // Sets the node's depth from its operands; refuses chains too long to
  // compile or free without deep recursion.
  ExprPtr Chain(ExprPtr node);
  ExprPtr ConstantExpr(const ConstantValue& v, int line) const;
  ConstantValue ResolveConstant(const std::string& name) const;

  Lexer lexer_;
  Token tok_;
  std::optional<Token> ahead_;
  int prevLine_ = 1;
  int functionDepth_ = 0;
  int blockDepth_ = 0;
  int loopDepth_ = 0;
  int nesting_ = 0;  // recursion depth, bounded so that no input exhausts the stack
  struct NestingGuard;
  std::map<std::string, ConstantValue> scriptConstants_;
};

}  // namespace ov::ovc
