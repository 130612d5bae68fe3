// The error codes of the string and math commands, called through the VM as
// a script would call them.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "runtime/char_table.h"
#include "runtime/error_codes.h"
#include "stdlib/stdlib_groups.h"
#include "vm/vm.h"

namespace ov {
namespace {

using Arg = std::variant<double, std::string>;

// Each test gets a fresh VM state with just the string and math groups opened. Call looks a
// command up in the globals table, pushes the arguments and runs it protected, so an error comes
// back as a code and the next case can go on with the same state.
class GroupCall : public ::testing::Test {
 protected:
  void SetUp() override {
    L = VMOpen();
    // The globals table is on top while the groups open, and Call later finds their commands in
    // it. The stack is cleared afterwards.
    VMPushValue(L, PSEUDO_GLOBALS);
    ASSERT_EQ(OpenStringLib(L), 0);
    ASSERT_EQ(OpenMathLib(L), 0);
    VMSetTop(L, 0);
  }
  void TearDown() override { VMClose(L); }

  // Calls the global command with the arguments; answers the error code (0
  // for success) and leaves the first result as text in *first.
  int32_t Call(const char* name, const std::vector<Arg>& args, std::string* first = nullptr) {
    // Drops whatever the previous call left, so that cases in a loop do not pile up on the stack.
    VMSetTop(L, 0);
    VMPushValue(L, PSEUDO_GLOBALS);
    // Commands are registered under lower-cased names.
    VMPushString(L, LowerCased(name).c_str());
    VMRawGet(L, -2);
    for (const Arg& a : args) {
      if (std::holds_alternative<double>(a)) {
        VMPushNumber(L, std::get<double>(a));
      } else {
        const std::string& s = std::get<std::string>(a);
        // The length is passed along so that zero bytes inside a text survive, which the %q case
        // below needs.
        VMPushLString(L, s.data(), s.size());
      }
    }
    const int32_t code = VMPCall(L, static_cast<int>(args.size()), 1, 0);
    if (code == 0 && first) {
      const char* s = VMToString(L, -1);
      *first = s ? std::string(s, VMStrLen(L, -1)) : "<none>";
    }
    return code;
  }

