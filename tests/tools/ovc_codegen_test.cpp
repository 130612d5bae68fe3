// Source -> instructions, one case per construct of the test language.
#include <gtest/gtest.h>

#include <string>

#include "ovc/compiler.h"

namespace ov::ovc {
namespace {

// Returns the instruction listing as text, or "error: " and the message when the source is
// refused, so a failed compile can't match an expected listing and its reason shows up in the test
// output. A negative proto picks the main function; any other value indexes its nested functions,
// and at() throws on an index that doesn't exist.
std::string Compile(const std::string& source, int proto = -1) {
  CompileResult r = CompileScript(source, "case.ovs");
  if (!r.script) return "error: " + r.error;
  const BuiltFunction& main = *r.script->main;
  return Disassemble(proto < 0 ? main : *main.protos.at(proto));
}

// One row holds a source and the exact listing it must give. Rows that leave out proto check the
// main function; a row with 0 checks the first function nested in it, and the main function's own
// instructions then go unchecked.
struct CodeCase {
  const char* name;
  const char* source;
  // Compared as a whole, with a line end after each instruction. Counts in CALL and RETURN are one
  // higher than the number of values, and 0 leaves the count open: CALL 0 1 4 passes no arguments
  // and keeps three results, RETURN 0 2 0 returns one value, and in f(1, g()) the inner CALL 2 1 0
  // keeps all its results for the outer CALL 0 0 1.
  const char* code;
  int proto = -1;  // a nested function instead of the main one
};

// Jump distances count from the following instruction. In the while row, numbering instructions
// from 0, JUMP 8 at 2 goes to 2 + 1 + 8 = 11, the final RETURN; the break is JUMP 1 at 10 - 1 = 9
// and also lands on 11, and JUMP -11 at 10 goes back to 0. Adding an instruction to a construct
// therefore changes the jumps that cross it. Each listing ends in RETURN 0 1 0, even after an
// explicit return. Operands written with K index the constants, and a greater-than test becomes
// IFLESS with its operands swapped.
const CodeCase kCodeCases[] = {
    {"locals and multiple values", "local a, b = 1, 2 local c",
     "LOADINT 0 1 0\nLOADINT 1 2 0\nCLEAR 2 2 0\nRETURN 0 1 0\n"},
    {"constants beyond LOADINT", "local a, b, c = 600, -1, 'x'",
     "LOADCONST 0 K0\nLOADCONST 1 K1\nLOADCONST 2 K2\nRETURN 0 1 0\n"},
    {"true false nil", "local a, b, c = true, false, nil",
     "LOADINT 0 1 0\nLOADINT 1 0 0\nCLEAR 2 2 0\nRETURN 0 1 0\n"},
    {"arithmetic with constant operands", "local a = 1 local b = a + 2 * a - a / 4",
     "LOADINT 0 1 0\nMULTIPLY 3 K0 0\nADD 2 0 3\nDIVIDE 3 0 K1\nSUBTRACT 1 2 3\nRETURN 0 1 0\n"},
    {"integer and bit operators", "local a = 1 << 2 | 3 & 4 ~ 5 >> 1",
     "SHIFTLEFT 1 K0 K1\nBITAND 3 K2 K3\nSHIFTRIGHT 4 K4 K0\nBITXOR 2 3 4\nBITOR 0 1 2\n"
     "RETURN 0 1 0\n"},
    {"unary operators and power", "local a = -x ^ 2 local b = ~a local c = not a local d = a // 2 % 3",
     "READGLOBAL 2 K0\nPOWER 1 2 K1\nNEGATE 0 1 0\nBITNOT 1 0 0\nLOGICNOT 2 0 0\n"
     "INTDIVIDE 4 0 K1\nMODULO 3 4 K2\nRETURN 0 1 0\n"},
    {"power is right-associative", "local a = x ^ y ^ z",
     "READGLOBAL 1 K0\nREADGLOBAL 3 K1\nREADGLOBAL 4 K2\nPOWER 2 3 4\nPOWER 0 1 2\nRETURN 0 1 0\n"},
    {"concatenation is one range", "local s = a .. 'x' .. 1",
     "READGLOBAL 1 K0\nLOADCONST 2 K1\nLOADINT 3 1 0\nCONCATRANGE 0 1 3\nRETURN 0 1 0\n"},
    {"comparisons as values", "local a = b > c local e = b ~= 1",
     "READGLOBAL 1 K0\nREADGLOBAL 2 K1\nIFLESS 1 2 1\nJUMP 1\nLOADINT 0 0 1\nLOADINT 0 1 0\n"
     "READGLOBAL 2 K0\nIFEQUAL 0 2 K2\nJUMP 1\nLOADINT 1 0 1\nLOADINT 1 1 0\nRETURN 0 1 0\n"},
    {"and or as values", "local a, b local c = a and b or 5",
     "CLEAR 0 1 0\nTESTCOPY 2 0 0\nJUMP 1\nCOPY 2 1 0\nTESTCOPY 2 2 1\nJUMP 1\nLOADINT 2 5 0\n"
     "RETURN 0 1 0\n"},
    {"and into an existing local goes through a temporary", "local a = 1 a = b or a",
     "LOADINT 0 1 0\nREADGLOBAL 1 K0\nTESTCOPY 1 1 1\nJUMP 1\nCOPY 1 0 0\nCOPY 0 1 0\n"
     "RETURN 0 1 0\n"},
    {"globals and fields keep case only in string keys", "t.X = T.y t['Key'] = 1",
     "READGLOBAL 0 K0\nREADGLOBAL 1 K0\nREADFIELD 1 1 K2\nWRITEFIELD 0 K1 1\n"
     "READGLOBAL 0 K0\nWRITEFIELD 0 K3 K4\nRETURN 0 1 0\n"},
    {"swap through temporaries", "local a, b = 1, 2 a, b = b, a",
     "LOADINT 0 1 0\nLOADINT 1 2 0\nCOPY 2 1 0\nCOPY 3 0 0\nCOPY 1 3 0\nCOPY 0 2 0\n"
     "RETURN 0 1 0\n"},
    {"if elseif else", "if a then f() elseif b then g() else h() end",
     "READGLOBAL 0 K0\nTESTCOPY 0 0 0\nJUMP 3\nREADGLOBAL 0 K1\nCALL 0 1 1\nJUMP 8\n"
     "READGLOBAL 0 K2\nTESTCOPY 0 0 0\nJUMP 3\nREADGLOBAL 0 K3\nCALL 0 1 1\nJUMP 2\n"
     "READGLOBAL 0 K4\nCALL 0 1 1\nRETURN 0 1 0\n"},
    {"conditions jump without building values", "if a < 1 and not (b == 2) or c then f() end",
     "READGLOBAL 0 K0\nIFLESS 0 0 K1\nJUMP 3\nREADGLOBAL 0 K2\nIFEQUAL 0 0 K3\nJUMP 3\n"
     "READGLOBAL 0 K4\nTESTCOPY 0 0 0\nJUMP 2\nREADGLOBAL 0 K5\nCALL 0 1 1\nRETURN 0 1 0\n"},
    {"while with break", "while a > 0 do a = a - 1 if a == 5 then break end end",
     "READGLOBAL 0 K0\nIFLESS 0 K1 0\nJUMP 8\nREADGLOBAL 1 K0\nSUBTRACT 0 1 K2\nWRITEGLOBAL 0 K0\n"
     "READGLOBAL 0 K0\nIFEQUAL 0 0 K3\nJUMP 1\nJUMP 1\nJUMP -11\nRETURN 0 1 0\n"},
    {"repeat until sees the body's locals", "repeat local z = f() until z > 0",
     "READGLOBAL 0 K0\nCALL 0 1 2\nIFLESS 0 K1 0\nJUMP -4\nRETURN 0 1 0\n"},
    {"numeric for", "for i = 1, 10 do s = i end",
     "LOADINT 0 1 0\nLOADINT 1 10 0\nLOADINT 2 1 0\nSUBTRACT 0 0 2\nJUMP 1\nWRITEGLOBAL 0 K0\n"
     "NUMLOOP 0 -2\nRETURN 0 1 0\n"},
    {"numeric for with step", "for i = 10, 1, -2 do end",
     "LOADINT 0 10 0\nLOADINT 1 1 0\nLOADCONST 2 K0\nSUBTRACT 0 0 2\nJUMP 0\nNUMLOOP 0 -1\n"
     "RETURN 0 1 0\n"},
    {"generic for over a table", "for k, v in t do f(k, v) end",
     "READGLOBAL 0 K0\nCLEAR 1 2 0\nITERPREP 0 4\nREADGLOBAL 4 K1\nCOPY 5 2 0\nCOPY 6 3 0\n"
     "CALL 4 3 1\nITERLOOP 0 0 1\nJUMP -6\nRETURN 0 1 0\n"},
    {"table constructor starts its list at 0", "local t = {1, 2, k = 3, [4] = 5, 'x'}",
     "MAKETABLE 0 3 1\nLOADINT 1 1 0\nLOADINT 2 2 0\nWRITEFIELD 0 K0 K1\nWRITEFIELD 0 K2 K3\n"
     "LOADCONST 3 K4\nSTORELIST 0 2\nRETURN 0 1 0\n"},
    {"open call at the end of a list", "local t = {0, f()}",
     "MAKETABLE 0 2 0\nLOADINT 1 0 0\nREADGLOBAL 2 K0\nCALL 2 1 0\nSTORELISTOPEN 0 0\n"
     "RETURN 0 1 0\n"},
    {"nested calls pass every result", "f(1, g())",
     "READGLOBAL 0 K0\nLOADINT 1 1 0\nREADGLOBAL 2 K1\nCALL 2 1 0\nCALL 0 0 1\nRETURN 0 1 0\n"},
    {"call results fill the locals", "local a, b, c = f()",
     "READGLOBAL 0 K0\nCALL 0 1 4\nRETURN 0 1 0\n"},
    {"extra values are evaluated and dropped", "local a = 1, f()",
     "LOADINT 0 1 0\nREADGLOBAL 1 K0\nCALL 1 1 1\nRETURN 0 1 0\n"},
    {"method call", "local t = {} t:Run(1)",
     "MAKETABLE 0 0 0\nMETHOD 1 0 K0\nLOADINT 3 1 0\nCALL 1 3 1\nRETURN 0 1 0\n"},
    {"tail call", "return f(1)",
     "READGLOBAL 0 K0\nLOADINT 1 1 0\nCALLTAIL 0 2 0\nRETURN 0 0 0\nRETURN 0 1 0\n"},
    {"return of several values", "return 1, f()",
     "LOADINT 0 1 0\nREADGLOBAL 1 K0\nCALL 1 1 0\nRETURN 0 0 0\nRETURN 0 1 0\n"},
    {"function statement on a field path", "function a.b:c(x) end",
     "READGLOBAL 0 K0\nREADFIELD 0 0 K1\nMAKECLOSURE 1 0\nWRITEFIELD 0 K2 1\nRETURN 0 1 0\n"},
    {"recursive local function", "local function f(n) return f(n) end",
     "MAKECLOSURE 0 0\nCOPY 0 0 0\nRETURN 0 1 0\n"},
    {"upvalues are read and written", "local a local function g() a = a + 1 return a end",
     "READUPVALUE 1 0 0\nADD 0 1 K0\nWRITEUPVALUE 0 0 0\nREADUPVALUE 0 0 0\nRETURN 0 2 0\n"
     "RETURN 0 1 0\n",
     0},
    {"captured block locals are closed", "do local x = 1 f = function() return x end end local y = 2",
     "LOADINT 0 1 0\nMAKECLOSURE 1 0\nCOPY 0 0 0\nWRITEGLOBAL 1 K0\nCLOSEUPVALUES 0 0 0\n"
     "LOADINT 0 2 0\nRETURN 0 1 0\n"},
    {"captured loop variables are closed every round",
     "for i = 1, 2 do g = function() return i end end",
     "LOADINT 0 1 0\nLOADINT 1 2 0\nLOADINT 2 1 0\nSUBTRACT 0 0 2\nJUMP 4\nMAKECLOSURE 3 0\n"
     "COPY 0 0 0\nWRITEGLOBAL 3 K0\nCLOSEUPVALUES 0 0 0\nNUMLOOP 0 -5\nRETURN 0 1 0\n"},
    {"break closes captured locals",
     "while 1 do local x = 1 g = function() return x end break end",
     "LOADINT 0 1 0\nMAKECLOSURE 1 0\nCOPY 0 0 0\nWRITEGLOBAL 1 K0\nCLOSEUPVALUES 0 0 0\nJUMP 2\n"
     "CLOSEUPVALUES 0 0 0\nJUMP -8\nRETURN 0 1 0\n"},
    {"nested upvalues pass through", "local a function f() return function() return a end end",
     "MAKECLOSURE 0 0\nREADUPVALUE 0 0 0\nRETURN 0 2 0\nRETURN 0 1 0\n", 0},
    {"numbers in every notation", "local x = $FF + 0xff + 1e2 + .5",
     "ADD 2 K0 K0\nADD 1 2 K1\nADD 0 1 K2\nRETURN 0 1 0\n"},
    {"named constants", "const #MINE = -3 local a, b = #MINE, #err_mem",
     "LOADCONST 0 K0\nLOADCONST 1 K1\nRETURN 0 1 0\n"},
    {"labels and label calls", "gosub there return\n::there:: f() gosubreturn",
     "JUMP 1 call\nRETURN 0 1 0\nREADGLOBAL 0 K0\nCALL 0 1 1\nRETURN 0 0 1\nRETURN 0 1 0\n"},
};

TEST(OvcCodegen, EmitsTheExpectedInstructions) {
  for (const CodeCase& c : kCodeCases) {
    // EXPECT lets the remaining rows run after a mismatch; the row's name and source tell which
    // construct changed.
    EXPECT_EQ(Compile(c.source, c.proto), c.code) << c.name << "\n" << c.source;
  }
}

// Checks the data kept beside the instructions: parameters, source lines and local variables. The
// registers run a = 0, b = 1, arg = 2, c = 3, so the body is a single COPY from 2 to 3.
TEST(OvcCodegen, FunctionRecords) {
  CompileResult r = CompileScript("local function f(a, b, ...)\nlocal c = arg\nend\n", "x.ovs");
  ASSERT_TRUE(r.script) << r.error;
  // f refers to data owned by r.script, so r has to outlive it.
  const BuiltFunction& f = *r.script->main->protos.at(0);
  // The register for the extra arguments isn't counted as a parameter, though it does get an entry
  // in locals.
  EXPECT_EQ(f.paramCount, 2);
  EXPECT_EQ(f.isVararg, 1);
  EXPECT_EQ(f.lineDefined, 1);
  EXPECT_EQ(Disassemble(f), "COPY 3 2 0\nRETURN 0 1 0\n");  // arg is the register after b
  EXPECT_EQ(f.lines, (std::vector<int32_t>{2, 3}));
  // This has to be an ASSERT, because the indexing below would run past a shorter vector.
  ASSERT_EQ(f.locals.size(), 4u);
  EXPECT_EQ(f.locals[2].name, "arg");
  EXPECT_EQ(f.locals[3].name, "c");
  // A local starts after the instruction that gives it its value: the COPY is instruction 0, so c
  // starts at 1.
  EXPECT_EQ(f.locals[3].startPc, 1);
  EXPECT_EQ(f.source, "x.ovs");
  const BuiltFunction& main = *r.script->main;
  // Lines in the source count from 1, so 0 tells the main function apart from the functions
  // written in it.
  EXPECT_EQ(main.lineDefined, 0);
  EXPECT_EQ(main.upvalueCount, 0);
}

// Names are folded to lower case, while quoted keys keep their spelling. In the second source T
// and t share one constant, but .Field and ['Field'] become two, field and Field. The expected
// vector also fixes the order of the constants, which follows their first use.
TEST(OvcCodegen, NamesAreCaseInsensitive) {
  EXPECT_EQ(Compile("local Abc = 1 ABC = aBc"), Compile("local abc = 1 abc = abc"));
  CompileResult r = CompileScript("DebugPrint(T.Field, t['Field'])", "x.ovs");
  ASSERT_TRUE(r.script);
  std::vector<std::string> strings;
  for (const BuiltConstant& k : r.script->main->constants) strings.push_back(k.text);
  EXPECT_EQ(strings, (std::vector<std::string>{"debugprint", "t", "field", "Field"}));
}

// Looks for each literal's decoded value among the main function's constants. Any position will
// do, since names such as x take up constants too.
TEST(OvcCodegen, StringsAndNumbersReachTheConstants) {
  struct Case {
    const char* source;
    BuiltConstant constant;
  };
  // A constant is written as type, number, text, with type 4 for strings and 3 for numbers. \65 is
  // a decimal character code and becomes A. The row with \0 passes a length of 4, since a
  // std::string built from the bare literal would stop at the zero byte. A line break straight
  // after [[ is not part of the string.
  const Case cases[] = {
      {R"(x = "a\n\r\t\\\"\'")", {4, 0, "a\n\r\t\\\"'"}},
      {R"(x = 'd\65\0z')", {4, 0, std::string("dA\0z", 4)}},
      {"x = [[\nline1\nline2]]", {4, 0, "line1\nline2"}},
      {"x = 1.5e3", {3, 1500, ""}},
      {"x = $1F", {3, 31, ""}},  // LOADINT, no constant: see below
      {"x = 0.25", {3, 0.25, ""}},
      {"x = #ERR_FIELDINIT", {3, 1159, ""}},
      {"const #S = 'txt' x = #s", {4, 0, "txt"}},
  };
  for (const Case& c : cases) {
    CompileResult r = CompileScript(c.source, "x.ovs");
    ASSERT_TRUE(r.script) << c.source << ": " << r.error;
    const auto& k = r.script->main->constants;
    bool found = false;
    for (const BuiltConstant& have : k) {
      // The number counts only for type 3; strings are matched by type and text alone.
      found |= have.type == c.constant.type && have.text == c.constant.text &&
               (have.type != 3 || have.number == c.constant.number);
    }
    // Whole numbers from 0 to 511 are put in the instruction itself, so the search above says
    // nothing about them and its result is replaced. 31 takes this branch; 1500 and 1159 are too
    // large, and 0.25 differs from its truncated value.
    if (c.constant.type == 3 && c.constant.number >= 0 && c.constant.number <= 511 &&
        c.constant.number == static_cast<int>(c.constant.number)) {
      found = Compile(c.source).find("LOADINT 0 " + std::to_string(int(c.constant.number))) !=
              std::string::npos;
    }
    EXPECT_TRUE(found) << c.source;
  }
}

