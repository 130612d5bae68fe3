// The call log of the test plugins that stand in for adapters: with the
// environment variable a plugin names set, every call it reports becomes
// one line of the file that variable names, so that a player run can be
// checked afterwards.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace ov::test {

inline void AppendCallLogLine(const char* variable, const char* format, va_list arguments)
    __attribute__((format(printf, 2, 0)));
inline void AppendCallLogLine(const char* variable, const char* format, va_list arguments) {
  const char* path = std::getenv(variable);
  if (path == nullptr) return;
  std::FILE* file = std::fopen(path, "a");
  if (file == nullptr) return;
  std::vfprintf(file, format, arguments);
  std::fputc('\n', file);
  std::fclose(file);
}

}  // namespace ov::test
