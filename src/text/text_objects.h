// Text objects (type TEXTOBJECT): a text rendered once into an image and
// kept, so that it can be shown, copied, scaled and rotated like a brush
// while its text stays at hand for rendering anew at another size.
#pragma once

#include <cstdint>

#include "pictures/draw_tags.h"
#include "runtime/object_header.h"

namespace ov {

struct BitmapHandle;
struct TextItem;
struct VMState;

struct TextObject {
  ObjectHeader header;
  BitmapHandle* bitmap;
  BitmapHandle* mask;
  BitmapHandle* alpha;
  int32_t width, height;
  // The size as first rendered: what ScaleTextObject's percentages mean.
  int32_t baseWidth, baseHeight;
  // Where the image's top-left lies relative to the object's position.
  int32_t offsetX, offsetY;
  // Uses that forbid modifying the object (moves, transitions).
  uint32_t locked;
  // Freed by the script (or a copy made for layers): kept, without an
  // identifier scripts can name, until no layer shows it.
  uint32_t pendingFree;
  // Owns the text.
  TextItem* item;
  // The target size and the angle the object is shown at.
  DrawTagsTransform transform;
};

ObjectHeader** TextObjectListHead();
// flags: TEXTOBJ_MODIFY refuses a locked object and first gives the layers
// that show the object a copy of their own (unless TEXTOBJ_NO_DETACH);
// TEXTOBJ_PENDING also finds objects freed while layers show them.
enum TextObjectLookupFlag : uint32_t { TEXTOBJ_MODIFY = 1, TEXTOBJ_PENDING = 2, TEXTOBJ_NO_DETACH = 4 };
int32_t FindTextObject(VMState* L, const ObjectID& id, TextObject** out, uint32_t flags);
void FreeTextObjects(VMState* L);
// Frees the pending objects that no layer shows any more.
void PurgePendingTextObjectRecords(VMState* L);
// Installs the lookups the lower subsystems make of text objects.
void InstallTextObjectAccess();

int32_t CreateTextObjectCommand(VMState* L);
int32_t DisplayTextObjectCommand(VMState* L);
int32_t FreeTextObjectCommand(VMState* L);
int32_t ScaleTextObjectCommand(VMState* L);
int32_t CopyTextObjectCommand(VMState* L);
int32_t RotateTextObjectCommand(VMState* L);

}  // namespace ov