  VMState* L = nullptr;
};

TEST_F(GroupCall, ErrorCodes) {
  struct Case {
    const char* name;
    std::vector<Arg> args;
    int32_t code;
  };
  // Many cases probe both sides of a range, such as Chr with -1 and 256 or ToNumber with bases 1
  // and 37. RepeatStr with 2147483647 asks for 4,294,967,294 bytes, more than a signed 32-bit size
  // can hold, and must fail as a memory error. Each kind of malformed pattern has its own code.
  const Case cases[] = {
      {"FindStr", {"abc", "b", 1.0, -1.0}, ERR_WRONGUSAGE},
      {"Chr", {256.0}, ERR_WRONGUSAGE},
      {"Chr", {-1.0}, ERR_WRONGUSAGE},
      {"MidStr", {"abc", -1.0, 1.0}, ERR_WRONGUSAGE},
      {"UnrightStr", {"abc", -1.0}, ERR_WRONGUSAGE},
      {"TrimStr", {"abc", "ab", 0.0}, ERR_WRONGUSAGE},
      {"SplitStr", {"abc", ""}, ERR_WRONGUSAGE},
      {"PadNum", {-1.0, 3.0}, ERR_WRONGUSAGE},
      {"PadNum", {1.0, 0.0}, ERR_WRONGUSAGE},
      {"ToNumber", {"10", 1.0}, ERR_WRONGUSAGE},
      {"ToNumber", {"10", 37.0}, ERR_WRONGUSAGE},
      {"RepeatStr", {"ab", -1.0}, ERR_WRONGUSAGE},
      {"RepeatStr", {"ab", 2147483647.0}, ERR_MEM},
      {"MD5Str", {""}, ERR_WRONGUSAGE},
      {"CRC32Str", {""}, ERR_WRONGUSAGE},
      {"FormatStr", {"%"}, ERR_WRONGUSAGE},
      {"FormatStr", {"%123d", 1.0}, ERR_WRONGUSAGE},
      {"FormatStr", {"%1.123f", 1.0}, ERR_WRONGUSAGE},
      {"FormatStr", {"%y", 1.0}, ERR_WRONGUSAGE},
      {"FormatStr", {"%------------------5d", 1.0}, ERR_WRONGUSAGE},
      {"FormatStr", {"%d"}, ERR_NUMEXPECTED},
      {"Base64Str", {"Zm9vY", 1.0}, ERR_BADBASE64},
      {"PatternFindStrShort", {"abc", "a", 4.0}, ERR_WRONGUSAGE},
      {"PatternFindStrShort", {"abc", "a%"}, ERR_MALFORMPAT1},
      {"PatternFindStrShort", {"abc", "[a"}, ERR_MALFORMPAT2},
      {"PatternFindStrShort", {"abc", "%b("}, ERR_UNBALANCEDPAT},
      {"PatternFindStrShort", {"abc", "%fa"}, ERR_MISSINGOPBRACK},
      {"PatternFindStrShort", {"abc", "%1"}, ERR_INVCAPIDX},
      {"PatternFindStrShort", {"abc", ")"}, ERR_INVPATCAP},
      {"PatternFindStrShort", {"abc", "(a"}, ERR_UNFINISHEDCAPTURE},
      {"PatternReplaceStr", {"abc", "b", "%2"}, ERR_INVCAPIDX},
      {"PatternReplaceStr", {"abc", "(b)", "%0"}, ERR_INVCAPIDX},
      {"Eval", {"1 2"}, ERR_SYNTAXERROR},
      {"Eval", {""}, ERR_VALUEEXPECTED},
      {"Eval", {"1 .. 2"}, ERR_WRONGOPCST},
      {"Mod", {1.0, 0.0}, ERR_ZERODIVISION},
      {"Div", {1.0, 0.0}, ERR_ZERODIVISION},
      {"Rt", {8.0, 0.0}, ERR_ZERODIVISION},
      {"Rt", {8.0, -1.0}, ERR_WRONGUSAGE},
      {"Rnd", {-1.0}, ERR_WRONGUSAGE},
      {"BitClear", {1.0, 32.0}, ERR_WRONGUSAGE},
      {"BitSet", {1.0, -1.0}, ERR_WRONGUSAGE},
      {"Rol", {1.0, 1.0, 2.0}, ERR_WRONGUSAGE},
      {"Cast", {1.0, 0.0, 2.0}, ERR_WRONGUSAGE},
      {"EndianSwap", {1.0, 8.0}, ERR_WRONGUSAGE},
      {"Min", {1.0}, ERR_MISSINGPARAMTR},
      {"RndF", {1.0}, ERR_TOOMANYARGS},
      {"Abs", {"x"}, ERR_NUMEXPECTED},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.name, c.args), c.code) << c.name;
}

TEST_F(GroupCall, FormattersNeverOverflow) {
  std::string out;
  // 1e308 has 309 digits before the point; with the point and 99 decimals that makes 409
  // characters, far beyond the width of 99.
  ASSERT_EQ(Call("FormatStr", {"%99.99f", 1e308}, &out), 0);
  EXPECT_EQ(out.size(), 409u);
  // The minus sign aligns to the left, so the number starts at the first character instead of
  // after padding.
  ASSERT_EQ(Call("FormatStr", {"%-99.99e|%99.99G", 1e308, -1e-308}, &out), 0);
  EXPECT_EQ(out.substr(0, 7), "1.00000");
  ASSERT_EQ(Call("FormatStr", {"%s", std::string(5000, 'x')}, &out), 0);
  EXPECT_EQ(out.size(), 5000u);
  // The explicit length of 3 keeps the zero byte in the argument; %q writes it as the three digits
  // \000.
  ASSERT_EQ(Call("FormatStr", {"%q", std::string("a\0b", 3)}, &out), 0);
  EXPECT_EQ(out, "\"a\\000b\"");
}

TEST_F(GroupCall, SearchesFoldLatin1Letters) {
  std::string out;
  // 0xC9 and 0xE9 are the capital and small form of one Latin-1 letter, 0x20 apart. The match is
  // at position 1 because positions count from 0.
  ASSERT_EQ(Call("FindStr", {"x\xC9y", "\xE9", 0.0}, &out), 0);
  EXPECT_EQ(out, "1");
  ASSERT_EQ(Call("LowerStr", {"\xC0\xDE\xDF"}, &out), 0);
  EXPECT_EQ(out, "\xE0\xDE\xDF");  // 0xDE has no lower-case partner
}

}  // namespace
}  // namespace ov
