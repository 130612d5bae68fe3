// The text command group as far as the start-up and shutdown use it.
#pragma once

#include <cstdint>

namespace ov {

struct VMState;

// Each registers its command table under its group name; 0 or an ERR_ code.
int32_t OpenTextLib(VMState* L);
// Opens the default font and makes it the current text font.
int32_t InitTextFont();
// Text objects, fonts, font paths and word-wrap buffers.
void FreeTextResources(VMState* L);

}  // namespace ov
