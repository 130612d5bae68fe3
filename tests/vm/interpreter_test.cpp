// The instruction set: tables and fields, globals, calls and the handler
// return convention, label calls, closures, varargs, iterators, concatenation,
// the abort flag, and the faults the interpreter must turn into errors.
#include <cmath>
#include <string>
#include <vector>

#include "vm_fixture.h"

namespace ov::test {
namespace {

class InterpreterTest : public VMFixture {
 protected:
  // VMSetTable takes a key with its value above it and removes both, so the order of the pushes
  // matters and the stack ends as it began.
  void SetGlobal(const char* name, VMCFunction fn) {
    VMPushString(L, name);
    VMPushCFunction(L, fn);
    VMSetTable(L, PSEUDO_GLOBALS);
  }
  void SetGlobalNumber(const char* name, double v) {
    VMPushString(L, name);
    VMPushNumber(L, v);
    VMSetTable(L, PSEUDO_GLOBALS);
  }
  double GlobalNumber(const char* name) {
    VMPushString(L, name);
    VMGetTable(L, PSEUDO_GLOBALS);
    double v = VMToNumber(L, -1);
    VMPop(L, 1);
    return v;
  }
};

TEST_F(InterpreterTest, ListConstructorStartsAtKeyZero) {
  // t = {10, 20, 30}; return t[0], t[2], t[3] (missing t[3] read by raw get)
  FunctionSpec f;
  f.constants = {10.0, 20.0, 30.0, 0.0, 2.0};
  // STORELIST 0 2 stores r1 to r3 under keys 0 to 2: its operand is the last key, not the count.
  // r1 and r2 are then reused for t[0] and t[2], and RETURN 0 4 hands back r0 to r2, the table
  // first.
  f.code = {ABC(VOP_MAKETABLE, 0, 3, 0),      ABx(VOP_LOADCONST, 1, 0),         ABx(VOP_LOADCONST, 2, 1),
            ABx(VOP_LOADCONST, 3, 2),         ABx(VOP_STORELIST, 0, 2),         ABC(VOP_READFIELD, 1, 0, K(3)),
            ABC(VOP_READFIELD, 2, 0, K(4)),   ABC(VOP_RETURN, 0, 4, 0),         RET0};
  ASSERT_EQ(Run(f, 3), 0);
  EXPECT_EQ(VMToNumber(L, -2), 10);
  EXPECT_EQ(VMToNumber(L, -1), 30);
  // A raw get, because reading a missing field from a script raises ERR_FIELDINIT, as the next
  // test shows.
  VMRawGetI(L, -3, 3);
  EXPECT_EQ(VMGetType(L, -1), VT_NIL);
}

TEST_F(InterpreterTest, MissingFieldRaisesFieldInitWithKeyText) {
  // The error text shows a string key in quotes, a number plain, and nil as 0, the key it stands
  // for.
  struct Case {
    Constant key;
    const char* text;
  } cases[] = {{std::string("x"), "\"x\""}, {3.5, "3.5"}, {Nil{}, "0"}};
  for (const Case& c : cases) {
    FunctionSpec f;
    f.constants = {c.key};
    f.code = {ABC(VOP_MAKETABLE, 0, 0, 0), ABC(VOP_READFIELD, 1, 0, K(0)), RET0};
    EXPECT_EQ(Run(f), ERR_FIELDINIT);
    EXPECT_STREQ(VMDefaultErrorString(), c.text);
    VMSetTop(L, 0);
  }
}

int IndexReturnsNil(VMState* L) {
  VMPushNil(L);
  return 1;
}

// With an __index handler in place, its nil counts as an answer and ERR_FIELDINIT is not raised.
// The table is passed as the argument, so it arrives in r0.
TEST_F(InterpreterTest, IndexMetamethodAnswersMissingField) {
  // setmetatable(t, {__index = function returning nil}); return t.x
  FunctionSpec f;
  f.constants = {std::string("x")};
  f.code = {ABC(VOP_READFIELD, 1, 0, K(0)), ABC(VOP_RETURN, 1, 2, 0), RET0};
  f.numParams = 1;
  ASSERT_EQ(LoadBytes(L, Assemble(f)), 0);
  VMNewTable(L);
  VMNewTable(L);
  VMPushLiteral(L, "__index");
  VMPushCFunction(L, IndexReturnsNil);
  VMSetTable(L, -3);
  VMSetMetatable(L, -2);
  ASSERT_EQ(VMPCall(L, 1, 1, 0), 0);
  EXPECT_EQ(VMGetType(L, -1), VT_NIL);
}

TEST_F(InterpreterTest, MissingGlobalReadsNilAndWritesGoThrough) {
  FunctionSpec f;
  f.constants = {std::string("nothing"), std::string("out"), 42.0};
  // A missing global gives nil where a missing field is an error. WRITEGLOBAL 1 1 stores r1, 42,
  // under the name in K1.
  f.code = {ABx(VOP_READGLOBAL, 0, 0), ABx(VOP_LOADCONST, 1, 2), ABx(VOP_WRITEGLOBAL, 1, 1),
            ABC(VOP_RETURN, 0, 2, 0), RET0};
  ASSERT_EQ(Run(f, 1), 0);
  EXPECT_EQ(VMGetType(L, -1), VT_NIL);
  EXPECT_EQ(GlobalNumber("out"), 42);
}

TEST_F(InterpreterTest, NilKeyIsKeyZero) {
  // t[nil] = 5; return t[0]
  FunctionSpec f;
  f.constants = {Nil{}, 5.0, 0.0};
  // The write uses the nil constant as its key and the read uses 0.0; both must reach the same
  // entry.
  f.code = {ABC(VOP_MAKETABLE, 0, 0, 0), ABC(VOP_WRITEFIELD, 0, K(0), K(1)), ABC(VOP_READFIELD, 1, 0, K(2)),
            ABC(VOP_RETURN, 1, 2, 0), RET0};
  ASSERT_EQ(Run(f, 1), 0);
  EXPECT_EQ(VMToNumber(L, -1), 5);
}

TEST_F(InterpreterTest, TestCopyTreatsZeroAndEmptyAsFalse) {
  struct Case {
    Constant v;
    double expected;  // 1 when R(B) was taken as true
  } cases[] = {{0.0, 0}, {std::string(""), 0}, {Nil{}, 0}, {1.0, 1}, {std::string("0"), 1}};
  for (const Case& c : cases) {
    // r0 = (K0 or 7): TESTCOPY 0 1 1 copies when true
    FunctionSpec f;
    f.constants = {c.v, 7.0};
    // If r1 is true, the jump at index 2 runs and lands on index 5, which sets r0 to 1. If it is
    // false, the jump is skipped and index 3 sets 0. The answer therefore shows the branch taken,
    // not the copied value.
    f.code = {ABx(VOP_LOADCONST, 1, 0), ABC(VOP_TESTCOPY, 0, 1, 1), MakeJump(2), ABC(VOP_LOADINT, 0, 0, 0),
              ABC(VOP_RETURN, 0, 2, 0), ABC(VOP_LOADINT, 0, 1, 0), ABC(VOP_RETURN, 0, 2, 0), RET0};
    ASSERT_EQ(Run(f, 1), 0);
    EXPECT_EQ(VMToNumber(L, -1), c.expected);
    VMSetTop(L, 0);
  }
}

TEST_F(InterpreterTest, NumericLoopWithNilLimitRunsToZero) {
  // for i = -3, nil do n = n + 1 end
  FunctionSpec f;
  f.constants = {-3.0, 1.0, 0.0};
  // The index starts at -3 - 1 = -4 because the loop is entered at NUMLOOP, which adds the step
  // first. The nil limit in r2 counts as 0, so the body runs for -3, -2, -1 and 0: four times.
  f.code = {ABx(VOP_LOADCONST, 0, 2), ABx(VOP_LOADCONST, 1, 0), ABC(VOP_CLEAR, 2, 2, 0),
            ABx(VOP_LOADCONST, 3, 1), ABC(VOP_SUBTRACT, 1, 1, 3), MakeJump(1), ABC(VOP_ADD, 0, 0, K(1)),
            AsBx(VOP_NUMLOOP, 1, -2), ABC(VOP_RETURN, 0, 2, 0), RET0};
  ASSERT_EQ(Run(f, 1), 0);
  EXPECT_EQ(VMToNumber(L, -1), 4);
  // A non-number index is an error.
  f.constants = {std::string("a"), 1.0, 0.0};
  // Takes the subtraction out, so that the string index reaches the loop instruction itself and
  // the error comes from there.
  f.code[4] = ABC(VOP_COPY, 4, 4, 0);
  EXPECT_EQ(Run(f, 1), ERR_VALUEEXPECTED);
}

int CountArgs(VMState* L) {
  int n = VMGetTop(L);
  VMPushNumber(L, n);
  VMPushNumber(L, n * 10);
  VMPushNumber(L, n * 100);
  return 2;  // the top two
}

TEST_F(InterpreterTest, HandlerResultsAreTheTopValues) {
  SetGlobal("count", CountArgs);
  FunctionSpec f;
  f.constants = {std::string("count"), 1.0};
  // B = 3 passes two arguments. C = 0 keeps however many results come, and RETURN with B = 0
  // passes them on. The handler pushes 2, 20 and 200 but returns 2, so 20 and 200 remain.
  f.code = {ABx(VOP_READGLOBAL, 0, 0), ABx(VOP_LOADCONST, 1, 1), ABx(VOP_LOADCONST, 2, 1),
            ABC(VOP_CALL, 0, 3, 0), ABC(VOP_RETURN, 0, 0, 0), RET0};
  ASSERT_EQ(Run(f), 0);
  ASSERT_EQ(VMGetTop(L), 2);
  EXPECT_EQ(VMToNumber(L, 1), 20);
  EXPECT_EQ(VMToNumber(L, 2), 200);
}

// An error code takes the place of the result count here, and the interpreter has to tell the two
// apart.
int AnswersInternal(VMState*) { return ERR_INTERNAL; }

TEST_F(InterpreterTest, HandlerErrorCodeIsRaisedAtTheCallingLine) {
  SetGlobal("fail", AnswersInternal);
  FunctionSpec f;
  f.constants = {std::string("fail")};
  f.lines = {7, 8, 9};
  f.code = {ABx(VOP_READGLOBAL, 0, 0), ABC(VOP_CALL, 0, 1, 1), RET0};
  EXPECT_EQ(Run(f), ERR_INTERNAL);
  EXPECT_EQ(LastErrorCode, ERR_INTERNAL);
  // Through VMCall the caller receives the code instead.
  VMSetTop(L, 0);
  VMPushCFunction(L, AnswersInternal);
  EXPECT_EQ(VMCall(L, 0, 0), ERR_INTERNAL);
}

int32_t ContinueAfterError(VMState*, int32_t code) {
  // Recording the code and returning 0 tells the interpreter to carry on after the failed call.
  LastErrorCode = code;
  return 0;
}

TEST_F(InterpreterTest, RaiseErrorThatReturnsLetsTheScriptGoOn) {
  VMHooks().raiseError = ContinueAfterError;
  SetGlobal("fail", AnswersInternal);
  FunctionSpec f;
  f.constants = {std::string("fail"), 5.0};
  // The call asks for one result, C = 2, so r0 is filled with nil when the handler fails. The
  // script then loads 5 into r1 and returns both registers.
  f.code = {ABx(VOP_READGLOBAL, 0, 0), ABC(VOP_CALL, 0, 1, 2), ABx(VOP_LOADCONST, 1, 1),
            ABC(VOP_RETURN, 0, 3, 0), RET0};
  ASSERT_EQ(Run(f), 0);
  EXPECT_EQ(VMGetType(L, 1), VT_NIL);  // the call completed with no results
  EXPECT_EQ(VMToNumber(L, 2), 5);
  EXPECT_EQ(LastErrorCode, ERR_INTERNAL);
}

TEST_F(InterpreterTest, CallingNilNamesTheVariable) {
  FunctionSpec f;
  f.constants = {std::string("LoadBrush")};
  // READGLOBAL yields nil without complaint, so the fault shows at CALL. The error text is the
  // name of the global with () added.
  f.code = {ABx(VOP_READGLOBAL, 0, 0), ABC(VOP_CALL, 0, 1, 1), RET0};
  EXPECT_EQ(Run(f), ERR_FUNCDECLA);
  EXPECT_STREQ(VMDefaultErrorString(), "LoadBrush()");
}

// Label calls: the handler jumps to the label at index 5 of the main chunk.
int JumpAfter(VMState*) {
  // The offset counts from the call instruction: with the call at index 2 it is 5 - 2 = 3. It must
  // be set before returning, since the return value asks for a label jump in place of a result
  // count.
  LabelJumpOffset = 5 - CallInstructionIndex;
  return LABEL_JUMP_AFTER;
}

// The order is 0, 1, 2, then the label at 5 and 6, then 3. RETURN with C = 1 is the label return.
// r2 is 9 at index 3 because the label ran first.
TEST_F(InterpreterTest, LabelCallAfterReturnsBehindTheCall) {
  SetGlobal("after", JumpAfter);
  FunctionSpec f;
  f.constants = {std::string("after"), 1.0};
  f.maxStack = 6;
  f.code = {
      ABC(VOP_LOADINT, 1, 1, 0),  // 0
      ABx(VOP_READGLOBAL, 0, 0),  // 1
      ABC(VOP_CALL, 0, 1, 1),     // 2 jumps to the label at 5
      ABC(VOP_RETURN, 1, 3, 0),   // 3 return r1, r2
      RET0,                       // 4
      ABC(VOP_LOADINT, 2, 9, 0),  // 5 label
      ABC(VOP_RETURN, 0, 0, 1),   // 6 label return
      RET0,
  };
  ASSERT_EQ(Run(f), 0);
  EXPECT_EQ(VMToNumber(L, 1), 1);
  EXPECT_EQ(VMToNumber(L, 2), 9);
}

int JumpBeforeOnce(VMState* L) {
  // Kept across calls because the call instruction runs again after the label returns; without the
  // count it would jump each time and not end. The reset lets a later run start anew.
  static int calls = 0;
  (void)L;
  if (++calls > 1) {
    calls = 0;
    return 0;
  }
  LabelJumpOffset = 5 - CallInstructionIndex;
  return LABEL_JUMP_BEFORE;
}

// The order is 0, 1, 2, 5, 6, 1, 2, 3: the label returns to index 1, which loads the function
// again for the repeated call.
TEST_F(InterpreterTest, LabelCallBeforeReturnsToThePreviousInstruction) {
  SetGlobal("before", JumpBeforeOnce);
  FunctionSpec f;
  f.constants = {std::string("before"), 1.0};
  f.maxStack = 6;
  f.code = {
      ABC(VOP_LOADINT, 1, 0, 0),  // 0
      ABx(VOP_READGLOBAL, 0, 0),  // 1 (re-run after the label returns)
      ABC(VOP_CALL, 0, 1, 1),     // 2
      ABC(VOP_RETURN, 1, 3, 0),   // 3 return r1, r2
      RET0,                       // 4
      ABC(VOP_ADD, 2, 2, K(1)),   // 5 label: r2 += 1
      ABC(VOP_RETURN, 0, 0, 1),   // 6 label return
      RET0,
  };
  // r1 and r2 both start as nil. Adding 1 to nil gives 1, so nil counts as 0 here, and a second
  // pass through the label would give 2.
  f.code[0] = ABC(VOP_CLEAR, 1, 2, 0);
  ASSERT_EQ(Run(f), 0);
  EXPECT_EQ(VMToNumber(L, 2), 1);  // the label ran once, then the call ran again
}

TEST_F(InterpreterTest, LabelReturnWithoutCallIsAnError) {
  FunctionSpec f;
  // This passes the code check; the fault shows at run time, when the label return finds no label
  // call to go back to.
  f.code = {ABC(VOP_RETURN, 0, 0, 1), RET0};
  EXPECT_EQ(Run(f), ERR_RETWOGOSUB);
}

TEST_F(InterpreterTest, TooManyNestedLabelCallsAreAnError) {
  // 0: jump-call to 0 forever: the 4097th push fails.
  FunctionSpec f;
  // Distance -1 leads back to the same instruction, and no label return takes the pushed entries
  // off again, so the limit ends the loop.
  f.code = {MakeJump(-1, JUMP_MODE_CALL), RET0};
  EXPECT_EQ(Run(f), ERR_INTERNAL);
}

int JumpOutside(VMState*) {
  // The offset is chosen by the handler at run time, where the code check at load cannot see it,
  // so the target has to be checked at the jump.
  LabelJumpOffset = 1000;
  return LABEL_JUMP_AFTER;
}

TEST_F(InterpreterTest, LabelTargetOutsideTheCodeIsAnError) {
  SetGlobal("jump", JumpOutside);
  FunctionSpec f;
  f.constants = {std::string("jump")};
  f.code = {ABx(VOP_READGLOBAL, 0, 0), ABC(VOP_CALL, 0, 1, 1), RET0};
  EXPECT_EQ(Run(f), ERR_FUNCJMP);
}

TEST_F(InterpreterTest, ClosuresShareTheirUpvalue) {
  // local x = 1; f = function() x = x + 1 end; g = function() return x end
  // f(); (scope ends) f(); return g()
  FunctionSpec inc;
  inc.nups = 1;
  inc.constants = {1.0};
  inc.code = {ABC(VOP_READUPVALUE, 0, 0, 0), ABC(VOP_ADD, 0, 0, K(0)), ABC(VOP_WRITEUPVALUE, 0, 0, 0), RET0};
  FunctionSpec get;
  get.nups = 1;
  get.code = {ABC(VOP_READUPVALUE, 0, 0, 0), ABC(VOP_RETURN, 0, 2, 0), RET0};
  FunctionSpec f;
  f.constants = {1.0};
  f.protos = {inc, get};
  // The COPY behind each MAKECLOSURE names r0 as the captured variable. The first call raises x to
  // 2, then CLOSEUPVALUES detaches it from the stack. Both closures must still share it: the
  // second call makes it 3 and get reads 3. Separate copies would leave get at 2.
  f.code = {
      ABx(VOP_LOADCONST, 0, 0),  // x
      ABx(VOP_MAKECLOSURE, 1, 0), ABC(VOP_COPY, 0, 0, 0),
      ABx(VOP_MAKECLOSURE, 2, 1), ABC(VOP_COPY, 0, 0, 0),
      ABC(VOP_COPY, 3, 1, 0),    ABC(VOP_CALL, 3, 1, 1),
      ABC(VOP_CLOSEUPVALUES, 0, 0, 0),
      ABC(VOP_COPY, 3, 1, 0),    ABC(VOP_CALL, 3, 1, 1),
      ABC(VOP_COPY, 3, 2, 0),    ABC(VOP_CALL, 3, 1, 2),
      ABC(VOP_RETURN, 3, 2, 0),  RET0,
  };
  ASSERT_EQ(Run(f, 1), 0);
  EXPECT_EQ(VMToNumber(L, -1), 3);
}

TEST_F(InterpreterTest, VarargsArriveAsZeroBasedTable) {
  // function(a, b, ...) return arg, with 5 arguments
  FunctionSpec f;
  f.numParams = 2;
  f.isVararg = 1;
  // The two named parameters take r0 and r1, so the table of extra arguments is in r2. It holds 3,
  // 4 and 5 under keys 0 to 2.
  f.code = {ABC(VOP_RETURN, 2, 2, 0), RET0};
  ASSERT_EQ(LoadBytes(L, Assemble(f)), 0);
  for (int i = 1; i <= 5; ++i) VMPushNumber(L, i);
  ASSERT_EQ(VMPCall(L, 5, 1, 0), 0);
  ASSERT_EQ(VMGetType(L, -1), VT_TABLE);
  for (int k = 0; k < 3; ++k) {
    VMRawGetI(L, -1, k);
    EXPECT_EQ(VMToNumber(L, -1), k + 3);
    VMPop(L, 1);
  }
  VMPushLiteral(L, "n");
  VMRawGet(L, -2);
  EXPECT_EQ(VMToNumber(L, -1), 3);
}

TEST_F(InterpreterTest, IteratorLoopWalksATable) {
  // for k, v in t do s = s + v end  (t = {5, 6, 7})
  VMPushLiteral(L, "next");
  VMPushCFunction(L, [](VMState* L) -> int32_t {
    // Setting the top to 2 turns an absent key into nil, which starts the walk. VMNext leaves a
    // key and a value, so two results; at the end a single nil stops the loop.
    VMSetTop(L, 2);
    return VMNext(L, 1) ? 2 : (VMPushNil(L), 1);
  });
  VMSetTable(L, PSEUDO_GLOBALS);
  FunctionSpec f;
  f.maxStack = 12;
  f.constants = {5.0, 6.0, 7.0, 0.0};
  // The control key is in r3 and the value in r4. ITERPREP at index 7 jumps to ITERLOOP at 9.
  // While there is another pair, the jump at 10 goes back to 8, which adds r4 to r0: 5 + 6 + 7 =
  // 18.
  f.code = {
      ABC(VOP_MAKETABLE, 1, 3, 0), ABx(VOP_LOADCONST, 2, 0), ABx(VOP_LOADCONST, 3, 1), ABx(VOP_LOADCONST, 4, 2),
      ABx(VOP_STORELIST, 1, 2),    ABx(VOP_LOADCONST, 0, 3), ABC(VOP_CLEAR, 3, 3, 0),
      AsBx(VOP_ITERPREP, 1, 1),    ABC(VOP_ADD, 0, 0, 4),    ABC(VOP_ITERLOOP, 1, 0, 1), MakeJump(-3),
      ABC(VOP_RETURN, 0, 2, 0),    RET0,
  };
  ASSERT_EQ(Run(f, 1), 0);
  EXPECT_EQ(VMToNumber(L, -1), 18);
}

TEST_F(InterpreterTest, ConcatenationConvertsNumbersAndNil) {
  FunctionSpec f;
  f.constants = {std::string("a"), 1.5, Nil{}, std::string("b"), 1e15};
  // CONCATRANGE joins r1 to r5, both ends included. Nil adds no text, and 1e15 is written as
  // 1e+15.
  f.code = {ABx(VOP_LOADCONST, 1, 0), ABx(VOP_LOADCONST, 2, 1), ABx(VOP_LOADCONST, 3, 2),
            ABx(VOP_LOADCONST, 4, 3), ABx(VOP_LOADCONST, 5, 4), ABC(VOP_CONCATRANGE, 0, 1, 5),
            ABC(VOP_RETURN, 0, 2, 0), RET0};
  ASSERT_EQ(Run(f, 1), 0);
  EXPECT_STREQ(VMToString(L, -1), "a1.5b1e+15");
  f.code[0] = ABC(VOP_MAKETABLE, 1, 0, 0);
  EXPECT_EQ(Run(f, 1), ERR_CONCAT);
}

int SetsAbort(VMState*) {
  VMSetAbortFlag(1);
  return 0;
}

TEST_F(InterpreterTest, AbortFlagStopsAtTheNextInstruction) {
  SetGlobal("stop", SetsAbort);
  FunctionSpec f;
  f.constants = {std::string("stop"), std::string("after"), 1.0};
  f.code = {ABx(VOP_READGLOBAL, 0, 0), ABC(VOP_CALL, 0, 1, 1), ABx(VOP_LOADCONST, 1, 2),
            ABx(VOP_WRITEGLOBAL, 1, 1), RET0};
  // Stopping by the flag is not an error, so Run answers 0. The global that stays nil is what
  // proves the rest was skipped.
  EXPECT_EQ(Run(f), 0);
  // The flag is set without naming a state, so it has to be cleared here or it could stop later
  // runs.
  VMSetAbortFlag(0);
  VMPushLiteral(L, "after");
  VMRawGet(L, PSEUDO_GLOBALS);
  EXPECT_EQ(VMGetType(L, -1), VT_NIL);
}

TEST_F(InterpreterTest, FaultsBecomeErrors) {
  // A method call with a non-string key and list stores into a non-table.
  struct Case {
    std::vector<Instruction> code;
    int32_t code_expected;
  } cases[] = {
      {{ABC(VOP_MAKETABLE, 1, 0, 0), ABC(VOP_METHOD, 2, 1, K(0)), RET0}, ERR_WRONGOP},
      {{ABx(VOP_LOADCONST, 1, 0), ABx(VOP_STORELIST, 1, 0), RET0}, ERR_TABLEDECLA},
      {{ABx(VOP_LOADCONST, 1, 0), ABx(VOP_STORELISTOPEN, 1, 0), RET0}, ERR_TABLEDECLA},
  };
  for (auto& c : cases) {
    FunctionSpec f;
    f.constants = {1.0};
    f.code = c.code;
    // All three functions pass the check at load and fail when the instruction runs.
    EXPECT_EQ(Run(f), c.code_expected);
    VMSetTop(L, 0);
  }
}

TEST_F(InterpreterTest, MethodCallPassesTheObject) {
  // t = {}; t.get = function(self) return self end; return t:get() == t
  FunctionSpec get;
  get.numParams = 1;
  get.code = {ABC(VOP_RETURN, 0, 2, 0), RET0};
  FunctionSpec f;
  f.protos = {get};
  f.constants = {std::string("get")};
  // METHOD puts t.get into r1 and t itself into r2, so CALL with B = 2 passes the object as its
  // one argument. The result replaces r1, and r0 and r1 are returned for the comparison.
  f.code = {ABC(VOP_MAKETABLE, 0, 0, 0), ABx(VOP_MAKECLOSURE, 1, 0), ABC(VOP_WRITEFIELD, 0, K(0), 1),
            ABC(VOP_METHOD, 1, 0, K(0)), ABC(VOP_CALL, 1, 2, 2), ABC(VOP_RETURN, 0, 3, 0), RET0};
  ASSERT_EQ(Run(f), 0);
  EXPECT_TRUE(VMRawEqual(L, 1, 2));
}

// For n other than 0 the comparison leads to the jump and on to CALLTAIL; for 0 the jump is
// skipped and 7 is returned. CALLTAIL gives up the caller's frame, so 10000 levels do not pile up
// 10000 frames.
TEST_F(InterpreterTest, TailCallsReuseTheFrame) {
  // function down(n) if n == 0 return 7; return down(n - 1) end, 10000 deep
  FunctionSpec down;
  down.numParams = 1;
  down.constants = {0.0, 7.0, std::string("down"), 1.0};
  down.code = {ABC(VOP_IFEQUAL, 0, 0, K(0)), MakeJump(1), ABC(VOP_RETURN, 0, 0, 0),
               ABx(VOP_LOADCONST, 1, 1),      ABC(VOP_RETURN, 1, 2, 0),
               ABx(VOP_READGLOBAL, 1, 2),     ABC(VOP_SUBTRACT, 2, 0, K(3)), ABC(VOP_CALLTAIL, 1, 2, 0),
               ABC(VOP_RETURN, 1, 0, 0),      RET0};
  // Jump targets: IFEQUAL true -> jump over return to the recursion.
  down.code = {ABC(VOP_IFEQUAL, 0, 0, K(0)), MakeJump(2), ABx(VOP_LOADCONST, 1, 1), ABC(VOP_RETURN, 1, 2, 0),
               ABx(VOP_READGLOBAL, 1, 2),    ABC(VOP_SUBTRACT, 2, 0, K(3)), ABC(VOP_CALLTAIL, 1, 2, 0),
               ABC(VOP_RETURN, 1, 0, 0),     RET0};
  FunctionSpec f;
  f.protos = {down};
  f.constants = {std::string("down"), 10000.0};
  // The function is stored as a global first, because its body finds itself by that name.
  f.code = {ABx(VOP_MAKECLOSURE, 0, 0), ABx(VOP_WRITEGLOBAL, 0, 0), ABx(VOP_LOADCONST, 1, 1),
            ABC(VOP_CALL, 0, 2, 2),     ABC(VOP_RETURN, 0, 2, 0),    RET0};
  ASSERT_EQ(Run(f, 1), 0);
  EXPECT_EQ(VMToNumber(L, -1), 7);
}

TEST_F(InterpreterTest, DeepScriptRecursionRaisesStackError) {
  // function down() return 1 + down() end
  FunctionSpec down;
  down.constants = {std::string("down"), 1.0};
  // The ADD after the call still needs the caller's frame, so frames pile up and, with no end
  // condition, reach the limit.
  down.code = {ABx(VOP_READGLOBAL, 0, 0), ABC(VOP_CALL, 0, 1, 2), ABC(VOP_ADD, 0, 0, K(1)),
               ABC(VOP_RETURN, 0, 2, 0), RET0};
  FunctionSpec f;
  f.protos = {down};
  f.constants = {std::string("down")};
  f.code = {ABx(VOP_MAKECLOSURE, 0, 0), ABx(VOP_WRITEGLOBAL, 0, 0), ABC(VOP_CALL, 0, 1, 1), RET0};
  EXPECT_EQ(Run(f), ERR_STACK);
  // The state is usable afterwards.
  VMSetTop(L, 0);
  f.code = {ABC(VOP_LOADINT, 0, 3, 0), ABC(VOP_RETURN, 0, 2, 0), RET0};
  ASSERT_EQ(Run(f, 1), 0);
  EXPECT_EQ(VMToNumber(L, -1), 3);
}

}  // namespace
}  // namespace ov::test

