/*
 * Holds the table of entry points through which picture code reaches anims, with helpers that free
 * decoded frames and word failed lookups.
 */
#include "pictures/anim_access.h"

#include "graphics/bitmap.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {
AnimAccess g_access{};
}  // namespace

void SetAnimAccess(const AnimAccess& access) { g_access = access; }
const AnimAccess& GetAnimAccess() { return g_access; }

void DropOwnedFrame(AnimFrameImages* f) {
  if (!f->owned) return;
  DeleteBitmap(f->bitmap);
  DeleteMaskBitmap(f->mask);
  DeleteAlphaBitmap(f->alpha);
  // Clearing the planes and the flag makes a second call on the same frame do nothing.
  f->bitmap = f->mask = f->alpha = nullptr;
  f->owned = false;
}

int32_t AnimNotFound(const ObjectID& id) {
  if (id.IsAutomatic()) return ERR_FINDARRAY;
  SetErrorNumber(id.number);
  return ERR_FINDANIM;
}

}  // namespace ov
