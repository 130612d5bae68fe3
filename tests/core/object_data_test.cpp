#include "core/object_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vm/vm.h"

namespace ov {
namespace {

int finalised = 0;
int32_t CountFinaliser(VMState*) {
  ++finalised;
  return 0;
}

class ObjectDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = VMOpen();
    ASSERT_NE(L, nullptr);
    finalised = 0;
  }
  void TearDown() override {
    FreeObjectData(L, &source);
    FreeObjectData(L, &copy);
    VMClose(L);
  }

  void Set(ObjectHeader& object, const char* key, double number) {
    VMPushNumber(L, number);
    ASSERT_EQ(SetObjectDataItem(L, key, -1, &object.data_items), 0);
    VMPop(L, 1);
  }
  // The value under a key as a number; NaN when the key is missing or nil.
  double Get(ObjectHeader& object, const char* key) {
    ObjectDataItem* item = FindObjectDataItem(object.data_items, key);
    if (!item) return std::nan("");
    PushObjectDataItem(L, item);
    double value = VMGetType(L, -1) == VT_NUMBER ? VMToNumber(L, -1) : std::nan("");
    VMPop(L, 1);
    return value;
  }
  static std::vector<std::string> Keys(const ObjectHeader& object) {
    std::vector<std::string> keys;
    for (ObjectDataItem* i = object.data_items; i; i = i->next) keys.push_back(i->key);
    return keys;
  }
  // A userdata whose finaliser counts how often it ran.
  void PushFinalisedUserdata() {
    VMNewUserdata(L, 16);
    VMNewTable(L);
    VMPushString(L, "__gc");
    VMPushCFunction(L, CountFinaliser);
    VMRawSet(L, -3);
    VMSetMetatable(L, -2);
  }
  void CollectTwice() {
    // A finaliser runs after one collection; the next frees the object.
    VMSetGCThreshold(L, 0);
    VMSetGCThreshold(L, 0);
  }

  VMState* L = nullptr;
  ObjectHeader source{OBJ_BRUSH, 1, nullptr, nullptr, nullptr};
  ObjectHeader copy{OBJ_BRUSH, 2, nullptr, nullptr, nullptr};
};

TEST_F(ObjectDataTest, KeysIgnoreCaseAndKeepTheirOrder) {
  Set(source, "score", 1);
  Set(source, "Name", 2);
  Set(source, "SCORE", 3);  // same item as "score"
  Set(source, "\xe9tat", 4);
  Set(source, "\xc9TAT", 5);  // Latin-1 letters fold too
  EXPECT_EQ(Keys(source), (std::vector<std::string>{"score", "Name", "\xe9tat"}));
  EXPECT_EQ(Get(source, "Score"), 3);
  EXPECT_EQ(Get(source, "name"), 2);
  EXPECT_EQ(Get(source, "\xe9TAT"), 5);
  EXPECT_TRUE(std::isnan(Get(source, "missing")));
  EXPECT_EQ(VMGetTop(L), 0);  // the value was referenced, not left on the stack
}

TEST_F(ObjectDataTest, NilValuesTakeNoReference) {
  VMPushNil(L);
  ASSERT_EQ(SetObjectDataItem(L, "empty", -1, &source.data_items), 0);
  VMPop(L, 1);
  ASSERT_NE(source.data_items, nullptr);
  EXPECT_EQ(source.data_items->value_ref, NO_VALUE_REF);
  PushObjectDataItem(L, source.data_items);
  EXPECT_EQ(VMGetType(L, -1), VT_NIL);
  VMPop(L, 1);
  Set(source, "empty", 9);  // a nil item can be given a value later
  EXPECT_EQ(Get(source, "EMPTY"), 9);
}

TEST_F(ObjectDataTest, RemoveTakesOnlyTheNamedItem) {
  Set(source, "a", 1);
  Set(source, "b", 2);
  Set(source, "c", 3);
  EXPECT_EQ(RemoveObjectDataItem(L, &source.data_items, "missing"), 0);
  EXPECT_EQ(Keys(source), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(RemoveObjectDataItem(L, &source.data_items, "B"), 1);
  EXPECT_EQ(Keys(source), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(RemoveObjectDataItem(L, &source.data_items, "A"), 1);
  EXPECT_EQ(RemoveObjectDataItem(L, &source.data_items, "c"), 1);
  EXPECT_EQ(source.data_items, nullptr);
  EXPECT_EQ(RemoveObjectDataItem(L, &source.data_items, "c"), 0);
}

TEST_F(ObjectDataTest, CopiesShareValuesButNotItems) {
  Set(source, "level", 1);
  VMNewTable(L);
  VMPushString(L, "hp");
  VMPushNumber(L, 10);
  VMRawSet(L, -3);
  ASSERT_EQ(SetObjectDataItem(L, "stats", -1, &source.data_items), 0);
  VMPop(L, 1);
  VMPushNil(L);
  ASSERT_EQ(SetObjectDataItem(L, "nothing", -1, &source.data_items), 0);
  VMPop(L, 1);

  ASSERT_EQ(CopyObjectDataItems(L, source.data_items, &copy.data_items), 0);
  EXPECT_EQ(Keys(copy), Keys(source));
  EXPECT_EQ(copy.data_items->next->next->value_ref, NO_VALUE_REF);
  // Setting a key on the copy leaves the source alone.
  Set(copy, "LEVEL", 2);
  EXPECT_EQ(Get(source, "level"), 1);
  EXPECT_EQ(Get(copy, "level"), 2);
  // A table under a key is one table seen through both objects.
  PushObjectDataItem(L, FindObjectDataItem(copy.data_items, "stats"));
  VMPushString(L, "hp");
  VMPushNumber(L, 99);
  VMRawSet(L, -3);
  VMPop(L, 1);
  PushObjectDataItem(L, FindObjectDataItem(source.data_items, "stats"));
  VMPushString(L, "hp");
  VMRawGet(L, -2);
  EXPECT_EQ(VMToNumber(L, -1), 99);
  VMPop(L, 2);
  // Freeing the source leaves the copy's values alive.
  FreeObjectData(L, &source);
  EXPECT_EQ(source.data_items, nullptr);
  CollectTwice();
  EXPECT_EQ(Get(copy, "level"), 2);
  EXPECT_EQ(Keys(copy), (std::vector<std::string>{"level", "stats", "nothing"}));
}

TEST_F(ObjectDataTest, FreedItemsLetTheCollectorReclaimTheirValues) {
  PushFinalisedUserdata();
  ASSERT_EQ(SetObjectDataItem(L, "held", -1, &source.data_items), 0);
  VMPop(L, 1);
  ASSERT_EQ(CopyObjectDataItems(L, source.data_items, &copy.data_items), 0);
  // Referenced: the collector keeps it.
  CollectTwice();
  EXPECT_EQ(finalised, 0);
  // Still referenced by the copy.
  FreeObjectData(L, &source);
  CollectTwice();
  EXPECT_EQ(finalised, 0);
  // Replacing the value releases the old reference too.
  Set(copy, "HELD", 1);
  CollectTwice();
  EXPECT_EQ(finalised, 1);

  PushFinalisedUserdata();
  ASSERT_EQ(SetObjectDataItem(L, "second", -1, &copy.data_items), 0);
  VMPop(L, 1);
  EXPECT_EQ(RemoveObjectDataItem(L, &copy.data_items, "SECOND"), 1);
  CollectTwice();
  EXPECT_EQ(finalised, 2);
}

}  // namespace
}  // namespace ov
