/*
 * Keeps one shared set of scratch buffers and degree tables. Allocation fills just the pointers
 * that are still null and freeing sets them back to null, so a call after a failed one asks only
 * for what is lacking. The degree lookups read the tables unchecked, so allocation must have
 * succeeded before they are used.
 */
#include "draw/draw_buffers.h"

#include <cmath>

#include "os/os_memory.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

DrawBuffers g_buffers;

template <typename T>
bool Alloc(T** out, int32_t count) {
  if (!*out) *out = static_cast<T*>(OSAlloc(sizeof(T) * static_cast<size_t>(count), 0));
  return *out != nullptr;
}

template <typename T>
void Free(T** p) {
  OSFree(*p);
  *p = nullptr;
}

}  // namespace

const DrawBuffers& GetDrawBuffers() { return g_buffers; }

int32_t AllocDrawBuffers() {
  DrawBuffers& b = g_buffers;
  if (!Alloc(&b.body, kVertexBufferPoints) || !Alloc(&b.bodyCopy, kVertexBufferPoints) ||
      !Alloc(&b.edge, kVertexBufferPoints) || !Alloc(&b.vertices, kVertexBufferPoints) ||
      !Alloc(&b.miters, kVertexBufferPoints) || !Alloc(&b.work, kVertexBufferPoints) || !Alloc(&b.sinTable, 361) ||
      !Alloc(&b.cosTable, 361))
    return ERR_MEM;
  for (int32_t k = 0; k <= 360; ++k) {
    // Entry 90 holds the sine of 270 degrees, -1, which DegreeSin(90) negates to 1.
    const double angle = (360 - k) * 0.017453292519943295;
    b.sinTable[k] = std::sin(angle);
    b.cosTable[k] = std::cos(angle);
  }
  return 0;
}

void FreeDrawBuffers() {
  DrawBuffers& b = g_buffers;
  Free(&b.body);
  Free(&b.bodyCopy);
  Free(&b.edge);
  Free(&b.vertices);
  Free(&b.miters);
  Free(&b.work);
  Free(&b.sinTable);
  Free(&b.cosTable);
}

// cos(360 - k) = cos k; -sin(360 - k) = sin k.
double DegreeCos(int32_t k) { return g_buffers.cosTable[k]; }
double DegreeSin(int32_t k) { return -g_buffers.sinTable[k]; }

}  // namespace ov
