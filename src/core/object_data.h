// Values a script attaches to its objects under names of its choosing. The
// values live in the VM registry, so the garbage collector keeps them alive
// while the object exists; the object keeps only {name, registry reference}
// items in the list headed by its ObjectHeader::data_items. Names compare
// without case.
#pragma once

#include <cstdint>

#include "runtime/object_data_item.h"
#include "runtime/object_header.h"

namespace ov {

struct VMState;

// Sets `key` to the value at `stack_index`: an existing item (any case of
// the key) gets the new value; otherwise a new item is appended. 0 or ERR_MEM
// (nothing changes then).
int32_t SetObjectDataItem(VMState* state, const char* key, int stack_index, ObjectDataItem** list);
// 1 when an item with the key was removed, 0 when there is none.
int RemoveObjectDataItem(VMState* state, ObjectDataItem** list, const char* key);
// A new list with the same keys in the same order, each referencing the same
// value again (a table is shared, not duplicated). 0 or ERR_MEM; on failure
// nothing is left allocated and `out` is not set.
int32_t CopyObjectDataItems(VMState* state, const ObjectDataItem* source, ObjectDataItem** out);
// Releases every item's reference and frees every node.
void FreeObjectDataItems(VMState* state, ObjectDataItem* list);
// The same for an object's own list, which is left empty.
void FreeObjectData(VMState* state, ObjectHeader* object);
// Pushes the item's value (nil for a nil value).
void PushObjectDataItem(VMState* state, const ObjectDataItem* item);

}  // namespace ov
