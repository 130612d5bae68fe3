// What the picture, layer and transition code need of text objects, which
// the text group (a higher subsystem) keeps and installs these entries for
// when it opens, before any script runs.
#pragma once

#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

struct BitmapHandle;
struct VMState;

// The images of a text object, owned by the object. `locked` counts the
// uses that forbid modifying it (a move or a transition running on it).
struct TextObjectImages {
  BitmapHandle* bitmap = nullptr;
  BitmapHandle* mask = nullptr;
  BitmapHandle* alpha = nullptr;
  int32_t width = 0, height = 0;
  // Where the image's top-left lies relative to the object's position.
  int32_t offsetX = 0, offsetY = 0;
  // Whether its text is anti-aliased (so scaled copies are smoothed).
  bool smooth = false;
  uint32_t* locked = nullptr;
};

// FindTextObjectImages flags: TEXTOBJECTS_PENDING also finds an object the
// script freed while layers still show it (the layer engine's lookups).
enum TextObjectImagesFlag : uint32_t { TEXTOBJECTS_PENDING = 1 };

struct TextObjectAccess {
  int32_t (*find)(VMState* L, const ObjectID& id, TextObjectImages* out, uint32_t flags);
  // Frees the objects freed by the script that no layer shows any more.
  void (*purgePending)(VMState* L);
};
void SetTextObjectAccess(const TextObjectAccess& access);
// The text object's images; the lookup error when there is none.
int32_t FindTextObjectImages(VMState* L, const ObjectID& id, TextObjectImages* out, uint32_t flags = 0);
void PurgePendingTextObjects(VMState* L);

}  // namespace ov
