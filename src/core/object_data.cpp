/*
 * Keeps the linked list of named values that belongs to an object, each node pairing a key with a
 * VM registry reference. Setting, copying and freeing share the small node helpers, so a node owns
 * its key text and at most one reference, and the two are released together. Callers hold the list
 * by its head pointer, and adding or removing writes through the link that leads to a node, so the
 * first node is no special case.
 */
#include "core/object_data.h"

#include <cstring>

#include "os/os_memory.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {
namespace {

// Node and key in one block; no reference yet.
ObjectDataItem* NewItem(const char* key) {
  // The count includes the terminator: for "abc" the block is the node plus 4 bytes, and a single
  // OSFree releases both.
  size_t key_size = std::strlen(key) + 1;
  auto* item = static_cast<ObjectDataItem*>(OSAlloc(sizeof(ObjectDataItem) + key_size, 0));
  if (!item) return nullptr;
  char* key_copy = reinterpret_cast<char*>(item + 1);
  std::memcpy(key_copy, key, key_size);
  item->next = nullptr;
  item->key = key_copy;
  item->value_ref = NO_VALUE_REF;
  return item;
}

// References the value at the index (nil gives NO_VALUE_REF).
int32_t ReferenceValue(VMState* state, int stack_index) {
  VMPushValue(state, stack_index);
  return VMRef(state, PSEUDO_REGISTRY);
}

void ReleaseItem(VMState* state, ObjectDataItem* item) {
  VMUnref(state, PSEUDO_REGISTRY, item->value_ref);
  OSFree(item);
}

}  // namespace

int32_t SetObjectDataItem(VMState* state, const char* key, int stack_index, ObjectDataItem** list) {
  if (ObjectDataItem* existing = FindObjectDataItem(*list, key)) {
    // Reference the new value before releasing the old: they may be the same.
    int32_t ref = ReferenceValue(state, stack_index);
    VMUnref(state, PSEUDO_REGISTRY, existing->value_ref);
    existing->value_ref = ref;
    return 0;
  }
  // The node is allocated before the reference is taken, so a failure here leaves neither a
  // registry entry nor a changed list behind.
  ObjectDataItem* item = NewItem(key);
  if (!item) return ERR_MEM;
  item->value_ref = ReferenceValue(state, stack_index);
  ObjectDataItem** link = list;
  while (*link) link = &(*link)->next;
  *link = item;
  return 0;
}

int RemoveObjectDataItem(VMState* state, ObjectDataItem** list, const char* key) {
  ObjectDataItem* found = FindObjectDataItem(*list, key);
  if (!found) return 0;
  for (ObjectDataItem** link = list; *link; link = &(*link)->next) {
    if (*link == found) {
      *link = found->next;
      break;
    }
  }
  ReleaseItem(state, found);
  return 1;
}

int32_t CopyObjectDataItems(VMState* state, const ObjectDataItem* source, ObjectDataItem** out) {
  ObjectDataItem* copy = nullptr;
  ObjectDataItem** link = &copy;
  for (const ObjectDataItem* item = source; item; item = item->next) {
    ObjectDataItem* node = NewItem(item->key);
    if (!node) {
      FreeObjectDataItems(state, copy);
      return ERR_MEM;
    }
    // A nil value has no registry entry to read, so its node keeps the NO_VALUE_REF from NewItem.
    if (item->value_ref != NO_VALUE_REF) {
      VMRawGetI(state, PSEUDO_REGISTRY, item->value_ref);
      node->value_ref = VMRef(state, PSEUDO_REGISTRY);
    }
    *link = node;
    link = &node->next;
  }
  *out = copy;
  return 0;
}

void FreeObjectDataItems(VMState* state, ObjectDataItem* list) {
  while (list) {
    // The link must be read before ReleaseItem frees the node that holds it.
    ObjectDataItem* next = list->next;
    ReleaseItem(state, list);
    list = next;
  }
}

void FreeObjectData(VMState* state, ObjectHeader* object) {
  ObjectDataItem* list = object->data_items;
  // The head is cleared first, so the object does not point at nodes that are being freed.
  object->data_items = nullptr;
  FreeObjectDataItems(state, list);
}

void PushObjectDataItem(VMState* state, const ObjectDataItem* item) {
  if (item->value_ref == NO_VALUE_REF) {
    VMPushNil(state);
  } else {
    VMRawGetI(state, PSEUDO_REGISTRY, item->value_ref);
  }
}

}  // namespace ov
