// The debug interface: the code check (one rejected function per rule),
// stack levels, function information and hooks.
#include <string>
#include <vector>

#include "runtime/attention.h"
#include "vm_fixture.h"

namespace ov::test {
namespace {

using DebugTest = VMFixture;

struct CodeCase {
  const char* rule;
  FunctionSpec f;
};

// maxStack is the frame size, so the default leaves r0 to r9 valid. It is narrowed to a byte: 251
// still fits, a value above 255 would wrap.
FunctionSpec Fn(std::vector<Instruction> code, int maxStack = 10, std::vector<Constant> k = {}) {
  FunctionSpec f;
  f.code = std::move(code);
  f.maxStack = static_cast<uint8_t>(maxStack);
  f.constants = std::move(k);
  return f;
}

TEST_F(DebugTest, CodeCheckRejectsEveryUnsafeFunction) {
  FunctionSpec withLines = Fn({RET0});
  withLines.lines = {1, 2};
  // The nested function gets one upvalue below, so a capture description must follow MAKECLOSURE;
  // LOADINT is not one.
  FunctionSpec closure = Fn({ABx(VOP_MAKECLOSURE, 0, 0), ABC(VOP_LOADINT, 0, 0, 0), RET0});
  FunctionSpec inner = Fn({RET0});
  inner.nups = 1;
  closure.protos = {inner};
  FunctionSpec upvalue = Fn({ABC(VOP_READUPVALUE, 0, 0, 0), RET0});
  // The limits follow from the ten-register frame and the code length. CALL 8 4 1 passes three
  // arguments in r9 to r11, CALL 8 1 4 expects three results in r8 to r10, and MakeJump(5) at
  // index 0 aims at index 6 of a two-instruction function.
  const CodeCase cases[] = {
      {"last instruction not a return", Fn({ABC(VOP_LOADINT, 0, 1, 0)})},
      {"maximum stack above 250", Fn({RET0}, 251)},
      {"line count differs", withLines},
      {"unknown opcode", Fn({43, RET0})},
      {"opcode 63", Fn({63, RET0})},
      {"register A outside the frame", Fn({ABC(VOP_LOADINT, 10, 1, 0), RET0})},
      {"register B outside the frame", Fn({ABC(VOP_COPY, 0, 10, 0), RET0})},
      {"constant index equal to the count", Fn({ABx(VOP_LOADCONST, 0, 1), RET0}, 10, {1.0})},
      {"RK constant outside", Fn({ABC(VOP_ADD, 0, K(1), K(0)), RET0}, 10, {1.0})},
      {"test without a jump", Fn({ABC(VOP_IFEQUAL, 0, 0, 0), RET0, RET0})},
      {"skip past the end", Fn({ABC(VOP_LOADINT, 0, 1, 1), RET0})},
      {"upvalue beyond the count", upvalue},
      {"global name not a string", Fn({ABx(VOP_READGLOBAL, 0, 0), RET0}, 10, {1.0})},
      {"concatenation range reversed", Fn({ABC(VOP_CONCATRANGE, 0, 3, 2), RET0})},
      {"concatenation beyond the frame", Fn({ABC(VOP_CONCATRANGE, 0, 1, 12), RET0})},
      {"jump outside the code", Fn({MakeJump(5), RET0})},
      {"jump before the code", Fn({MakeJump(-2), RET0})},
      {"call arguments beyond the frame", Fn({ABC(VOP_CALL, 8, 4, 1), RET0})},
      {"call results beyond the frame", Fn({ABC(VOP_CALL, 8, 1, 4), RET0})},
      {"open call not followed by a consumer", Fn({ABC(VOP_CALL, 0, 1, 0), ABC(VOP_LOADINT, 0, 0, 0), RET0})},
      {"return beyond the frame", Fn({ABC(VOP_RETURN, 8, 4, 0), RET0})},
      {"list store beyond the frame", Fn({ABx(VOP_STORELIST, 8, 3), RET0})},
      {"closure of a missing prototype", Fn({ABx(VOP_MAKECLOSURE, 0, 0), RET0})},
      {"closure upvalue not described", closure},
      {"method beyond the frame", Fn({ABC(VOP_METHOD, 9, 0, 0), RET0})},
      {"counting loop jumps outside", Fn({AsBx(VOP_NUMLOOP, 0, 10), RET0})},
      {"counting loop step beyond the frame", Fn({AsBx(VOP_NUMLOOP, 8, -1), RET0})},
      {"iterator preparation jumps outside", Fn({AsBx(VOP_ITERPREP, 0, -5), RET0})},
      {"iterator loop beyond the frame", Fn({ABC(VOP_ITERLOOP, 4, 0, 1), MakeJump(-2), RET0})},
      {"table size that overflows", Fn({ABC(VOP_MAKETABLE, 0, 0x1FF, 0), RET0})},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.rule);
    // The check runs at load, so these functions are not executed. A failed load pushes nothing,
    // hence no clean-up between cases.
    EXPECT_EQ(LoadBytes(L, Assemble(c.f)), ERR_BADBYTECODE);
  }
  // The limits themselves pass.
  EXPECT_EQ(LoadBytes(L, Assemble(Fn({ABx(VOP_LOADCONST, 0, 0), RET0}, 10, {1.0}))), 0);
  // The same loop with C = 1 is refused above, so this is the last one that fits ten registers
  // from r4.
  EXPECT_EQ(LoadBytes(L, Assemble(Fn({ABC(VOP_ITERLOOP, 4, 0, 0), MakeJump(-2), RET0}))), 0);
  // Index, limit and step take r7, r8 and r9, the last register; a loop starting at r8 would need
  // r10.
  EXPECT_EQ(LoadBytes(L, Assemble(Fn({AsBx(VOP_NUMLOOP, 7, -1), RET0}))), 0);
}

TEST_F(DebugTest, InfoOfACommandHandler) {
  // The checks are made inside the handler because it is level 0 only while it runs. Native code
  // has no current line, hence -1. Level 5 does not exist and x is not a known option; both are
  // answered with 0.
  VMPushCFunction(L, [](VMState* L) -> int32_t {
    DebugRecord ar{};
    EXPECT_EQ(VMGetStack(L, 0, &ar), 1);
    EXPECT_EQ(VMGetInfo(L, "Sl", &ar), 1);
    EXPECT_STREQ(ar.source, "=[C]");
    EXPECT_STREQ(ar.functionKind, "C");
    EXPECT_EQ(ar.currentLine, -1);
    EXPECT_EQ(VMGetStack(L, 5, &ar), 0);
    EXPECT_EQ(VMGetInfo(L, "x", &ar), 0);
    return 0;
  });
  EXPECT_EQ(VMPCall(L, 0, 0, 0), 0);
}

std::string seenName, seenKind;
int seenLine = 0;
// Looks at the stack from inside a command: level 0 is the command, level 1 the script that called
// it. The findings go into file-level variables, which the test reads after the run.
int32_t Inspect(VMState* L) {
  DebugRecord ar{};
  VMGetStack(L, 0, &ar);
  VMGetInfo(L, "n", &ar);
  // Tested for null because a std::string must not be built from a null pointer. The copy is taken
  // before the record is reused for level 1.
  seenName = ar.name ? ar.name : "";
  seenKind = ar.nameKind;
  VMGetStack(L, 1, &ar);
  VMGetInfo(L, "Sl", &ar);
  seenLine = ar.currentLine;
  EXPECT_STREQ(ar.functionKind, "main");
  EXPECT_STREQ(ar.shortSource, "script.ovs");
  return 0;
}

TEST_F(DebugTest, CommandsAreNamedByTheVariableThatHeldThem) {
  VMPushLiteral(L, "Inspect");
  VMPushCFunction(L, Inspect);
  VMRawSet(L, PSEUDO_GLOBALS);
  FunctionSpec f;
  f.source = "@script.ovs";
  f.lines = {10, 11, 12};
  f.constants = {std::string("Inspect")};
  f.code = {ABx(VOP_READGLOBAL, 0, 0), ABC(VOP_CALL, 0, 1, 1), RET0};
  ASSERT_EQ(Run(f), 0);
  EXPECT_EQ(seenName, "Inspect");
  EXPECT_EQ(seenKind, "global");
  EXPECT_EQ(seenLine, 11);
}

std::vector<int> lines;
// A hook answers through code: 0 lets the script go on, while an error code ends the run, as
// AbortingHook shows.
void LineHook(VMState*, DebugRecord* ar, int32_t* code) {
  if (ar->event == HOOK_EVENT_LINE) lines.push_back(ar->currentLine);
  *code = 0;
}

TEST_F(DebugTest, LineHookSeesEachNewLineAndEveryLoopTurn) {
  lines.clear();
  VMSetHook(L, LineHook, HOOK_LINE, 0);
  // line 1: r0 = 0; lines 2-3 loop twice; line 4 return
  FunctionSpec f;
  f.constants = {0.0, 1.0, 2.0};
  f.lines = {1, 1, 1, 1, 1, 2, 3, 3, 4, 4};
  f.code = {ABx(VOP_LOADCONST, 0, 0), ABx(VOP_LOADCONST, 1, 1), ABx(VOP_LOADCONST, 2, 2),
            ABx(VOP_LOADCONST, 3, 1), ABC(VOP_SUBTRACT, 1, 1, K(1)), MakeJump(1), ABC(VOP_ADD, 0, 0, K(1)), AsBx(VOP_NUMLOOP, 1, -2),
            ABC(VOP_RETURN, 0, 2, 0), RET0};
  ASSERT_EQ(Run(f, 1), 0);
  EXPECT_EQ(VMToNumber(L, -1), 2);
  EXPECT_EQ(lines, (std::vector<int>{1, 2, 3, 3, 3, 4}));
}

std::string callEvents;
void CallHook(VMState*, DebugRecord* ar, int32_t* code) {
  if (ar->event == HOOK_EVENT_CALL) callEvents += 'c';
  if (ar->event == HOOK_EVENT_RETURN) callEvents += 'r';
  *code = 0;
}

// Script functions calling script functions run in the interpreter's own
// loop; the call and return hooks still see every call and every return.
TEST_F(DebugTest, CallAndReturnHooksSeeCallsBetweenScriptFunctions) {
  FunctionSpec leaf;
  leaf.numParams = 1;
  leaf.code = {ABC(VOP_ADD, 0, 0, K(0)), ABC(VOP_RETURN, 0, 2, 0), RET0};
  leaf.constants = {1.0};
  FunctionSpec f;
  f.constants = {5.0};
  f.protos = {leaf};
  // r0 = leaf; r1 = leaf(leaf(5)); return r1
  f.code = {ABx(VOP_MAKECLOSURE, 0, 0), ABC(VOP_COPY, 1, 0, 0), ABC(VOP_COPY, 2, 0, 0), ABx(VOP_LOADCONST, 3, 0),
            ABC(VOP_CALL, 2, 2, 2),     ABC(VOP_CALL, 1, 2, 2), ABC(VOP_RETURN, 1, 2, 0), RET0};
  // The pass without a hook checks that the result does not depend on one. With hooks the order
  // is: main called, inner leaf called and returned, outer leaf called and returned, main
  // returned.
  for (int mask : {0, HOOK_CALL | HOOK_RETURN}) {
    SCOPED_TRACE(mask);
    callEvents.clear();
    VMSetHook(L, mask ? CallHook : nullptr, mask, 0);
    ASSERT_EQ(Run(f, 1), 0);
    EXPECT_EQ(VMToNumber(L, -1), 7);
    VMPop(L, 1);
    EXPECT_EQ(callEvents, mask ? "ccrcrr" : "");
  }
  VMSetHook(L, nullptr, 0, 0);
}

int32_t SetsAReturnHook(VMState* L) {
  // At the first call this command, the leaf and the main function are already running, so they
  // return under a hook that was not there when they were called.
  VMSetHook(L, CallHook, HOOK_RETURN, 0);
  return 0;
}

// A return hook set while script frames run (no call hook) sees those
// frames return, one value to script callers included.
TEST_F(DebugTest, AReturnHookSetWhileFramesRunSeesTheirReturns) {
  VMPushString(L, "SetReturnHook");
  VMPushCFunction(L, SetsAReturnHook);
  VMSetTable(L, PSEUDO_GLOBALS);
  // function leaf(n) SetReturnHook() return n + 1 end
  FunctionSpec leaf;
  leaf.numParams = 1;
  leaf.constants = {1.0, std::string("SetReturnHook")};
  leaf.code = {ABx(VOP_READGLOBAL, 1, 1), ABC(VOP_CALL, 1, 1, 1), ABC(VOP_ADD, 0, 0, K(0)), ABC(VOP_RETURN, 0, 2, 0),
               RET0};
  FunctionSpec f;
  f.constants = {5.0};
  f.protos = {leaf};
  // return leaf(leaf(5))
  f.code = {ABx(VOP_MAKECLOSURE, 0, 0), ABC(VOP_COPY, 1, 0, 0), ABC(VOP_COPY, 2, 0, 0), ABx(VOP_LOADCONST, 3, 0),
            ABC(VOP_CALL, 2, 2, 2),     ABC(VOP_CALL, 1, 2, 2), ABC(VOP_RETURN, 1, 2, 0), RET0};
  callEvents.clear();
  ASSERT_EQ(Run(f, 1), 0);
  EXPECT_EQ(VMToNumber(L, -1), 7);
  // Each command's return, each leaf's, then the whole function's.
  EXPECT_EQ(callEvents, "rrrrr");
  VMSetHook(L, nullptr, 0, 0);
}

// A line hook that waits for attention, the way the player installs its own:
// it takes the work when called, as a pass of the event loop does.
void TakingHook(VMState*, DebugRecord* ar, int32_t* code) {
  if (ar->event == HOOK_EVENT_LINE) lines.push_back(ar->currentLine);
  TakeAttention(ATTENTION_PASS_WORK);
  *code = 0;
}
int32_t RaisesAttention(VMState*) {
  // The flag stays set until something takes it, so work raised in one run is still pending in the
  // next.
  RaiseAttention(ATTENTION_EVENTS);
  return 0;
}

// line 1: r0 = 0; line 2: Raise(); line 3: r0 = r0 + 1, twice over a loop
// (lines 3-4); line 5: return r0.
FunctionSpec RaisingProgram() {
  FunctionSpec f;
  f.constants = {0.0, 1.0, 2.0, std::string("Raise")};
  f.lines = {1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 5};
  f.code = {ABx(VOP_LOADCONST, 0, 0),
            ABx(VOP_READGLOBAL, 1, 3),
            ABC(VOP_CALL, 1, 1, 1),
            ABx(VOP_LOADCONST, 1, 1),
            ABx(VOP_LOADCONST, 2, 2),
            ABx(VOP_LOADCONST, 3, 1),
            ABC(VOP_SUBTRACT, 1, 1, K(1)),
            MakeJump(1),
            ABC(VOP_ADD, 0, 0, K(1)),
            AsBx(VOP_NUMLOOP, 1, -2),
            ABC(VOP_RETURN, 0, 2, 0)};
  f.code.push_back(RET0);
  f.lines.push_back(5);
  return f;
}

TEST_F(DebugTest, AWaitingLineHookIsCalledOnlyWhileWorkIsPending) {
  VMPushLiteral(L, "Raise");
  VMPushCFunction(L, [](VMState*) -> int32_t { return 0; });
  VMRawSet(L, PSEUDO_GLOBALS);
  // The attention state is not part of L and may hold work from elsewhere, so it is emptied before
  // the hook starts waiting.
  TakeAttention(ATTENTION_PASS_WORK);
  lines.clear();
  VMSetHook(L, TakingHook, HOOK_LINE | HOOK_ATTENTION, 0);
  ASSERT_EQ(Run(RaisingProgram(), 1), 0);
  EXPECT_EQ(VMToNumber(L, -1), 2);
  EXPECT_TRUE(lines.empty());
}

TEST_F(DebugTest, WorkRaisedOnALineIsServedAtTheNextLine) {
  VMPushLiteral(L, "Raise");
  VMPushCFunction(L, RaisesAttention);
  VMRawSet(L, PSEUDO_GLOBALS);
  // Every line the hook would see when tracing all along.
  lines.clear();
  VMSetHook(L, LineHook, HOOK_LINE, 0);
  ASSERT_EQ(Run(RaisingProgram(), 1), 0);
  // A copy, because lines is cleared for the runs below. LineHook takes no work, so what this run
  // raised is still pending afterwards.
  const std::vector<int> every = lines;
  EXPECT_EQ(every, (std::vector<int>{1, 2, 3, 4, 4, 4, 5}));
  // Waiting for attention: the line after the raise, and no other.
  TakeAttention(ATTENTION_PASS_WORK);
  lines.clear();
  VMSetHook(L, TakingHook, HOOK_LINE | HOOK_ATTENTION, 0);
  ASSERT_EQ(Run(RaisingProgram(), 1), 0);
  EXPECT_EQ(lines, (std::vector<int>{3}));
  // Work that lasts (the hook leaves it): the very lines of the tracing hook
  // from the raise on.
  lines.clear();
  VMSetHook(L, LineHook, HOOK_LINE | HOOK_ATTENTION, 0);
  ASSERT_EQ(Run(RaisingProgram(), 1), 0);
  // LineHook left the work pending, so it is taken here and does not reach whatever runs next.
  TakeAttention(ATTENTION_PASS_WORK);
  EXPECT_EQ(lines, (std::vector<int>(every.begin() + 2, every.end())));
}

void AbortingHook(VMState*, DebugRecord*, int32_t* code) { *code = ERR_USERABORT; }

TEST_F(DebugTest, HookCodesAreRaised) {
  // The count hook is the way out of the endless loop below: after 100 instructions its error code
  // is raised and becomes the result of the run.
  VMSetHook(L, AbortingHook, HOOK_COUNT, 100);
  FunctionSpec f;
  f.code = {MakeJump(-1), RET0};  // runs forever
  EXPECT_EQ(Run(f), ERR_USERABORT);
  VMSetHook(L, nullptr, 0, 0);
  EXPECT_EQ(VMGetHook(L), nullptr);
}

}  // namespace
}  // namespace ov::test