namespace ov::test {
namespace {

using LoadTest = VMFixture;

TEST_F(LoadTest, LoadOpcodes) {
  // LOADINT with C = 1 skips the next instruction, so in that case r0 keeps 1 and does not become
  // 2. CLEAR 0 1 covers both r0 and r1 and leaves r2 alone.
  struct Case {
    const char* what;
    std::vector<Instruction> code;
    std::vector<double> expected;  // r0..r2, NAN standing for nil
  } cases[] = {
      {"integer operand", {ABC(VOP_LOADINT, 0, 511, 0), ABC(VOP_LOADINT, 1, 0, 0), ABC(VOP_LOADINT, 2, 7, 0)},
       {511, 0, 7}},
      {"integer with skip", {ABC(VOP_LOADINT, 0, 1, 1), ABC(VOP_LOADINT, 0, 2, 0), ABC(VOP_LOADINT, 1, 3, 0),
                             ABC(VOP_LOADINT, 2, 4, 0)},
       {1, 3, 4}},
      {"constant", {ABx(VOP_LOADCONST, 0, 0), ABx(VOP_LOADCONST, 1, 1), ABx(VOP_LOADCONST, 2, 0)}, {2.5, NAN, 2.5}},
      {"clear range", {ABC(VOP_LOADINT, 0, 1, 0), ABC(VOP_LOADINT, 1, 1, 0), ABC(VOP_LOADINT, 2, 1, 0),
                       ABC(VOP_CLEAR, 0, 1, 0)},
       {NAN, NAN, 1}},
      {"copy", {ABC(VOP_LOADINT, 2, 9, 0), ABC(VOP_COPY, 0, 2, 0), ABC(VOP_COPY, 1, 0, 0)}, {9, 9, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FunctionSpec f;
    f.constants = {2.5, Nil{}};
    f.code = c.code;
    f.code.push_back(ABC(VOP_RETURN, 0, 4, 0));
    f.code.push_back(RET0);
    ASSERT_EQ(Run(f), 0);
    ASSERT_EQ(VMGetTop(L), 3);
    for (int r = 0; r < 3; ++r) {
      // NAN is unequal to itself, so an expected nil has to be recognised with isnan; comparing
      // the values would fail.
      if (std::isnan(c.expected[r])) {
        EXPECT_EQ(VMGetType(L, r + 1), VT_NIL) << r;
      } else {
        EXPECT_EQ(VMToNumber(L, r + 1), c.expected[r]) << r;
      }
    }
    VMSetTop(L, 0);
  }
}

TEST_F(InterpreterTest, ACalledFunctionsRegistersStartNilOverAFinishedCallsValues) {
  // dirty() fills its four registers; reader(5) then gets the same stack
  // slots and answers its registers 1 to 3 without writing them.
  FunctionSpec dirty;
  dirty.maxStack = 4;
  dirty.constants = {std::string("left"), 9.0};
  dirty.code = {ABx(VOP_LOADCONST, 0, 0), ABx(VOP_LOADCONST, 1, 1), ABC(VOP_MAKETABLE, 2, 0, 0),
                ABx(VOP_LOADCONST, 3, 0), RET0};
  FunctionSpec reader;
  reader.numParams = 1;
  reader.maxStack = 4;
  reader.code = {ABC(VOP_RETURN, 1, 4, 0), RET0};
  FunctionSpec f;
  f.protos = {dirty, reader};
  // Both calls have their function in r2, so the two callees get the same slots. The argument 5
  // overwrites the first one; without a reset on entry, r1 to r3 of reader would still hold 9, the
  // table and the string.
  f.code = {ABx(VOP_MAKECLOSURE, 0, 0), ABx(VOP_MAKECLOSURE, 1, 1), ABC(VOP_COPY, 2, 0, 0),
            ABC(VOP_CALL, 2, 1, 1),     ABC(VOP_COPY, 2, 1, 0),      ABC(VOP_LOADINT, 3, 5, 0),
            ABC(VOP_CALL, 2, 2, 4),     ABC(VOP_RETURN, 2, 4, 0),    RET0};
  ASSERT_EQ(Run(f, 3), 0);
  for (int at = -3; at <= -1; ++at) EXPECT_EQ(VMGetType(L, at), VT_NIL) << at;
}

}  // namespace
}  // namespace ov::test
