// Argument checks: one table per check (value x check -> result or code).
#include <cmath>
#include <string>

#include "vm_fixture.h"

namespace ov::test {
namespace {

// Absent pushes nothing, so the tested index lies past the top. That differs from Nil, which fills
// the slot.
enum class Kind { Absent, Nil, Number, String, Table, Function, Boolean, Light, Full };

void PushKind(VMState* L, Kind k, double n, const char* s) {
  switch (k) {
    case Kind::Absent: break;
    case Kind::Nil: VMPushNil(L); break;
    case Kind::Number: VMPushNumber(L, n); break;
    case Kind::String: VMPushString(L, s); break;
    case Kind::Table: VMNewTable(L); break;
    case Kind::Function: VMPushCFunction(L, [](VMState*) -> int32_t { return 0; }); break;
    case Kind::Boolean: VMPushBoolean(L, 1); break;
    case Kind::Light: VMPushLightUserdata(L, reinterpret_cast<void*>(0x10)); break;
    case Kind::Full: VMNewUserdata(L, 4); break;
  }
}

// The defaults let a row name the kind alone; n counts just for Number and s just for String.
struct Input {
  Kind kind;
  double n = 0;
  const char* s = "";
};

// Runs `check` in a handler whose arguments are (1, input): answers the code
// it raised (0 when none) and what it stored in `out`.
struct CheckRun {
  int32_t code;
  double number;
  std::string text;
};

// The handler and the checks are captureless lambdas used as plain function pointers, so input,
// check and result pass through static members. Run fills them before the call, and a check writes
// its answer straight into result.
class ArgCheckTest : public VMFixture {
 protected:
  static inline Input current;
  static inline CheckRun result;
  static inline int (*check)(VMState*);

