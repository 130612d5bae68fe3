// A validating UTF-8 decoder for texts stored with a terminating 0.
#pragma once

#include <cstdint>

namespace ov {

inline constexpr uint32_t kReplacementCharacter = 0xFFFD;

// Decodes the character at *text and advances past it. Returns 0 at the
// terminator (without advancing). A malformed or overlong sequence, a
// surrogate or a value above U+10FFFF gives U+FFFD and advances one byte; a
// continuation byte is never read past the terminator.
uint32_t NextUtf8Character(const char** text);

}  // namespace ov
