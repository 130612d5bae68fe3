// Tables: the array and hash parts, the key rules, resizing and traversal.
#include <cmath>
#include <set>
#include <string>

#include "vm/vm_internal.h"
#include "vm_fixture.h"

namespace ov::test {
namespace {

class TableTest : public VMFixture {
 protected:
  VMTable* NewTable() {
    VMNewTable(L);
    return TableValue(L->top - 1);
  }
  // VMTableSet answers the slot for the key, and the value goes in at once, as a later insertion
  // may resize the table and move its slots.
  void SetNum(VMTable* t, double key, double value) {
    VMValue k;
    SetNumber(&k, key);
    SetNumber(VMTableSet(L, t, &k), value);
  }
};

TEST_F(TableTest, NilKeyReadsAndWritesKeyZero) {
  VMTable* t = NewTable();
  VMValue nil;
  SetNil(&nil);
  SetNumber(VMTableSet(L, t, &nil), 5);
  EXPECT_EQ(VMGetNum(t, 0)->n, 5);
  EXPECT_EQ(VMTableGet(t, &nil)->n, 5);
}

TEST_F(TableTest, KeyZeroNeverLivesInTheArray) {
  VMTable* t = NewTable();
  // Keys 1 to 16 fill an array of exactly 16, so 0, though inserted first, has to turn up among
  // the nodes.
  for (int k = 0; k <= 16; ++k) SetNum(t, k, k);
  EXPECT_EQ(t->sizeArray, 16);
  bool inHash = false;
  for (int i = 0; i < TableNodeCount(t); ++i)
    if (t->node[i].key.tt == VT_NUMBER && t->node[i].key.n == 0) inHash = true;
  EXPECT_TRUE(inHash);
}

TEST_F(TableTest, SequentialKeysFillTheArrayPart) {
  VMTable* t = NewTable();
  for (int k = 1; k <= 4; ++k) SetNum(t, k, k * 10);
  EXPECT_EQ(t->sizeArray, 4);
  // With all four keys in the array, the hash part is empty and points at the dummy node of the
  // global state instead of nodes of its own.
  EXPECT_EQ(t->node, &L->g->dummyNode);
  EXPECT_EQ(VMGetNum(t, 3)->n, 30);
}

TEST_F(TableTest, NodePartNeverStaysFull) {
  VMTable* t = NewTable();
  for (int i = 0; i < 100; ++i) {
    VMValue k;
    SetString(&k, VMNewString(L, std::to_string(i).c_str(), std::to_string(i).size()));
    SetNumber(VMTableSet(L, t, &k), i);
    // Counted after each insertion, since a part that was full for a moment and then grew would
    // pass a single check at the end.
    int used = 0;
    for (int n = 0; n < TableNodeCount(t); ++n) used += t->node[n].key.tt != VT_NIL;
    EXPECT_LT(used, TableNodeCount(t));
  }
  for (int i = 0; i < 100; ++i) {
    VMValue k;
    SetString(&k, VMNewString(L, std::to_string(i).c_str(), std::to_string(i).size()));
    EXPECT_EQ(VMTableGet(t, &k)->n, i);
  }
}

TEST_F(TableTest, FloatAndIntegerKeys) {
  VMTable* t = NewTable();
  // 1.5 must not be cut to 1: its value has to survive the two writes to key 1, the second of
  // which replaces 2 by 3.
  SetNum(t, 1.5, 1);
  SetNum(t, 1, 2);
  SetNum(t, 1.0, 3);  // the same key as 1
  VMValue k;
  SetNumber(&k, 1.5);
  EXPECT_EQ(VMTableGet(t, &k)->n, 1);
  EXPECT_EQ(VMGetNum(t, 1)->n, 3);
  SetNumber(&k, NAN);
  // The address is compared, not the type: a miss answers the shared nil object, not a slot that
  // happens to hold nil.
  EXPECT_EQ(VMTableGet(t, &k), &VMNilObject);  // reads of NaN miss
}

TEST_F(TableTest, NaNKeyOnWriteIsAnError) {
  VMNewTable(L);
  VMPushNumber(L, NAN);
  VMPushNumber(L, 1);
  int32_t code = VMPCall(L, 0, 0, 0);  // a number is not callable: just checks the API below
  (void)code;
  VMSetTop(L, 0);
  // The write runs in a C function under a protected call, so the error comes back as a code
  // instead of leaving the test.
  VMPushCFunction(L, [](VMState* L) -> int32_t {
    VMNewTable(L);
    VMPushNumber(L, NAN);
    VMPushNumber(L, 1);
    VMRawSet(L, -3);
    return 0;
  });
  EXPECT_EQ(VMPCall(L, 0, 0, 0), ERR_TABLEINDEX);
}

TEST_F(TableTest, RemovedEntriesAreSkippedByTraversal) {
  VMTable* t = NewTable();
  for (int k = 1; k <= 3; ++k) SetNum(t, k, k);
  VMValue s;
  SetString(&s, VMNewStringZ(L, "a"));
  SetNumber(VMTableSet(L, t, &s), 7);
  SetString(&s, VMNewStringZ(L, "b"));
  SetNumber(VMTableSet(L, t, &s), 8);
  SetNil(VMTableSetNum(L, t, 2));
  SetNil(VMTableSet(L, t, &s));  // "b" keeps its node with a nil value
  std::vector<std::string> seen;
  VMValue kv[2];
  // A nil key starts the walk. Each step replaces the key in kv[0] and the value in kv[1], so
  // kv[0] carries the position to the next call.
  SetNil(&kv[0]);
  while (VMTableNext(L, t, kv)) {
    if (kv[0].tt == VT_NUMBER)
      seen.push_back(std::to_string(static_cast<int>(kv[0].n)));
    else
      seen.push_back(StringValue(&kv[0])->data());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "3", "a"}));
}

TEST_F(TableTest, TraversalFromAnAbsentKeyIsAnError) {
  VMPushCFunction(L, [](VMState* L) -> int32_t {
    VMNewTable(L);
    VMPushLiteral(L, "never");
    VMNext(L, -2);
    return 0;
  });
  EXPECT_EQ(VMPCall(L, 0, 0, 0), ERR_INVNEXTKEY);
}

TEST_F(TableTest, HashPartBeyondTheLimitOverflows) {
  VMPushCFunction(L, [](VMState* L) -> int32_t {
    VMCreateTable(L, 0, 25);
    return 0;
  });
  EXPECT_EQ(VMPCall(L, 0, 0, 0), ERR_TABLEOVERFLOW);
}

TEST_F(TableTest, ArrayShrinksIntoTheHashPart) {
  VMTable* t = NewTable();
  for (int k = 1; k <= 8; ++k) SetNum(t, k, k);
  // Key 8 alone keeps a value, too few to justify an array of 8, so a rehash has to move it to the
  // hash part.
  for (int k = 1; k <= 7; ++k) SetNil(VMTableSetNum(L, t, k));
  // Many string keys force rehashes; key 8 must survive them.
  for (int i = 0; i < 40; ++i) {
    VMValue s;
    std::string name = "k" + std::to_string(i);
    SetString(&s, VMNewString(L, name.data(), name.size()));
    SetNumber(VMTableSet(L, t, &s), i);
  }
  EXPECT_EQ(VMGetNum(t, 8)->n, 8);
  // An array shorter than 8 cannot hold key 8, which proves that the read above was answered by
  // the hash part.
  EXPECT_LT(t->sizeArray, 8);
}

}  // namespace
}  // namespace ov::test
