#include "os/os_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace ov {

namespace {
const uintptr_t kPageBytes = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));

// Zero bytes for a new block. Writing them takes a large block's pages one
// fault at a time in one call no stop can end (a plane of 200 MB took a
// fifth of a second, seconds on a busy machine), and holds every page
// before anything is drawn. The whole pages of a large block are given
// back instead: the C library's memory is private and anonymous, whose
// pages the system hands out anew as zeros when they are first touched,
// so a block written sparsely takes only the pages it writes. A block
// freshly mapped has no page yet, so that costs nothing.
void ZeroFill(void* block, size_t size) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(block), end = start + size;
  const uintptr_t from = (start + kPageBytes - 1) & ~(kPageBytes - 1), to = end & ~(kPageBytes - 1);
  if (size < kOSMappedBlockBytes || to <= from ||
      madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED) != 0) {
    std::memset(block, 0, size);
    return;
  }
  std::memset(block, 0, from - start);
  std::memset(reinterpret_cast<void*>(to), 0, end - to);
}
}  // namespace

void* OSAlloc(size_t size, int zero) {
  if (size == 0) return nullptr;
  if (!zero) return std::malloc(size);
  if (size < kOSMappedBlockBytes) return std::calloc(1, size);
  void* block = std::malloc(size);
  if (block) ZeroFill(block, size);
  return block;
}

void* OSAllocAligned(size_t size, size_t alignment, int zero) {
  if (size == 0) return nullptr;
  void* block = nullptr;
  if (posix_memalign(&block, alignment, size) != 0) return nullptr;
  if (zero) ZeroFill(block, size);
  return block;
}

void OSFree(void* block) { std::free(block); }

void OSDiscardMemory(void* start, size_t bytes) {
  // Only whole pages: the rest of the first and last belongs to others.
  const uintptr_t from = (reinterpret_cast<uintptr_t>(start) + kPageBytes - 1) & ~(kPageBytes - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(kPageBytes - 1);
  // Advice only: where the system declines, the memory goes with the block.
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

void OSTakeMemory(void* start, size_t bytes) {
  const uintptr_t from = reinterpret_cast<uintptr_t>(start) & ~(kPageBytes - 1);
  const uintptr_t to = reinterpret_cast<uintptr_t>(start) + bytes;
  if (bytes > 0) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

void* OSRealloc(void* block, size_t size) {
  if (size == 0) return nullptr;
  return std::realloc(block, size);
}

}  // namespace ov
