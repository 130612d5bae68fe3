// Splits script source into tokens. Names and keywords are lower-cased:
// the language is case-insensitive.
#pragma once

#include <string>
#include <string_view>

namespace ov::ovc {

enum class Tok {
  End,
  Name,
  Number,
  String,
  ConstName,  // #NAME
  // keywords
  And, Break, Const, Do, Else, Elseif, EndKw, False, For, Function, Gosub, GosubReturn, If, In,
  Local, Nil, Not, Or, Repeat, Return, Then, True, Until, While,
  // symbols
  Plus, Minus, Star, Slash, SlashSlash, Caret, Percent, ShiftLeft, ShiftRight, Amp, Bar, Tilde,
  Concat, Dots, Eq, NotEq, Less, LessEq, Greater, GreaterEq, Assign, LParen, RParen, LBrace,
  RBrace, LBracket, RBracket, Semicolon, Colon, DoubleColon, Comma, Dot,
};

const char* TokenText(Tok t);

// Names are ASCII letters, digits and "_"; this is their compiled form.
std::string LowerName(std::string_view name);

struct Token {
  Tok kind = Tok::End;
  int line = 1;
  std::string text;  // names (lower-cased), strings, constant names (lower-cased)
  double number = 0;
};

class Lexer {
 public:
  explicit Lexer(std::string_view source);
  // Reads the next token; raises CompileError on malformed input.
  Token Next();

 private:
  int Peek(size_t ahead = 0) const;
  void SkipSpaceAndComments();
  bool SkipLongBracket(std::string* out);  // after "[[", up to "]]"
  Token ReadNumber();
  Token ReadString(char quote);
  Token Make(Tok kind) const;

  std::string_view src_;
  size_t pos_ = 0;
  int line_ = 1;
  int tokenLine_ = 1;
};

}  // namespace ov::ovc
