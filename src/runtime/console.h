// The one console print function of the player: formatted text to standard
// output, whatever the quiet flag says (the progress printers check it).
#pragma once

#include <cstdarg>

namespace ov {

int PrintF(const char* format, ...) __attribute__((format(printf, 1, 2)));
int VPrintF(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));

}  // namespace ov
