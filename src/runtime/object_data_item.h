// One named value a script attached to an object. The value lives in the VM
// registry; the item keeps its reference. Items form a list headed by the
// object's ObjectHeader::data_items.
#pragma once

#include <cstdint>

namespace ov {

inline constexpr int32_t NO_VALUE_REF = -1;  // the reference of a nil value

struct ObjectDataItem {
  ObjectDataItem* next;
  const char* key;  // stored in the same allocation, right behind the node
  int32_t value_ref;
};

// The first item whose key equals `key` ignoring case; the very same key
// pointer matches at once. Null when none.
ObjectDataItem* FindObjectDataItem(ObjectDataItem* first, const char* key);

}  // namespace ov
