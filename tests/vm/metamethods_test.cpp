// Reads, writes, calls, ordering and concatenation through metamethods.
#include <string>

#include "vm_fixture.h"

namespace ov::test {
namespace {

// Checks what happens when an operand cannot handle an operation itself and its metatable supplies
// the answer. The two chain tests link tables through one event and run inside a protected call,
// because passing the limit raises an error. The operator test runs hand-assembled code on two
// tables that share a metatable filled with the small handlers defined before it. The remaining
// tests cover indexing a plain number, which must fail with the variable's name, and a userdata
// that reads its fields from a table.
class MetamethodTest : public VMFixture {
 protected:
  // Sets field `event` of the metatable of the value at idx (creating it).
  void SetMeta(int idx, const char* event, VMCFunction fn) {
    if (!VMGetMetatable(L, idx)) {
      VMNewTable(L);
      VMPushValue(L, -1);
      VMSetMetatable(L, idx < 0 ? idx - 2 : idx);
    }
    VMPushString(L, event);
    VMPushCFunction(L, fn);
    VMRawSet(L, -3);
    VMPop(L, 1);
  }
  // Pushes a table followed by `links` more, each the `event` of the one
  // before.
  static void PushChain(VMState* L, int links, const char* event) {
    // The first table stays at the bottom as the result, while the copy above it is the current
    // end of the chain. Each round hangs a new table on that end and then removes the old end,
    // which stays reachable through its predecessor's metatable. With 0 links the result is one
    // table without a metatable.
    VMNewTable(L);
    VMPushValue(L, -1);
    for (int i = 0; i < links; ++i) {
      VMNewTable(L);  // next
      VMNewTable(L);  // metatable of the current one
      VMPushString(L, event);
      VMPushValue(L, -3);
      VMRawSet(L, -3);
      VMSetMetatable(L, -3);
      VMRemove(L, -2);
    }
    VMPop(L, 1);
  }
};

TEST_F(MetamethodTest, IndexChainsStopAfterOneHundredLevels) {
  // The lambda captures nothing so that it converts to a VMCFunction, which is why PushChain has
  // to be static.
  VMPushCFunction(L, [](VMState* L) -> int32_t {
    PushChain(L, 100, "__index");
    VMPushLiteral(L, "x");
    VMGetTable(L, -2);  // one hundred levels are fine
    EXPECT_EQ(VMGetType(L, -1), VT_NIL);
    VMSetTop(L, 0);
    PushChain(L, 101, "__index");
    VMPushLiteral(L, "x");
    VMGetTable(L, -2);
    return 0;
  });
  EXPECT_EQ(VMPCall(L, 0, 0, 0), ERR_INTERNAL1);
  EXPECT_STREQ(VMDefaultErrorString(), "#1");
}

TEST_F(MetamethodTest, NewIndexChainsStopAfterOneHundredLevels) {
  VMPushCFunction(L, [](VMState* L) -> int32_t {
    PushChain(L, 101, "__newindex");
    VMPushLiteral(L, "x");
    VMPushNumber(L, 1);
    VMSetTable(L, -3);
    return 0;
  });
  EXPECT_EQ(VMPCall(L, 0, 0, 0), ERR_INTERNAL1);
  // Reads report "#1" and writes "#2", so the text also proves which of the two lookups gave up.
  EXPECT_STREQ(VMDefaultErrorString(), "#2");
}

int32_t AddTen(VMState* L) {
  VMPushNumber(L, 10 + VMToNumber(L, 2));
  return 1;
}
// Answers true whatever the operands are, so both t < t2 and t2 < t hold.
int32_t Less(VMState* L) {
  VMPushNumber(L, 1);
  return 1;
}
int32_t Joined(VMState* L) {
  VMPushLiteral(L, "joined");
  return 1;
}
int32_t CallMe(VMState* L) {
  VMPushNumber(L, VMGetTop(L));
  return 1;
}
// Gets the table, key and value at 1 to 3. The raw write keeps the handler from triggering
// __newindex on the same table again.
int32_t Store(VMState* L) {
  VMPushLiteral(L, "seen");
  VMPushValue(L, 3);
  VMRawSet(L, 1);
  return 0;
}

TEST_F(MetamethodTest, OperatorsFallBackToMetamethods) {
  // t + 5, t < t2 (shared __lt), t <= t2 (through __lt swapped), t .. "s", t(1, 2), t.k = v
  FunctionSpec f;
  f.numParams = 2;
  f.maxStack = 12;
  f.constants = {5.0, std::string("s"), std::string("k"), 7.0, 1.0, 2.0};
  // Each comparison is followed by a jump that is taken when it holds and passes over the load of
  // 0, so the register ends as 1 for true and 0 for false. Operands of the concatenation and the
  // call are copied first because both work on consecutive registers and overwrite the first with
  // the result.
  f.code = {
      ABC(VOP_ADD, 2, 0, K(0)),                                                       // r2 = t + 5
      ABC(VOP_IFLESS, 1, 0, 1), MakeJump(1), ABC(VOP_LOADINT, 3, 0, 1), ABC(VOP_LOADINT, 3, 1, 0),  // r3 = t < t2
      ABC(VOP_IFLESSEQUAL, 1, 0, 1), MakeJump(1), ABC(VOP_LOADINT, 4, 0, 1), ABC(VOP_LOADINT, 4, 1, 0),
      ABC(VOP_COPY, 5, 0, 0), ABx(VOP_LOADCONST, 6, 1), ABC(VOP_CONCATRANGE, 5, 5, 6),  // r5 = t .. "s"
      ABC(VOP_COPY, 6, 0, 0), ABx(VOP_LOADCONST, 7, 4), ABx(VOP_LOADCONST, 8, 5), ABC(VOP_CALL, 6, 3, 2),
      ABC(VOP_WRITEFIELD, 0, K(2), K(3)),                                             // t.k = 7 -> __newindex
      ABC(VOP_RETURN, 2, 6, 0), RET0,
  };
  ASSERT_EQ(LoadBytes(L, Assemble(f)), 0);
  VMNewTable(L);
  VMNewTable(L);
  VMNewTable(L);  // shared metatable
  VMPushLiteral(L, "__add");
  VMPushCFunction(L, AddTen);
  VMRawSet(L, -3);
  VMPushLiteral(L, "__lt");
  VMPushCFunction(L, Less);
  VMRawSet(L, -3);
  VMPushLiteral(L, "__concat");
  VMPushCFunction(L, Joined);
  VMRawSet(L, -3);
  VMPushLiteral(L, "__call");
  VMPushCFunction(L, CallMe);
  VMRawSet(L, -3);
  VMPushLiteral(L, "__newindex");
  VMPushCFunction(L, Store);
  VMRawSet(L, -3);
  // Each VMSetMetatable pops the metatable, so a copy is needed to give the same one to both
  // tables at 2 and 3.
  VMPushValue(L, -1);
  VMSetMetatable(L, 2);
  VMSetMetatable(L, 3);
  ASSERT_EQ(VMPCall(L, 2, ALL_RESULTS, 0), 0);
  ASSERT_EQ(VMGetTop(L), 5);
  EXPECT_EQ(VMToNumber(L, 1), 15);
  EXPECT_EQ(VMToNumber(L, 2), 1);
  EXPECT_EQ(VMToNumber(L, 3), 0);  // <= is "not (t2 < t)": __lt says true
  EXPECT_STREQ(VMToString(L, 4), "joined");
  EXPECT_EQ(VMToNumber(L, 5), 3);  // the object and two arguments
}

TEST_F(MetamethodTest, IndexingNonTablesNamesTheVariable) {
  FunctionSpec f;
  f.constants = {std::string("count"), std::string("x")};
  // Names register 0 for instructions 0 to 3, the whole function; the expected error text takes
  // the name from here.
  f.locals = {{"count", 0, 3}};
  f.code = {ABC(VOP_LOADINT, 0, 1, 0), ABC(VOP_READFIELD, 1, 0, K(1)), RET0};
  EXPECT_EQ(Run(f), ERR_TABLEDECLA);
  EXPECT_STREQ(VMDefaultErrorString(), "count{}");
  f.code = {ABC(VOP_LOADINT, 0, 1, 0), ABC(VOP_WRITEFIELD, 0, K(1), K(1)), RET0};
  EXPECT_EQ(Run(f), ERR_TABLEDECLA);
  EXPECT_STREQ(VMDefaultErrorString(), "count{}");
}

TEST_F(MetamethodTest, UserdataIndexThroughATable) {
  VMNewUserdata(L, 4);
  VMNewTable(L);
  VMPushLiteral(L, "__index");
  VMNewTable(L);
  VMPushLiteral(L, "field");
  VMPushNumber(L, 3);
  VMRawSet(L, -3);
  // The inner table is complete now, and this second raw write stores it in the metatable as
  // __index.
  VMRawSet(L, -3);
  VMSetMetatable(L, 1);
  VMPushLiteral(L, "field");
  VMGetTable(L, 1);
  EXPECT_EQ(VMToNumber(L, -1), 3);
  VMPushLiteral(L, "missing");
  VMGetTable(L, 1);
  EXPECT_EQ(VMGetType(L, -1), VT_NIL);
}

}  // namespace
}  // namespace ov::test