// A long list is moved to the table every 32 items, and the last operand of STORELIST is the
// zero-based index of the block's final item: 70 items make the blocks 0 to 31, 32 to 63 and 64 to
// 69.
TEST(OvcCodegen, LongListsAreStoredInBlocksOf32) {
  std::string source = "local t = {";
  for (int i = 0; i < 70; ++i) source += std::to_string(i + 1000) + ",";
  source += "}";
  const std::string code = Compile(source);
  // The size operand is a rounded-up shift and value packed together: 37 is 4 * 8 + 5, so 5
  // shifted by 4. Halving 70 four times, rounding up each time, gives 35, 18, 9 and 5.
  EXPECT_NE(code.find("MAKETABLE 0 37 0\n"), std::string::npos) << code;  // 5 << 4 = 80 slots
  EXPECT_NE(code.find("STORELIST 0 31\n"), std::string::npos);
  EXPECT_NE(code.find("STORELIST 0 63\n"), std::string::npos);
  EXPECT_NE(code.find("STORELIST 0 69\n"), std::string::npos);  // 64 | (6 - 1)
}

// An arithmetic operand can name a constant directly up to K249; from K250 on the constant is
// loaded into a register first.
TEST(OvcCodegen, ManyConstantsLeaveTheRKRange) {
  // a is a local and its 0 fits LOADINT, so neither uses up a constant. The 300 added values all
  // differ, which makes constant i exactly i + 0.5, with K249 holding 249.5, and the temporary for
  // K250 is register 1, the first one after a.
  std::string source = "local a = 0\n";
  for (int i = 0; i < 300; ++i) source += "a = a + " + std::to_string(i + 0.5) + "\n";
  const std::string code = Compile(source);
  EXPECT_NE(code.find("ADD 0 0 K249\n"), std::string::npos);
  EXPECT_NE(code.find("LOADCONST 1 K250\nADD 0 0 1\n"), std::string::npos) << code;
}

