#include "runtime/console.h"

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

size_t PrintBytes(std::string_view text) {
  const size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return written;
}

namespace {
std::FILE* g_console_input = nullptr;
}  // namespace

void SetSystemConsoleInput(std::FILE* input) { g_console_input = input; }

size_t ReadSystemConsoleLine(char* buffer, size_t size) {
  if (size == 0) return 0;
  buffer[0] = '\0';
  std::FILE* in = g_console_input != nullptr ? g_console_input : stdin;
  const int limit = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
  if (std::fgets(buffer, limit, in) == nullptr) {
    buffer[0] = '\0';
    return 0;
  }
  return std::strlen(buffer);
}

bool AwaitSystemConsoleInput(bool (*stop)()) {
  constexpr int kStopPollMilliseconds = 100;
  std::FILE* in = g_console_input != nullptr ? g_console_input : stdin;
  const int descriptor = fileno(in);
  if (descriptor < 0) return true;
  for (;;) {
#ifdef __GLIBC__
    // What the stream has read ahead already is not seen by poll.
    if (in->_IO_read_ptr < in->_IO_read_end) return true;
#endif
    if (stop()) return false;
    pollfd entry{descriptor, POLLIN, 0};
    const int ready = poll(&entry, 1, kStopPollMilliseconds);
    if (ready > 0 || (ready < 0 && errno != EINTR)) return true;
  }
}

}  // namespace ov
