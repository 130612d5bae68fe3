// The graphics group's object lists (clip regions, pointer images,
// asynchronous draws): records that begin with their ObjectHeader, kept in
// creation order. Clip regions and pointers may be freed by the script
// while still in use; such a record stays listed, pending free, until its
// user lets go. Both are looked up by the same rules.
#pragma once

#include <cstdint>

#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/object_header.h"

namespace ov {

// Lookup flags of FindListed.
inline constexpr uint32_t LISTFIND_MODIFY = 1;        // a locked record gives ERR_LOCKEDOBJ
inline constexpr uint32_t LISTFIND_PENDING_FREE = 2;  // records pending free are found too

inline void AppendToList(ObjectHeader** head, ObjectHeader* node) {
  ObjectHeader** link = head;
  while (*link != nullptr) link = &(*link)->next;
  node->next = nullptr;
  *link = node;
}

// Nothing for a node that is not listed.
inline void UnlinkFromList(ObjectHeader** head, ObjectHeader* node) {
  for (ObjectHeader** link = head; *link != nullptr; link = &(*link)->next) {
    if (*link == node) {
      *link = node->next;
      node->next = nullptr;
      return;
    }
  }
}

// Record has the words `pending_free` and `locked`. 0 with the record;
// ERR_LOCKEDOBJ, ERR_FINDARRAY for an automatic identifier, or `not_found`
// with the number as error number.
template <typename Record>
int32_t FindListed(ObjectHeader* head, const ObjectID& id, uint32_t flags, int32_t not_found, Record** out) {
  for (ObjectHeader* h = head; h != nullptr; h = h->next) {
    auto* record = reinterpret_cast<Record*>(h);
    if (!h->HasIdentifier(id)) continue;
    if (record->pending_free && !(flags & LISTFIND_PENDING_FREE)) continue;
    if ((flags & LISTFIND_MODIFY) && record->locked) return ERR_LOCKEDOBJ;
    *out = record;
    return 0;
  }
  *out = nullptr;
  if (id.IsAutomatic()) return ERR_FINDARRAY;
  SetErrorNumber(id.number);
  return not_found;
}

// The record stays listed but loses its identifier.
template <typename Record>
void MarkPendingFree(Record* record) {
  record->pending_free = 1;
  record->header.id_number = 0;
  record->header.id_pointer = record;
}

// Unlinks and frees every record pending free that `in_use` does not
// report as still used.
template <typename Record, typename InUse, typename Free>
void PurgePendingFree(ObjectHeader** head, InUse in_use, Free free) {
  ObjectHeader** link = head;
  while (*link != nullptr) {
    auto* record = reinterpret_cast<Record*>(*link);
    if (record->pending_free && !in_use(record)) {
      *link = record->header.next;
      free(record);
    } else {
      link = &(*link)->next;
    }
  }
}

}  // namespace ov
