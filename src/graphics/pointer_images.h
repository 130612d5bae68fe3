// Pointer images: mouse pointers a script made from a brush, a sprite frame
// or one of the system's standard pointers. The list and its lookups live
// here; making, showing and freeing the platform pointer belongs to the
// display subsystem, which installs the free operation.
#pragma once

#include <cstdint>

#include "graphics/object_lists.h"
#include "runtime/object_header.h"

namespace ov {

struct BitmapHandle;
struct VMState;

enum StandardPointer : int32_t {
  STDPTR_SYSTEM = 0,
  STDPTR_BUSY = 1,
  STDPTR_CUSTOM = 2,
};

struct PointerImage {
  ObjectHeader header;  // type OBJ_POINTER
  int32_t width, height;
  void* platform_pointer;  // from DispCreatePointer, or null
  int32_t kind;            // StandardPointer
  uint32_t locked;
  uint32_t pending_free;  // freed by the script while a display still shows it
  // Copies of the image for a running display recording, else null.
  BitmapHandle* bitmap;
  BitmapHandle* mask;
  BitmapHandle* alpha;
};

// FindPointer flags (as for clip regions).
inline constexpr uint32_t POINTERFIND_MODIFY = LISTFIND_MODIFY;
inline constexpr uint32_t POINTERFIND_PENDING_FREE = LISTFIND_PENDING_FREE;

ObjectHeader** PointerListHead();

// 0 with the pointer; ERR_LOCKEDOBJ, ERR_FINDARRAY for an automatic
// identifier, or ERR_FINDPOINTER with the number as error number.
int32_t FindPointer(const ObjectID& id, PointerImage** out, uint32_t flags);

// Appends a zero-filled record; with `automatic` its identifier is the
// record's address. Null when memory runs out.
PointerImage* AddPointerImage(int32_t number, bool automatic);
void UnlinkPointerImage(PointerImage* pointer);

// Frees the platform pointer (through the installed operation), the image
// copies, the data items (with a state) and the record.
using FreePlatformPointerFn = void (*)(void* platform_pointer);
void SetFreePlatformPointer(FreePlatformPointerFn fn);
void FreePointerData(VMState* L, PointerImage* pointer);

// Frees every pending pointer that `in_use` (may be null: none is) no longer
// reports as shown.
void PurgePendingPointers(VMState* L, bool (*in_use)(const PointerImage* pointer));
// Frees every pointer (shutdown).
void FreeAllPointers(VMState* L);

}  // namespace ov
