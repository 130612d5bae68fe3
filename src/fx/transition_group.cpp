#include "fx/transition_group.h"

#include "core/group_registration.h"
#include "fx/fx_effects.h"
#include "vm/vm.h"

namespace ov {

namespace {
const CommandEntry kTransitionfxCommands[] = {{nullptr, nullptr}};
}  // namespace

int32_t OpenTransitionFxLib(VMState* L) {
  if (int32_t err = RegisterGroup(L, "transitionfx", kTransitionfxCommands)) return err;
  RegisterConstants(L, FxConstants().data(), 0);
  return 0;
}

}  // namespace ov