  // Hides the Run of the fixture that takes a FunctionSpec. The input goes in at index 2 behind a
  // fixed 1, so an error that reports the argument position has to say 2.
  CheckRun Run(Input in, int (*fn)(VMState*)) {
    current = in;
    check = fn;
    // Cleared first, so that a check that raises before storing leaves 0 and an empty text, not
    // the values of the run before.
    result = {0, 0, ""};
    VMPushCFunction(L, [](VMState* L) -> int32_t {
      VMPushNumber(L, 1);
      PushKind(L, current.kind, current.n, current.s);
      // What the check returns is dropped; a raised error is what reaches the code.
      check(L);
      return 0;
    });
    result.code = VMPCall(L, 0, 0, 0);
    VMSetTop(L, 0);
    return result;
  }
};

// A string must convert as a whole: $1F gives 31, while 12a raises ERR_NUMEXPECTED. Nil passes as
// 0, but a missing argument is an error.
TEST_F(ArgCheckTest, CheckArgNumber) {
  struct Case {
    Input in;
    int32_t code;
    double value;
  } cases[] = {
      {{Kind::Nil}, 0, 0},           {{Kind::Number, 2.5}, 0, 2.5}, {{Kind::String, 0, "12"}, 0, 12},
      {{Kind::String, 0, "$1F"}, 0, 31}, {{Kind::String, 0, "12a"}, ERR_NUMEXPECTED, 0},
      {{Kind::Table}, ERR_NUMEXPECTED, 0}, {{Kind::Boolean}, ERR_NUMEXPECTED, 0},
      {{Kind::Absent}, ERR_NUMEXPECTED, 0}, {{Kind::String, 0, "0"}, 0, 0},
  };
  for (const Case& c : cases) {
    CheckRun r = Run(c.in, [](VMState* L) {
      result.number = CheckArgNumber(L, 2);
      return 0;
    });
    EXPECT_EQ(r.code, c.code);
    if (c.code == 0) {
      EXPECT_EQ(r.number, c.value);
    } else {
      EXPECT_EQ(VMDefaultErrorNumber(), 2);  // the argument position
    }
  }
}

// A nil counts as given, so it converts to 0 or the empty string and the default is not used. In
// the first run index 3 is absent as well, since only index 1 is filled.
TEST_F(ArgCheckTest, OptionalArgumentsDefaultOnlyWhenAbsent) {
  CheckRun r = Run({Kind::Absent}, [](VMState* L) {
    result.number = OptArgNumber(L, 2, 7.5);
    result.text = OptArgString(L, 3, "dflt", nullptr);
    return 0;
  });
  EXPECT_EQ(r.number, 7.5);
  EXPECT_EQ(r.text, "dflt");
  r = Run({Kind::Nil}, [](VMState* L) {
    result.number = OptArgNumber(L, 2, 7.5);
    return 0;
  });
  EXPECT_EQ(r.number, 0);
  r = Run({Kind::Nil}, [](VMState* L) {
    result.text = OptArgString(L, 2, "dflt", nullptr);
    return 0;
  });
  EXPECT_EQ(r.text, "");
  r = Run({Kind::Absent}, [](VMState* L) {
    result.number = OptArgInteger(L, 2, -4);
    return 0;
  });
  EXPECT_EQ(r.number, -4);
}

// Fractions are cut toward zero. 4294967295 keeps its 32 bits and becomes -1, and 2147483648
// becomes the smallest int32. Out of range, 1e20 gives -1, while -1e20 and NaN give the smallest
// int32.
TEST_F(ArgCheckTest, CheckArgInteger) {
  struct Case {
    double in;
    int32_t expected;
  } cases[] = {{4294967295.0, -1}, {-1, -1}, {2.9, 2}, {-2.9, -2}, {2147483648.0, -2147483647 - 1},
               {1e20, -1},         {-1e20, -2147483647 - 1}, {NAN, -2147483647 - 1}};
  for (const Case& c : cases) {
    CheckRun r = Run({Kind::Number, c.in}, [](VMState* L) {
      result.number = CheckArgInteger(L, 2);
      return 0;
    });
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(static_cast<int32_t>(r.number), c.expected) << c.in;
  }
}

TEST_F(ArgCheckTest, CheckArgString) {
  struct Case {
    Input in;
    int32_t code;
    const char* text;
  } cases[] = {
      {{Kind::Number, 5}, 0, "5"},   {{Kind::Nil}, 0, ""},           {{Kind::String, 0, "abc"}, 0, "abc"},
      {{Kind::Table}, ERR_STREXPECTED, ""}, {{Kind::Function}, ERR_STREXPECTED, ""},
      {{Kind::Absent}, ERR_STREXPECTED, ""},
  };
  for (const Case& c : cases) {
    CheckRun r = Run(c.in, [](VMState* L) {
      // A start value that matches the length of no expected text, so a check that leaves it unset
      // fails the comparison below.
      size_t len = 99;
      result.text = CheckArgString(L, 2, &len);
      EXPECT_EQ(len, result.text.size());
      EXPECT_EQ(VMGetType(L, 2), VT_STRING);  // converted in place
      return 0;
    });
    EXPECT_EQ(r.code, c.code);
    if (c.code == 0) {
      EXPECT_EQ(r.text, c.text);
    }
  }
}

// CheckArgString accepts a number and CheckArgNumber a numeric string, but CheckArgType looks at
// the type alone and refuses both.
TEST_F(ArgCheckTest, TypeChecksDoNotConvert) {
  struct Case {
    Input in;
    int type;
    int32_t code;
  } cases[] = {
      {{Kind::Number, 5}, VT_STRING, ERR_STREXPECTED}, {{Kind::String, 0, "5"}, VT_NUMBER, ERR_NUMEXPECTED},
      {{Kind::Nil}, VT_TABLE, ERR_TABEXPECTED},        {{Kind::Table}, VT_FUNCTION, ERR_FUNCEXPECTED},
      {{Kind::Table}, VT_USERDATA, ERR_UDEXPECTED},    {{Kind::Table}, VT_TABLE, 0},
      {{Kind::Function}, VT_FUNCTION, 0},
  };
  static int wanted;
  for (const Case& c : cases) {
    wanted = c.type;
    CheckRun r = Run(c.in, [](VMState* L) { return CheckArgType(L, 2, wanted); });
    EXPECT_EQ(r.code, c.code) << c.type;
  }
  EXPECT_EQ(Run({Kind::Number}, [](VMState* L) { return CheckArgTable(L, 2); }).code, ERR_TABEXPECTED);
  EXPECT_EQ(Run({Kind::Number}, [](VMState* L) { return CheckArgFunction(L, 2); }).code, ERR_FUNCEXPECTED);
}

TEST_F(ArgCheckTest, CheckArgUserdata) {
  EXPECT_EQ(Run({Kind::Light}, [](VMState* L) {
              EXPECT_EQ(CheckArgUserdata(L, 2), reinterpret_cast<void*>(0x10));
              return 0;
            }).code,
            0);
  EXPECT_EQ(Run({Kind::Full}, [](VMState* L) {
              EXPECT_NE(CheckArgUserdata(L, 2), nullptr);
              return 0;
            }).code,
            0);
  EXPECT_EQ(Run({Kind::Number, 1}, [](VMState* L) {
              CheckArgUserdata(L, 2);
              return 0;
            }).code,
            ERR_UDEXPECTED);
}

TEST_F(ArgCheckTest, TableFieldChecksNameTheField) {
  // Index 2 is the value of the field, not the table that holds it, as the last run shows by
  // passing a plain number. The name goes into the error; here a table stands where a string is
  // wanted.
  CheckRun r = Run({Kind::Table}, [](VMState* L) {
    CheckTableFieldString(L, 2, nullptr, "title");
    return 0;
  });
  EXPECT_EQ(r.code, ERR_STRTABLEARG);
  EXPECT_STREQ(VMDefaultErrorString(), "title");
  r = Run({Kind::String, 0, "x"}, [](VMState* L) {
    CheckTableFieldNumber(L, 2, "width");
    return 0;
  });
  EXPECT_EQ(r.code, ERR_NUMTABLEARG);
  EXPECT_STREQ(VMDefaultErrorString(), "width");
  r = Run({Kind::Number, 4294967295.0}, [](VMState* L) {
    result.number = CheckTableFieldInteger(L, 2, "color");
    return 0;
  });
  EXPECT_EQ(static_cast<int32_t>(r.number), -1);
}

TEST_F(ArgCheckTest, CallbackResultChecksAnswerCodes) {
  CheckRun r = Run({Kind::Table}, [](VMState* L) {
    int32_t code = 0;
    ToNumberChecked(L, 2, &code);
    EXPECT_EQ(code, ERR_NUMCALLBACK);
    EXPECT_EQ(ToStringChecked(L, 2, nullptr, &code), nullptr);
    EXPECT_EQ(code, ERR_STRCALLBACK);
    // Index 1 holds the number 1 that Run pushes. Success writes 0 over the code left by the
    // failed conversion, and none of these calls raises.
    EXPECT_EQ(ToNumberChecked(L, 1, &code), 1);
    EXPECT_EQ(code, 0);
    return 0;
  });
  EXPECT_EQ(r.code, 0);
}

// A plugin command hook that takes the call: the error a check raises still
// unwinds out of the handler.
int ForwardedErrors = 0;
// Runs the function itself and answers 1. When fn raises, neither the store nor the return is
// reached.
int HookTakesCall(VMState* L, VMCFunction fn, int32_t* result) {
  *result = fn(L);
  return 1;
}
int Forward(VMState*, int32_t) {
  ++ForwardedErrors;
  return 1;
}

TEST_F(ArgCheckTest, ChecksNeverReturnWhileAPluginHookRuns) {
  VMHooks().pluginCommandHook = HookTakesCall;
  VMHooks().forwardErrorToPluginHook = Forward;
  ForwardedErrors = 0;
  static bool returned;
  returned = false;
  CheckRun r = Run({Kind::Table}, [](VMState* L) {
    CheckArgNumber(L, 2);
    returned = true;
    return 0;
  });
  // Forward answers 1, yet the error is still raised after that one forwarding, so the line behind
  // the check does not run.
  EXPECT_EQ(r.code, ERR_NUMEXPECTED);
  EXPECT_FALSE(returned);
  EXPECT_EQ(ForwardedErrors, 1);
}

}  // namespace
}  // namespace ov::test
