/*
 * Keeps the script's font objects in one linked list and turns waiting colour glyphs into bitmaps.
 * An object is added at the tail, found by its ID, and unlinked before it is freed. The objects
 * merely point at cached fonts, so RealizeFontBitmaps walks the cache instead of this list.
 */
#include "text/font_objects.h"

#include "core/object_data.h"
#include "graphics/argb_arrays.h"
#include "os/os_memory.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "text/fonts/bitmap_font.h"
#include "text/fonts/font_layer.h"

namespace ov {

namespace {
ObjectHeader* g_fontObjects = nullptr;

// Works on the links themselves, so the head needs no special case. An object that is not in the
// list is ignored.
void Unlink(FontObject* object) {
  for (ObjectHeader** link = &g_fontObjects; *link; link = &(*link)->next) {
    if (*link == &object->header) {
      *link = object->header.next;
      return;
    }
  }
}

int32_t RealizeOne(FontRecord* font) {
  // Non-null pixels mark a font that still waits for its bitmap, so repeated calls skip those
  // already done.
  if (!font->pendingPixels) return 0;
  const int32_t err = BitmapFromARGB(font->pendingPixels, kColourFontKey, font->pendingWidth, font->pendingHeight,
                                     font->pendingWidth, false, 0, nullptr, &font->glyphBitmap, &font->glyphMask,
                                     nullptr);
  // On failure the pixels stay in place, and a later call can try again.
  if (err) return err;
  OSFree(font->pendingPixels);
  font->pendingPixels = nullptr;
  return 0;
}
}  // namespace

ObjectHeader** FontObjectListHead() { return &g_fontObjects; }

int32_t FindFont(const ObjectID& id, FontObject** out) {
  for (ObjectHeader* h = g_fontObjects; h; h = h->next) {
    if (h->HasIdentifier(id)) {
      *out = reinterpret_cast<FontObject*>(h);
      return 0;
    }
  }
  if (id.IsAutomatic()) return ERR_FINDARRAY;
  SetErrorNumber(id.number);
  return ERR_FINDFONT2;
}

int32_t AddFontObject(bool automatic, int32_t number, FontRecord* font, FontObject** out) {
  auto* object = static_cast<FontObject*>(OSAlloc(sizeof(FontObject), 1));
  if (!object) return ERR_MEM;
  object->header.type = OBJ_FONT;
  object->header.id_number = automatic ? 0 : number;
  // An automatic object is identified by its own address, a numbered one by its number with a null
  // pointer here.
  object->header.id_pointer = automatic ? object : nullptr;
  object->font = font;
  ObjectHeader** link = &g_fontObjects;
  while (*link) link = &(*link)->next;
  *link = &object->header;
  *out = object;
  return 0;
}

int32_t CloseFontObject(VMState* L, const ObjectID& id) {
  FontObject* object = nullptr;
  if (int32_t err = FindFont(id, &object)) return err;
  Unlink(object);
  // Without a VM the object data is left alone and just the record is freed.
  if (L) FreeObjectData(L, &object->header);
  OSFree(object);
  return 0;
}

void FreeFontObjects(VMState* L) {
  while (g_fontObjects) {
    auto* object = reinterpret_cast<FontObject*>(g_fontObjects);
    Unlink(object);
    if (L) FreeObjectData(L, &object->header);
    OSFree(object);
  }
}

int32_t RealizeFontBitmaps() {
  // Every cached font, which includes those of the font objects.
  int32_t first = 0;
  ForEachCachedFont([&](FontRecord* font) {
    const int32_t err = RealizeOne(font);
    // Keeps the first error but goes on, so one failing font does not hold back the others.
    if (err && !first) first = err;
  });
  return first;
}

}  // namespace ov
