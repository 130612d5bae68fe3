// Conversion between ISO-8859-1 (the player's own character set) and UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ov {

enum Charset : int {
  CHARSET_LATIN1 = 0,
  CHARSET_UTF8 = 1,
};

// A new text owned by the caller (release it with FreeConvertedText), or null
// for an unsupported pair (equal ones included), a null text or short memory.
char* ConvertCharset(const char* text, int from, int to);
void FreeConvertedText(char* text);

// A new text of at most 2 x length + 1 bytes; null when memory is short.
char* Latin1ToUtf8(const char* text);
// Writes the Latin-1 form of a UTF-8 text into `out` (which needs the source
// length plus one bytes), terminated; returns the source length. Characters
// beyond Latin-1 and malformed sequences each become one "?"; nothing past
// the source's terminating zero is read.
size_t Utf8ToLatin1(const char* text, char* out);

std::string Latin1ToUtf8(std::string_view text);
std::string Utf8ToLatin1(std::string_view text);

}  // namespace ov