struct ErrorCase {
  const char* source;
  // Only the start of the message, from the file name and line on; whatever follows it may change
  // freely.
  const char* error;
};

const ErrorCase kErrorCases[] = {
    {"local = 1", "case.ovs:1: Name expected after local"},
    {"x = 1 +\n\n", "case.ovs:3: Unexpected symbol near \"end of file\""},
    {"if a then\nf()\n", "case.ovs:3: \"end\" expected to close if"},
    {"x = \"abc\n\"", "case.ovs:1: Unfinished string"},
    {"x = [[abc", "case.ovs:1: Unfinished long string"},
    {"--[[ comment", "case.ovs:1: Unfinished long comment"},
    {"x = 'a\\q'", "case.ovs:1: Invalid escape sequence in string"},
    {"x = '\\300'", "case.ovs:1: Escape sequence too large"},
    {"x = 12abc", "case.ovs:1: Malformed number near \"12a\""},
    {"x = 1e", "case.ovs:1: Malformed number"},
    {"x = $", "case.ovs:1: Unexpected character \"$\""},
    {"x = 1 @", "case.ovs:1: Unexpected character \"@\""},
    {"\nx = #NOSUCHCONSTANT", "case.ovs:2: Unknown constant #nosuchconstant"},
    {"const #A = 1\nconst #A = 2", "case.ovs:2: Constant #a is already defined"},
    {"break", "case.ovs:1: \"break\" outside a loop"},
    {"function f() break end", "case.ovs:1: \"break\" outside a loop"},
    {"f() = 1", "case.ovs:1: Cannot assign to this expression"},
    {"x", "case.ovs:1: Syntax error: a statement must be a call or an assignment"},
    {"gosub nowhere", "case.ovs:1: Unknown label \"nowhere\""},
    {"::a:: ::a::", "case.ovs:1: Label \"a\" is already defined"},
    {"if x then ::a:: end", "case.ovs:1: Labels are allowed only at the top level of the main chunk"},
    {"function f() gosub a end", "case.ovs:1: \"gosub\" is allowed only in the main chunk"},
    {"f\n(1)", "case.ovs:2: Ambiguous syntax"},
    {"x = #", "case.ovs:1: Constant name expected after \"#\""},
    {"local t = {1, 2", "case.ovs:1: \"}\" expected to close the table"},
};

