/*
 * Registers both command groups with tables that hold just the closing null pair; the two free
 * functions do nothing, as nothing is allocated here.
 */
#include "draw/draw_groups.h"

#include "core/group_registration.h"
#include "vm/vm.h"

namespace ov {

namespace {
const CommandEntry kDrawCommands[] = {{nullptr, nullptr}};
const CommandEntry kVectorgraphicsCommands[] = {{nullptr, nullptr}};
}  // namespace

int32_t OpenDrawLib(VMState* L) { return RegisterGroup(L, "draw", kDrawCommands); }
int32_t OpenVectorGraphicsLib(VMState* L) { return RegisterGroup(L, "vectorgraphics", kVectorgraphicsCommands); }
void FreeDrawBuffers() {}
void FreeAllPaths(VMState*) {}

}  // namespace ov
