// The command call convention around handlers: the last error code, the
// script's error handler, and the call trace.
#include <string>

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

}  // namespace
}  // namespace ov::test
