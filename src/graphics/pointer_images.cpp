/*
 * Keeps one list of mouse pointer records and frees each record together with what it owns.
 * Records join the list through AddPointerImage and are looked up by identifier through
 * FindListed. FreePointerData releases a record without taking it off the list, so it has to be
 * unlinked first or the list would lead into freed memory. The platform pointer is released
 * through an installed function, which keeps display code out of here.
 */
#include "graphics/pointer_images.h"

#include "core/object_data.h"
#include "graphics/bitmap.h"
#include "os/os_memory.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

ObjectHeader* g_pointers = nullptr;
FreePlatformPointerFn g_free_platform = nullptr;

// The header is the record's first member, so both share one address.
PointerImage* AsPointer(ObjectHeader* header) { return reinterpret_cast<PointerImage*>(header); }

}  // namespace

ObjectHeader** PointerListHead() { return &g_pointers; }

int32_t FindPointer(const ObjectID& id, PointerImage** out, uint32_t flags) {
  return FindListed(g_pointers, id, flags, ERR_FINDPOINTER, out);
}

PointerImage* AddPointerImage(int32_t number, bool automatic) {
  auto* pointer = static_cast<PointerImage*>(OSAlloc(sizeof(PointerImage), 1));
  if (pointer == nullptr) return nullptr;
  pointer->header.type = OBJ_POINTER;
  pointer->header.id_number = automatic ? 0 : number;
  pointer->header.id_pointer = automatic ? pointer : nullptr;
  AppendToList(&g_pointers, &pointer->header);
  return pointer;
}

void UnlinkPointerImage(PointerImage* pointer) { UnlinkFromList(&g_pointers, &pointer->header); }

void SetFreePlatformPointer(FreePlatformPointerFn fn) { g_free_platform = fn; }

void FreePointerData(VMState* L, PointerImage* pointer) {
  if (pointer == nullptr) return;
  if (pointer->platform_pointer != nullptr && g_free_platform != nullptr) g_free_platform(pointer->platform_pointer);
  if (pointer->bitmap != nullptr) DeleteBitmap(pointer->bitmap);
  if (pointer->mask != nullptr) DeleteMaskBitmap(pointer->mask);
  if (pointer->alpha != nullptr) DeleteAlphaBitmap(pointer->alpha);
  if (L != nullptr) FreeObjectData(L, &pointer->header);
  OSFree(pointer);
}

void PurgePendingPointers(VMState* L, bool (*in_use)(const PointerImage* pointer)) {
  PurgePendingFree<PointerImage>(
      &g_pointers, [in_use](const PointerImage* pointer) { return in_use != nullptr && in_use(pointer); },
      [L](PointerImage* pointer) { FreePointerData(L, pointer); });
}

void FreeAllPointers(VMState* L) {
  // The head moves on before the record is freed, because the link to the next one lies inside
  // that record.
  while (g_pointers != nullptr) {
    PointerImage* pointer = AsPointer(g_pointers);
    g_pointers = pointer->header.next;
    FreePointerData(L, pointer);
  }
}

}  // namespace ov
