#include "os/os_memory.h"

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

void* OSRealloc(void* block, size_t size) {
  if (size == 0) return nullptr;
  return std::realloc(block, size);
}

}  // namespace ov
