// The draw and vectorgraphics command groups as the start-up and shutdown
// use them.
#pragma once

#include <cstdint>

namespace ov {

struct VMState;

// Each registers its command table under its group name; 0 or an ERR_ code.
int32_t OpenDrawLib(VMState* L);
int32_t OpenVectorGraphicsLib(VMState* L);
// The draw group's vertex buffers and degree tables.
void FreeDrawBuffers();
// Every path, the dash array and the vector fonts engines made.
void FreeAllPaths(VMState* L);

}  // namespace ov
