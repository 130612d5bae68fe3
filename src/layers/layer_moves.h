// Move lists: up to 512 layer operations collected by AddMove and carried
// out together by DoMove, which repaints the merged areas they touched once.
#pragma once

#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

struct VMState;

ObjectHeader** MoveListHead();
void FreeAllMoveLists();

int32_t AddMoveCmd(VMState* L);
int32_t ClearMoveCmd(VMState* L);
int32_t DoMoveCmd(VMState* L);

}  // namespace ov
