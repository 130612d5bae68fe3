// The one allocator of the whole program. Plugins receive these two as well,
// so they stay plain functions over raw blocks.
#pragma once

#include <cstddef>

namespace ov {

// A size of 0 yields null without allocating; a non-zero `zero` fills the
// block with zero bytes. Null when memory is short. The zeros of a block
// of kOSMappedBlockBytes or more are not written ahead: its pages come
// from the system zero-filled as they are first touched.
void* OSAlloc(size_t size, int zero);

// As OSAlloc, with the block's address a multiple of `alignment` (a power
// of two, at least the size of a pointer); released with OSFree too. Pixel
// planes use 64: whole cache lines, and rows of two planes never meet at
// the same offset of a page by accident of the allocator's headers.
void* OSAllocAligned(size_t size, size_t alignment, int zero);

// Releases a block of OSAlloc or OSAllocAligned; null is accepted.
void OSFree(void* block);

// Resizes a block of OSAlloc (null: a new block), keeping its contents; null
// when memory is short, the block then unchanged. Large blocks grow without
// being copied.
void* OSRealloc(void* block, size_t size);

// Blocks of at least this size are mapped on their own and go back to the
// system whole when freed (the C library maps every block from its largest
// mapping threshold on, 32 MiB on 64-bit systems). A smaller freed block
// stays with the program and serves the next blocks with its memory
// already taken, so they are written without a page fault.
inline constexpr size_t kOSMappedBlockBytes = size_t{32} << 20;

// The bytes from `start` on are no longer needed, though their block (of
// OSAlloc or OSAllocAligned) is not freed yet: the memory of the whole
// pages among them goes back to the system at once, and reading them later
// gives any value. Work that reads a large block once from end to end, and
// writes what it reads elsewhere, holds less than both blocks so. It pays
// for blocks of kOSMappedBlockBytes and more, whose memory goes back at
// their free anyway; the memory of a smaller block would be taken again,
// page by page, by the blocks made after its free.
void OSDiscardMemory(void* start, size_t bytes);

// The bytes from `start` on are about to be written: the memory of their
// pages is taken now, in one call, which costs less than a fault per page.
// Advice only: where the system declines, the faults take it.
void OSTakeMemory(void* start, size_t bytes);

// Multiplies sizes for an allocation; false when the product does not fit.
inline bool OSMulSize(size_t a, size_t b, size_t* product) {
  return !__builtin_mul_overflow(a, b, product);
}

}  // namespace ov
