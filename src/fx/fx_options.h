// The option table every transition command accepts.
#pragma once

#include <cstdint>

namespace ov {

struct VMState;
struct TransitionFxState;

// Sets the defaults (a random effect at normal speed with a random
// parameter, undo level 1), then reads the table's keys into the request;
// "dx" and "dy" replace the preset position only when present. A key that is
// not a number raises the VM's argument error. 0 when `table` is no table.
int32_t ParseFxOptions(VMState* L, int table, TransitionFxState* request);

}  // namespace ov
