// GetAvailableFonts: the table of the installed fonts.
#pragma once

#include <cstdint>

namespace ov {

struct VMState;

int32_t GetAvailableFontsCommand(VMState* L);

}  // namespace ov
