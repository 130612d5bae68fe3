/*
 * Forwards text object lookups and purges through one table of function pointers, which start out
 * null, so SetTextObjectAccess must run first.
 */
#include "pictures/text_object_access.h"

namespace ov {

namespace {
TextObjectAccess g_access{};
}  // namespace

void SetTextObjectAccess(const TextObjectAccess& access) { g_access = access; }

int32_t FindTextObjectImages(VMState* L, const ObjectID& id, TextObjectImages* out, uint32_t flags) {
  return g_access.find(L, id, out, flags);
}

void PurgePendingTextObjects(VMState* L) { g_access.purgePending(L); }

}  // namespace ov