TEST(OvcCodegen, ReportsErrorsWithFileAndLine) {
  for (const ErrorCase& c : kErrorCases) {
    CompileResult r = CompileScript(c.source, "case.ovs");
    EXPECT_FALSE(r.script) << c.source;
    // rfind from position 0 can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << c.source << "\n got: " << r.error;
  }
}

TEST(OvcCodegen, TooManyRegistersIsAnErrorNotACrash) {
  // a0 to a259 make 260 locals, each needing a register of its own.
  std::string source = "local a0";
  for (int i = 1; i < 260; ++i) source += ", a" + std::to_string(i);
  CompileResult r = CompileScript(source, "big.ovs");
  EXPECT_FALSE(r.script);
  EXPECT_NE(r.error.find("too many registers"), std::string::npos) << r.error;

  // The parentheses balance and the program is well formed, so only a limit can refuse it. Which
  // limit comes first is left open, hence no check of the message.
  std::string deep = "x = ";
  for (int i = 0; i < 300; ++i) deep += "(1 + ";
  deep += "1";
  for (int i = 0; i < 300; ++i) deep += ")";
  r = CompileScript(deep, "deep.ovs");
  EXPECT_FALSE(r.script);

  // Each opener is repeated without being closed. The depth limit has to stop the parser before it
  // gets to the missing end, and the message check tells that apart from an ordinary syntax error.
  // The space in "- " matters, because two minus signs together would start a comment.
  const std::pair<const char*, const char*> nestings[] = {
      {"x = ", "("}, {"x = ", "{"}, {"", "do "}, {"x = ", "- "}, {"x = ", "f("}, {"", "if 1 then "}};
  for (const auto& [start, open] : nestings) {
    std::string nested = start;
    for (int i = 0; i < 100000; ++i) nested += open;
    r = CompileScript(nested, "nested.ovs");
    EXPECT_FALSE(r.script) << open;
    EXPECT_NE(r.error.find("nested too deeply"), std::string::npos) << open << r.error;
  }

  // Long chains parse without recursion, but are refused before they would
  // make compiling or freeing them recurse as deep.
  for (const char* link : {".b", "()", ":m()", "[1]", " + 1", " .. 'x'"}) {
    // Each chain is a complete program however long it gets, so a refusal here comes from a limit
    // and not from the syntax.
    std::string chain = "x = a";
    for (int i = 0; i < 200000; ++i) chain += link;
    r = CompileScript(chain, "chain.ovs");
    EXPECT_FALSE(r.script) << link;
  }
}

}  // namespace
}  // namespace ov::ovc
