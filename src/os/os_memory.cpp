#include "os/os_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace ov {

void* OSAlloc(size_t size, int zero) {
  if (size == 0) return nullptr;
  return zero ? std::calloc(1, size) : std::malloc(size);
}

void* OSAllocAligned(size_t size, size_t alignment, int zero) {
  if (size == 0) return nullptr;
  void* block = nullptr;
  if (posix_memalign(&block, alignment, size) != 0) return nullptr;
  if (zero) std::memset(block, 0, size);
  return block;
}

void OSFree(void* block) { std::free(block); }

namespace {
const uintptr_t kPageBytes = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
}  // namespace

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
