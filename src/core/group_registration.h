// What every command-group opener does with its command table: record the
// group under its name and make each command a global function (the opener
// is called with the globals table on top of the stack).
#pragma once

#include <cstdint>

namespace ov {

struct VMState;
struct CommandEntry;

// 0 or ERR_MEM.
int32_t RegisterGroup(VMState* L, const char* name, const CommandEntry* commands);

}  // namespace ov
