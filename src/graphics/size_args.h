// The width and height arguments of the commands that scale an object to a
// new size: brushes, anims, text objects, sprites, background pictures and
// the display all read them alike.
#pragma once

#include <cstdint>

namespace ov {

struct VMState;

// Arguments n and n + 1 as the new size of an object of width x height:
// each a size (a number, or a text "N" or "N%" of the current width or
// height, cut to whole pixels), one of them may be KEEPASPRAT. 0 with the new
// size, or ERR_BADDIMENSIONS for a size below 1 and ERR_WRONGUSAGE when both
// keep the aspect (KeepAspectSize); unreadable texts raise ERR_PERCENTFORMAT.
int32_t ScaleSizeArgs(VMState* L, int n, int32_t width, int32_t height, int32_t* newWidth, int32_t* newHeight);

}  // namespace ov
