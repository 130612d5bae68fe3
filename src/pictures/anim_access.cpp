#include "pictures/anim_access.h"

#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {
AnimAccess g_access{};
}  // namespace

void SetAnimAccess(const AnimAccess& access) { g_access = access; }
const AnimAccess& GetAnimAccess() { return g_access; }

int32_t AnimNotFound(const ObjectID& id) {
  if (id.IsAutomatic()) return ERR_FINDARRAY;
  SetErrorNumber(id.number);
  return ERR_FINDANIM;
}

}  // namespace ov
