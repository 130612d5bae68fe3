/*
 * Links and unlinks nodes between the two sentinels of a list header. Since every linked node has
 * neighbours on both sides, AddHead, AddTail and RemoveNode need no test for an empty list.
 * NewList must run first, because the others follow the links it sets.
 */
#include "runtime/node_list.h"

namespace ov {

void NewList(ListHeader* list) {
  list->start.succ = &list->end;
  list->start.pred = nullptr;
  list->end.succ = nullptr;
  list->end.pred = &list->start;
}

void AddHead(ListHeader* list, ListNode* node) {
  ListNode* old_head = list->start.succ;
  node->succ = old_head;
  old_head->pred = node;
  node->pred = &list->start;
  list->start.succ = node;
}

void AddTail(ListHeader* list, ListNode* node) {
  ListNode* old_last = list->end.pred;
  node->succ = &list->end;
  node->pred = old_last;
  old_last->succ = node;
  list->end.pred = node;
}

void RemoveNode(ListNode* node) {
  node->succ->pred = node->pred;
  node->pred->succ = node->succ;
}

void InsertNode(ListHeader* list, ListNode* node, ListNode* after) {
  if (!after) return AddHead(list, node);
  // Only the end marker has no successor.
  if (!after->succ) return AddTail(list, node);
  ListNode* before = after->succ;
  node->succ = before;
  node->pred = after;
  before->pred = node;
  after->succ = node;
}

ListNode* RemHead(ListHeader* list) {
  ListNode* first = list->start.succ;
  // A first node without a successor is the end marker, so the list is empty.
  if (!first->succ) return nullptr;
  list->start.succ = first->succ;
  first->succ->pred = &list->start;
  return first;
}

}  // namespace ov
