// The transitionfx command group: its commands and the effect constants.
#pragma once

#include <cstdint>

namespace ov {

struct VMState;

// Each registers its command table under its group name; 0 or an ERR_ code.
int32_t OpenTransitionFxLib(VMState* L);

}  // namespace ov
