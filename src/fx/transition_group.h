// The transitionfx command group as far as the start-up uses it.
#pragma once

#include <cstdint>

namespace ov {

struct VMState;

// Each registers its command table under its group name; 0 or an ERR_ code.
int32_t OpenTransitionFxLib(VMState* L);

}  // namespace ov
