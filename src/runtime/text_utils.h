// Small text, path and bit helpers shared across the player.
#pragma once

#include <cstdint>

namespace ov {

// A new text (release with OSFree) with every "%" doubled, or null when
// the text is empty or holds no "%" (the caller then uses it as it was) or
// memory is short. Used before user text becomes a format.
char* EscapePercent(const char* text);

// Where the directory part of a path ends: writing a zero byte there leaves
// the directory. Leading "/" are skipped; then the last "/" or "\\", or just
// behind the last ":", whichever comes later; with neither, the position after
// the leading slashes.
char* FindFilePart(char* path);
const char* FindFilePart(const char* path);

// Index 0..31 of the lowest set bit; -1 for 0.
constexpr int FindFirstSetBit(uint32_t word) {
  if (word == 0) return -1;
  int index = 0;
  while (!(word & 1u)) {
    word >>= 1;
    ++index;
  }
  return index;
}

}  // namespace ov
