// Upvalues left open by a frame that ends: every way a frame can end closes
// the upvalues of its registers, so a closure keeps its value after the
// stack slot is used again.
#include <string>
#include <vector>

#include "vm/vm_internal.h"
#include "vm_fixture.h"

namespace ov::test {
namespace {

int32_t Fails(VMState*) { return ERR_INTERNAL; }

// function(v) local x = v; keep = function() return x end; <ending> end
FunctionSpec KeepsItsParameter(std::vector<Instruction> ending) {
  FunctionSpec get;
  get.nups = 1;
  get.code = {ABC(VOP_READUPVALUE, 0, 0, 0), ABC(VOP_RETURN, 0, 2, 0), RET0};
  FunctionSpec maker;
  maker.numParams = 1;
  maker.constants = {std::string("keep"), std::string("fail"), std::string("again")};
  maker.protos = {get};
  maker.code = {ABx(VOP_MAKECLOSURE, 1, 0), ABC(VOP_COPY, 0, 0, 0), ABx(VOP_WRITEGLOBAL, 1, 0)};
  maker.code.insert(maker.code.end(), ending.begin(), ending.end());
  return maker;
}

// local y = maker(5); <the register that held 5 reused>; return y. The
// caller wants one value; an upvalue the call left open would read the new
// value of the register.
FunctionSpec CallsWithFive(const FunctionSpec& maker) {
  FunctionSpec f;
  f.constants = {5.0};
  f.protos = {maker};
  f.code = {ABx(VOP_MAKECLOSURE, 0, 0), ABx(VOP_LOADCONST, 1, 0), ABC(VOP_CALL, 0, 2, 2),
            ABC(VOP_LOADINT, 1, 77, 0), ABC(VOP_RETURN, 0, 2, 0), RET0};
  return f;
}

class OpenUpvaluesTest : public VMFixture {
 protected:
  // Writes over the stack above the top, where the ended frames were.
  static void Scribble(VMState* S) {
    const int top = VMGetTop(S);
    ASSERT_TRUE(VMCheckStack(S, 40));
    for (int n = 0; n < 40; ++n) VMPushNumber(S, 99);
    VMSetTop(S, top);
  }
  // What the global closure `name` answers.
  VMValue Kept(const char* name) {
    VMSetTop(L, 0);
    VMPushString(L, name);
    VMGetTable(L, PSEUDO_GLOBALS);
    EXPECT_EQ(VMPCall(L, 0, 1, 0), 0);
    return *VMIndexToValue(L, -1);
  }
};

TEST_F(OpenUpvaluesTest, OneValueBackToAScriptCaller) {
  ASSERT_EQ(Run(CallsWithFive(KeepsItsParameter({ABC(VOP_RETURN, 0, 2, 0), RET0})), 1), 0);
  EXPECT_EQ(VMToNumber(L, -1), 5);
  EXPECT_EQ(L->openUpvalues, nullptr);
  VMSetTop(L, 0);
  Scribble(L);
  EXPECT_EQ(Kept("keep").n, 5);
}

TEST_F(OpenUpvaluesTest, TailCallFromTheFrameAndATailCalledFunctionThatKeepsItsOwn) {
  // again = function(v) local x = v; keep2 = function() return x end; return x end
  FunctionSpec again = KeepsItsParameter({ABC(VOP_RETURN, 0, 2, 0), RET0});
  again.constants[0] = std::string("keep2");
  ASSERT_EQ(LoadBytes(L, Assemble(again)), 0);
  VMPushString(L, "again");
  VMInsert(L, -2);
  VMSetTable(L, PSEUDO_GLOBALS);
  // ... return again(x + 1)
  const FunctionSpec maker = KeepsItsParameter({ABx(VOP_READGLOBAL, 2, 2), ABC(VOP_ADD, 3, 0, K(3)),
                                                ABC(VOP_CALLTAIL, 2, 2, 0), ABC(VOP_RETURN, 2, 0, 0), RET0});
  FunctionSpec withOne = maker;
  withOne.constants.push_back(1.0);
  ASSERT_EQ(Run(CallsWithFive(withOne), 1), 0);
  EXPECT_EQ(VMToNumber(L, -1), 6);
  EXPECT_EQ(L->openUpvalues, nullptr);
  VMSetTop(L, 0);
  Scribble(L);
  EXPECT_EQ(Kept("keep").n, 5);
  EXPECT_EQ(Kept("keep2").n, 6);
}

TEST_F(OpenUpvaluesTest, ErrorThatEndsTheFrameInAProtectedRun) {
  VMPushString(L, "fail");
  VMPushCFunction(L, Fails);
  VMSetTable(L, PSEUDO_GLOBALS);
  ASSERT_EQ(Run(CallsWithFive(KeepsItsParameter({ABx(VOP_READGLOBAL, 2, 1), ABC(VOP_CALL, 2, 1, 1),
                                                  ABC(VOP_RETURN, 0, 2, 0), RET0}))),
            ERR_INTERNAL);
  EXPECT_EQ(L->openUpvalues, nullptr);
  VMSetTop(L, 0);
  Scribble(L);
  EXPECT_EQ(Kept("keep").n, 5);
}

TEST_F(OpenUpvaluesTest, FinaliserRunByTheCollector) {
  // The finaliser is the keeping function itself, given the userdata.
  void* block = VMNewUserdata(L, 16);
  VMNewTable(L);
  VMPushLiteral(L, "__gc");
  ASSERT_EQ(LoadBytes(L, Assemble(KeepsItsParameter({ABC(VOP_RETURN, 0, 2, 0), RET0}))), 0);
  VMRawSet(L, -3);
  VMSetMetatable(L, -2);
  VMSetTop(L, 0);
  VMSetGCThreshold(L, 0);
  EXPECT_EQ(L->openUpvalues, nullptr);
  Scribble(L);
  const VMValue kept = Kept("keep");
  ASSERT_EQ(kept.tt, VT_USERDATA);
  EXPECT_EQ(UserdataValue(&kept)->data(), block);
}

TEST_F(OpenUpvaluesTest, FrameOfAnotherThread) {
  VMState* thread = VMNewThread(L);
  ASSERT_EQ(LoadBytes(thread, Assemble(CallsWithFive(KeepsItsParameter({ABC(VOP_RETURN, 0, 2, 0), RET0})))), 0);
  ASSERT_EQ(VMPCall(thread, 0, 1, 0), 0);
  EXPECT_EQ(thread->openUpvalues, nullptr);
  VMSetTop(thread, 0);
  Scribble(thread);
  EXPECT_EQ(Kept("keep").n, 5);  // also drops the thread from the stack
  VMSetGCThreshold(L, 0);
  EXPECT_EQ(Kept("keep").n, 5);
}

}  // namespace
}  // namespace ov::test
