/*
 * Tests the registry that ties object types, lists of objects and command groups together. Lists
 * are registered by the address of their head pointer, so counting and searching follow whatever
 * the head points to at that moment. Plugin types add a name, an optional handler and a number
 * after the inbuilt ones. The registry is shared by the whole process, and each test relies on the
 * previous one having freed it.
 */
#include "runtime/object_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/error_codes.h"

namespace ov {

namespace {

class ObjectRegistryTest : public ::testing::Test {
 protected:
  // Registered lists are mostly locals of the test body and are gone by now, so freeing the
  // registry must not follow them.
  void TearDown() override { FreeObjectRegistry(); }

  // Links the records into a list in the given order.
  static ObjectHeader* Chain(std::initializer_list<ObjectHeader*> records) {
    ObjectHeader* head = nullptr;
    ObjectHeader** link = &head;
    for (ObjectHeader* r : records) {
      *link = r;
      // Moves on to the slot that the next record fills. Each record's old next pointer is
      // overwritten, so a record can be in just one chain.
      link = &r->next;
    }
    *link = nullptr;
    return head;
  }
};

ObjectHeader Numbered(int32_t type, int32_t number) { return ObjectHeader{type, number, nullptr, nullptr, nullptr}; }

// With nothing registered, lookups answer null or -1, counts are 0, and calling a handler is a
// usage error.
TEST_F(ObjectRegistryTest, EmptyRegistryAnswersNothing) {
  EXPECT_EQ(CountObjectsOfType(OBJ_BRUSH), 0);
  EXPECT_EQ(FindObject(OBJ_BRUSH, ObjectID{1, nullptr}), nullptr);
  EXPECT_EQ(GetObjectTypeName(FIRST_PLUGIN_OBJECT_TYPE), nullptr);
  int dummy;
  EXPECT_EQ(GetObjectTypeByPointer(&dummy), -1);
  EXPECT_EQ(CallObjectTypeHandler(nullptr, FIRST_PLUGIN_OBJECT_TYPE, 0, ObjectID{}), ERR_WRONGUSAGE);
  EXPECT_EQ(CountPluginObjectTypes(), 0);
}

TEST_F(ObjectRegistryTest, InbuiltTypeNames) {
  struct {
    int32_t type;
    const char* name;
  } cases[] = {{0, ""},           {OBJ_BGPIC, "BGPIC"},         {OBJ_SNDMODULE, "SNDMODULE"},
               {OBJ_DISPLAY, "DISPLAY"}, {OBJ_SPRITE, "SPRITE"},
               {46, "X"},         {47, "X"},                    {48, "X"},
               {OBJ_FILE, "FILE"}, {OBJ_VIDEO, "VIDEO"},        {OBJ_MENU, "MENU"}};
  for (auto& k : cases) EXPECT_STREQ(ObjectTypeNames[k.type], k.name) << k.type;
  // The table is indexed by these numbers, and plugin types start right after OBJ_MENU, at 58.
  EXPECT_EQ(OBJ_LAYER, 22);
  EXPECT_EQ(OBJ_MENU, 57);
}

TEST_F(ObjectRegistryTest, CountsAndFindsAcrossListsInRegistrationOrder) {
  ObjectHeader b1 = Numbered(OBJ_BRUSH, 1), b2 = Numbered(OBJ_BRUSH, 2), s1 = Numbered(OBJ_SAMPLE, 1);
  ObjectHeader automatic{OBJ_BRUSH, 0, nullptr, nullptr, nullptr};
  // An automatic object has number 0 and is identified by a pointer, here its own address.
  automatic.id_pointer = &automatic;
  ObjectHeader* brushes = Chain({&b1, &b2, &automatic});
  ObjectHeader* samples = Chain({&s1});
  // A second brush numbered 1 in a later list is found only after the first.
  ObjectHeader b1_again = Numbered(OBJ_BRUSH, 1);
  ObjectHeader* more = Chain({&b1_again});
  ASSERT_EQ(RegisterObjectList(&brushes), 0);
  ASSERT_EQ(RegisterObjectList(&samples), 0);
  ASSERT_EQ(RegisterObjectList(&more), 0);

  // Three brushes in the first list and one in the third make 4.
  EXPECT_EQ(CountObjectsOfType(OBJ_BRUSH), 4);
  EXPECT_EQ(CountObjectsOfType(OBJ_SAMPLE), 1);
  EXPECT_EQ(CountObjectsOfType(OBJ_ANIM), 0);
  EXPECT_EQ(FindObject(OBJ_BRUSH, ObjectID{1, nullptr}), &b1);
  EXPECT_EQ(FindObject(OBJ_SAMPLE, ObjectID{1, nullptr}), &s1);
  EXPECT_EQ(FindObject(OBJ_BRUSH, ObjectID{0, &automatic}), &automatic);
  // An identifier matches only on both parts.
  EXPECT_EQ(FindObject(OBJ_BRUSH, ObjectID{5, &automatic}), nullptr);
  EXPECT_EQ(FindObject(OBJ_BRUSH, ObjectID{5, nullptr}), nullptr);
  EXPECT_EQ(FindObject(OBJ_SAMPLE, ObjectID{0, &automatic}), nullptr);
  EXPECT_EQ(GetObjectTypeByPointer(&automatic), OBJ_BRUSH);
  EXPECT_EQ(GetObjectTypeByPointer(nullptr), -1);

  // The registry sees the lists as they are now, not as they were registered.
  brushes = nullptr;
  EXPECT_EQ(CountObjectsOfType(OBJ_BRUSH), 1);
  EXPECT_EQ(FindObject(OBJ_BRUSH, ObjectID{1, nullptr}), &b1_again);
}

int handler_calls = 0;
// Mixes all three arguments into the result, so one number shows that each arrived.
int RecordingHandler(VMState* state, int32_t attribute, ObjectID id) {
  ++handler_calls;
  return attribute * 1000 + id.number + (state ? 1 : 0);
}

TEST_F(ObjectRegistryTest, PluginTypesAreNumberedFrom58AndUnnamedListsTakeNoNumber) {
  // Ten lists without a type come first. If they used up numbers, the first type would get 68
  // instead of 58.
  ObjectHeader* lists[12] = {};
  for (int i = 0; i < 10; ++i) ASSERT_EQ(RegisterObjectList(&lists[i]), 0);
  int32_t first = -1, second = -1;
  ASSERT_EQ(RegisterObjectType(&lists[10], "gadget", RecordingHandler, &first, 0), 0);
  ASSERT_EQ(RegisterObjectType(&lists[11], "widget", nullptr, &second, 0), 0);
  EXPECT_EQ(first, 58);
  EXPECT_EQ(second, 59);
  EXPECT_EQ(CountPluginObjectTypes(), 2);
  EXPECT_STREQ(GetObjectTypeName(58), "gadget");
  EXPECT_STREQ(GetObjectTypeName(59), "widget");
  EXPECT_EQ(GetObjectTypeName(60), nullptr);
  // No out argument is fine.
  ASSERT_EQ(RegisterObjectType(nullptr, "third", nullptr, nullptr, 0), 0);
  EXPECT_STREQ(GetObjectTypeName(60), "third");

  // Plugin objects are found through their registered lists.
  ObjectHeader g = Numbered(58, 7);
  // Only the head variable changes; the new object is found without registering again.
  lists[10] = &g;
  EXPECT_EQ(CountObjectsOfType(58), 1);
  EXPECT_EQ(FindObject(58, ObjectID{7, nullptr}), &g);

  // Numbering restarts after shutdown.
  FreeObjectRegistry();
  EXPECT_EQ(CountPluginObjectTypes(), 0);
  int32_t again = -1;
  ASSERT_EQ(RegisterObjectType(nullptr, "fresh", nullptr, &again, 0), 0);
  EXPECT_EQ(again, 58);
}

TEST_F(ObjectRegistryTest, TypeHandlerCalls) {
  ObjectHeader* list = nullptr;
  int32_t with_handler = 0, without = 0, foreign = 0;
  ASSERT_EQ(RegisterObjectType(&list, "plain", RecordingHandler, &with_handler, 0), 0);
  ASSERT_EQ(RegisterObjectType(&list, "nohandler", nullptr, &without, 0), 0);
  ASSERT_EQ(RegisterObjectType(&list, "foreign", RecordingHandler, &foreign, 1), 0);
  // The registry only carries the state through to the handler.
  int state_storage = 0;
  auto* state = reinterpret_cast<VMState*>(&state_storage);
  handler_calls = 0;
  // 3 * 1000 + 4, plus 1 for the non-null state, makes 3005.
  EXPECT_EQ(CallObjectTypeHandler(state, with_handler, 3, ObjectID{4, nullptr}), 3005);
  EXPECT_EQ(handler_calls, 1);
  // A type registered without a handler and an inbuilt type get the same usage error.
  EXPECT_EQ(CallObjectTypeHandler(state, without, 3, ObjectID{}), ERR_WRONGUSAGE);
  EXPECT_EQ(CallObjectTypeHandler(state, OBJ_BRUSH, 3, ObjectID{}), ERR_WRONGUSAGE);
  // A foreign handler is not called on this host; the gate answers 0.
  EXPECT_EQ(CallObjectTypeHandler(state, foreign, 3, ObjectID{}), 0);
  EXPECT_EQ(handler_calls, 1);
}

// Case is ignored for Latin-1 letters too: 0xC9 matches 0xE9. The sharp s, 0xDF, only matches
// itself, so "STRASSE" finds nothing, and a longer key such as "Scores" does not match "Score".
TEST_F(ObjectRegistryTest, DataItemLookupIgnoresCase) {
  // The literal is split because the following 'e' would otherwise be read as part of the hex
  // escape. Items are declared last to first, so that each can point to its successor.
  ObjectDataItem third{nullptr, "Stra\xdf" "e", 3};
  ObjectDataItem second{&third, "\xe9t\xe9", 2};
  ObjectDataItem first{&second, "Score", 1};
  struct {
    const char* key;
    ObjectDataItem* expected;
  } cases[] = {{"score", &first}, {"SCORE", &first},    {"\xc9T\xc9", &second},
               {"STRASSE", nullptr}, {"stra\xdf" "E", &third}, {"Scores", nullptr}, {"", nullptr}};
  for (auto& k : cases) EXPECT_EQ(FindObjectDataItem(&first, k.key), k.expected) << k.key;
  EXPECT_EQ(FindObjectDataItem(&first, second.key), &second);
  EXPECT_EQ(FindObjectDataItem(nullptr, "score"), nullptr);
}

TEST_F(ObjectRegistryTest, CommandGroupsKeepOrderAndCutLongNames) {
  // Made-up addresses are enough, since the tables are only stored and compared here, never read.
  const auto* table_a = reinterpret_cast<const CommandEntry*>(0x10);
  const auto* table_b = reinterpret_cast<const CommandEntry*>(0x20);
  std::string long_name(100, 'n');
  ASSERT_EQ(RegisterCommandGroup(table_a, "string"), 0);
  ASSERT_EQ(RegisterCommandGroup(table_b, long_name.c_str()), 0);
  const CommandGroupNode* g = FirstCommandGroup();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->commands, table_a);
  EXPECT_STREQ(g->name, "string");
  g = g->next;
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->commands, table_b);
  // Of the 100 characters, the first 63 are kept; the long name is cut rather than refused.
  EXPECT_EQ(std::string(g->name), long_name.substr(0, 63));
  EXPECT_EQ(g->next, nullptr);
}

}  // namespace
}  // namespace ov
