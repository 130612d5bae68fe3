// Text put on the output target: a run in the current style at a
// position, and printing at the display's text cursor.
#pragma once

#include <cstdint>

namespace ov {

struct VMState;

// Draws one line of text with its top-left corner at (x, y).
int32_t DrawTextRun(VMState* L, int32_t x, int32_t y, const char* text, int32_t length);
// Prints at the current display's text cursor: line breaks return to the
// left margin one line lower, tabs go to the next tab stop.
int32_t PrintText(VMState* L, const char* text, int32_t length);

}  // namespace ov
