/*
 * Registers the anim command group with a table that holds only its null terminator, so there are
 * no commands yet and nothing to free.
 */
#include "media/media_groups.h"

#include "core/group_registration.h"
#include "vm/vm.h"

namespace ov {

namespace {

const CommandEntry kAnimCommands[] = {{nullptr, nullptr}};

}  // namespace

int32_t OpenAnimLib(VMState* L) { return RegisterGroup(L, "anim", kAnimCommands); }

void FreeAllAnims(VMState*) {}

}  // namespace ov
