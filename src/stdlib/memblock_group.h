// The memblock command group: raw memory blocks that scripts allocate or
// wrap around a pointer, read and write by offset with typed accessors,
// convert to and from tables, copy, fill, dump, and move to and from files.
#pragma once

#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

struct VMState;

// Shutdown: frees every block as FreeMem does (the opener is declared with
// the others in stdlib_groups.h).
void FreeAllMemBlocks(VMState* L);

// One block, in the group's list in creation order.
struct MemBlock {
  ObjectHeader header;  // type 39
  int32_t size;         // bytes; 0 is an open size without range tests
  uint8_t* data;
  int32_t foreign;  // memory handed in by AllocMemFromPointer: never freed here
};

// 0 with the block, or ERR_FINDARRAY / ERR_FINDMEMBLK.
int32_t GetMemBlock(ObjectID id, MemBlock** out);

// Whether n bytes at `offset` lie inside the block (always, for an open
// size). Computed in 64 bits, so no offset and length can wrap past it.
bool MemRangeAllowed(const MemBlock* block, int64_t offset, int64_t n);

}  // namespace ov
