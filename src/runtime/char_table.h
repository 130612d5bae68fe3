// The one character table behind every case-insensitive name of the player
// (commands, constants, labels, option keys, object-data keys, loader names)
// and the comparisons and classes built on it. Characters are ISO-8859-1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ov {

using CharPlane = std::array<uint8_t, 256>;

// Plane numbers of the table, in its storage order.
enum CharPlaneIndex : int {
  CHARPLANE_UPPER = 0,   // upper-case map
  CHARPLANE_GRAPH = 1,   // 1 for printable non-space characters
  CHARPLANE_ALPHA = 2,   // 1 for letters
  CHARPLANE_LOWER = 3,   // lower-case map
  CHARPLANE_UTF8 = 4,    // UTF-8 byte pairs of 0x80..0xFF, two per character
  CHARPLANE_COUNT = 5,
};

namespace char_table_detail {

constexpr CharPlane MakeUpperPlane() {
  CharPlane p{};
  for (int c = 0; c < 256; ++c) {
    bool shifts = (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xF6) || (c >= 0xF8 && c <= 0xFD);
    p[c] = static_cast<uint8_t>(shifts ? c - 0x20 : c);
  }
  return p;
}

constexpr CharPlane MakeGraphPlane() {
  CharPlane p{};
  for (int c = 0; c < 256; ++c) p[c] = ((c >= 0x21 && c <= 0x7E) || c >= 0xA1) ? 1 : 0;
  return p;
}

constexpr CharPlane MakeAlphaPlane() {
  CharPlane p{};
  for (int c = 0; c < 256; ++c) {
    // The multiplication (0xD7) and division (0xF7) signs sit among the
    // accented letters but are no letters.
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                  (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7);
    p[c] = letter ? 1 : 0;
  }
  return p;
}

constexpr CharPlane MakeLowerPlane() {
  CharPlane p{};
  for (int c = 0; c < 256; ++c) {
    bool shifts = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDD);
    p[c] = static_cast<uint8_t>(shifts ? c + 0x20 : c);
  }
  return p;
}

constexpr CharPlane MakeUtf8Plane() {
  CharPlane p{};
  for (int c = 0x80; c < 0x100; ++c) {
    p[2 * (c - 0x80)] = static_cast<uint8_t>(0xC0 + (c >> 6));
    p[2 * (c - 0x80) + 1] = static_cast<uint8_t>(0x80 + (c & 0x3F));
  }
  return p;
}

}  // namespace char_table_detail

// The five planes, 256 bytes each, indexed by CharPlaneIndex.
inline constexpr std::array<CharPlane, CHARPLANE_COUNT> CharTable = {
    char_table_detail::MakeUpperPlane(), char_table_detail::MakeGraphPlane(),
    char_table_detail::MakeAlphaPlane(), char_table_detail::MakeLowerPlane(),
    char_table_detail::MakeUtf8Plane(),
};

constexpr uint8_t ToUpperChar(uint8_t c) { return CharTable[CHARPLANE_UPPER][c]; }
constexpr uint8_t ToLowerChar(uint8_t c) { return CharTable[CHARPLANE_LOWER][c]; }

// Plane 1 / plane 2 entry; 0 for values outside a byte.
constexpr int IsGraphChar(int c) { return (c >= 0 && c <= 255) ? CharTable[CHARPLANE_GRAPH][c] : 0; }
constexpr int IsAlphaChar(int c) { return (c >= 0 && c <= 255) ? CharTable[CHARPLANE_ALPHA][c] : 0; }
constexpr int IsAlnumChar(int c) { return (c >= '0' && c <= '9') ? 1 : IsAlphaChar(c); }

// 0 when equal ignoring case, otherwise the difference of the upper-case
// values of the first differing characters (a's minus b's).
int StrCaseCmp(const char* a, const char* b);
// The same over at most n characters.
int StrNCaseCmp(const char* a, const char* b, size_t n);

// Length-aware forms for names that are not zero-terminated. A shorter text
// compares as if it ended in a zero byte.
int StrCaseCmp(std::string_view a, std::string_view b);
bool StrCaseEqual(std::string_view a, std::string_view b);

// Lower-cases the text in place (the form names are stored under for lookup)
// and returns it.
char* StrToLower(char* text);
void StrToLower(std::string& text);
std::string LowerCased(std::string_view text);

}  // namespace ov
