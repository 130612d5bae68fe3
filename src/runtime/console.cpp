#include "runtime/console.h"

#include <cstdio>

namespace ov {

int VPrintF(const char* format, va_list arguments) {
  int written = std::vfprintf(stdout, format, arguments);
  // Progress lines end in "..." without a newline and are completed later;
  // flushing keeps them in order with anything written to standard error.
  std::fflush(stdout);
  return written;
}

int PrintF(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int written = VPrintF(format, arguments);
  va_end(arguments);
  return written;
}

}  // namespace ov
