// The command call convention around handlers: the last error code, the
// script's error handler, and the call trace.
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "vm_fixture.h"

namespace ov::test {
namespace {

class CallsTest : public VMFixture {
 protected:
  void SetGlobal(const char* name, VMCFunction fn) {
    VMPushString(L, name);
    VMPushCFunction(L, fn);
    VMSetTable(L, PSEUDO_GLOBALS);
  }
};

int32_t Fails(VMState*) { return ERR_WRONGUSAGE; }
int32_t Works(VMState*) { return 0; }
int32_t ReadLast(VMState* L) {
  VMPushNumber(L, LastErrorCode);
  return 1;
}
int32_t KeepGoing(VMState*, int32_t code) {
  LastErrorCode = code;
  return 0;
}

TEST_F(CallsTest, EveryCommandCallButTheReaderResetsTheLastError) {
  VMHooks().raiseError = KeepGoing;  // ExitOnError off
  VMHooks().lastErrorReader = ReadLast;
  SetGlobal("fails", Fails);
  SetGlobal("works", Works);
  SetGlobal("getlasterror", ReadLast);
  FunctionSpec f;
  f.maxStack = 4;
  f.constants = {std::string("fails"), std::string("getlasterror"), std::string("works")};
  f.code = {ABx(VOP_READGLOBAL, 0, 0), ABC(VOP_CALL, 0, 1, 1), ABx(VOP_READGLOBAL, 0, 1), ABC(VOP_CALL, 0, 1, 2),
            ABx(VOP_READGLOBAL, 1, 2), ABC(VOP_CALL, 1, 1, 1), ABx(VOP_READGLOBAL, 1, 1), ABC(VOP_CALL, 1, 1, 2),
            ABC(VOP_RETURN, 0, 3, 0), RET0};
  ASSERT_EQ(Run(f), 0);
  EXPECT_EQ(VMToNumber(L, 1), ERR_WRONGUSAGE);
  EXPECT_EQ(VMToNumber(L, 2), 0);
}

int handled = 0;
int32_t Handler(VMState*, int32_t code) {
  handled = code;
  return 0;
}

TEST_F(CallsTest, ErrorHandlerTakesHandlerCodesAndTheScriptGoesOn) {
  handled = 0;
  VMHooks().errorHandler = Handler;
  SetGlobal("fails", Fails);
  FunctionSpec f;
  f.constants = {std::string("fails")};
  f.code = {ABx(VOP_READGLOBAL, 0, 0), ABC(VOP_CALL, 0, 1, 2), ABC(VOP_LOADINT, 1, 4, 0), ABC(VOP_RETURN, 0, 3, 0),
            RET0};
  ASSERT_EQ(Run(f), 0);
  EXPECT_EQ(handled, ERR_WRONGUSAGE);
  EXPECT_EQ(VMGetType(L, 1), VT_NIL);
  EXPECT_EQ(VMToNumber(L, 2), 4);
}

std::string traced;
void Capture(const char* text) { traced += text; }

TEST_F(CallsTest, TraceShowsNameAndArguments) {
  traced.clear();
  VMHooks().print = Capture;
  TraceCalls = 1;
  SetGlobal("drawthing", Works);
  FunctionSpec f;
  f.constants = {std::string("drawthing"), 2.5, std::string("txt")};
  f.code = {ABx(VOP_READGLOBAL, 0, 0), ABx(VOP_LOADCONST, 1, 1), ABx(VOP_LOADCONST, 2, 2), ABC(VOP_CLEAR, 3, 3, 0),
            ABC(VOP_CALL, 0, 4, 1), RET0};
  ASSERT_EQ(Run(f), 0);
  TraceCalls = 0;
  EXPECT_EQ(traced, "Now calling drawthing() with arguments #1=(NUMBER)2.5 #2=(STRING)\"txt\" #3=(NIL) \n");
}


// Commands whose memory runs out in a container of the C++ library: the
// call answers ERR_MEM as a returned code does, raised at the calling line,
// so that with ExitOnError off the script goes on.
int32_t ThrowsBadAlloc(VMState* L) {
  VMPushNumber(L, 1);  // half-made results are dropped
  throw std::bad_alloc();
}
int32_t ThrowsLengthError(VMState*) {
  std::vector<double> v;
  v.reserve(v.max_size() + 1);
  return 0;
}
struct Raised {
  int32_t code = 0;
  int line = -2;
};
Raised raised;
int32_t RecordAndGoOn(VMState* L, int32_t code) {
  raised.code = code;
  DebugRecord ar{};
  if (VMGetStack(L, 1, &ar)) {
    VMGetInfo(L, "l", &ar);
    raised.line = ar.currentLine;
  }
  LastErrorCode = code;
  return 0;
}

TEST_F(CallsTest, CommandOutOfMemoryIsItsErrorAtItsLine) {
  for (VMCFunction command : {ThrowsBadAlloc, ThrowsLengthError}) {
    raised = {};
    VMHooks().raiseError = RecordAndGoOn;  // ExitOnError off
    SetGlobal("grow", command);
    FunctionSpec f;
    f.constants = {std::string("grow")};
    f.lines = {1, 2, 2, 3, 4};
    f.code = {ABC(VOP_LOADINT, 0, 7, 0), ABx(VOP_READGLOBAL, 1, 0), ABC(VOP_CALL, 1, 1, 2), ABC(VOP_RETURN, 0, 3, 0),
              RET0};
    ASSERT_EQ(Run(f), 0);
    EXPECT_EQ(raised.code, ERR_MEM);
    EXPECT_EQ(raised.line, 2);
    // The script went on past the call, which has no result.
    EXPECT_EQ(VMToNumber(L, 1), 7);
    EXPECT_EQ(VMGetType(L, 2), VT_NIL);
    VMSetTop(L, 0);
  }
}

TEST_F(CallsTest, CommandOutOfMemoryReachesTheErrorHandlerAndEndsTheRunWithoutOne) {
  handled = 0;
  VMHooks().errorHandler = Handler;
  SetGlobal("grow", ThrowsBadAlloc);
  FunctionSpec f;
  f.constants = {std::string("grow")};
  f.code = {ABx(VOP_READGLOBAL, 0, 0), ABC(VOP_CALL, 0, 1, 1), RET0};
  ASSERT_EQ(Run(f), 0);
  EXPECT_EQ(handled, ERR_MEM);
  VMHooks().errorHandler = nullptr;
  EXPECT_EQ(Run(f), ERR_MEM);
  EXPECT_EQ(LastErrorCode, ERR_MEM);  // raised as a command's error, not thrown past it
}

// The line hook runs the player's event pump: memory that runs out there is
// an error at the line the hook ran for.
void HookThrows(VMState*, DebugRecord*, int32_t*) { throw std::bad_alloc(); }

TEST_F(CallsTest, HookOutOfMemoryIsAnErrorAtTheLine) {
  ErrorLine = -1;
  FunctionSpec f;
  f.lines = {5, 6};
  f.code = {ABC(VOP_LOADINT, 0, 1, 0), RET0};
  ASSERT_EQ(LoadBytes(L, Assemble(f)), 0);
  VMSetHook(L, HookThrows, HOOK_LINE, 0);
  EXPECT_EQ(VMPCall(L, 0, 0, 0), ERR_MEM);
  EXPECT_EQ(ErrorLine, 5);
}

}  // namespace
}  // namespace ov::test
