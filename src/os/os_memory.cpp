#include "os/os_memory.h"

#include <cstdlib>

namespace ov {

void* OSAlloc(size_t size, int zero) {
  if (size == 0) return nullptr;
  return zero ? std::calloc(1, size) : std::malloc(size);
}

void OSFree(void* block) { std::free(block); }

void* OSRealloc(void* block, size_t size) {
  if (size == 0) return nullptr;
  return std::realloc(block, size);
}

}  // namespace ov
