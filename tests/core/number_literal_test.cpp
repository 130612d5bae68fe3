/*
 * Checks the three results of ParseNumberLiteral together: the value, the number of characters
 * read and the error code. One table covers signs, hexadecimal and binary prefixes, percentages
 * and trailing text, and a second test covers decimals that a double cannot hold.
 */
#include "core/number_literal.h"

#include <gtest/gtest.h>

#include <cmath>

#include "runtime/error_codes.h"

namespace ov {
namespace {

struct Case {
  const char* text;
  double value;
  size_t consumed;
  int32_t error;
};

TEST(NumberLiteral, TableOfTexts) {
  const Case cases[] = {
      {"640", 640, 3, 0},
      {"-10", -10, 3, 0},
      {"$FF", 255, 3, 0},
      {"$-10", -16, 4, 0},
      {"-$10", -16, 4, 0},
      {"0x1f", 31, 4, 0},
      {"0X1F", 31, 4, 0},
      {"%101", 5, 4, 0},
      {"1.5e3", 1500, 5, 0},
      {".5", 0.5, 2, 0},
      {"50%", 50, 2, 0},
      {"12abc", 12, 2, 0},
      {"$", 0, 0, ERR_SYNTAXERROR},
      {"0x", 0, 0, ERR_SYNTAXERROR},
      {"%2", 0, 0, ERR_SYNTAXERROR},
      {"abc", 0, 0, ERR_VALUEEXPECTED},
      {"", 0, 0, ERR_VALUEEXPECTED},
      {".", 0, 0, ERR_VALUEEXPECTED},
      {"-", 0, 0, ERR_VALUEEXPECTED},
  };
  for (const Case& c : cases) {
    // Neither start value fits a row that succeeds, so a successful parse has to write both
    // outputs.
    size_t consumed = 99;
    int32_t error = -1;
    const double v = ParseNumberLiteral(c.text, &consumed, &error);
    EXPECT_EQ(error, c.error) << c.text;
    // For a refused text only the error code is compared; the zeros in those rows are not checked.
    if (c.error == 0) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
      EXPECT_EQ(consumed, c.consumed) << c.text;
    }
  }
}

TEST(NumberLiteral, OutOfRangeDecimals) {
  size_t consumed = 0;
  int32_t error = 0;
  // Overflow gives infinity, yet all five characters count as read.
  EXPECT_EQ(ParseNumberLiteral("1e999", &consumed, &error), HUGE_VAL);
  EXPECT_EQ(consumed, 5u);
  EXPECT_EQ(ParseNumberLiteral("1e-999", &consumed, &error), 0.0);
}

}  // namespace
}  // namespace ov
