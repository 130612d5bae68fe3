// The collector: reclamation, weak tables, finalisers, the threshold rule and
// the string table, observed through the handler interface.
#include <string>

#include "vm/vm_internal.h"
#include "vm_fixture.h"

namespace ov::test {
namespace {

class GCTest : public VMFixture {
 protected:
  void Collect() { VMSetGCThreshold(L, 0); }
  int Count(int idx) {
    int n = 0;
    VMPushNil(L);
    while (VMNext(L, idx < 0 ? idx - 1 : idx)) {
      ++n;
      VMPop(L, 1);
    }
    return n;
  }
  // Makes a userdata of `size` bytes with `finaliser` as its __gc and drops
  // it, so the next collection finds it unreachable.
  void DropFinalisedUserdata(size_t size, VMCFunction finaliser) {
    VMNewUserdata(L, size);
    VMNewTable(L);
    VMPushLiteral(L, "__gc");
    VMPushCFunction(L, finaliser);
    VMRawSet(L, -3);
    VMSetMetatable(L, -2);
    VMPop(L, 1);
  }
  // Pushes a table whose metatable has __mode = mode.
  void PushWeakTable(const char* mode) {
    VMNewTable(L);
    VMNewTable(L);
    VMPushLiteral(L, "__mode");
    VMPushString(L, mode);
    VMRawSet(L, -3);
    VMSetMetatable(L, -2);
  }
};

TEST_F(GCTest, WeakKeysDropUnreachableTablesButKeepStrings) {
  PushWeakTable("k");
  VMNewTable(L);  // only reachable as a key
  VMPushNumber(L, 1);
  VMRawSet(L, 1);
  VMPushLiteral(L, "name");
  VMPushNumber(L, 2);
  VMRawSet(L, 1);
  VMNewTable(L);  // a key that stays reachable from the stack
  VMPushValue(L, -1);
  VMPushNumber(L, 3);
  VMRawSet(L, 1);
  EXPECT_EQ(Count(1), 3);
  Collect();
  EXPECT_EQ(Count(1), 2);
}

TEST_F(GCTest, WeakValuesAreCleared) {
  PushWeakTable("v");
  VMNewTable(L);
  VMRawSetI(L, 1, 1);
  VMPushLiteral(L, "kept");
  VMRawSetI(L, 1, 2);
  Collect();
  VMRawGetI(L, 1, 1);
  EXPECT_EQ(VMGetType(L, -1), VT_NIL);
  VMRawGetI(L, 1, 2);
  EXPECT_STREQ(VMToString(L, -1), "kept");
}

int finalised = 0;
int32_t CountFinaliser(VMState* L) {
  EXPECT_EQ(VMGetType(L, 1), VT_USERDATA);
  ++finalised;
  return 0;
}

TEST_F(GCTest, FinaliserRunsAfterOneCollectionAndTheBlockGoesInTheNext) {
  finalised = 0;
  DropFinalisedUserdata(200 * 1024, CountFinaliser);
  Collect();
  EXPECT_EQ(finalised, 1);
  uint32_t before = VMGetGCCount(L);
  EXPECT_GE(before, 200u);
  Collect();
  EXPECT_EQ(finalised, 1);
  EXPECT_LE(VMGetGCCount(L) + 190, before);
}

size_t g_allocated_when_finalised = 0;
size_t g_threshold_when_finalised = 0;
int32_t RecordThreshold(VMState* L) {
  g_allocated_when_finalised = L->g->allocatedBytes;
  g_threshold_when_finalised = L->g->gcThreshold;
  return 0;
}

TEST_F(GCTest, ThresholdIsTwiceTheLiveBytesMinusPendingFinalisers) {
  Collect();
  size_t live = L->g->allocatedBytes;
  EXPECT_EQ(L->g->gcThreshold, 2 * live);

  // A dropped userdata with a finaliser is still counted when the threshold
  // is set; its bytes are taken off so the next collection comes sooner.
  const size_t big = 64 * 1024;
  DropFinalisedUserdata(big, RecordThreshold);
  g_allocated_when_finalised = g_threshold_when_finalised = 0;
  Collect();
  ASSERT_GE(g_allocated_when_finalised, big);
  EXPECT_GE(L->g->finaliserBytes, big);
  EXPECT_EQ(g_threshold_when_finalised, 2 * g_allocated_when_finalised - L->g->finaliserBytes);
}

TEST_F(GCTest, MemoryFallsBackWhenGarbageIsDropped) {
  Collect();
  uint32_t base = VMGetGCCount(L);
  VMPushLiteral(L, "keep");
  VMNewTable(L);
  for (int i = 1; i <= 2000; ++i) {
    VMCreateTable(L, 50, 0);
    VMRawSetI(L, -2, i);
  }
  VMRawSet(L, PSEUDO_GLOBALS);
  Collect();
  EXPECT_GT(VMGetGCCount(L), base + 1000);
  VMPushLiteral(L, "keep");
  VMPushNil(L);
  VMRawSet(L, PSEUDO_GLOBALS);
  Collect();
  EXPECT_LE(VMGetGCCount(L), base + 8);
}

TEST_F(GCTest, LoopThatBuildsAndDropsTablesStaysBounded) {
  // for i = 1, 200000 do local t = {i, i} end
  FunctionSpec f;
  f.maxStack = 8;
  f.constants = {1.0, 200000.0};
  f.code = {ABx(VOP_LOADCONST, 0, 0), ABx(VOP_LOADCONST, 1, 1), ABx(VOP_LOADCONST, 2, 0),
            ABC(VOP_SUBTRACT, 0, 0, 2), MakeJump(4), ABC(VOP_MAKETABLE, 3, 2, 0), ABC(VOP_COPY, 4, 0, 0),
            ABC(VOP_COPY, 5, 0, 0), ABx(VOP_STORELIST, 3, 1), AsBx(VOP_NUMLOOP, 0, -5), RET0};
  ASSERT_EQ(Run(f), 0);
  EXPECT_LT(VMGetGCCount(L), 256u);
}

TEST_F(GCTest, StringTableShrinksAfterStringsAreReleased) {
  for (int i = 0; i < 1000; ++i) {
    std::string s = "string number " + std::to_string(i);
    VMPushString(L, s.c_str());
    VMPop(L, 1);
  }
  EXPECT_GE(L->g->strt.size, 1024u);
  for (int i = 0; i < 6; ++i) Collect();
  EXPECT_LE(L->g->strt.size, 128u);
}

TEST_F(GCTest, ClosedUpvaluesSurviveCollections) {
  // f = function() x = x + 1; return x end over a closed local x = 41
  FunctionSpec inc;
  inc.nups = 1;
  inc.constants = {1.0};
  inc.code = {ABC(VOP_READUPVALUE, 0, 0, 0), ABC(VOP_ADD, 0, 0, K(0)), ABC(VOP_WRITEUPVALUE, 0, 0, 0),
              ABC(VOP_RETURN, 0, 2, 0), RET0};
  FunctionSpec f;
  f.constants = {41.0};
  f.protos = {inc};
  f.code = {ABx(VOP_LOADCONST, 0, 0), ABx(VOP_MAKECLOSURE, 1, 0), ABC(VOP_COPY, 0, 0, 0),
            ABC(VOP_RETURN, 1, 2, 0), RET0};
  ASSERT_EQ(Run(f, 1), 0);
  Collect();
  VMPushValue(L, -1);
  ASSERT_EQ(VMPCall(L, 0, 1, 0), 0);
  EXPECT_EQ(VMToNumber(L, -1), 42);
}

}  // namespace
}  // namespace ov::test

