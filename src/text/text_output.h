// TextOut: text laid out and put on the output target at a position.
#pragma once

#include <cstdint>
#include <vector>

namespace ov {

struct TextItem;
struct VMState;

// The text and its options from argument `first` on: text [, align [, wrap
// [, encoding]]] (the encoding only with `encodingArg`) or text, table
// ("align", "wordwrap", "encoding", "color", and when `wraps` is given
// "wordwraptable", which it then holds). The item gets the current style.
int32_t ReadTextItemArgs(VMState* L, int first, bool encodingArg, TextItem* item, std::vector<int32_t>* wraps,
                         bool* table);

// TextOut (x, y, text [, align [, wrap]]) or (x, y, text, table).
int32_t TextOutCommand(VMState* L);

}  // namespace ov
