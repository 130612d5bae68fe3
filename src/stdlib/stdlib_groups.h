// Openers of the standard command groups. Each is called with the globals
// table on top of the stack, registers its commands and constants, and
// answers 0 or an ERR_ code.
#pragma once

#include <cstdint>

namespace ov {

struct VMState;

int32_t OpenStringLib(VMState* L);
int32_t OpenMathLib(VMState* L);
int32_t OpenDosLib(VMState* L);
int32_t OpenSystemLib(VMState* L);
int32_t OpenMemBlockLib(VMState* L);

}  // namespace ov
