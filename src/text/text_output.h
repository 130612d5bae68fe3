// The commands that put text on the output target at a position or at the
// display's text cursor, and the line input that echoes at the cursor.
#pragma once

#include <cstdint>

namespace ov {

struct VMState;

// TextOut (x, y, text [, align [, wrap]]) or (x, y, text, table).
int32_t TextOutCommand(VMState* L);
// InKeyStr (type [, maxlen [, hide]]): a line typed at the text cursor.
int32_t InKeyStrCommand(VMState* L);

}  // namespace ov
