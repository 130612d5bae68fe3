// The syntax tree the parser builds and the code generator walks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ovc/lexer.h"

namespace ov::ovc {

struct Expr;
struct Stat;
struct FunctionBody;
using ExprPtr = std::unique_ptr<Expr>;
using StatPtr = std::unique_ptr<Stat>;
using Block = std::vector<StatPtr>;

enum class ExprKind {
  Nil,
  Number,   // also true (1) and false (0)
  String,
  Name,     // a local, upvalue or global, resolved by the code generator
  Index,    // a[b]; a.name is an Index with a string key
  Call,     // fn(args)
  Method,   // obj:name(args)
  Function,
  Table,
  Binary,
  Unary,
  And,
  Or,
  Paren,    // (e): one value only
};

struct TableItem {
  ExprPtr key;  // none for list items
  ExprPtr value;
};

struct Expr {
  ExprKind kind;
  int line = 0;
  int depth = 1;           // longest chain of operands (a, b) below this node
  double number = 0;
  std::string text;       // name, string value, method name
  Tok op = Tok::End;      // operator of Binary and Unary
  ExprPtr a, b;           // operands; Index: a[b]; Call: a(args); Method: a:text(args)
  std::vector<ExprPtr> args;
  std::vector<TableItem> items;
  std::unique_ptr<FunctionBody> function;

  bool IsCall() const { return kind == ExprKind::Call || kind == ExprKind::Method; }
};

struct FunctionBody {
  int line = 0;
  std::vector<std::string> params;  // "self" first for methods; "arg" last with "..."
  bool vararg = false;
  Block body;
  int endLine = 0;
};

enum class StatKind {
  Local,          // local names = exprs
  LocalFunction,  // local function names[0]
  Assign,         // targets = exprs
  Call,           // exprs[0]
  If,             // conds[i] then blocks[i]; blocks.back() is the else part when larger
  While,          // while exprs[0] do blocks[0]
  Repeat,         // repeat blocks[0] until exprs[0]
  NumFor,         // for names[0] = exprs[0], exprs[1][, exprs[2]] do blocks[0]
  GenFor,         // for names in exprs do blocks[0]
  Do,
  Return,
  Break,
  Label,          // ::names[0]::
  Gosub,          // gosub names[0]
  GosubReturn,
};

struct Stat {
  StatKind kind;
  int line = 0;
  std::vector<std::string> names;
  std::vector<ExprPtr> targets;
  std::vector<ExprPtr> exprs;
  std::vector<Block> blocks;
  std::unique_ptr<FunctionBody> function;
};

}  // namespace ov::ovc
