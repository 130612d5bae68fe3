// TextOut: text laid out and put on the output target at a position.
#pragma once

#include <cstdint>

namespace ov {

struct VMState;

// TextOut (x, y, text [, align [, wrap]]) or (x, y, text, table).
int32_t TextOutCommand(VMState* L);

}  // namespace ov
