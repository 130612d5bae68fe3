// The brush and bgpic command groups as far as the start-up and shutdown
// use them: their openers and the free-all functions of shutdown.
#pragma once

#include <cstdint>

namespace ov {

struct VMState;

// Each registers its command table under its group name; 0 or an ERR_ code.
int32_t OpenBrushLib(VMState* L);
int32_t OpenBGPicLib(VMState* L);
// Every brush, the fallback display and the clip scratch.
void FreeBrushGroup(VMState* L);
void FreeAllBGPics(VMState* L);
// The cached scaling step tables.
void FreeScaleTables();

}  // namespace ov
