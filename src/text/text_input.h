// Line input at the text cursor.
#pragma once

#include <cstdint>

namespace ov {

struct VMState;

// InKeyStr (type [, maxlen [, hide]]): the line typed into the current
// display, echoed as it is typed.
int32_t InKeyStrCommand(VMState* L);

}  // namespace ov
