// Doubly linked lists with sentinels, used by the layer lists of background
// pictures and by the sound code. A record that lives in such a list begins
// with a ListNode.
//
// The header holds two sentinels: the start marker (which has no predecessor)
// and the end marker (which has no successor). A walk runs from Head() while
// the node's successor is not null, so it stops on the end marker.
#pragma once

namespace ov {

struct ListNode {
  ListNode* succ;
  ListNode* pred;
};

struct ListHeader {
  ListNode start;  // start.succ: first node; start.pred: always null
  ListNode end;    // end.succ: always null; end.pred: last node

  ListNode* Head() const { return start.succ; }
  ListNode* TailPred() const { return end.pred; }
  // The end marker, accepted by InsertNode as "after the last node".
  ListNode* EndMarker() { return &end; }
  ListNode* StartMarker() { return &start; }
  bool IsEmpty() const { return start.succ == &end; }
};

void NewList(ListHeader* list);
void AddHead(ListHeader* list, ListNode* node);
void AddTail(ListHeader* list, ListNode* node);
// Unlinks the node; its own links are left as they were.
void RemoveNode(ListNode* node);
// Inserts behind `after`: null means at the head, the end marker at the tail.
void InsertNode(ListHeader* list, ListNode* node, ListNode* after);
// Unlinks and returns the first node, or null when the list is empty.
ListNode* RemHead(ListHeader* list);

}  // namespace ov
