// Conversions between numbers and text, interned strings, chunk names and
// type names.
#include <cmath>
#include <cstdio>
#include <string>

#include "vm/vm_internal.h"
#include "vm_fixture.h"

namespace ov::test {
namespace {

using ValuesTest = VMFixture;

// The edge cases are the bare prefixes: "$" reads as 0 and "0x" is refused, yet "0x" followed by
// spaces reads as 0. Nine hex digits stop at 4294967295, the largest unsigned 32-bit value.
TEST(StrToNumber, Conversions) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"$ff", true, 255},   {"0x10", true, 16},  {"0x", false, 0},   {"$", true, 0},
      {"$z", false, 0},     {"12  ", true, 12},  {"12a", false, 0},  {"", false, 0},
      {"-2.5e3", true, -2500}, {"$ ", true, 0},  {"0x  ", true, 0},  {"$FFFFFFFF", true, 4294967295.0},
      {"$123456789", true, 4294967295.0},       {" 7", true, 7},    {"1e15", true, 1e15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No case expects -1, so an accepted text that leaves v unwritten fails the comparison below.
    double v = -1;
    EXPECT_EQ(VMStrToNumber(c.text, &v) != 0, c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
}

// Fourteen significant digits are kept: 123456789012345678 is rounded to 1.2345678901235e+17, and
// 1e15, which needs sixteen digits, goes to exponent form.
TEST_F(ValuesTest, NumbersPrintWithFourteenDigits) {
  struct Case {
    double n;
    const char* text;
  } cases[] = {{1e15, "1e+15"}, {0.1, "0.1"}, {3, "3"}, {-0.5, "-0.5"}, {123456789012345678.0, "1.2345678901235e+17"}};
  for (const Case& c : cases) {
    VMPushNumber(L, c.n);
    EXPECT_STREQ(VMToString(L, -1), c.text);
    EXPECT_EQ(VMGetType(L, -1), VT_STRING);  // converted in place
    VMPop(L, 1);
  }
  VMPushNil(L);
  EXPECT_STREQ(VMToString(L, -1), "");
  EXPECT_EQ(VMToNumber(L, -1), 0);
}

TEST_F(ValuesTest, InterningIsCaseSensitiveAndUnique) {
  VMString* a = VMNewStringZ(L, "Abc");
  VMString* b = VMNewStringZ(L, "abc");
  EXPECT_NE(a, b);
  // The length limits the text to "Abc", so the object made above must be found again. Equal text
  // means equal pointers.
  EXPECT_EQ(a, VMNewString(L, "Abcdef", 3));
}

// Handlers push empty texts from a null pointer with length 0; interning one
// must not read through that pointer (the sanitizer tree catches it).
TEST_F(ValuesTest, EmptyStringFromANullPointerIsTheEmptyString) {
  VMString* empty = VMNewString(L, "", 0);
  EXPECT_EQ(empty, VMNewString(L, nullptr, 0));
  EXPECT_EQ(0u, empty->len);
}

TEST_F(ValuesTest, HashSamplesEveryFourthByteOfALongString) {
  // With 100 bytes, steps of 4 down from the last byte, 99, reach 95 and pass over 98, which is
  // why these two are changed below.
  std::string s(100, 'x');
  VMString* base = VMNewString(L, s.data(), s.size());
  // Changing a byte that is not sampled keeps the hash; a sampled one changes it.
  s[98] = 'y';
  EXPECT_EQ(VMNewString(L, s.data(), s.size())->hash, base->hash);
  // Put back first, so that byte 95 is the one difference from the base string.
  s[98] = 'x';
  s[95] = 'y';
  EXPECT_NE(VMNewString(L, s.data(), s.size())->hash, base->hash);
}

TEST(ChunkId, PrintableNames) {
  char out[CHUNK_ID_SIZE];
  VMChunkId(out, "=stdin", sizeof out);
  EXPECT_STREQ(out, "stdin");
  // After the "@" come 73 characters. The result keeps the last 52 of them behind three dots, so
  // the start of a path is lost and its end stays readable.
  std::string longName = "@" + std::string(70, 'a') + "END";
  VMChunkId(out, longName.c_str(), sizeof out);
  EXPECT_EQ(std::string(out), "..." + std::string(49, 'a') + "END");
  VMChunkId(out, "@short", sizeof out);
  EXPECT_STREQ(out, "short");
  // A name without a prefix is source text: its first line is quoted, and dots mark that more
  // followed. The one-line "x" below gets no dots.
  VMChunkId(out, "print 1\nprint 2", sizeof out);
  EXPECT_STREQ(out, "[string \"print 1...\"]");
  VMChunkId(out, "x", sizeof out);
  EXPECT_STREQ(out, "[string \"x\"]");
}

TEST_F(ValuesTest, TypeNames) {
  EXPECT_STREQ(VMTypeName(L, VT_NONE), "no value");
  EXPECT_STREQ(VMTypeName(L, VT_LIGHTUSERDATA), "userdata");
  EXPECT_STREQ(VMTypeName(L, VT_USERDATA), "userdata");
  EXPECT_STREQ(VMTypeName(L, VT_TABLE), "table");
}

TEST(NumberConversions, ToThirtyTwoBits) {
  EXPECT_EQ(NumberToInt32(2.9), 2);
  EXPECT_EQ(NumberToInt32(-2.9), -2);
  EXPECT_EQ(NumberToInt32(1e12), 2147483647);
  EXPECT_EQ(NumberToInt32(-1e12), -2147483647 - 1);
  EXPECT_EQ(NumberToInt32(NAN), -2147483647 - 1);
  // Here large whole numbers wrap to their low 32 bits, so 4294967295 becomes -1 instead of
  // stopping at 2147483647, as NumberToInt32 does for 1e12.
  EXPECT_EQ(NumberToArgInt(4294967295.0), -1);
  EXPECT_EQ(NumberToArgInt(-1), -1);
  EXPECT_EQ(NumberToArgInt(2147483648.0), -2147483647 - 1);
  EXPECT_EQ(NumberToArgInt(NAN), -2147483647 - 1);
  EXPECT_EQ(NumberToUInt32(1e20), 0xFFFFFFFFu);
  EXPECT_EQ(NumberToUInt32(-1e20), 0x80000000u);
}

}  // namespace
}  // namespace ov::test

namespace ov::test {
namespace {

// The cases sit on both sides of the 14-digit border: 99999999999999 prints in full,
// 100000000000000 as 1e+14. Negative zero compares equal to 0 but must print as "-0".
TEST(FormatNumber, MatchesTheFormatterForWholeNumbers) {
  const double cases[] = {0, -0.0, 1, -1, 7, 10, 99999999999999.0, -99999999999999.0, 100000000000000.0,
                          123456789012345.0, 1e15, 2147483648.0, -2147483649.0, 0.5, 1e-5, 4294967295.0};
  for (double n : cases) {
    char fast[32], slow[32];
    VMFormatNumber(fast, n);
    std::snprintf(slow, sizeof slow, "%.14g", n);
    EXPECT_STREQ(fast, slow) << n;
  }
}

}  // namespace
}  // namespace ov::test
