/*
 * Checks CharTable plane by plane against lists of character runs, then the case, class and
 * comparison functions against worked cases. ExpectMapPlane and ExpectClassPlane first have
 * ExpectPlaneCoversAll confirm that the runs are complete, then compare each entry, so a changed
 * table entry is reported with its plane and character. The UTF-8 plane holds two bytes per
 * character and is checked by loops of its own. The comparison and lower-casing tests lean on
 * characters such as 0xDF and 0xFE, which have no case pair in the table.
 */
#include "runtime/char_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace ov {
namespace {

// One run of consecutive characters and what a plane holds for them: the
// character plus `offset` for the case maps, a constant for the classes.
struct PlaneRun {
  int first;
  // Inclusive, so a run for a single character has first equal to last.
  int last;
  int value;  // offset for maps, entry for classes
};

// Each run must start one past the end of the run before it and the last must end at 255, so a
// mistyped list cannot leave characters unchecked. A failed ASSERT leaves only this helper; the
// caller still compares the runs it was given.
void ExpectPlaneCoversAll(const std::vector<PlaneRun>& runs) {
  int next = 0;
  for (const PlaneRun& r : runs) {
    ASSERT_EQ(r.first, next) << "runs must cover 0..255 without gaps";
    ASSERT_LE(r.first, r.last);
    next = r.last + 1;
  }
  ASSERT_EQ(next, 256);
}

// The value is added to the character: with -0x20 for the run 0x61 to 0x7A, entry 0x61 must hold
// 0x41.
void ExpectMapPlane(CharPlaneIndex plane, const std::vector<PlaneRun>& runs) {
  ExpectPlaneCoversAll(runs);
  for (const PlaneRun& r : runs)
    for (int c = r.first; c <= r.last; ++c)
      EXPECT_EQ(CharTable[plane][c], c + r.value) << "plane " << plane << " char 0x" << std::hex << c;
}

// The value is the entry itself, equal for the whole run, where the map form expects a different
// entry for each character.
void ExpectClassPlane(CharPlaneIndex plane, const std::vector<PlaneRun>& runs) {
  ExpectPlaneCoversAll(runs);
  for (const PlaneRun& r : runs)
    for (int c = r.first; c <= r.last; ++c)
      EXPECT_EQ(CharTable[plane][c], r.value) << "plane " << plane << " char 0x" << std::hex << c;
}

TEST(CharTable, UpperCasePlane) {
  ExpectMapPlane(CHARPLANE_UPPER, {
                                      {0x00, 0x60, 0},
                                      {0x61, 0x7A, -0x20},  // a..z
                                      {0x7B, 0xDF, 0},      // includes sharp s 0xDF
                                      {0xE0, 0xF6, -0x20},
                                      {0xF7, 0xF7, 0},  // division sign
                                      {0xF8, 0xFD, -0x20},
                                      {0xFE, 0xFF, 0},  // thorn and y-diaeresis stay
                                  });
  EXPECT_EQ(ToUpperChar('q'), 'Q');
  EXPECT_EQ(ToUpperChar(0xE9), 0xC9);
}

TEST(CharTable, GraphicClassPlane) {
  ExpectClassPlane(CHARPLANE_GRAPH, {
                                        {0x00, 0x20, 0},  // controls and space
                                        {0x21, 0x7E, 1},
                                        {0x7F, 0xA0, 0},  // DEL, C1 controls, no-break space
                                        {0xA1, 0xFF, 1},
                                    });
  EXPECT_EQ(IsGraphChar('!'), 1);
  EXPECT_EQ(IsGraphChar(' '), 0);
  EXPECT_EQ(IsGraphChar(256), 0);
  // Cut to a byte, -1 would be 0xFF, which is a graphic character, so the 0 shows that the range
  // is checked first.
  EXPECT_EQ(IsGraphChar(-1), 0);
}

TEST(CharTable, LetterPlane) {
  ExpectClassPlane(CHARPLANE_ALPHA, {
                                        {0x00, 0x40, 0},
                                        {0x41, 0x5A, 1},
                                        {0x5B, 0x60, 0},
                                        {0x61, 0x7A, 1},
                                        {0x7B, 0xBF, 0},
                                        {0xC0, 0xD6, 1},
                                        {0xD7, 0xD7, 0},  // multiplication sign
                                        {0xD8, 0xF6, 1},
                                        {0xF7, 0xF7, 0},  // division sign
                                        {0xF8, 0xFF, 1},
                                    });
  // The low byte 0xFF is a letter; the result 0 shows that larger values are not wrapped into the
  // table.
  EXPECT_EQ(IsAlphaChar(0x1FF), 0);
  // Digits count as alphanumeric although the letter plane holds 0 for them, while the underscore
  // is in neither group.
  struct {
    int c;
    int alnum;
  } cases[] = {{'0', 1}, {'9', 1}, {'a', 1}, {'Z', 1}, {'_', 0}, {0xE9, 1}, {0xD7, 0}, {300, 0}};
  for (auto& k : cases) EXPECT_EQ(IsAlnumChar(k.c), k.alnum) << k.c;
}

TEST(CharTable, LowerCasePlane) {
  ExpectMapPlane(CHARPLANE_LOWER, {
                                      {0x00, 0x40, 0},
                                      {0x41, 0x5A, 0x20},  // A..Z
                                      {0x5B, 0xBF, 0},
                                      {0xC0, 0xD6, 0x20},
                                      {0xD7, 0xD7, 0},  // multiplication sign
                                      {0xD8, 0xDD, 0x20},
                                      {0xDE, 0xFF, 0},  // thorn, sharp s and the lower half stay
                                  });
  EXPECT_EQ(ToLowerChar('Q'), 'q');
  EXPECT_EQ(ToLowerChar(0xDE), 0xDE);
}

TEST(CharTable, Utf8PairPlane) {
  // Known encodings spelled out, then the two-byte rule for every character.
  struct {
    int c;
    uint8_t b0, b1;
  } known[] = {{0x80, 0xC2, 0x80}, {0xA0, 0xC2, 0xA0}, {0xA9, 0xC2, 0xA9}, {0xBF, 0xC2, 0xBF},
               {0xC0, 0xC3, 0x80}, {0xE9, 0xC3, 0xA9}, {0xFF, 0xC3, 0xBF}};
  for (auto& k : known) {
    // The plane starts at character 0x80 with two bytes each, so the pair for 0xE9 lies at 2 *
    // 0x69 = 210 and 211.
    EXPECT_EQ(CharTable[CHARPLANE_UTF8][2 * (k.c - 0x80)], k.b0) << k.c;
    EXPECT_EQ(CharTable[CHARPLANE_UTF8][2 * (k.c - 0x80) + 1], k.b1) << k.c;
  }
  const std::string e_acute = "\u00e9";  // the compiler's own UTF-8 encoding
  ASSERT_EQ(e_acute.size(), 2u);
  EXPECT_EQ(CharTable[CHARPLANE_UTF8][2 * (0xE9 - 0x80)], static_cast<uint8_t>(e_acute[0]));
  EXPECT_EQ(CharTable[CHARPLANE_UTF8][2 * (0xE9 - 0x80) + 1], static_cast<uint8_t>(e_acute[1]));
  for (int c = 0x80; c < 0x100; ++c) {
    // Joins five bits of the first byte with six of the second: for 0xE9 the pair C3 A9 gives (3
    // << 6) | 0x29 = 0xE9.
    int decoded = ((CharTable[CHARPLANE_UTF8][2 * (c - 0x80)] & 0x1F) << 6) |
                  (CharTable[CHARPLANE_UTF8][2 * (c - 0x80) + 1] & 0x3F);
    EXPECT_EQ(decoded, c);
    // The decoding above masks off the top two bits, so the continuation mark 10 needs a check of
    // its own.
    EXPECT_EQ(CharTable[CHARPLANE_UTF8][2 * (c - 0x80) + 1] & 0xC0, 0x80);
  }
}

TEST(CharTable, CaseInsensitiveComparison) {
  struct {
    const char* a;
    const char* b;
    int sign;  // -1, 0, 1
  } cases[] = {
      {"Display", "DISPLAY", 0},
      {"stra\xdf" "e", "STRASSE", 1},  // 0xDF has no upper-case pair
      {"\xe9t\xe9", "\xc9T\xc9", 0},
      {"\xfe", "\xde", 1},  // thorn is not folded
      {"abc", "abd", -1},
      {"ab", "abc", -1},
      {"", "", 0},
      {"b", "A", 1},
  };
  for (auto& k : cases) {
    int r = StrCaseCmp(k.a, k.b);
    // Reduces the result to -1, 0 or 1, as the cases state only the sign.
    EXPECT_EQ((r > 0) - (r < 0), k.sign) << k.a << " vs " << k.b;
    int v = StrCaseCmp(std::string_view(k.a), std::string_view(k.b));
    EXPECT_EQ((v > 0) - (v < 0), k.sign) << k.a << " vs " << k.b;
    EXPECT_EQ(StrCaseEqual(k.a, k.b), k.sign == 0);
  }
  // The result is the difference of the upper-case values.
  EXPECT_EQ(StrCaseCmp("abc", "ABE"), 'C' - 'E');
  // The shorter text runs out first, so its terminator 0 is compared with 'C'.
  EXPECT_EQ(StrCaseCmp("ab", "abc"), -'C');
  const char* same = "x";
  EXPECT_EQ(StrCaseCmp(same, same), 0);
  // Length-aware form: an embedded zero still orders the longer text last.
  EXPECT_GT(StrCaseCmp(std::string_view("ab\0", 3), std::string_view("ab")), 0);
  // The lengths 3 and 2 differ, which is enough to make the texts unequal although both read "ab"
  // as C strings.
  EXPECT_FALSE(StrCaseEqual(std::string_view("ab\0", 3), "ab"));
}

// The limit counts characters: 7 stops before the differing digits and 8 reaches them. A limit of
// 10 on two-character texts ends at the terminators, and a limit of 0 compares nothing and so
// reports equality.
TEST(CharTable, BoundedComparison) {
  struct {
    const char* a;
    const char* b;
    size_t n;
    bool equal;
  } cases[] = {
      {"Display1", "DISPLAY2", 7, true}, {"Display1", "DISPLAY2", 8, false}, {"ab", "AB", 10, true},
      {"ab", "ABC", 3, false},           {"abc", "xyz", 0, true},            {"\xe0x", "\xc0y", 1, true},
  };
  for (auto& k : cases) EXPECT_EQ(StrNCaseCmp(k.a, k.b, k.n) == 0, k.equal) << k.a << " " << k.b << " " << k.n;
}

TEST(CharTable, LowerCasingInPlace) {
  // Of the four high characters only 0xC9 has a lower-case partner, 0xE9; the other three must
  // come back unchanged.
  char text[] = "LoadBrush \xc9\xde\xdf\xd7";
  EXPECT_EQ(StrToLower(text), text);
  EXPECT_STREQ(text, "loadbrush \xe9\xde\xdf\xd7");
  std::string s = "CreateDISPLAY";
  StrToLower(s);
  EXPECT_EQ(s, "createdisplay");
  // The explicit length carries the zero byte along, and the B behind it must still be lowered.
  EXPECT_EQ(LowerCased(std::string_view("A\0B", 3)), std::string("a\0b", 3));
}

}  // namespace
}  // namespace ov
