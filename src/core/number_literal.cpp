/*
 * Turns the start of a text into a double and reports how many characters it used.
 * ParseNumberLiteral handles the minus sign and the base prefixes, reads based digits itself and
 * leaves the rest to ParseDecimalNumber. Zero consumed characters means that no number was found.
 */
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
  // A digit too large for the base ends the number: "%102" gives 2 with three characters consumed.
  return d < base ? d : -1;
}

// Reads digits of the base from pos; answers how many were read.
size_t ReadDigits(std::string_view text, size_t pos, int base, double* value) {
  size_t n = 0;
  double v = 0;
  for (; pos + n < text.size(); n++) {
    const int d = DigitValue(text[pos + n], base);
    if (d < 0) break;
    // Summing in a double means long digit runs lose precision beyond 53 bits instead of wrapping
    // around.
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
    // Only the "$" prefix accepts a second minus, and two cancel out: "-$-FF" gives 255.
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
    // A prefix without digits, such as "$" or "0x", is an error and leaves consumed at 0.
    if (n == 0) {
      *error = ERR_SYNTAXERROR;
      return 0;
    }
    pos += n;
  } else {
    size_t n = 0;
    value = ParseDecimalNumber(rest, &n);
    if (n == 0) {
      *error = ERR_VALUEEXPECTED;
      return 0;
    }
    pos += n;
  }
  *consumed = pos;
  return negative ? -value : value;
}

double ParseDecimalNumber(std::string_view text, size_t* consumed) {
  *consumed = 0;
  // from_chars would also take "inf", "nan" and a sign.
  const bool starts_number =
      (!text.empty() && IsDigit(text[0])) || (text.size() >= 2 && text[0] == '.' && IsDigit(text[1]));
  if (!starts_number) return 0;
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Beyond the range of a double: infinity, or 0 for a tiny value.
    const std::string_view matched = text.substr(0, static_cast<size_t>(result.ptr - text.data()));
    // from_chars leaves value unchanged here, so the exponent's sign decides: "1e-999" gives 0 and
    // "1e999" gives infinity.
    const size_t e = matched.find_first_of("eE");
    value = (e != std::string_view::npos && e + 1 < matched.size() && matched[e + 1] == '-') ? 0.0 : HUGE_VAL;
  }
  *consumed = static_cast<size_t>(result.ptr - text.data());
  return value;
}

}  // namespace ov
