// One pass of the X11 event loop: reads what the X connections delivered.
#pragma once

#include <cstdint>

namespace ov {

struct VMState;

// 1 when the script must stop, with the error (or 0 for a quit) in *error;
// else 0. A lost server ends the script with ERR_XDISPLAY.
int HandleXEvents(VMState* state, int32_t* error);

}  // namespace ov
