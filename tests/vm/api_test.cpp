// The handler interface: indices, conversions, pushes, table access,
// metatables, calls and the interface checks.
#include <string>

#include "vm_fixture.h"

namespace ov::test {
namespace {

using ApiTest = VMFixture;

// Runs `body` as a native function under a protected call.
int32_t Protected(VMState* L, VMCFunction body) {
  VMPushCFunction(L, body);
  return VMPCall(L, 0, 0, 0);
}

TEST_F(ApiTest, TruthOfTheInterfaceDiffersFromTheScripts) {
  VMPushNumber(L, 0);
  VMPushLiteral(L, "");
  VMPushNil(L);
  VMPushBoolean(L, 0);
  // Nil, false and a missing value answer 0 here. The number 0 and the empty string answer 1,
  // although VOP_LOGICNOT treats both as false.
  EXPECT_EQ(VMToBoolean(L, 1), 1);
  EXPECT_EQ(VMToBoolean(L, 2), 1);
  EXPECT_EQ(VMToBoolean(L, 3), 0);
  EXPECT_EQ(VMToBoolean(L, 4), 0);
  EXPECT_EQ(VMToBoolean(L, 5), 0);  // no value
}

TEST_F(ApiTest, NilIsANumberThatConvertsToZero) {
  VMPushNil(L);
  EXPECT_EQ(VMIsNumber(L, -1), 1);
  EXPECT_EQ(VMToNumber(L, -1), 0);
  VMPushLiteral(L, "$10");
  EXPECT_EQ(VMIsNumber(L, -1), 1);
  EXPECT_EQ(VMToNumber(L, -1), 16);
  EXPECT_EQ(VMIsString(L, -2), 0);
  VMPushNumber(L, 3);
  EXPECT_EQ(VMIsString(L, -1), 1);
  EXPECT_EQ(VMGetType(L, 10), VT_NONE);
}

TEST_F(ApiTest, SetTopAndStackMoves) {
  for (int i = 1; i <= 4; ++i) VMPushNumber(L, i);
  VMSetTop(L, -1);
  EXPECT_EQ(VMGetTop(L), 4);
  VMInsert(L, 1);  // 4 1 2 3
  EXPECT_EQ(VMToNumber(L, 1), 4);
  VMRemove(L, 2);  // 4 2 3
  EXPECT_EQ(VMToNumber(L, 2), 2);
  VMPushNumber(L, 9);
  VMReplace(L, 1);  // 9 2 3
  EXPECT_EQ(VMToNumber(L, 1), 9);
  VMPushValue(L, 2);
  EXPECT_EQ(VMToNumber(L, -1), 2);
  VMSetTop(L, 6);
  EXPECT_EQ(VMGetType(L, 6), VT_NIL);
  VMSetTop(L, 0);
  EXPECT_EQ(VMGetTop(L), 0);
}

TEST_F(ApiTest, ConcatOfNothingIsTheEmptyString) {
  VMConcat(L, 0);
  EXPECT_STREQ(VMToString(L, -1), "");
  VMPushLiteral(L, "a");
  VMPushNumber(L, 2);
  VMPushNil(L);
  // The nil adds nothing to the text. The three operands are replaced by one string, which lies
  // above the empty one from the first call, so the top is 2.
  VMConcat(L, 3);
  EXPECT_STREQ(VMToString(L, -1), "a2");
  EXPECT_EQ(VMGetTop(L), 2);
}

TEST_F(ApiTest, GetTableOnAMissingKeyPushesNil) {
  VMNewTable(L);
  VMPushLiteral(L, "missing");
  VMGetTable(L, 1);
  EXPECT_EQ(VMGetType(L, -1), VT_NIL);
}

TEST_F(ApiTest, EqualityAcrossTypesAnswersZeroWithoutError) {
  VMPushNumber(L, 0);
  VMPushLiteral(L, "");
  // 0 against the empty string is merely unequal here, where VOP_IFEQUAL raises ERR_NUMSTRCMP for
  // the same pair. Index 9 further down holds no value and also answers 0.
  EXPECT_EQ(VMEqual(L, 1, 2), 0);
  VMPushNumber(L, 0);
  EXPECT_EQ(VMEqual(L, 1, 3), 1);
  EXPECT_EQ(VMRawEqual(L, 1, 3), 1);
  EXPECT_EQ(VMEqual(L, 1, 9), 0);
}

TEST_F(ApiTest, CaseFlagOfOrdering) {
  VMPushLiteral(L, "B");
  VMPushLiteral(L, "a");
  // The last argument picks the order. With 1 the bytes are compared, so B (66) sorts before a
  // (97); with 0 case is ignored and b comes after a.
  EXPECT_EQ(VMLessThan(L, 1, 2, 1), 1);
  EXPECT_EQ(VMLessThan(L, 1, 2, 0), 0);
}

int32_t EqByValue(VMState* L) {
  VMPushBoolean(L, 1);
  return 1;
}

TEST_F(ApiTest, EqualityMetamethodMustBeShared) {
  VMNewTable(L);  // 1: metatable with __eq
  VMPushLiteral(L, "__eq");
  VMPushCFunction(L, EqByValue);
  VMRawSet(L, 1);
  VMNewTable(L);  // 2
  // VMSetMetatable pops the metatable, so a copy is pushed and the original stays at index 1 for
  // the next table.
  VMPushValue(L, 1);
  VMSetMetatable(L, 2);
  VMNewTable(L);  // 3
  VMPushValue(L, 1);
  VMSetMetatable(L, 3);
  EXPECT_EQ(VMEqual(L, 2, 3), 1);
  VMNewTable(L);  // 4: another metatable with another __eq
  VMPushLiteral(L, "__eq");
  VMPushCFunction(L, [](VMState* L) -> int32_t {
    ADD_FAILURE() << "called";
    VMPushBoolean(L, 1);
    return 1;
  });
  VMRawSet(L, 4);
  VMNewTable(L);  // 5
  VMPushValue(L, 4);
  VMSetMetatable(L, 5);
  // Either handler would answer 1, so the 0 shows that neither ran: the two metatables hold
  // different __eq functions.
  EXPECT_EQ(VMEqual(L, 2, 5), 0);
}

TEST_F(ApiTest, MetatablesOfTablesAndUserdata) {
  VMNewTable(L);
  EXPECT_EQ(VMGetMetatable(L, 1), 0);  // the default one does not count
  VMNewTable(L);
  EXPECT_EQ(VMSetMetatable(L, 1), 1);
  EXPECT_EQ(VMGetMetatable(L, 1), 1);
  VMPop(L, 1);
  VMPushNumber(L, 1);
  VMNewTable(L);
  EXPECT_EQ(VMSetMetatable(L, 2), 0);
  EXPECT_EQ(VMGetTop(L), 2);
  VMNewUserdata(L, 8);
  VMNewTable(L);
  EXPECT_EQ(VMSetMetatable(L, 3), 1);
  EXPECT_EQ(VMGetMetatable(L, 3), 1);
}

TEST_F(ApiTest, NextWalksEveryPair) {
  VMNewTable(L);
  for (int i = 0; i < 5; ++i) {
    VMPushNumber(L, i * 10);
    VMRawSetI(L, 1, i);
  }
  int pairs = 0;
  double sum = 0;
  VMPushNil(L);
  // VMNext takes the previous key from the top and pushes the next key and its value. Popping just
  // the value leaves the key for the following step; the nil above starts the walk.
  while (VMNext(L, 1)) {
    ++pairs;
    sum += VMToNumber(L, -1);
    VMPop(L, 1);
  }
  EXPECT_EQ(pairs, 5);
  EXPECT_EQ(sum, 100);
}

TEST_F(ApiTest, ClosureValuesThroughPseudoIndices) {
  VMPushNumber(L, 5);
  VMPushLiteral(L, "bound");
  VMPushCClosure(L, [](VMState* L) -> int32_t {
    EXPECT_EQ(VMToNumber(L, VMUpvalueIndex(1)), 5);
    EXPECT_STREQ(VMToString(L, VMUpvalueIndex(2)), "bound");
    EXPECT_EQ(VMGetType(L, VMUpvalueIndex(3)), VT_NONE);
    EXPECT_EQ(VMPushUpvalues(L), 2);
    return 2;
  }, 2);
  ASSERT_EQ(VMPCall(L, 0, ALL_RESULTS, 0), 0);
  EXPECT_EQ(VMGetTop(L), 2);
  EXPECT_EQ(VMGetUpvalue(L, -1, 1), nullptr);  // not a function
}

TEST_F(ApiTest, InterfaceMisuseRaisesStackErrorForTheWholeRun) {
  auto misuse = [](VMState* L) -> int32_t {
    VMPushValue(L, 5);  // beyond the top
    return 0;
  };
  EXPECT_EQ(Protected(L, misuse), ERR_STACK);
  EXPECT_EQ(ErrorInProgress, 1);
  EXPECT_EQ(Protected(L, misuse), ERR_STACK);  // still checked after an error
  auto overflow = [](VMState* L) -> int32_t {
    // Pushing this many values without asking for room runs out of the handler's stack, while
    // grown below pushes more after VMCheckStack grants it.
    for (int i = 0; i < 30; ++i) VMPushNumber(L, i);
    return 0;
  };
  EXPECT_EQ(Protected(L, overflow), ERR_STACK);
  auto grown = [](VMState* L) -> int32_t {
    EXPECT_EQ(VMCheckStack(L, 100), 1);
    for (int i = 0; i < 100; ++i) VMPushNumber(L, i);
    // A request that is too large answers 0 and raises nothing, so the protected call still ends
    // with 0.
    EXPECT_EQ(VMCheckStack(L, 5000), 0);
    return 0;
  };
  EXPECT_EQ(Protected(L, grown), 0);
}

TEST_F(ApiTest, ProtectedCallLeavesTheStateUsable) {
  VMPushLiteral(L, "before");
  int top = VMGetTop(L);
  VMPushCFunction(L, [](VMState* L) -> int32_t { VMError(L, ERR_INTERNAL); });
  EXPECT_EQ(VMPCall(L, 0, 0, 0), ERR_INTERNAL);
  VMSetTop(L, top);
  EXPECT_STREQ(VMToString(L, 1), "before");
  VMPushCFunction(L, [](VMState* L) -> int32_t {
    VMPushNumber(L, 8);
    return 1;
  });
  ASSERT_EQ(VMPCall(L, 0, 1, 0), 0);
  EXPECT_EQ(VMToNumber(L, -1), 8);
}

int32_t Recurse(VMState* L) {
  // Each level calls itself again and has no end of its own, so the nesting limit is what stops
  // it.
  VMPushCFunction(L, Recurse);
  return VMCall(L, 0, 0);
}

TEST_F(ApiTest, NestedNativeCallsStopAtTwoHundred) {
  EXPECT_EQ(Protected(L, Recurse), ERR_STACK);
  // Unwinding must undo the count of the nested levels, or later calls would start closer to the
  // limit.
  EXPECT_EQ(L->nativeDepth, 0);
}

struct Guard {
  int* count;
  ~Guard() { ++*count; }
};

TEST_F(ApiTest, ErrorsUnwindThroughNativeCodeRunningDestructors) {
  // Static, because a lambda passed as a plain function pointer cannot capture a local. The
  // assignment below resets it when the test is repeated in one process.
  static int destroyed = 0;
  destroyed = 0;
  VMPushCFunction(L, [](VMState* L) -> int32_t {
    Guard g{&destroyed};
    VMPushCFunction(L, [](VMState* L2) -> int32_t {
      Guard g2{&destroyed};
      std::string owned(1000, 'x');
      VMError(L2, ERR_MEM);
    });
    VMCall(L, 0, 0);
    return 0;
  });
  EXPECT_EQ(VMPCall(L, 0, 0, 0), ERR_MEM);
  EXPECT_EQ(destroyed, 2);
}

TEST_F(ApiTest, GCThresholdInKilobytes) {
  VMSetGCThreshold(L, 100000);
  EXPECT_EQ(VMGetGCThreshold(L), 100000u);
  // 0x500000 KB is 5 GB, more than 32 bits of bytes can hold, so the threshold is cut to
  // 4294967295 bytes and reads back as 4194303 KB.
  VMSetGCThreshold(L, 0x500000);
  EXPECT_EQ(VMGetGCThreshold(L), 0xFFFFFFFFu / 1024);
  VMSetGCThreshold(L, 0);  // collects at once, then sets twice the live bytes
  EXPECT_GT(VMGetGCThreshold(L), 0u);
}

TEST_F(ApiTest, UpvaluesOfScriptFunctionsHaveNames) {
  FunctionSpec inner;
  inner.nups = 1;
  inner.upvalueNames = {"count"};
  inner.code = {RET0};
  FunctionSpec f;
  f.protos = {inner};
  // R0 is 7 and R1 the closure. The VOP_COPY after VOP_MAKECLOSURE names R0 as the source of the
  // upvalue, and the return hands out R1 alone.
  f.code = {ABC(VOP_LOADINT, 0, 7, 0), ABx(VOP_MAKECLOSURE, 1, 0), ABC(VOP_COPY, 0, 0, 0),
            ABC(VOP_RETURN, 1, 2, 0), RET0};
  ASSERT_EQ(Run(f, 1), 0);
  EXPECT_STREQ(VMGetUpvalue(L, -1, 1), "count");
  EXPECT_EQ(VMToNumber(L, -1), 7);
  VMPushNumber(L, 8);
  // The old value and the 8 lie above the function, which is therefore at -3. The call pops the 8,
  // so the next line finds the function at -2.
  EXPECT_STREQ(VMSetUpvalue(L, -3, 1), "count");
  EXPECT_STREQ(VMGetUpvalue(L, -2, 1), "count");
  EXPECT_EQ(VMToNumber(L, -1), 8);
  EXPECT_EQ(VMGetUpvalue(L, -3, 2), nullptr);
}

}  // namespace
}  // namespace ov::test
