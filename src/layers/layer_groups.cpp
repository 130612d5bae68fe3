/*
 * Hands RegisterGroup the moveobject and sprite command tables, each holding nothing but one null
 * entry, and returns its result; FreeAllSprites does nothing here.
 */
#include "layers/layer_groups.h"

#include "core/group_registration.h"
#include "vm/vm.h"

namespace ov {

namespace {
const CommandEntry kMoveobjectCommands[] = {{nullptr, nullptr}};
const CommandEntry kSpriteCommands[] = {{nullptr, nullptr}};
}  // namespace

int32_t OpenMoveObjectLib(VMState* L) { return RegisterGroup(L, "moveobject", kMoveobjectCommands); }
int32_t OpenSpriteLib(VMState* L) { return RegisterGroup(L, "sprite", kSpriteCommands); }
void FreeAllSprites(VMState*) {}

}  // namespace ov
