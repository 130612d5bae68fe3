/*
 * Checks the helpers that turn script arguments and table fields into C++ values, and the chunk
 * names that lead to files linked into an applet. Many tests walk a table of cases: a value goes
 * through a helper inside a VM run, then the code the run returns and the converted result are
 * compared with the case. Outputs are preset to values such as -1 or 99, so one that was left
 * alone differs from one that was written. Hooks, error arguments, the object registry and the
 * applet tables outlive a single call, so fixtures and tests set them up and clear them around
 * their checks.
 */
#include "core/arg_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/applet_tables.h"
#include "core/errors.h"
#include "errors_test_support.h"
#include "os/os_files.h"
#include "os/os_memory.h"
#include "runtime/error_arguments.h"
#include "runtime/file_layer.h"
#include "runtime/object_registry.h"
#include "runtime/vm_services.h"

namespace ov {
namespace {

using namespace ov::test;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The outcome of one field read: the answer, the found flag, the raised code
// and what the message would name.
struct FieldResult {
  // Stays -1 when the helper raises an error, because the assignment in ReadK is then never
  // reached; helpers answer 1 for a field they read and 0 for an absent one.
  int answer = -1;
  int found = 0;
  int32_t code = 0;
  // Stack height after the read minus the height before it; 0 means the helper removed the key and
  // the value it pushed.
  int stack_change = 0;
  std::string error_text;
};

// Fixture for tests that need a running VM. ReadK covers table fields; tests of plain arguments
// call vm_.Run themselves.
class ArgHelpers : public ::testing::Test {
 protected:
  // The error string and number are cleared so that a test cannot pass on arguments left over from
  // an earlier one.
  void SetUp() override {
    ConnectRuntimeToVM();
    InstallErrorHooks();
    SetErrorString(nullptr);
    SetErrorNumber(0);
  }
  void TearDown() override { VMResetHooks(); }

  // Reads the field "k" of the table argument with `read`, which answers the
  // helper's result.
  template <typename Read>
  FieldResult ReadK(const Val& field, Read read) {
    FieldResult r;
    // The table is argument 1 of the run, which is why the callers read from index 1. The lambda
    // fills `r` by reference, as Run itself answers only the error code.
    r.code = vm_.Run({WithK(field)}, [&](VMState* L) {
      int top = VMGetTop(L);
      r.answer = read(L, &r.found);
      r.stack_change = VMGetTop(L) - top;
    });
    // The text is fetched only after a failure, since a successful read names nothing.
    if (r.code != 0) r.error_text = GetErrorArgumentText();
    return r;
  }

