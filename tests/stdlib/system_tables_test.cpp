// Lists, Sort and CopyTable of the system group.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "system_test_support.h"

namespace ov::test {
namespace {

// Checks the table commands, mainly Sort, InsertItem, RemoveItem and CopyTable, by calling them by
// name and comparing the results and error codes they leave. The fixture's Call clears the stack
// first, so a table that must outlive a call is parked in the registry with VMRef, pushed again as
// an argument and released with VMUnref at the end. ReferenceSort works out the order expected of
// Sort, and TensBefore supplies an order function with many ties. The last test covers type codes,
// pointer steps and metatable protection.
class SystemTablesTest : public SystemGroupTest {};

// The sort steps written out over a vector, for comparing the exact order
// that equal keys end in and the comparisons an order function sees.
template <typename Less>
void ReferenceSort(std::vector<int>& a, int l, int u, Less less) {
  // Both bounds are inclusive, so an empty or one-item range falls straight through.
  while (l < u) {
    if (less(a[u], a[l])) std::swap(a[l], a[u]);
    if (u - l == 1) break;
    // Median of three: the ends and the middle end up as a[l] <= a[i] <= a[u]. For 3, 1, 2 the end
    // swap above gives 2, 1, 3 and the middle swap gives 1, 2, 3.
    int i = (l + u) / 2;
    if (less(a[i], a[l])) {
      std::swap(a[i], a[l]);
    } else if (less(a[u], a[i])) {
      std::swap(a[i], a[u]);
    }
    if (u - l == 2) break;
    const int pivot = a[i];
    // The pivot is parked at u - 1. With it there and a[l] not above it, both scans below meet an
    // item that stops them, which is why they carry no bounds check. This relies on a consistent
    // order function.
    std::swap(a[i], a[u - 1]);
    i = l;
    int j = u - 1;
    for (;;) {
      while (less(a[++i], pivot)) {}
      while (less(pivot, a[--j])) {}
      if (j < i) break;
      std::swap(a[i], a[j]);
    }
    // The pivot moves to its final place, with nothing greater to its left and nothing smaller to
    // its right, so neither part includes index i.
    std::swap(a[u - 1], a[i]);
    // The smaller part is recursed into and the loop goes on with the larger one, which keeps the
    // recursion depth logarithmic in the length.
    if (i - l < u - i) {
      ReferenceSort(a, l, i - 1, less);
      l = i + 1;
    } else {
      ReferenceSort(a, i + 1, u, less);
      u = i - 1;
    }
  }
}

// An order function that compares only the tens digit, so equal keys show
// where the algorithm leaves them.
int32_t TensBefore(VMState* L) {
  // Integer division gives 12 and 17 the same key 1, so neither counts as before the other.
  const int a = static_cast<int>(VMToNumber(L, 1)) / 10;
  const int b = static_cast<int>(VMToNumber(L, 2)) / 10;
  VMPushNumber(L, a < b ? 1 : 0);
  return 1;
}

// The table sorted in place, checked item by item against the reference.
TEST_F(SystemTablesTest, SortedTablesEqualTheReference) {
  // The fixed seed repeats the same lists on each run, so a reported round can be reproduced.
  std::mt19937 random(11);
  for (int round = 0; round < 100; ++round) {
    const int n = static_cast<int>(random() % 30) + 1;
    std::vector<int> items(n);
    // Up to 30 values from 0 to 59 share six tens digits, so ties are frequent under the order
    // function.
    for (int& v : items) v = static_cast<int>(random() % 60);
    for (bool with_order : {false, true}) {
      std::vector<int> expected = items;
      // The lambda must mirror TensBefore; with a different rule the two sorts would place ties
      // differently.
      ReferenceSort(expected, 0, n - 1, [&](int a, int b) { return with_order ? a / 10 < b / 10 : a < b; });
      VMSetTop(L, 0);
      PushNumbers(std::vector<double>(items.begin(), items.end()));
      const int table = VMRef(L, PSEUDO_REGISTRY);
      ASSERT_EQ(Call("Sort", [&] {
                  VMRawGetI(L, PSEUDO_REGISTRY, table);
                  if (!with_order) return 1;
                  VMPushCFunction(L, TensBefore);
                  return 2;
                }),
                0);
      VMRawGetI(L, PSEUDO_REGISTRY, table);
      std::vector<std::string> want;
      for (int v : expected) want.push_back(std::to_string(v));
      EXPECT_EQ(Items(-1, n), want) << "round " << round << (with_order ? " with order" : "");
      VMUnref(L, PSEUDO_REGISTRY, table);
    }
  }
}

TEST_F(SystemTablesTest, SortListEnds) {
  struct Case {
    std::vector<std::string> items;
    bool with_order;
    std::vector<std::string> expected;
  } cases[] = {
      {{"b", "", "a"}, false, {"b", "", "a"}},
      {{"b", "", "a"}, true, {"", "a", "b"}},
      {{"c", "b", "", "a"}, false, {"b", "c", "", "a"}},
      {{}, false, {}},
      {{"x"}, true, {"x"}},
  };
  // The order function answers with a number, 1 for before and 0 for not before, rather than a
  // boolean.
  auto before = [](VMState* L) -> int32_t {
    VMPushNumber(L, VMLessThan(L, 1, 2, 1));
    return 1;
  };
  // Without an order function the blank item ends the list: in the third case c and b change
  // places while the blank and the a behind it stay. With one, all three items take part.
  for (const Case& c : cases) {
    VMSetTop(L, 0);
    PushStrings(c.items);
    const int table = VMRef(L, PSEUDO_REGISTRY);
    ASSERT_EQ(Call("Sort", [&] {
                VMRawGetI(L, PSEUDO_REGISTRY, table);
                if (!c.with_order) return 1;
                VMPushCFunction(L, before);
                return 2;
              }),
              0);
    VMRawGetI(L, PSEUDO_REGISTRY, table);
    EXPECT_EQ(Items(-1, static_cast<int>(c.items.size())), c.expected);
    VMUnref(L, PSEUDO_REGISTRY, table);
  }
  // An order function that always answers "before" runs off the list.
  auto always = [](VMState* L) -> int32_t {
    VMPushNumber(L, 1);
    return 1;
  };
  // Five items are enough to reach the partition scans; in the reference steps, two or three items
  // are finished before any scan starts. The bad order function must end in an error code.
  EXPECT_EQ(Call("Sort", [&] {
              PushNumbers({1, 2, 3, 4, 5});
              VMPushCFunction(L, always);
              return 2;
            }),
            ERR_SORTFUNC);
  // A second argument that is not a function is refused.
  EXPECT_EQ(Call("Sort", [&] {
              PushNumbers({1, 2});
              VMPushNumber(L, 3);
              return 2;
            }),
            ERR_FUNCEXPECTED);
}

TEST_F(SystemTablesTest, InsertAndRemoveItems) {
  struct Case {
    const char* command;
    std::vector<std::string> items;
    int index;  // -2: left out
    // Lists one key past the new last item, so the closing nil shows that no stale item is left
    // behind and none is added twice.
    std::vector<std::string> after;
    // Checked for RemoveItem alone, which answers the removed item.
    std::string result;
  } cases[] = {
      {"InsertItem", {"a", "b"}, -2, {"a", "b", "x", "nil"}, ""},
      {"InsertItem", {"a", "b"}, 0, {"x", "a", "b", "nil"}, ""},
      {"InsertItem", {"a", "b"}, 7, {"a", "b", "x", "nil"}, ""},
      {"InsertItem", {"a", "b"}, -5, {"a", "b", "x", "nil"}, ""},
      {"InsertItem", {}, 1, {"x", "nil"}, ""},
      {"RemoveItem", {"a", "b", "c"}, -2, {"a", "b", "nil"}, "c"},
      {"RemoveItem", {"a", "b", "c"}, 0, {"b", "c", "nil"}, "a"},
      {"RemoveItem", {"a", "b", "c"}, 1, {"a", "c", "nil"}, "b"},
      {"RemoveItem", {"a", "b", "c"}, 9, {"a", "b", "nil"}, "c"},
  };
  // Index 0 is the front. Left out, past the end or, for an insert, negative, the index means the
  // end of the list: inserting at 7 into two items appends, and removing at 9 from three takes the
  // last.
  for (const Case& c : cases) {
    VMSetTop(L, 0);
    PushStrings(c.items);
    const int table = VMRef(L, PSEUDO_REGISTRY);
    const bool insert = std::string(c.command) == "InsertItem";
    ASSERT_EQ(Call(c.command, [&] {
                VMRawGetI(L, PSEUDO_REGISTRY, table);
                int n = 1;
                if (insert) {
                  VMPushString(L, "x");
                  ++n;
                }
                // The index is the last argument: third after the item for InsertItem, second for
                // RemoveItem.
                if (c.index != -2) {
                  VMPushNumber(L, c.index);
                  ++n;
                }
                return n;
              }),
              0);
    if (!insert) {
      EXPECT_EQ(StringAt(-1), c.result);
    }
    VMRawGetI(L, PSEUDO_REGISTRY, table);
    EXPECT_EQ(Items(-1, static_cast<int>(c.after.size())), c.after) << c.command << " " << c.index;
    VMUnref(L, PSEUDO_REGISTRY, table);
  }
  // Removing from an empty table succeeds and leaves no result at all, not even a nil.
  ASSERT_EQ(Call("RemoveItem", [&] { VMNewTable(L); return 1; }), 0);
  EXPECT_EQ(VMGetTop(L), 0);
}

// A table that holds itself, directly and through another table, is copied
// once per table; the copy has the same shape and ends.
TEST_F(SystemTablesTest, DeepCopyOfSelfContainingTables) {
  VMSetTop(L, 0);
  VMNewTable(L);  // a
  VMNewTable(L);  // b
  VMPushString(L, "self");
  VMPushValue(L, 1);
  VMRawSet(L, 1);  // a.self = a
  VMPushString(L, "a");
  VMPushValue(L, 1);
  VMRawSet(L, 2);  // b.a = a
  VMPushString(L, "b");
  VMPushValue(L, 2);
  VMRawSet(L, 1);  // a.b = b
  VMPushNumber(L, 5);
  VMRawSetI(L, 1, 0);
  // VMRef takes the value on top, so a is pushed once more before it is stored.
  VMPushValue(L, 1);
  const int a = VMRef(L, PSEUDO_REGISTRY);
  VMSetTop(L, 0);
  ASSERT_EQ(Call("CopyTable", [&] { VMRawGetI(L, PSEUDO_REGISTRY, a); return 1; }), 0);
  ASSERT_EQ(VMGetType(L, -1), VT_TABLE);
  const int copy = VMGetTop(L);
  VMRawGetI(L, PSEUDO_REGISTRY, a);
  // The copy must be a new table, and the fields checked below must lead back to it and not to the
  // original.
  EXPECT_FALSE(VMRawEqual(L, copy, -1));
  VMPop(L, 1);
  VMPushString(L, "self");
  VMRawGet(L, copy);
  EXPECT_TRUE(VMRawEqual(L, copy, -1));
  VMPop(L, 1);
  // Follows copy.b.a, the cycle that runs through the second table.
  VMPushString(L, "b");
  VMRawGet(L, copy);
  VMPushString(L, "a");
  VMRawGet(L, -2);
  EXPECT_TRUE(VMRawEqual(L, copy, -1));
  VMRawGetI(L, copy, 0);
  EXPECT_EQ(VMToNumber(L, -1), 5);
  VMUnref(L, PSEUDO_REGISTRY, a);
}

// Deep nesting is copied without running out of native stack.
TEST_F(SystemTablesTest, DeepCopyOfDeepNesting) {
  VMSetTop(L, 0);
  VMNewTable(L);
  const int root = VMRef(L, PSEUDO_REGISTRY);
  VMRawGetI(L, PSEUDO_REGISTRY, root);
  // Each round stores a new table at key 0 of the current one and then drops the parent, so the
  // stack holds one table however deep the nesting grows.
  for (int depth = 0; depth < 30000; ++depth) {
    VMNewTable(L);
    VMPushValue(L, -1);
    VMRawSetI(L, -3, 0);
    VMRemove(L, -2);
  }
  VMSetTop(L, 0);
  ASSERT_EQ(Call("CopyTable", [&] { VMRawGetI(L, PSEUDO_REGISTRY, root); return 1; }), 0);
  int depth = 0;
  // The innermost table has nothing at key 0, so the walk ends on nil. The root plus 30000 nested
  // tables make 30001.
  while (VMGetType(L, -1) == VT_TABLE) {
    VMRawGetI(L, -1, 0);
    VMRemove(L, -2);
    ++depth;
  }
  EXPECT_EQ(depth, 30001);
  VMUnref(L, PSEUDO_REGISTRY, root);
}

TEST_F(SystemTablesTest, ValuesAndTypes) {
  struct Case {
    std::function<void()> push;
    // The code GetType answers; booleans have the negative code -1.
    double type;
  } cases[] = {
      {[&] { VMPushNil(L); }, 0},
      {[&] { VMPushBoolean(L, 1); }, -1},
      {[&] { VMPushNumber(L, 3); }, 2},
      {[&] { VMPushString(L, "s"); }, 3},
      {[&] { VMNewTable(L); }, 4},
      {[&] { VMPushCFunction(L, TensBefore); }, 5},
      {[&] { VMPushLightUserdata(L, this); }, 9},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Call("GetType", [&] { c.push(); return 1; }), 0);
    EXPECT_EQ(NumberAt(-1), c.type);
  }
  // The boolean condition is refused with a type error.
  EXPECT_EQ(Call("IIf", [&] { VMPushBoolean(L, 1); VMPushNumber(L, 1); VMPushNumber(L, 2); return 3; }),
            ERR_WRONGDTYPE);
  // A list item that is itself a table cannot be joined as text.
  EXPECT_EQ(Call("Concat", [&] {
              VMNewTable(L);
              VMNewTable(L);
              VMRawSetI(L, -2, 0);
              return 1;
            }),
            ERR_STRINGEXPECTED);
  // The offset counts bytes: 0x1000 plus 16 is 0x1010, and minus 16 is 0x0FF0. The addresses are
  // made up and are compared here, not read.
  ASSERT_EQ(Call("IncreasePointer", [&] { VMPushLightUserdata(L, reinterpret_cast<void*>(0x1000)); VMPushNumber(L, 16); return 2; }), 0);
  EXPECT_EQ(VMToUserdata(L, -1), reinterpret_cast<void*>(0x1010));
  ASSERT_EQ(Call("DecreasePointer", [&] { VMPushLightUserdata(L, reinterpret_cast<void*>(0x1000)); VMPushNumber(L, 16); return 2; }), 0);
  EXPECT_EQ(VMToUserdata(L, -1), reinterpret_cast<void*>(0x0FF0));
  ASSERT_EQ(Call("GCInfo"), 0);
  EXPECT_EQ(VMGetTop(L), 2);
  // A protected metatable cannot be replaced.
  ASSERT_EQ(Call("SetMetaTable", [&] {
              VMNewTable(L);
              VMNewTable(L);
              VMPushString(L, "__metatable");
              VMPushNumber(L, 1);
              VMRawSet(L, -3);
              return 2;
            }),
            0);
  const int protected_table = VMRef(L, PSEUDO_REGISTRY);
  // GetMetaTable answers the value of the __metatable field, here 1, in place of the metatable.
  // The same field makes the replacement below fail.
  ASSERT_EQ(Call("GetMetaTable", [&] { VMRawGetI(L, PSEUDO_REGISTRY, protected_table); return 1; }), 0);
  EXPECT_EQ(NumberAt(-1), 1);
  EXPECT_EQ(Call("SetMetaTable", [&] { VMRawGetI(L, PSEUDO_REGISTRY, protected_table); VMNewTable(L); return 2; }),
            ERR_PROTMETATABLE);
  EXPECT_EQ(Call("SetMetaTable", [&] { VMNewTable(L); VMPushNumber(L, 1); return 2; }), ERR_TABLEORNIL);
  VMUnref(L, PSEUDO_REGISTRY, protected_table);
}

}  // namespace
}  // namespace ov::test