namespace ov::test {
namespace {

using GCStackTest = VMFixture;

TEST_F(GCStackTest, DeepRecursionGivesItsStackBackAtTheNextCollection) {
  // function down(n) if n == 0 then return 0 end return down(n - 1) + 1 end; down(1000)
  FunctionSpec down;
  down.numParams = 1;
  down.constants = {0.0, std::string("down"), 1.0};
  // n == 0 takes the jump to the final return of n.
  down.code = {ABC(VOP_IFEQUAL, 1, 0, K(0)), MakeJump(5),  ABx(VOP_READGLOBAL, 1, 1),
               ABC(VOP_SUBTRACT, 2, 0, K(2)), ABC(VOP_CALL, 1, 2, 2), ABC(VOP_ADD, 1, 1, K(2)),
               ABC(VOP_RETURN, 1, 2, 0),      ABC(VOP_RETURN, 0, 2, 0), RET0};
  FunctionSpec f;
  f.protos = {down};
  f.constants = {std::string("down"), 1000.0};
  f.code = {ABx(VOP_MAKECLOSURE, 0, 0), ABx(VOP_WRITEGLOBAL, 0, 0), ABx(VOP_LOADCONST, 1, 1),
            ABC(VOP_CALL, 0, 2, 2), ABC(VOP_RETURN, 0, 2, 0), RET0};
  VMSetGCThreshold(L, 1000000);  // no collection while it recurses
  ASSERT_EQ(Run(f, 1), 0);
  EXPECT_EQ(VMToNumber(L, -1), 1000);
  int grownStack = L->stackSize;
  int grownCalls = L->ciSize;
  EXPECT_GT(grownStack, 2000);
  EXPECT_GE(grownCalls, 1024);
  VMSetTop(L, 0);
  for (int i = 0; i < 8; ++i) VMSetGCThreshold(L, 0);
  EXPECT_LT(L->stackSize, grownStack / 8);
  EXPECT_LT(L->ciSize, grownCalls / 8);
  // Still runs after shrinking.
  ASSERT_EQ(Run(f, 1), 0);
  EXPECT_EQ(VMToNumber(L, -1), 1000);
}

}  // namespace
}  // namespace ov::test
