/*
 * Tests a doubly linked list whose nodes sit inside the caller's items and whose header holds a
 * marker at each end. The markers mean that adding and removing need no special case for an empty
 * list. After most changes the fixture walks the list both ways and compares the values with the
 * expected order.
 */
#include "runtime/node_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace ov {
namespace {

struct Item {
  ListNode node;  // first, so a node is its item
  int value;
};

std::vector<int> Walk(const ListHeader& list) {
  std::vector<int> out;
  // The end marker is the one node with a null successor, so the loop stops before treating it as
  // an item.
  for (ListNode* n = list.Head(); n->succ; n = n->succ) out.push_back(reinterpret_cast<Item*>(n)->value);
  return out;
}

// Backwards from the last node until the start marker, which has no predecessor.
std::vector<int> WalkBack(const ListHeader& list) {
  std::vector<int> out;
  for (ListNode* n = list.TailPred(); n->pred; n = n->pred) out.insert(out.begin(), reinterpret_cast<Item*>(n)->value);
  return out;
}

class NodeListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NewList(&list);
    for (int i = 0; i < 5; ++i) items[i].value = i;
  }
  // Both directions are checked because a wrong predecessor link would not show in a forward walk.
  void ExpectOrder(const std::vector<int>& expected) {
    EXPECT_EQ(Walk(list), expected);
    EXPECT_EQ(WalkBack(list), expected);
  }
  ListHeader list;
  Item items[5];
};

TEST_F(NodeListTest, EmptyListShape) {
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.Head(), list.EndMarker());
  EXPECT_EQ(list.TailPred(), list.StartMarker());
  EXPECT_EQ(list.EndMarker()->succ, nullptr);
  EXPECT_EQ(list.StartMarker()->pred, nullptr);
  ExpectOrder({});
}

TEST_F(NodeListTest, AddingAndInserting) {
  AddTail(&list, &items[1].node);
  AddHead(&list, &items[0].node);
  AddTail(&list, &items[3].node);
  InsertNode(&list, &items[2].node, &items[1].node);  // between 1 and 3
  ExpectOrder({0, 1, 2, 3});
  InsertNode(&list, &items[4].node, list.EndMarker());  // the end marker appends
  ExpectOrder({0, 1, 2, 3, 4});
  RemoveNode(&items[4].node);
  // A removed node can go straight back in, as inserting overwrites its stale links.
  InsertNode(&list, &items[4].node, nullptr);  // null prepends
  ExpectOrder({4, 0, 1, 2, 3});
  RemoveNode(&items[4].node);
  InsertNode(&list, &items[4].node, &items[3].node);  // after the last node appends
  ExpectOrder({0, 1, 2, 3, 4});
  EXPECT_FALSE(list.IsEmpty());
}

// Removal only joins the neighbours: item 2 still points at 3 and 1 after those two are linked to
// each other.
TEST_F(NodeListTest, RemovingLeavesTheNodesOwnLinks) {
  for (Item& it : items) AddTail(&list, &it.node);
  RemoveNode(&items[2].node);
  ExpectOrder({0, 1, 3, 4});
  EXPECT_EQ(items[2].node.succ, &items[3].node);
  EXPECT_EQ(items[2].node.pred, &items[1].node);
  RemoveNode(&items[0].node);
  RemoveNode(&items[4].node);
  ExpectOrder({1, 3});
}

TEST_F(NodeListTest, RemHeadTakesTheFirstUntilEmpty) {
  for (int i = 0; i < 3; ++i) AddTail(&list, &items[i].node);
  EXPECT_EQ(RemHead(&list), &items[0].node);
  EXPECT_EQ(items[0].node.succ, &items[1].node);  // links not cleared
  ExpectOrder({1, 2});
  EXPECT_EQ(RemHead(&list), &items[1].node);
  EXPECT_EQ(RemHead(&list), &items[2].node);
  EXPECT_TRUE(list.IsEmpty());
  // The copy is only for comparing the two marker links; its pointers still lead into the original
  // header.
  ListHeader before = list;
  EXPECT_EQ(RemHead(&list), nullptr);
  EXPECT_EQ(list.start.succ, before.start.succ);
  EXPECT_EQ(list.end.pred, before.end.pred);
  ExpectOrder({});
}

}  // namespace
}  // namespace ov
