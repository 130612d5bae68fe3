#include "core/number_literal.h"

#include <charconv>
#include <cmath>

#include "runtime/error_codes.h"

namespace ov {

namespace {

int DigitValue(char c, int base) {
  int d;
  if (c >= '0' && c <= '9') {
    d = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    d = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    d = c - 'A' + 10;
  } else {
    return -1;
  }
  return d < base ? d : -1;
}

// Reads digits of the base from pos; answers how many were read.
size_t ReadDigits(std::string_view text, size_t pos, int base, double* value) {
  size_t n = 0;
  double v = 0;
  for (; pos + n < text.size(); n++) {
    const int d = DigitValue(text[pos + n], base);
    if (d < 0) break;
    v = v * base + d;
  }
  *value = v;
  return n;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

double ParseNumberLiteral(std::string_view text, size_t* consumed, int32_t* error) {
  *consumed = 0;
  *error = 0;
  size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && text[pos] == '-') {
    negative = true;
    pos++;
  }
  const std::string_view rest = text.substr(pos);
  double value = 0;
  int base = 0;
  if (!rest.empty() && rest[0] == '$') {
    pos++;
    if (pos < text.size() && text[pos] == '-') {
      negative = !negative;
      pos++;
    }
    base = 16;
  } else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    pos += 2;
    base = 16;
  } else if (!rest.empty() && rest[0] == '%') {
    pos++;
    base = 2;
  }
  if (base != 0) {
    const size_t n = ReadDigits(text, pos, base, &value);
    if (n == 0) {
      *error = ERR_SYNTAXERROR;
      return 0;
    }
    pos += n;
  } else {
    const bool starts_number = (!rest.empty() && IsDigit(rest[0])) ||
                               (rest.size() >= 2 && rest[0] == '.' && IsDigit(rest[1]));
    if (!starts_number) {
      *error = ERR_VALUEEXPECTED;
      return 0;
    }
    const auto result = std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
      // Beyond the range of a double: infinity, or 0 for a tiny value.
      const std::string_view matched = rest.substr(0, static_cast<size_t>(result.ptr - rest.data()));
      const size_t e = matched.find_first_of("eE");
      value = (e != std::string_view::npos && e + 1 < matched.size() && matched[e + 1] == '-') ? 0.0 : HUGE_VAL;
    }
    pos += static_cast<size_t>(result.ptr - rest.data());
  }
  *consumed = pos;
  return negative ? -value : value;
}

}  // namespace ov
