/*
 * Doubles percent signs in text bound for a format and finds where the directory part of a path
 * ends, leaving the input as it was.
 */
#include "runtime/text_utils.h"

#include "os/os_memory.h"

namespace ov {

char* EscapePercent(const char* text) {
  if (!text || !*text) return nullptr;
  size_t percents = 0;
  size_t length = 0;
  for (; text[length]; ++length)
    if (text[length] == '%') ++percents;
  if (percents == 0) return nullptr;
  // Each percent sign needs one more byte and the closing zero another: "50%" has length 3 and one
  // sign, so 5 bytes.
  auto* out = static_cast<char*>(OSAlloc(length + percents + 1, 0));
  if (!out) return nullptr;
  char* p = out;
  for (const char* s = text; *s; ++s) {
    *p++ = *s;
    if (*s == '%') *p++ = '%';
  }
  *p = '\0';
  return out;
}

const char* FindFilePart(const char* path) {
  const char* start = path;
  while (*start == '/') ++start;
  const char* part = start;
  for (const char* p = start; *p; ++p) {
    if (*p == '/' || *p == '\\') {
      part = p;
    } else if (*p == ':') {
      part = p + 1;
    }
  }
  return part;
}

char* FindFilePart(char* path) { return const_cast<char*>(FindFilePart(static_cast<const char*>(path))); }

}  // namespace ov
