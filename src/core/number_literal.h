// The script's number syntax, shared by option values, tag values, the
// string group's Val and the Eval evaluator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ov {

// Reads a number from the start of text: an optional "-", then "$" and
// hexadecimal digits ("$-" negates too), "0x" and hexadecimal digits, "%" and
// binary digits, or a decimal/floating-point number. *consumed receives the
// number of characters used; *error 0, ERR_SYNTAXERROR (a prefix without
// digits) or ERR_VALUEEXPECTED (no number at all).
double ParseNumberLiteral(std::string_view text, size_t* consumed, int32_t* error);

// Reads an unsigned decimal number from the start of text: digits with an
// optional fraction and exponent, or a fraction alone (".5"). *consumed
// receives the number of characters used, 0 when there is no number. A value
// beyond a double's range is infinity, a tiny one 0.
double ParseDecimalNumber(std::string_view text, size_t* consumed);

}  // namespace ov
