// How the clipboard commands reach brushes: the brush group installs these
// when it opens, before any script runs.
#pragma once

#include <cstdint>

#include "platform/x11/x_clipboard.h"
#include "runtime/object_header.h"

namespace ov {

struct VMState;

struct ClipboardBrushHooks {
  // Fills the picture of the brush (size, bitmap, mask, alpha channel); 0 or
  // the lookup's error.
  int32_t (*get_brush)(VMState* L, const ObjectID& id, ClipboardOffer* picture);
  // Makes a brush of the picture with an automatic identifier, which it
  // pushes; the brush takes the bitmaps. 0 or an error (the bitmaps are then
  // the caller's still).
  int32_t (*add_brush)(VMState* L, ClipboardReadRecord* picture);
};
void SetClipboardBrushHooks(const ClipboardBrushHooks& hooks);
const ClipboardBrushHooks& GetClipboardBrushHooks();

}  // namespace ov
