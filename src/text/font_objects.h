// The script's font objects (type FONT): a record that names a cached
// font. Closing the object leaves the font in the cache.
#pragma once

#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

struct FontRecord;
struct VMState;

struct FontObject {
  ObjectHeader header;
  FontRecord* font;
};

ObjectHeader** FontObjectListHead();
int32_t FindFont(const ObjectID& id, FontObject** out);
int32_t AddFontObject(bool automatic, int32_t number, FontRecord* font, FontObject** out);
int32_t CloseFontObject(VMState* L, const ObjectID& id);
void FreeFontObjects(VMState* L);
// Turns colour glyph strips loaded before any display into bitmaps.
int32_t RealizeFontBitmaps();

}  // namespace ov
