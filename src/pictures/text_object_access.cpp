#include "pictures/text_object_access.h"

#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {
TextObjectAccess g_access{};
}  // namespace

void SetTextObjectAccess(const TextObjectAccess& access) { g_access = access; }

int32_t FindTextObjectImages(VMState* L, const ObjectID& id, TextObjectImages* out, uint32_t flags) {
  if (g_access.find) return g_access.find(L, id, out, flags);
  if (id.IsAutomatic()) return ERR_FINDARRAY;
  SetErrorNumber(id.number);
  return ERR_FINDTEXTOBJECT;
}

void PurgePendingTextObjects(VMState* L) {
  if (g_access.purgePending) g_access.purgePending(L);
}

}  // namespace ov
