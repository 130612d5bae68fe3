#include "fx/transition_group.h"

#include "core/group_registration.h"
#include "vm/vm.h"

namespace ov {

namespace {
const CommandEntry kTransitionfxCommands[] = {{nullptr, nullptr}};
}  // namespace

int32_t OpenTransitionFxLib(VMState* L) { return RegisterGroup(L, "transitionfx", kTransitionfxCommands); }

}  // namespace ov
