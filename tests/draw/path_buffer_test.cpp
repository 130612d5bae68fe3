// The path command buffer in its exact byte layout, command by command.
#include <cstring>
#include <vector>

#include "path_group_support.h"

namespace ov::test {
namespace {

// The expected bytes, written independently of the path code.
struct Bytes {
  // Grows only at the end, and each writer returns the object itself, so an expected layout reads
  // left to right in buffer order.
  std::vector<uint8_t> b;
  // Shifting puts the lowest byte first whatever the host's byte order: W(100) gives 64 00 00 00
  // in hex.
  Bytes& W(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  // The bit pattern is copied, not converted, so -1.5 or 0.7 must match to the last bit.
  Bytes& D(double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  // Writes exactly the padded count: the text, then zeros. A count no larger than the text's
  // length would leave out the terminator.
  Bytes& S(const char* text, size_t padded) {
    const size_t n = std::strlen(text);
    for (size_t i = 0; i < padded; ++i) b.push_back(i < n ? static_cast<uint8_t>(text[i]) : 0);
    return *this;
  }
};

// Returns a copy, so a result stays valid when a later command moves or frees the path's buffer.
// The end word behind the last command is not part of it.
std::vector<uint8_t> Used(const PathObject* p) {
  return std::vector<uint8_t>(p->buffer, p->buffer + p->UsedLength());
}

class PathBuffer : public PathGroupTest {};

// Starting path 1 again for each case frees the previous one, so each command is written at the
// front of a new buffer.
TEST_F(PathBuffer, EveryCommandInItsLayout) {
  struct Case {
    const char* command;
    std::vector<double> args;
    Bytes expected;
  };
  // Moves, lines and curves carry a second word, 1 for the relative form. An arc's last word is 1
  // when the argument is left out, and 0.7 is stored as 0, so the fraction is dropped. A circle
  // becomes an arc with its radius written twice and angles 0 to 360.
  const std::vector<Case> cases = {
      {"MoveTo", {10, 20}, Bytes().W(1).W(0).D(10).D(20)},
      {"RelMoveTo", {-1.5, 2}, Bytes().W(1).W(1).D(-1.5).D(2)},
      {"LineTo", {3, 4}, Bytes().W(2).W(0).D(3).D(4)},
      {"RelLineTo", {5, 6}, Bytes().W(2).W(1).D(5).D(6)},
      {"CurveTo", {1, 2, 3, 4, 5, 6}, Bytes().W(3).W(0).D(1).D(2).D(3).D(4).D(5).D(6)},
      {"RelCurveTo", {1, 2, 3, 4, 5, 6}, Bytes().W(3).W(1).D(1).D(2).D(3).D(4).D(5).D(6)},
      {"StartSubPath", {}, Bytes().W(5)},
      {"ClosePath", {}, Bytes().W(6)},
      {"AddArcToPath", {1, 2, 3, 4, 5, 6}, Bytes().W(7).D(1).D(2).D(3).D(4).D(5).D(6).W(1)},
      {"AddArcToPath", {1, 2, 3, 4, 5, 6, 0.7}, Bytes().W(7).D(1).D(2).D(3).D(4).D(5).D(6).W(0)},
      {"AddCircleToPath", {1, 2, 3}, Bytes().W(7).D(1).D(2).D(3).D(3).D(0).D(360).W(1)},
      {"AddEllipseToPath", {1, 2, 3, 4}, Bytes().W(7).D(1).D(2).D(3).D(4).D(0).D(360).W(1)},
      {"AddBoxToPath", {1, 2, 3, 4}, Bytes().W(8).D(1).D(2).D(3).D(4).W(0).W(0).W(0).W(0)},
  };
  for (const Case& k : cases) {
    PathObject* p = NewPath(1);
    ASSERT_EQ(Call(k.command,
                   [&] {
                     VMPushNumber(L, 1);
                     for (double a : k.args) VMPushNumber(L, a);
                     // The count covers the path number too: MoveTo with two coordinates reports 3
                     // arguments.
                     return 1 + static_cast<int>(k.args.size());
                   }),
              0)
        << k.command;
    EXPECT_EQ(Used(p), k.expected.b) << k.command;
    // The first command allocates 1024 bytes, far more than the longest case here, 56 bytes for a
    // curve or an arc.
    EXPECT_EQ(p->capacity, 1024) << k.command;
    // A zero word must follow the last command to mark the end. It is copied out because writePos
    // need not be aligned for a wider read.
    uint32_t end;
    std::memcpy(&end, p->writePos, 4);
    EXPECT_EQ(end, 0u) << k.command;
  }
}

// A single corner's field wins over roundlevel, and levels are held to 0 to 100. So a is -3 and
// becomes 0, b stays 0, c has no field and takes 50, and d drops from 150 to 100.
TEST_F(PathBuffer, BoxCornersFromTheOptions) {
  PathObject* p = NewPath(1);
  ASSERT_EQ(Call("AddBoxToPath",
                 [&] {
                   for (double v : {1.0, 1.0, 2.0, 3.0, 4.0}) VMPushNumber(L, v);
                   VMNewTable(L);
                   const std::pair<const char*, double> fields[] = {
                       {"roundlevel", 50}, {"cornerb", 0}, {"cornerd", 150}, {"cornera", -3}};
                   for (auto [key, value] : fields) {
                     // With key and value pushed, the table sits at -3. The call takes both off
                     // again, which leaves the table on top for the next field.
                     VMPushString(L, key);
                     VMPushNumber(L, value);
                     VMRawSet(L, -3);
                   }
                   // Six arguments: the path number, four box numbers and the table.
                   return 6;
                 }),
            0);
  EXPECT_EQ(Used(p), Bytes().W(8).D(1).D(2).D(3).D(4).W(0).W(0).W(50).W(100).b);
}

TEST_F(PathBuffer, CommandsFollowEachOtherPacked) {
  PathObject* p = NewPath(1);
  ASSERT_EQ(Call("StartSubPath", Args(1, {})), 0);
  ASSERT_EQ(Call("LineTo", Args(1, {1, 2})), 0);
  ASSERT_EQ(Call("ClosePath", Args(1, {})), 0);
  // The line's numbers start on 4-byte boundaries, not 8-byte ones.
  EXPECT_EQ(Used(p), Bytes().W(5).W(2).W(0).D(1).D(2).W(6).b);
  // 4 bytes for the subpath, 24 for the line and 4 for the close. The line's first number
  // therefore lies at offset 12.
  EXPECT_EQ(p->UsedLength(), 32);
}

// A font the text commands can use: the inbuilt engine only keeps the face
// pointer in its table.
VectorFontNode* g_fonts = nullptr;
int g_faceStandIn = 0;
// The size given here, 24, comes back as the third word of each text command.
int32_t TestFont(VMState*, VectorTextFont* out) {
  out->vectorFonts = &g_fonts;
  out->face = &g_faceStandIn;
  out->sizePixels = 24;
  return 0;
}
int32_t Utf8Default() { return 1; }

// The terminator is counted first, then the length goes up to the next multiple of 4, with four
// more bytes if it already is one: "abc" needs 4 and takes 8, "abcd" needs 5 and takes 8. Encoding
// 0 turns the byte E9 into the two bytes C3 A9, and padding follows the converted length.
TEST_F(PathBuffer, TextIsPaddedAndConverted) {
  SetVectorTextHooks(VectorTextHooks{TestFont, Utf8Default, nullptr});
  struct Case {
    const char* text;
    int encoding;  // -1: the default (UTF-8 here)
    const char* stored;
    size_t padded;
  } cases[] = {
      {"abc", -1, "abc", 8}, {"abcd", -1, "abcd", 8}, {"", -1, "", 4},
      {"abcdefg", -1, "abcdefg", 12}, {"\xE9t\xE9", 0, "\xC3\xA9t\xC3\xA9", 8}, {"\xC3\xA9", 1, "\xC3\xA9", 4},
  };
  for (const Case& k : cases) {
    PathObject* p = NewPath(1);
    ASSERT_EQ(Call("AddTextToPath",
                   [&] {
                     VMPushNumber(L, 1);
                     VMPushString(L, k.text);
                     if (k.encoding < 0) return 2;
                     VMNewTable(L);
                     VMPushString(L, "encoding");
                     VMPushNumber(L, k.encoding);
                     VMRawSet(L, -3);
                     return 3;
                   }),
              0)
        << k.text;
    ASSERT_NE(g_fonts, nullptr);
    EXPECT_EQ(Used(p), Bytes().W(9).W(g_fonts->handle).W(24).S(k.stored, k.padded).b) << k.text;
    // Three words, for command, font handle and size, come before the text.
    EXPECT_EQ(PathCommandLength(p->buffer), 12 + k.padded);
  }
  // One handle per font and engine.
  EXPECT_EQ(g_fonts->next, nullptr);
  FreeVectorFontList(&g_fonts);
}

// The text alone exceeds the first 1024 bytes, so the buffer must grow before the copy. The move
// takes 24 bytes and the text's header 12, which puts the characters at offset 36.
TEST_F(PathBuffer, LongTextGrowsTheBufferFirst) {
  SetVectorTextHooks(VectorTextHooks{TestFont, Utf8Default, nullptr});
  PathObject* p = NewPath(1);
  ASSERT_EQ(Call("MoveTo", Args(1, {1, 1})), 0);
  const std::string text(5000, 'x');
  ASSERT_EQ(Call("AddTextToPath",
                 [&] {
                   VMPushNumber(L, 1);
                   VMPushString(L, text.c_str());
                   return 2;
                 }),
            0);
  EXPECT_EQ(p->UsedLength(), 24 + 12 + 5004);
  // The four extra bytes are for the zero word that ends the path.
  EXPECT_GE(p->capacity, p->UsedLength() + 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p->buffer + 36)), text);
  FreeVectorFontList(&g_fonts);
}

// The two commands take their paths in opposite order: AppendPath names the target first, CopyPath
// the source first. Either refuses a path paired with itself.
TEST_F(PathBuffer, CopiesAndAppends) {
  PathObject* a = NewPath(1);
  ASSERT_EQ(Call("MoveTo", Args(1, {1, 2})), 0);
  NewPath(2);
  ASSERT_EQ(Call("LineTo", Args(2, {3, 4})), 0);
  ASSERT_EQ(Call("AppendPath", Args(1, {2})), 0);
  EXPECT_EQ(Used(a), Bytes().W(1).W(0).D(1).D(2).W(2).W(0).D(3).D(4).b);
  ASSERT_EQ(Call("CopyPath", Args(1, {3})), 0);
  PathObject* c = nullptr;
  ASSERT_EQ(GetPathByID(ObjectID{3, nullptr}, &c), 0);
  EXPECT_EQ(Used(c), Used(a));
  EXPECT_EQ(c->capacity, a->capacity);
  // The copy owns a buffer of its own, so changing or freeing one path leaves the other intact.
  EXPECT_NE(c->buffer, a->buffer);
  EXPECT_EQ(Call("CopyPath", Args(1, {1})), ERR_WRONGUSAGE);
  EXPECT_EQ(Call("AppendPath", Args(1, {1})), ERR_WRONGUSAGE);
  // An empty source changes nothing.
  NewPath(4);
  const std::vector<uint8_t> before = Used(a);
  ASSERT_EQ(Call("AppendPath", Args(1, {4})), 0);
  EXPECT_EQ(Used(a), before);
  // The copy of an empty path is empty.
  ASSERT_EQ(Call("CopyPath", Args(4, {5})), 0);
  ASSERT_EQ(GetPathByID(ObjectID{5, nullptr}, &c), 0);
  EXPECT_EQ(c->buffer, nullptr);
}

// An arc moves by its centre and a box by its corner, while radii, angles and sizes stay. The
// relative line keeps 3 and 4, since it follows the point before it.
TEST_F(PathBuffer, TranslationMovesOnlyAbsolutePoints) {
  PathObject* p = NewPath(1);
  ASSERT_EQ(Call("MoveTo", Args(1, {1, 2})), 0);
  ASSERT_EQ(Call("RelLineTo", Args(1, {3, 4})), 0);
  ASSERT_EQ(Call("AddArcToPath", Args(1, {10, 20, 5, 5, 0, 90})), 0);
  ASSERT_EQ(Call("AddBoxToPath", Args(1, {7, 8, 9, 10})), 0);
  ASSERT_EQ(Call("TranslatePath", Args(1, {100, 1000})), 0);
  EXPECT_EQ(Used(p), Bytes()
                         .W(1).W(0).D(101).D(1002)
                         .W(2).W(1).D(3).D(4)
                         .W(7).D(110).D(1020).D(5).D(5).D(0).D(90).W(1)
                         .W(8).D(107).D(1008).D(9).D(10).W(0).W(0).W(0).W(0)
                         .b);
}

TEST_F(PathBuffer, ScriptNumbersAndAutomaticIdentifiers) {
  ASSERT_EQ(Call("StartPath", [&] {
              VMPushNil(L);
              return 1;
            }),
            0);
  // Call leaves the results on the stack, so the identifier must be read before the next Call
  // clears it.
  ASSERT_EQ(VMGetType(L, -1), VT_LIGHTUSERDATA);
  void* id = VMToUserdata(L, -1);
  PathObject* p = nullptr;
  ASSERT_EQ(GetPathByID(ObjectID{0, id}, &p), 0);
  EXPECT_EQ(p, id);
  // An unknown address and an unknown number give different errors.
  EXPECT_EQ(GetPathByID(ObjectID{0, &p}, &p), ERR_FINDARRAY);
  EXPECT_EQ(GetPathByID(ObjectID{9, nullptr}, &p), ERR_FINDPATH);
  // A number in use is freed first.
  PathObject* first = NewPath(7);
  ASSERT_EQ(Call("MoveTo", Args(7, {1, 1})), 0);
  PathObject* second = NewPath(7);
  // A null buffer shows that the old move is gone. The first pointer is dangling by now and must
  // not be read; comparing the two would prove nothing, as the allocator may reuse the address.
  EXPECT_EQ(second->buffer, nullptr);
  (void)first;
}

}  // namespace
}  // namespace ov::test
