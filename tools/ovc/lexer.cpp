/*
 * Cuts script source into tokens on demand: each Next() call skips blanks and comments, records
 * the line the token starts on, and picks a reader by the first character. The readers share one
 * cursor, pos_, and one line counter, line_, so code that steps over a newline must also count it
 * or later errors name the wrong line. At the end of the source, Next() keeps returning Tok::End.
 * The source is held as a view and its buffer must outlive the lexer, while token text is copied
 * out.
 */
#include "ovc/lexer.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "ovc/compile_error.h"

namespace ov::ovc {
namespace {

constexpr std::pair<std::string_view, Tok> kKeywords[] = {
    {"and", Tok::And},       {"break", Tok::Break},   {"const", Tok::Const},
    {"do", Tok::Do},         {"else", Tok::Else},     {"elseif", Tok::Elseif},
    {"end", Tok::EndKw},     {"false", Tok::False},   {"for", Tok::For},
    {"function", Tok::Function}, {"gosub", Tok::Gosub}, {"gosubreturn", Tok::GosubReturn},
    {"if", Tok::If},         {"in", Tok::In},         {"local", Tok::Local},
    {"nil", Tok::Nil},       {"not", Tok::Not},       {"or", Tok::Or},
    {"repeat", Tok::Repeat}, {"return", Tok::Return}, {"then", Tok::Then},
    {"true", Tok::True},     {"until", Tok::Until},   {"while", Tok::While},
};

// Takes what Peek() returns, a byte value from 0 to 255 or -1, because the <cctype> functions are
// undefined for other negative values.
bool IsNameStart(int c) { return std::isalpha(c) || c == '_'; }
bool IsNameChar(int c) { return std::isalnum(c) || c == '_'; }

}  // namespace

std::string LowerName(std::string_view name) {
  std::string out(name);
  // Without the unsigned char cast, a byte above 127 could reach tolower as a negative number,
  // which is undefined.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

const char* TokenText(Tok t) {
  switch (t) {
    case Tok::End: return "end of file";
    case Tok::Name: return "name";
    case Tok::Number: return "number";
    case Tok::String: return "string";
    case Tok::ConstName: return "constant";
    case Tok::Plus: return "+";
    case Tok::Minus: return "-";
    case Tok::Star: return "*";
    case Tok::Slash: return "/";
    case Tok::SlashSlash: return "//";
    case Tok::Caret: return "^";
    case Tok::Percent: return "%";
    case Tok::ShiftLeft: return "<<";
    case Tok::ShiftRight: return ">>";
    case Tok::Amp: return "&";
    case Tok::Bar: return "|";
    case Tok::Tilde: return "~";
    case Tok::Concat: return "..";
    case Tok::Dots: return "...";
    case Tok::Eq: return "==";
    // The lexer also reads "<>" as this token, so either spelling is shown as ~=.
    case Tok::NotEq: return "~=";
    case Tok::Less: return "<";
    case Tok::LessEq: return "<=";
    case Tok::Greater: return ">";
    case Tok::GreaterEq: return ">=";
    case Tok::Assign: return "=";
    case Tok::LParen: return "(";
    case Tok::RParen: return ")";
    case Tok::LBrace: return "{";
    case Tok::RBrace: return "}";
    case Tok::LBracket: return "[";
    case Tok::RBracket: return "]";
    case Tok::Semicolon: return ";";
    case Tok::Colon: return ":";
    case Tok::DoubleColon: return "::";
    case Tok::Comma: return ",";
    case Tok::Dot: return ".";
    // Keywords take their text from kKeywords, the table Next() matches against, so each is
    // spelled in one place.
    default:
      for (const auto& [text, tok] : kKeywords) {
        // data() is NUL-terminated here because each view covers a whole string literal.
        if (tok == t) return text.data();
      }
      return "?";
  }
}

Lexer::Lexer(std::string_view source) : src_(source) {}

// Returns -1 past the end; the unsigned cast keeps a 0xFF byte at 255, distinct from that -1.
int Lexer::Peek(size_t ahead) const {
  return pos_ + ahead < src_.size() ? static_cast<unsigned char>(src_[pos_ + ahead]) : -1;
}

// Uses tokenLine_, not line_, so a token spanning several lines carries the line it began on.
Token Lexer::Make(Tok kind) const {
  Token t;
  t.kind = kind;
  t.line = tokenLine_;
  return t;
}

// Expects pos_ just past "[[" and leaves it past the first "]]", so brackets do not nest. False
// means the source ended first; a null out discards the text, as comments need.
bool Lexer::SkipLongBracket(std::string* out) {
  // A newline right after the opening brackets is not part of the text.
  if (Peek() == '\r') ++pos_;
  if (Peek() == '\n') {
    ++pos_;
    ++line_;
  }
  while (pos_ < src_.size()) {
    if (Peek() == ']' && Peek(1) == ']') {
      pos_ += 2;
      return true;
    }
    if (Peek() == '\n') ++line_;
    if (out) out->push_back(src_[pos_]);
    ++pos_;
  }
  return false;
}

void Lexer::SkipSpaceAndComments() {
  // Loops because blanks and comments can follow each other in any order. A line comment stops
  // before its newline, which the next round counts.
  for (;;) {
    const int c = Peek();
    if (c == '\n') {
      ++line_;
      ++pos_;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++pos_;
    } else if (c == '-' && Peek(1) == '-') {
      pos_ += 2;
      if (Peek() == '[' && Peek(1) == '[') {
        // Kept because line_ has moved to the end of the source by the time a missing "]]" is
        // noticed.
        const int startLine = line_;
        pos_ += 2;
        if (!SkipLongBracket(nullptr)) throw CompileError(startLine, "Unfinished long comment");
      } else {
        while (pos_ < src_.size() && Peek() != '\n') ++pos_;
      }
    } else {
      return;
    }
  }
}

Token Lexer::ReadNumber() {
  Token t = Make(Tok::Number);
  const size_t start = pos_;
  auto hexDigits = [&](size_t from) {
    size_t p = from;
    double v = 0;
    while (p < src_.size() && std::isxdigit(static_cast<unsigned char>(src_[p]))) {
      const int c = std::tolower(static_cast<unsigned char>(src_[p]));
      // For "$1F", v becomes 1, then 1 * 16 + 15 = 31. Being a double, a very long literal loses
      // low bits instead of wrapping round.
      v = v * 16 + (std::isdigit(c) ? c - '0' : c - 'a' + 10);
      ++p;
    }
    // Reached by "0x" with no digits after it; Next() sends "$" here only when a hex digit
    // follows.
    if (p == from) throw CompileError(line_, "Malformed hexadecimal number");
    pos_ = p;
    t.number = v;
  };
  if (Peek() == '$') {
    hexDigits(pos_ + 1);
  } else if (Peek() == '0' && (Peek(1) == 'x' || Peek(1) == 'X')) {
    hexDigits(pos_ + 2);
  } else {
    while (std::isdigit(Peek())) ++pos_;
    // A dot followed by another dot is left alone, so "1..2" reads as 1, the concat operator and
    // 2, while "1." is still a number.
    if (Peek() == '.' && Peek(1) != '.') {
      ++pos_;
      while (std::isdigit(Peek())) ++pos_;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      size_t p = pos_ + 1;
      if (p < src_.size() && (src_[p] == '+' || src_[p] == '-')) ++p;
      // An exponent needs at least one digit, so "1e" and "1e+" are errors and not the number 1
      // followed by a name.
      if (p >= src_.size() || !std::isdigit(static_cast<unsigned char>(src_[p]))) {
        throw CompileError(line_, "Malformed number near \"" +
                                      std::string(src_.substr(start, p - start)) + "\"");
      }
      pos_ = p;
      while (std::isdigit(Peek())) ++pos_;
    }
    // strtod needs a terminated string, which a view into the source does not give, so the literal
    // is copied.
    const std::string text(src_.substr(start, pos_ - start));
    t.number = std::strtod(text.c_str(), nullptr);
  }
  // Rejects a literal that runs into a name, such as "12abc", where the message shows "12a",
  // instead of splitting it into two tokens.
  if (IsNameChar(Peek())) {
    throw CompileError(line_, "Malformed number near \"" +
                                  std::string(src_.substr(start, pos_ + 1 - start)) + "\"");
  }
  return t;
}

Token Lexer::ReadString(char quote) {
  Token t = Make(Tok::String);
  ++pos_;
  for (;;) {
    const int c = Peek();
    // A bare newline ends the string with an error, reported at the line of the opening quote.
    if (c == -1 || c == '\n') throw CompileError(tokenLine_, "Unfinished string");
    ++pos_;
    if (c == quote) break;
    if (c != '\\') {
      t.text.push_back(static_cast<char>(c));
      continue;
    }
    // If the source ends after the backslash, e is -1 and the default case raises the error.
    const int e = Peek();
    ++pos_;
    switch (e) {
      case 'n': t.text.push_back('\n'); break;
      case 'r': t.text.push_back('\r'); break;
      case 't': t.text.push_back('\t'); break;
      case '\\': t.text.push_back('\\'); break;
      case '"': t.text.push_back('"'); break;
      case '\'': t.text.push_back('\''); break;
      // A backslash before a line break keeps the newline in the text, and the line must be
      // counted here.
      case '\n':
        ++line_;
        t.text.push_back('\n');
        break;
      default:
        if (e >= '0' && e <= '9') {
          int v = e - '0';
          // Takes at most three decimal digits: "\0651" gives 65, then a plain "1". Values above
          // 255 do not fit a byte, so "\300" is an error.
          for (int i = 0; i < 2 && std::isdigit(Peek()); ++i) v = v * 10 + (src_[pos_++] - '0');
          if (v > 255) throw CompileError(line_, "Escape sequence too large");
          t.text.push_back(static_cast<char>(v));
        } else {
          throw CompileError(line_, "Invalid escape sequence in string");
        }
    }
  }
  return t;
}

Token Lexer::Next() {
  SkipSpaceAndComments();
  // Has to come after the skipping and before any reader runs, since Make() and the
  // unfinished-string errors use it.
  tokenLine_ = line_;
  const int c = Peek();
  if (c == -1) return Make(Tok::End);
  if (IsNameStart(c)) {
    const size_t start = pos_;
    while (IsNameChar(Peek())) ++pos_;
    // Only the lower-case spelling is a keyword, so `End()` names the system
    // group's command; the literals `True`, `False` and `Nil` are values in
    // any case, as scripts write them.
    const std::string_view word = src_.substr(start, pos_ - start);
    const std::string name = LowerName(word);
    for (const auto& [text, tok] : kKeywords) {
      const bool literal = tok == Tok::True || tok == Tok::False || tok == Tok::Nil;
      if (text == (literal ? std::string_view(name) : word)) return Make(tok);
    }
    Token t = Make(Tok::Name);
    t.text = name;
    return t;
  }
  // Tested before the symbols so that ".5" is a number and not a dot. A "$" without a hex digit
  // after it ends up as an unexpected character.
  if (std::isdigit(c) || (c == '$' && std::isxdigit(Peek(1))) ||
      (c == '.' && std::isdigit(Peek(1)))) {
    return ReadNumber();
  }
  if (c == '"' || c == '\'') return ReadString(static_cast<char>(c));
  if (c == '#') {
    if (!IsNameStart(Peek(1))) throw CompileError(line_, "Constant name expected after \"#\"");
    // Steps over the "#", which is not part of the stored name. "$" and "!" are accepted only
    // after the first character.
    const size_t start = ++pos_;
    while (IsNameChar(Peek()) || Peek() == '$' || Peek() == '!') ++pos_;
    Token t = Make(Tok::ConstName);
    t.text = LowerName(src_.substr(start, pos_ - start));
    return t;
  }
  // Comes before the symbol table, so "[[" opens a long string; two separate brackets need a space
  // between them.
  if (c == '[' && Peek(1) == '[') {
    pos_ += 2;
    Token t = Make(Tok::String);
    if (!SkipLongBracket(&t.text)) throw CompileError(tokenLine_, "Unfinished long string");
    return t;
  }
  struct Symbol {
    std::string_view text;
    Tok tok;
  };
  // Longest spellings first.
  static constexpr Symbol kSymbols[] = {
      {"...", Tok::Dots}, {"..", Tok::Concat}, {"//", Tok::SlashSlash}, {"<<", Tok::ShiftLeft},
      {">>", Tok::ShiftRight}, {"==", Tok::Eq}, {"~=", Tok::NotEq}, {"<>", Tok::NotEq},
      {"<=", Tok::LessEq}, {">=", Tok::GreaterEq}, {"::", Tok::DoubleColon}, {"+", Tok::Plus},
      {"-", Tok::Minus}, {"*", Tok::Star}, {"/", Tok::Slash}, {"^", Tok::Caret},
      {"%", Tok::Percent}, {"&", Tok::Amp}, {"|", Tok::Bar}, {"~", Tok::Tilde},
      {"<", Tok::Less}, {">", Tok::Greater}, {"=", Tok::Assign}, {"(", Tok::LParen},
      {")", Tok::RParen}, {"{", Tok::LBrace}, {"}", Tok::RBrace}, {"[", Tok::LBracket},
      {"]", Tok::RBracket}, {";", Tok::Semicolon}, {":", Tok::Colon}, {",", Tok::Comma},
      {".", Tok::Dot},
  };
  for (const Symbol& s : kSymbols) {
    // substr() clamps at the end of the source, so a spelling longer than what is left simply
    // fails to match.
    if (src_.substr(pos_, s.text.size()) == s.text) {
      pos_ += s.text.size();
      return Make(s.tok);
    }
  }
  // Unprintable bytes are shown by decimal value, so byte 7 appears as \7.
  std::string shown = std::isprint(c) ? std::string(1, static_cast<char>(c))
                                      : "\\" + std::to_string(c);
  throw CompileError(line_, "Unexpected character \"" + shown + "\"");
}

}  // namespace ov::ovc