  VMRunner vm_;
};

// Reads each value as a double, a signed and an unsigned integer. Fractions are cut towards zero,
// so -2.9 gives -2, which as a word is 0xFFFFFFFE. Values out of range saturate: 4294967295 fits a
// word but becomes 2147483647 as a signed integer, and -1e12 becomes the lowest signed value, or
// 0x80000000 as a word. Absent and nil fields leave the presets -7 and 7 in place.
TEST_F(ArgHelpers, NumberAndIntegerFields) {
  struct Case {
    Val field;
    int answer;
    double number;   // GetTableNumberField
    int32_t integer; // GetTableIntField
    uint32_t word;   // GetTableUIntField
    int32_t code;
  } cases[] = {
      {Absent(), 0, -7, -7, 7, 0},
      {Nil(), 0, -7, -7, 7, 0},
      {Num(0), 1, 0, 0, 0, 0},
      {Num(2.9), 1, 2.9, 2, 2, 0},
      {Num(-2.9), 1, -2.9, -2, 0xFFFFFFFE, 0},
      {Num(4294967295.0), 1, 4294967295.0, 2147483647, 0xFFFFFFFF, 0},
      {Num(-1e12), 1, -1e12, -2147483647 - 1, 0x80000000, 0},
      {Num(kNaN), 1, kNaN, -2147483647 - 1, 0x80000000, 0},
      {Str("12"), 1, 12, 12, 12, 0},
      {Str("12a"), 0, 0, 0, 0, ERR_NUMTABLEARG},
      {Bool(false), 0, 0, 0, 0, ERR_NUMTABLEARG},
      {Table(), 0, 0, 0, 0, ERR_NUMTABLEARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    double number = -7;
    FieldResult r = ReadK(c.field, [&](VMState* L, int* f) { return GetTableNumberField(L, 1, "k", &number, f); });
    EXPECT_EQ(r.code, c.code);
    // A failing case ends here, so the integer reads below run only for values that convert.
    if (c.code != 0) {
      EXPECT_EQ(r.error_text, "k");
      continue;
    }
    EXPECT_EQ(r.answer, c.answer);
    // For the values that reach this point, the found flag repeats the answer: 1 for a field that
    // was read, 0 for an absent or nil one.
    EXPECT_EQ(r.found, c.answer);
    EXPECT_EQ(r.stack_change, 0);
    // NaN compares unequal even to itself, so it needs its own test.
    if (std::isnan(c.number)) EXPECT_TRUE(std::isnan(number)); else EXPECT_EQ(number, c.number);

    int32_t integer = -7;
    r = ReadK(c.field, [&](VMState* L, int* f) { return GetTableIntField(L, 1, "k", &integer, f); });
    EXPECT_EQ(integer, c.integer);
    uint32_t word = 7;
    r = ReadK(c.field, [&](VMState* L, int* f) { return GetTableUIntField(L, 1, "k", &word, f); });
    EXPECT_EQ(word, c.word);
  }
}

TEST_F(ArgHelpers, RelativeTableIndexCountsTheKey) {
  double number = 0;
  int answer = -1;
  int32_t code = vm_.Run({WithK(Num(5))}, [&](VMState* L) {
    VMPushValue(L, 1);  // the table on top: addressed as -2 once the key is pushed
    answer = GetTableNumberField(L, -2, "k", &number, nullptr);
    // Two values remain, the argument and its copy, so the helper has removed what it pushed.
    EXPECT_EQ(VMGetTop(L), 2);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(number, 5);
}

// The size counts the terminating zero: with 8 bytes "abcdefghij" is cut to the seven characters
// "abcdefg". Numbers are accepted as text, booleans and tables are not, and an empty string counts
// as found while an absent field keeps "preset".
TEST_F(ArgHelpers, StringField) {
  struct Case {
    Val field;
    size_t size;
    int answer;
    const char* text;
    int32_t code;
  } cases[] = {
      {Absent(), 16, 0, "preset", 0},
      {Str(""), 16, 1, "", 0},
      {Str("hello"), 16, 1, "hello", 0},
      {Str("abcdefghij"), 8, 1, "abcdefg", 0},
      {Num(5), 16, 1, "5", 0},
      {Bool(true), 16, 0, "", ERR_STRTABLEARG},
      {Table(), 16, 0, "", ERR_STRTABLEARG},
  };
  for (const Case& c : cases) {
    char buffer[16];
    std::strcpy(buffer, "preset");
    FieldResult r = ReadK(c.field, [&](VMState* L, int* f) {
      return GetTableStringField(L, 1, "k", buffer, c.size, f);
    });
    EXPECT_EQ(r.code, c.code) << c.text;
    if (c.code != 0) {
      EXPECT_EQ(r.error_text, "k");
      continue;
    }
    EXPECT_EQ(r.answer, c.answer);
    EXPECT_STREQ(buffer, c.text);
  }
}

// An identifier is either a number, with a null pointer, or a light pointer, with number 0.
// Numbers are cut towards zero, so 7.9 gives 7, and negative ones are kept.
TEST_F(ArgHelpers, IdentifierFieldAndArgument) {
  int object = 0;
  struct Case {
    Val value;
    ObjectID id;
    int32_t code;
  } cases[] = {
      {Light(&object), {0, &object}, 0},
      {Num(7.9), {7, nullptr}, 0},
      {Num(-3), {-3, nullptr}, 0},
      {Str("x"), {}, ERR_NUMTABLEARG},
  };
  for (const Case& c : cases) {
    ObjectID id{99, nullptr};
    FieldResult r = ReadK(c.value, [&](VMState* L, int* f) { return GetTableIDField(L, 1, "k", &id, f); });
    EXPECT_EQ(r.code, c.code);
    if (c.code == 0) {
      EXPECT_EQ(id, c.id);
    }

    ObjectID arg{99, nullptr};
    int32_t code = vm_.Run({c.value}, [&](VMState* L) { GetObjectIDArg(&arg, L, 1); });
    // The same bad value raises a different code as a plain argument than as a table field, where
    // the message must name the key.
    EXPECT_EQ(code, c.code == 0 ? 0 : ERR_NUMEXPECTED);
    if (c.code == 0) {
      EXPECT_EQ(arg, c.id);
    }
  }
}

// A percentage is returned as a negative number, so "50%" gives -50 and pixels stay positive. A
// negative number passes through unchanged, so -20 gives what "20%" would, but the text "-20" is
// refused. Percentages above 100 need over_100. "12.7%" is cut to -12, while "0.5%" would be cut
// to 0 and is an error. "1e400%" saturates at 2147483647 before the sign is turned, hence
// -2147483647 and not the lowest integer.
TEST_F(ArgHelpers, SizeField) {
  struct Case {
    Val field;
    bool over_100;
    int32_t size;
    int32_t code;
  } cases[] = {
      {Str("50%"), false, -50, 0},
      {Str("100%"), false, -100, 0},
      {Str("150%"), false, 0, ERR_PERCENTFORMATSTR},
      {Str("150%"), true, -150, 0},
      {Str("-5%"), true, 0, ERR_PERCENTFORMATSTR},
      {Str("75"), false, 75, 0},
      {Str("12.7%"), false, -12, 0},
      {Str("%"), false, 0, ERR_PERCENTFORMATSTR},
      {Str("abc"), false, 0, ERR_PERCENTFORMATSTR},
      {Str("0x10"), false, 0, ERR_PERCENTFORMATSTR},
      {Str(" 50 %"), false, 0, ERR_PERCENTFORMATSTR},
      {Str("-0%"), true, 0, ERR_PERCENTFORMATSTR},
      {Str("1.5e2"), false, 150, 0},
      {Str("1e400%"), true, -2147483647, 0},
      {Num(640), false, 640, 0},
      {Num(-20), false, -20, 0},
      {Bool(true), false, 0, ERR_NUMTABLEARG},
      // 0 is the caller's; below 1 is no size, nor a percentage cut to none.
      {Num(0), false, 0, 0},
      {Str("0"), false, 0, 0},
      {Num(0.5), false, 0, ERR_BADDIMENSIONS},
      {Str("0.9999999"), false, 0, ERR_BADDIMENSIONS},
      {Num(-0.5), false, 0, ERR_BADDIMENSIONS},
      {Num(std::nan("")), false, 0, ERR_BADDIMENSIONS},
      {Str("-20"), false, 0, ERR_BADDIMENSIONS},
      {Str("0%"), false, 0, ERR_BADDIMENSIONS},
      {Str("0.5%"), false, 0, ERR_BADDIMENSIONS},
      {Str("1%"), false, -1, 0},
  };
  for (const Case& c : cases) {
    int32_t size = 0;
    FieldResult r = ReadK(c.field, [&](VMState* L, int* f) {
      return GetTableSizeField(L, 1, "k", c.over_100, &size, f);
    });
    // The field's text is printed with a failure, as the cases carry no name of their own.
    EXPECT_EQ(r.code, c.code) << c.field.s;
    if (c.code != 0) {
      EXPECT_EQ(r.error_text, "k");
      continue;
    }
    EXPECT_EQ(size, c.size) << c.field.s;
  }
}

// Whole sizes in pixels: a percentage of the base, 0 only as written.
TEST_F(ArgHelpers, WholeSizeField) {
  // With the base of 64, "50%" gives 32 and "150%" gives 96, with no upper limit of 100. "1%"
  // would be 0.64 pixels and is refused, as is 0.9999999, because a size may be 0 only when 0
  // itself was given. Text in a wrong form and a size that is too small raise different codes.
  struct Case {
    Val field;
    int32_t size;  // of a base of 64
    int32_t code;
  } cases[] = {
      {Num(20), 20, 0},
      {Str(" 20 "), 20, 0},
      {Num(20.9), 20, 0},
      {Str("50%"), 32, 0},
      {Str("150%"), 96, 0},
      {Num(0), 0, 0},
      {Str("0"), 0, 0},
      {Str("0%"), 0, ERR_BADDIMENSIONS},
      {Str("1%"), 0, ERR_BADDIMENSIONS},  // 0.64 pixels
      {Num(0.9999999), 0, ERR_BADDIMENSIONS},
      {Num(-1), 0, ERR_BADDIMENSIONS},
      {Num(std::nan("")), 0, ERR_BADDIMENSIONS},
      {Str("0x10"), 0, ERR_PERCENTFORMATSTR},
      {Str("$10"), 0, ERR_PERCENTFORMATSTR},
      {Str("Infinity"), 0, ERR_PERCENTFORMATSTR},
      {Str("-5%"), 0, ERR_PERCENTFORMATSTR},
      {Bool(true), 0, ERR_NUMTABLEARG},
  };
  for (const Case& c : cases) {
    int32_t size = -1;
    FieldResult r = ReadK(c.field, [&](VMState* L, int* f) { return GetTableWholeSizeField(L, 1, "k", 64, &size, f); });
    EXPECT_EQ(r.code, c.code) << c.field.s << " " << c.field.n;
    if (c.code != 0) {
      EXPECT_EQ(r.error_text, "k");
      // The output is still the preset, so a failed read stores nothing.
      EXPECT_EQ(size, -1);
      continue;
    }
    EXPECT_EQ(size, c.size) << c.field.s << " " << c.field.n;
  }
}

// With a base the percentage is resolved at once: "50%" of 640 is 320 and the fraction flag is 0.
// With a base of 0 there is nothing to take a share of, so "50%" comes back as 0.5 with the flag
// set to 1. Plain numbers ignore the base, and a nil argument reads as 0.
TEST_F(ArgHelpers, NumberOrPercentArgumentAndField) {
  struct Case {
    Val value;
    double base;
    bool over_100;
    double result;
    int fraction;
    int32_t arg_code;    // as an argument
    int32_t field_code;  // as a field
  } cases[] = {
      {Str("50%"), 640, false, 320, 0, 0, 0},
      {Str("50%"), 0, false, 0.5, 1, 0, 0},
      {Str("150%"), 0, false, 0, 0, ERR_PERCENTFORMAT, ERR_PERCENTFORMATSTR},
      {Str("150%"), 200, true, 300, 0, 0, 0},
      {Str("-1%"), 200, true, 0, 0, ERR_PERCENTFORMAT, ERR_PERCENTFORMATSTR},
      {Str("42.5"), 640, false, 42.5, 0, 0, 0},
      {Str("pixels"), 640, false, 0, 0, ERR_PERCENTFORMAT, ERR_PERCENTFORMATSTR},
      {Num(33), 640, false, 33, 0, 0, 0},
      {Nil(), 640, false, 0, 0, 0, 0},
      {Bool(true), 640, false, 0, 0, ERR_STRORNUM, ERR_NUMTABLEARG},
      {Table(), 640, false, 0, 0, ERR_STRORNUM, ERR_NUMTABLEARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    double result = -1;
    int fraction = -1;
    // The value is passed second, behind a dummy number, so that the reported argument number 2
    // shows that the helper uses the index it was given.
    int32_t code = vm_.Run({Num(0), c.value}, [&](VMState* L) {
      result = GetNumberOrPercentArg(L, 2, c.base, c.over_100, &fraction);
    });
    EXPECT_EQ(code, c.arg_code);
    if (code != 0) {
      EXPECT_EQ(GetErrorArgumentNumber(), 2);
    } else {
      EXPECT_DOUBLE_EQ(result, c.result);
      EXPECT_EQ(fraction, c.fraction);
    }

    if (c.value.kind == Val::kNil) continue;  // a nil field is absent
    // Both outputs are preset again, otherwise the results of the argument read could pass for
    // those of the field read.
    result = -1;
    fraction = -1;
    FieldResult r = ReadK(c.value, [&](VMState* L, int* f) {
      return GetTableNumberOrPercentField(L, 1, "k", c.base, c.over_100, &result, &fraction, f);
    });
    EXPECT_EQ(r.code, c.field_code);
    if (r.code != 0) {
      EXPECT_EQ(r.error_text, "k");
    } else {
      EXPECT_DOUBLE_EQ(result, c.result);
      EXPECT_EQ(fraction, c.fraction);
    }
  }
  // A missing argument is neither a string nor a number.
  EXPECT_EQ(vm_.Run({}, [](VMState* L) { GetNumberOrPercentArg(L, 1, 0, false, nullptr); }), ERR_STRORNUM);
}

// A size text is read whole: a decimal number with an optional fraction and
// exponent, optionally followed at once by "%", blanks around it. Values
// beyond the range saturate as numbers do.
TEST_F(ArgHelpers, SizeTextsAreReadWhole) {
  // With the base of 200, "50%" gives 100 and "1e9%" gives 2000000000, which still fits; "2e9%"
  // would be 4000000000 and saturates at 2147483647. A minus sign is allowed on plain numbers but
  // not on percentages, and the sign itself decides: "-0%" and "-1e-400%" fail although their
  // values are zero, while "1e-400%" gives 0. An exponent mark needs digits, so "1e%" fails.
  struct Case {
    const char* text;
    int32_t size;  // of a base of 200
    int32_t code;
  } cases[] = {
      {"50%", 100, 0},
      {" 50%", 100, 0},
      {"\t50% \n", 100, 0},
      {"+50%", 100, 0},
      {"-40", -40, 0},
      {"-0", 0, 0},
      {"1.5e2", 150, 0},
      {"1E2%", 200, 0},
      {".5e1", 5, 0},
      {"2.", 2, 0},
      {"1e9%", 2000000000, 0},
      {"2e9%", 2147483647, 0},
      {"1e400%", 2147483647, 0},
      {"1e400", 2147483647, 0},
      {"-1e400", -2147483647 - 1, 0},
      {"1e-400%", 0, 0},
      {" 50 %", 0, ERR_PERCENTFORMAT},
      {"1,5%", 0, ERR_PERCENTFORMAT},
      {"1e%", 0, ERR_PERCENTFORMAT},
      {"1e+%", 0, ERR_PERCENTFORMAT},
      {"50%%", 0, ERR_PERCENTFORMAT},
      {"50% x", 0, ERR_PERCENTFORMAT},
      {"- 5", 0, ERR_PERCENTFORMAT},
      {"--5", 0, ERR_PERCENTFORMAT},
      {".", 0, ERR_PERCENTFORMAT},
      {"", 0, ERR_PERCENTFORMAT},
      {"0x10", 0, ERR_PERCENTFORMAT},
      {"$10", 0, ERR_PERCENTFORMAT},
      {"inf", 0, ERR_PERCENTFORMAT},
      {"nan%", 0, ERR_PERCENTFORMAT},
      {"-0%", 0, ERR_PERCENTFORMAT},
      {"-1e-400%", 0, ERR_PERCENTFORMAT},
  };
  for (const Case& c : cases) {
    int32_t size = -1;
    const int32_t code = vm_.Run({Str(c.text)}, [&](VMState* L) { size = IntegerOrPercentArg(L, 1, 200); });
    EXPECT_EQ(code, c.code) << '"' << c.text << '"';
    if (c.code == 0) {
      EXPECT_EQ(size, c.size) << '"' << c.text << '"';
    }
  }
  // A zero byte ends no text early.
  const int32_t code = vm_.Run({Str(std::string("50%\0x", 5))}, [](VMState* L) { IntegerOrPercentArg(L, 1, 200); });
  // The length 5 is passed explicitly, as a string built from the literal alone would stop at the
  // zero byte and leave a valid "50%". The "x" behind it must still make the text invalid.
  EXPECT_EQ(code, ERR_PERCENTFORMAT);
}

// Needs at least four entries that read as numbers: the text "2" is converted, a fifth entry is
// ignored and a third as the last one is an error.
TEST_F(ArgHelpers, FourNumbersField) {
  struct Case {
    Val field;
    int32_t code;
  } cases[] = {
      {List({Num(1), Num(2), Num(3), Num(4)}), 0},
      {List({Num(1), Str("2"), Num(3), Num(4), Num(5)}), 0},
      {List({Num(1), Num(2), Num(3)}), ERR_MISSINGPARAMTR},
      {List({Num(1), Str("x"), Num(3), Num(4)}), ERR_NUMTABLEARG},
      {Num(4), ERR_TABEXPECTED},
  };
  for (const Case& c : cases) {
    double v[4] = {-1, -1, -1, -1};
    FieldResult r = ReadK(c.field, [&](VMState* L, int* f) { return GetTableFourNumbersField(L, 1, "k", v, f); });
    EXPECT_EQ(r.code, c.code);
    if (c.code == 0) {
      EXPECT_EQ(v[0], 1);
      EXPECT_EQ(v[1], 2);
      EXPECT_EQ(v[2], 3);
      EXPECT_EQ(v[3], 4);
      EXPECT_EQ(r.stack_change, 0);
    } else {
      // In the case with "x" the first entry is a valid 1, so the untouched -1 shows that results
      // are stored only once all four have been read.
      EXPECT_EQ(v[0], -1);  // nothing stored on failure
      if (c.code != ERR_TABEXPECTED) {
        EXPECT_EQ(r.error_text, "k");
      }
    }
  }
}

// Names go through the installed finder, whose answer 0 means that no such layer exists. Numbers
// are taken as the layer itself, so 2.7 gives 2. An unknown name is reported by that name, "sea",
// and not by the key "k".
TEST_F(ArgHelpers, LayerField) {
  SetFindLayerByName([](VMState*, const char* name) -> int32_t { return std::strcmp(name, "sky") == 0 ? 3 : 0; });
  struct Case {
    Val field;
    int32_t layer;
    int32_t code;
    const char* text;
  } cases[] = {
      {Num(2.7), 2, 0, ""},
      {Str("sky"), 3, 0, ""},
      {Str("sea"), 0, ERR_FINDLAYER, "sea"},
      {Bool(true), 0, ERR_WRONGUSAGE, ""},
  };
  for (const Case& c : cases) {
    int32_t layer = 0;
    FieldResult r = ReadK(c.field, [&](VMState* L, int* f) { return GetTableLayerField(L, 1, "k", &layer, f); });
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(layer, c.layer);
    if (c.code == ERR_FINDLAYER) {
      EXPECT_EQ(r.error_text, c.text);
    }
  }
  // Without a finder a name cannot be resolved, so even "sky" now fails. This also removes the
  // test's function before the next test runs.
  SetFindLayerByName(nullptr);
  int32_t layer = 0;
  EXPECT_EQ(ReadK(Str("sky"), [&](VMState* L, int* f) { return GetTableLayerField(L, 1, "k", &layer, f); }).code,
            ERR_FINDLAYER);
}

// The helper hands back an allocated copy that the caller must release with OSFree. The length of
// 10 leaves out the terminating zero.
TEST_F(ArgHelpers, FileNameFieldCopiesAndReportsAllocationFailure) {
  char* text = nullptr;
  size_t length = 0;
  FieldResult r = ReadK(Str("pics/a.png"), [&](VMState* L, int* f) {
    return GetTableFileNameField(L, 1, "k", false, nullptr, &text, &length, f);
  });
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.answer, 1);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "pics/a.png");
  EXPECT_EQ(length, 10u);
  OSFree(text);

  // Reset after the free, so that the null check below shows that an absent field stores no
  // pointer.
  text = nullptr;
  r = ReadK(Absent(), [&](VMState* L, int* f) {
    return GetTableFileNameField(L, 1, "k", false, nullptr, &text, &length, f);
  });
  EXPECT_EQ(r.answer, 0);
  EXPECT_EQ(text, nullptr);

  // A failed allocation is an error, not a field that seems absent.
  SetArgHelperAllocator([](size_t, int) -> void* { return nullptr; });
  r = ReadK(Str("pics/a.png"), [&](VMState* L, int* f) {
    return GetTableFileNameField(L, 1, "k", false, nullptr, &text, &length, f);
  });
  // The normal allocator returns before the checks, as the replacement would otherwise fail later
  // allocations made through these helpers.
  SetArgHelperAllocator(nullptr);
  EXPECT_EQ(r.code, ERR_MEM);
  EXPECT_EQ(text, nullptr);
}

// Writes fields into the table on top of the stack and reads them back, so both directions must
// agree on each form. 0xFFFFFFFF has to return as 4294967295 and not as -1.
TEST_F(ArgHelpers, WritersAndObjectLists) {
  int object = 0;
  int32_t code = vm_.Run({}, [&](VMState* L) {
    VMNewTable(L);
    SetTableIntField(L, "i", -5);
    SetTableUIntField(L, "u", 0xFFFFFFFF);
    SetTableNumberField(L, "n", 2.5);
    SetTableStringField(L, "s", "text");
    SetTableStringField(L, "none", nullptr);
    SetTableIDField(L, "num", ObjectID{4, nullptr});
    SetTableIDField(L, "auto", ObjectID{0, &object});
    EXPECT_EQ(VMGetTop(L), 1);
    double n = 0;
    // The table is the only value on the stack, so -2 reaches it only after the helper has pushed
    // the key.
    GetTableNumberField(L, -2, "i", &n, nullptr);
    EXPECT_EQ(n, -5);
    GetTableNumberField(L, -2, "u", &n, nullptr);
    EXPECT_EQ(n, 4294967295.0);
    GetTableNumberField(L, -2, "n", &n, nullptr);
    EXPECT_EQ(n, 2.5);
    char s[8] = "";
    GetTableStringField(L, -2, "s", s, sizeof s, nullptr);
    EXPECT_STREQ(s, "text");
    // Writing a null string leaves a field that reads as absent, with answer 0 and no error.
    EXPECT_EQ(GetTableStringField(L, -2, "none", s, sizeof s, nullptr), 0);
    ObjectID id;
    GetTableIDField(L, -2, "num", &id, nullptr);
    EXPECT_EQ(id, (ObjectID{4, nullptr}));
    GetTableIDField(L, -2, "auto", &id, nullptr);
    EXPECT_EQ(id, (ObjectID{0, &object}));
  });
  EXPECT_EQ(code, 0);
}

// Two lists hold three objects: brush 1 linked to a sample in the first, and a brush known only by
// its pointer in the second. The table must receive the two brushes from index 0 on, the first as
// the number 1 and the second as the pointer.
TEST_F(ArgHelpers, PushObjectIDsOfType) {
  ObjectHeader c{OBJ_BRUSH, 0, nullptr, nullptr, nullptr};
  c.id_pointer = &c;
  ObjectHeader b{OBJ_SAMPLE, 2, nullptr, nullptr, nullptr};
  ObjectHeader a{OBJ_BRUSH, 1, nullptr, nullptr, &b};
  ObjectHeader* first_list = &a;
  ObjectHeader* second_list = &c;
  // The registry is emptied first so that lists from elsewhere add nothing to the counts.
  FreeObjectRegistry();
  ASSERT_EQ(RegisterObjectList(&first_list), 0);
  ASSERT_EQ(RegisterObjectList(&second_list), 0);
  int32_t brushes = -1, bgpics = -1;
  int32_t code = vm_.Run({}, [&](VMState* L) {
    VMNewTable(L);
    brushes = PushObjectIDsOfType(L, OBJ_BRUSH);
    VMRawGetI(L, -1, 0);
    EXPECT_EQ(VMToNumber(L, -1), 1);
    // Each value read stays on the stack, so the table sinks from -1 to -2 and then -3.
    VMRawGetI(L, -2, 1);
    EXPECT_EQ(VMToUserdata(L, -1), &c);
    VMRawGetI(L, -3, 2);
    EXPECT_EQ(VMGetType(L, -1), VT_NIL);
    VMSetTop(L, 0);
    VMNewTable(L);
    bgpics = PushObjectIDsOfType(L, OBJ_BGPIC);
    // A nil key asks VMNext for the first entry; the answer 0 means there is none.
    VMPushNil(L);
    EXPECT_EQ(VMNext(L, -2), 0);  // nothing stored
  });
  // The registered list heads are locals of this test, so they must leave the registry before it
  // returns.
  FreeObjectRegistry();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(brushes, 2);
  EXPECT_EQ(bgpics, 0);
}

// Nil asks for an automatic identifier, while a missing argument is an error, so the helper has to
// tell the two apart. Numbers are cut, 12.5 to 12, and numeric text is accepted.
TEST_F(ArgHelpers, NewObjectIdentifierArgument) {
  struct Case {
    Val value;
    NewObjectID id;
    int32_t code;
  } cases[] = {
      {Nil(), {0, true}, 0},
      {Num(12.5), {12, false}, 0},
      {Str("3"), {3, false}, 0},
      {Absent(), {}, ERR_NUMEXPECTED},
      {Str("x"), {}, ERR_NUMEXPECTED},
  };
  for (const Case& c : cases) {
    NewObjectID id{-1, false};
    int32_t code = vm_.Run({c.value}, [&](VMState* L) { GetNewObjectIDArg(&id, L, 1); });
    EXPECT_EQ(code, c.code);
    if (code == 0) {
      EXPECT_EQ(id.number, c.id.number);
      EXPECT_EQ(id.automatic, c.id.automatic);
    }
  }
}

// Names are matched without regard to case, and the consumed length includes the "#": "#mono16 +
// 1" uses 7 characters and leaves the rest. "$" and "!" belong to names, so "#a_b$c!x" is looked
// up whole and not found. A text constant leaves the number at -1, and a failure leaves all
// outputs alone.
TEST_F(ArgHelpers, ConstantNames) {
  static const ConstantEntry constants[] = {
      {"MONO16", nullptr, 1},
      {"GREETING", "hello", 0},
      {"A_B$C!", nullptr, 7},
      {"LONG_NAME_OF_SIXTY_FOUR_CHARACTERS_XXXXXXXXXXXXXXXXXXXXXXXXXXXXX", nullptr, 64},
      {nullptr, nullptr, 0},
  };
  // The cut at 64 characters is only exercised if this name is exactly that long. The long case
  // then consumes 65 characters, "#" included, and leaves the Y's unread.
  ASSERT_EQ(std::strlen(constants[3].name), 64u);
  struct Case {
    const char* text;
    int32_t code;
    int consumed;
    double number;
    const char* string;
  } cases[] = {
      {"#MONO16", 0, 7, 1, nullptr},
      {"#mono16 + 1", 0, 7, 1, nullptr},
      {"#GREETING", 0, 9, -1, "hello"},
      {"#a_b$c!x", ERR_FINDCST, -1, -1, nullptr},
      {"#A_B$C!", 0, 7, 7, nullptr},
      {"MONO16", ERR_WRONGUSAGE, -1, -1, nullptr},
      {"#1ABC", ERR_SYNTAXERROR, -1, -1, nullptr},
      {"#", ERR_SYNTAXERROR, -1, -1, nullptr},
      {"#_UNKNOWN", ERR_FINDCST, -1, -1, nullptr},
      // Names are cut to 64 characters before the lookup.
      {"#LONG_NAME_OF_SIXTY_FOUR_CHARACTERS_XXXXXXXXXXXXXXXXXXXXXXXXXXXXXYYYYYY", 0, 65, 64, nullptr},
  };
  for (const Case& c : cases) {
    int consumed = -1;
    double number = -1;
    const char* string = nullptr;
    int32_t answer = -1;
    int32_t code = vm_.Run({}, [&](VMState* L) {
      RegisterConstants(L, constants, 0);
      answer = ParseConstantName(L, c.text, &consumed, &string, &number);
    });
    // ParseConstantName returns its error instead of raising it, so the run succeeds even for bad
    // names.
    ASSERT_EQ(code, 0);
    EXPECT_EQ(answer, c.code) << c.text;
    EXPECT_EQ(consumed, c.consumed) << c.text;
    EXPECT_EQ(number, c.number) << c.text;
    if (c.string != nullptr) {
      EXPECT_STREQ(string, c.string);
    }
  }
}

// Supplies a chain of three linked files, picture, icon and font, each entry pointing to the next.
// An empty path places an entry in the applet file itself; the icon names another holder.
class LinkedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    font_ = {nullptr, "::font:Bold Serif", "", 900, 50};
    icon_ = {&font_, "gfx\\Icon.PNG", "/other/holder.bin", 300, 20};
    pic_ = {&icon_, "gfx/pic.png", "", 100, 200};
    AppletTables& t = LoadedApplet();
    t.linked_files = &pic_;
    t.applet_path = "/apps/game.ova";
    t.base_offset = 1000;
  }
  // The applet tables point into this fixture, so they are reset before its members go away.
  void TearDown() override { LoadedApplet() = AppletTables{}; }
  LinkedFile font_, icon_, pic_;
};

// The offset in a result is the base plus that of the entry: 1000 + 100 gives 1100 for the
// picture. Case and slash direction are ignored in the search, but the result carries the name as
// linked. In font mode a trailing ".font" is dropped and the font entry matches, while the linked
// picture is passed over. A name without a match comes back unchanged.
TEST_F(LinkedFiles, FindsTheLinkedCopy) {
  struct Case {
    const char* name;
    bool font_mode;
    const char* result;
    int font_flag;
  } cases[] = {
      {"gfx/pic.png", false, ":::chunk1100:200*gfx/pic.png?/apps/game.ova", 0},
      {"GFX\\PIC.png", false, ":::chunk1100:200*gfx/pic.png?/apps/game.ova", 0},
      {"gfx/icon.png", false, ":::chunk1300:20*gfx\\Icon.PNG?/other/holder.bin", 0},
      {"gfx/other.png", false, "gfx/other.png", 0},
      {"::font:Bold Serif", false, "::font:Bold Serif", 0},  // fonts only in font mode
      {"bold serif.font", true, ":::chunk1900:50*::font:Bold Serif?/apps/game.ova", 1},
      {"Bold Serif", true, ":::chunk1900:50*::font:Bold Serif?/apps/game.ova", 1},
      {"gfx/pic.png", true, "gfx/pic.png", 0},
      {"gfx/pic.ttf", true, "gfx/pic.ttf", 0},
  };
  for (const Case& c : cases) {
    int flag = -1;
    EXPECT_STREQ(FindLinkedFile(nullptr, c.name, c.font_mode, &flag), c.result) << c.name;
    EXPECT_EQ(flag, c.font_flag) << c.name;
  }
  // A ".ttf" name is an ordinary file, also when linked under that name.
  LinkedFile ttf{nullptr, "fonts/face.TTF", "", 5, 6};
  LoadedApplet().linked_files = &ttf;
  int flag = -1;
  EXPECT_STREQ(FindLinkedFile(nullptr, "fonts/face.ttf", true, &flag), ":::chunk1005:6*fonts/face.TTF?/apps/game.ova");
  // The flag is 0 although the font mode was on and a linked copy was found; it marks only
  // "::font:" entries.
  EXPECT_EQ(flag, 0);
}

// Arguments and table fields must go through the same lookup. The field version returns an
// allocated copy, and its length and found outputs may be null.
TEST_F(LinkedFiles, FileNameArgumentIsMapped) {
  VMRunner vm;
  std::string mapped;
  EXPECT_EQ(vm.Run({Str("gfx/pic.png")}, [&](VMState* L) { mapped = GetFileNameArg(L, 1, false, nullptr); }), 0);
  EXPECT_EQ(mapped, ":::chunk1100:200*gfx/pic.png?/apps/game.ova");
  char* text = nullptr;
  int flag = -1;
  EXPECT_EQ(vm.Run({WithK(Str("Bold Serif.font"))}, [&](VMState* L) {
              GetTableFileNameField(L, 1, "k", true, &flag, &text, nullptr, nullptr);
            }),
            0);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, ":::chunk1900:50*::font:Bold Serif?/apps/game.ova");
  EXPECT_EQ(flag, 1);
  OSFree(text);
}

// The base is added to the offset in 64 bits: 5000000000 + 10 would not fit in 32. Block names
// keep the offset as given and end in the block's identifier in lower-case hexadecimal.
TEST(ChunkNames, FileAndBlockForms) {
  EXPECT_EQ(MakeChunkName("pic.png", 1000, 20, 0, "/apps/game.ova"), ":::chunk1000:20*pic.png?/apps/game.ova");
  EXPECT_EQ(MakeChunkName("48x48", 10, 4096, 5000000000, "/usr/bin/player"),
            ":::chunk5000000010:4096*48x48?/usr/bin/player");
  EXPECT_EQ(MakeBlockChunkName("text.txt", 7, 5, 0x1a2b3c), ":::chunkS7:5*text.txt?1a2b3c");
}

TEST(ChunkNames, BlockNamesOpenOnlyRegisteredBlocks) {
  static const char block[] = "hello block";
  static const char secret[] = "secret";
  // A block is identified by its address, widened to 64 bits.
  auto id = [](const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); };
  OSRegisterMemoryFile(block, 11);
  std::string name = MakeBlockChunkName("b.txt", 1, 11, id(block));
  FileHandle* file = FileOpen(name.c_str(), FILEMODE_READ, nullptr);
  ASSERT_NE(file, nullptr);
  // The buffer starts zeroed, so the 11 bytes read, which include no terminator, form a proper
  // string.
  char read[16] = "";
  EXPECT_EQ(FileRead(file, read, 11), 11);
  EXPECT_STREQ(read, "hello block");
  FileClose(file);
  OSUnregisterMemoryFile(block);
  // The array still exists, so only the missing registration can make the same name fail.
  EXPECT_EQ(FileOpen(name.c_str(), FILEMODE_READ, nullptr), nullptr);
  // A name a script made up for memory nobody registered opens nothing.
  name = MakeBlockChunkName("x", 1, 6, id(secret));
  EXPECT_EQ(FileOpen(name.c_str(), FILEMODE_READ, nullptr), nullptr);
}

}  // namespace
}  // namespace ov
