// Serialised tables and functions: byte-exact forms written by hand, round
// trips, hostile input and the text form's line layout.
#include <cstring>

#include "dos_test_support.h"
#include "stdlib/checksums.h"
#include "stdlib/serialize.h"
#include "vm/chunk.h"
#include "vm/objects.h"

namespace ov::test {
namespace {

using Bytes = std::string;
// The bytes of a literal, zero bytes included.
#define B(literal) Bytes(literal, sizeof(literal) - 1)

// A script function that returns its first constant; `padding` more string
// constants of 40 bytes each make the chunk as large as wanted.
void PushScriptFunction(VMState* L, double result, int padding = 0) {
  // Until VMPushProtoClosure puts the closure on the stack, only the local pointer p holds the
  // prototype and its strings. The collector's threshold is raised first because a collection in
  // between could free them.
  VMSetGCThreshold(L, 1u << 20);
  Proto* p = NewProto(L);
  ProtoReserve(L, p, 1 + padding, 2, 0, 0, 0, 0);
  p->k[0].tt = VT_NUMBER;
  p->k[0].n = result;
  // Slot 0 holds the result, so the padding starts at 1. The number in front makes each string
  // different; for i = 3000 the text is 44 bytes long.
  for (int i = 1; i <= padding; ++i) {
    const std::string text = std::to_string(i) + std::string(40, 'k');
    p->k[i].tt = VT_STRING;
    p->k[i].gc = VMNewString(L, text.data(), text.size());
  }
  // Constant 0 goes to register 0 and that register is returned, so the padding constants add size
  // without being used by the code.
  p->code[0] = MakeABx(VOP_LOADCONST, 0, 0);
  p->code[1] = MakeABC(VOP_RETURN, 0, 2, 0);
  p->maxStackSize = 2;
  VMPushProtoClosure(L, p);
}

Pusher Function(double result, int padding = 0) {
  return [=](VMState* s) { PushScriptFunction(s, result, padding); };
}

// Builds a table from pairs pushed by the caller's lambda.
Pusher Table(std::function<void(VMState*)> fill) {
  // The new table is on top of the stack when fill runs, and fill must leave it there, because it
  // is the value being pushed.
  return [fill](VMState* s) {
    VMNewTable(s);
    fill(s);
  };
}

// Expects the table on top. Key and value push it down to -3, and VMRawSet takes both off again,
// so calls can follow each other.
void SetField(VMState* s, const char* key, double value) {
  VMPushString(s, key);
  VMPushNumber(s, value);
  VMRawSet(s, -3);
}

// Puts the most significant byte first, as the stored lengths have it: 257 becomes 00 00 01 01.
Bytes BE32(uint32_t v) {
  return Bytes{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// Written files use number 1 and fixtures to be read use number 5. WriteWith closes its file
// before collecting the bytes, even when the command was refused, so a test can see what a failed
// write left. ReadFrom leaves number 5 open.
class Serialize : public DosTest {
 protected:
  // Writes with `command` into a new file and answers the file's bytes.
  Bytes WriteWith(const char* command, std::vector<Arg> args, int32_t expected = 0) {
    const std::string path = Path("item.bin");
    EXPECT_EQ(Call("OpenFile", {1.0, path, double(MODE_WRITE)}), 0);
    // Callers pass only what follows the file number: {Function(42), 1.0} becomes {1.0,
    // Function(42), 1.0}.
    args.insert(args.begin(), 1.0);
    EXPECT_EQ(Call(command, args), expected) << command;
    EXPECT_EQ(Call("CloseFile", {1.0}), 0);
    return ReadWhole(path);
  }
  // Reads with `command` from a file holding `bytes`; the result stays at index 1.
  int32_t ReadFrom(const char* command, const Bytes& bytes) {
    const std::string path = Path("fixture.bin");
    WriteFile(path, bytes);
    EXPECT_EQ(Call("OpenFile", {5.0, path}), 0);
    const int32_t code = Call(command, {5.0});
    return code;
  }
  // Takes an absolute index, since the pushed key would shift a negative one. The value is popped
  // again, so the stack stays as it was.
  double FieldOf(int table, const char* key) {
    VMPushString(L, key);
    VMRawGet(L, table);
    const double v = VMToNumber(L, -1);
    VMPop(L, 1);
    return v;
  }
};

TEST_F(Serialize, TablesWrittenByteForByte) {
  EXPECT_EQ(WriteWith("WriteTable", {Table([](VMState*) {})}), B("OVT0\0"));
  // After the magic comes key tag 3 for a string, its length in four bytes and its text, then
  // value tag 2 for a number and the big-endian double (1.0 is 3F F0 and six zero bytes). A zero
  // byte ends the table.
  EXPECT_EQ(WriteWith("WriteTable", {Table([](VMState* s) { SetField(s, "x", 1); })}),
            B("OVT0\x03\x00\x00\x00\x01x\x02\x3F\xF0\x00\x00\x00\x00\x00\x00\x00"));
  // Booleans and threads leave their entry out; userdata is stored as 0.
  EXPECT_EQ(WriteWith("WriteTable", {Table([](VMState* s) {
              VMPushString(s, "a");
              VMPushBoolean(s, 1);
              VMRawSet(s, -3);
              VMPushNumber(s, 2);
              VMPushLightUserdata(s, s);
              VMRawSet(s, -3);
            })}),
            B("OVT0\x02\x40\x00\x00\x00\x00\x00\x00\x00\x02\0\0\0\0\0\0\0\0\0"));
  // Nested: {t = {[1] = "v"}}
  EXPECT_EQ(WriteWith("WriteTable", {Table([](VMState* s) {
              VMPushString(s, "t");
              VMNewTable(s);
              VMPushString(s, "v");
              VMRawSetI(s, -2, 1);
              VMRawSet(s, -3);
            })}),
            B("OVT0\x03\0\0\0\x01t\x04\x02\x3F\xF0\0\0\0\0\0\0\x03\0\0\0\x01v\0\0"));
}

TEST_F(Serialize, WriteErrorsLeaveWhatWasWritten) {
  // A table key stops the write after the magic.
  EXPECT_EQ(WriteWith("WriteTable", {Table([](VMState* s) {
                        VMNewTable(s);
                        VMPushNumber(s, 1);
                        VMRawSet(s, -3);
                      })},
                      ERR_WRONGUSAGE),
            "OVT0");
  // A table that holds itself is refused, not followed for ever.
  const Bytes cyclic = WriteWith("WriteTable", {Table([](VMState* s) {
                                   VMPushString(s, "self");
                                   VMPushValue(s, -2);
                                   VMRawSet(s, -3);
                                 })},
                                 ERR_WRONGUSAGE);
  EXPECT_EQ(cyclic.substr(0, 4), "OVT0");
  // A built-in command has no chunk: magic and placeholder stay.
  EXPECT_EQ(WriteWith("WriteFunction", {Pusher([](VMState* s) { VMPushCFunction(s, [](VMState*) { return 0; }); })},
                      ERR_NOOVFUNC),
            B("OVF0\0\0\0\0"));
  // WriteWith has closed file 1 by now, so this also shows that the argument's type is checked
  // before the file is used.
  EXPECT_EQ(Call("WriteTable", {1.0, 2.0}), ERR_TABEXPECTED);
}

TEST_F(Serialize, ReadsHandWrittenTables) {
  ASSERT_EQ(ReadFrom("ReadTable", B("OVT0\x03\x00\x00\x00\x01x\x02\x3F\xF0\x00\x00\x00\x00\x00\x00\x00")), 0);
  EXPECT_EQ(FieldOf(1, "x"), 1);
  // Number 5 is still open from the read above, so OpenFile is expected to accept a number already
  // in use.
  ASSERT_EQ(ReadFrom("ReadTable", B("OVT0\x03\0\0\0\x01t\x04\x03\0\0\0\x01k\x03\0\0\0\x02vv\0\0")), 0);
  VMPushString(L, "t");
  VMRawGet(L, 1);
  VMPushString(L, "k");
  VMRawGet(L, -2);
  EXPECT_EQ(Text(-1), "vv");
}

TEST_F(Serialize, RefusesDamagedTables) {
  // Each step is ten bytes: a number key of 0.0 and value tag 4, which opens the next level. No
  // level is ever closed, so ERR_READTABLE instead of ERR_READ means that the depth was refused
  // before the input ran out.
  Bytes deep = "OVT0";
  for (int i = 0; i < 5000; ++i) deep += B("\x02\0\0\0\0\0\0\0\0\x04");
  struct Case {
    const char* what;
    Bytes bytes;
    int32_t code;
  };
  // Input that stops early gives ERR_READ, even when a string claims 0xFFFFFFF0 bytes and only
  // three follow. Bytes that do not fit the form give ERR_READTABLE; a NaN key belongs there
  // because it equals nothing, not even itself. Plain literals end at their first zero byte, so
  // cases that need zeros use B.
  const std::vector<Case> cases = {
      {"magic", "OVT1\0", ERR_READTABLE},
      {"short magic", "OV", ERR_READ},
      {"key tag", B("OVT0\x07"), ERR_READTABLE},
      {"value tag", B("OVT0\x02\0\0\0\0\0\0\0\0\x09"), ERR_READTABLE},
      {"long key", "OVT0\x03" + BE32(257) + Bytes(257, 'k') + B("\x02\0\0\0\0\0\0\0\0\0"), ERR_WRONGUSAGE},
      {"truncated string", "OVT0\x03" + BE32(1) + "k\x03" + BE32(0xFFFFFFF0) + "abc", ERR_READ},
      {"truncated body", B("OVT0\x02\0\0"), ERR_READ},
      {"no end byte", B("OVT0\x02\0\0\0\0\0\0\0\0\x02\0\0\0\0\0\0\0\0"), ERR_READ},
      {"nesting", deep, ERR_READTABLE},
      {"NaN key", B("OVT0\x02\xFF\xFF\xFF\xFF\x0F\x02\x0A\x00\x03\0\0\0\x01v\0"), ERR_READTABLE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadFrom("ReadTable", c.bytes), c.code) << c.what;
    EXPECT_EQ(Call("CloseFile", {5.0}), 0);
  }
}

TEST_F(Serialize, FunctionsRoundTripInBothForms) {
  for (int text = 0; text < 2; ++text) {
    const Bytes stored = WriteWith("WriteFunction", {Function(42), double(text)});
    ASSERT_GT(stored.size(), 12u);
    EXPECT_EQ(stored.substr(0, 4), text ? "OVF1" : "OVF0");
    ASSERT_EQ(ReadFrom("ReadFunction", stored), 0) << text;
    ASSERT_EQ(VMGetType(L, 1), VT_FUNCTION);
    ASSERT_EQ(VMPCall(L, 0, 1, 0), 0);
    EXPECT_EQ(Number(-1), 42);
    EXPECT_EQ(Call("CloseFile", {5.0}), 0);
  }
}

TEST_F(Serialize, BinaryBodyIsLengthAndChunk) {
  const Bytes stored = WriteWith("WriteFunction", {Function(7)});
  // The casts to uint8_t matter where char is signed: a byte of 0x80 or more would otherwise set
  // all the higher bits.
  const uint32_t length = (uint8_t(stored[4]) << 24) | (uint8_t(stored[5]) << 16) | (uint8_t(stored[6]) << 8) |
                          uint8_t(stored[7]);
  EXPECT_EQ(stored.size(), 8 + length);
  EXPECT_EQ(stored.substr(8, 4), "\x1BOVB");
}

TEST_F(Serialize, TextBodyComesInLinesOf72) {
  // Larger than the 64 KiB the text form grows by, in one piece.
  const Bytes stored = WriteWith("WriteFunction", {Function(5, 3000), 1.0});
  ASSERT_GT(stored.size(), 100000u);
  const unsigned long length = std::stoul(stored.substr(4, 8), nullptr, 16);
  // std::stoul would also accept a sign, leading blanks or capitals, so the eight digits are
  // checked on their own.
  EXPECT_EQ(stored.substr(4, 8).find_first_not_of("0123456789abcdef"), Bytes::npos);
  const Bytes body = stored.substr(12);
  // The stored length counts the line breaks as well as the base64 characters.
  EXPECT_EQ(body.size(), length);
  EXPECT_NE(body.back(), '\n');
  size_t start = 0;
  while (start < body.size()) {
    const size_t end = body.find('\n', start);
    // Only the last line may be shorter, and no break follows it: 150 characters would come as
    // lines of 72, 72 and 6.
    const size_t line = (end == Bytes::npos ? body.size() : end) - start;
    if (end != Bytes::npos) EXPECT_EQ(line, 72u);
    else EXPECT_LE(line, 72u);
    start = end == Bytes::npos ? body.size() : end + 1;
  }
  ASSERT_EQ(ReadFrom("ReadFunction", stored), 0);
  ASSERT_EQ(VMPCall(L, 0, 1, 0), 0);
  EXPECT_EQ(Number(-1), 5);
}

TEST_F(Serialize, TextBodyWrittenByHand) {
  const Bytes binary = WriteWith("WriteFunction", {Function(9)});
  std::string base64;
  Base64EncodeAppend({reinterpret_cast<const uint8_t*>(binary.data()) + 8, binary.size() - 8}, &base64);
  // Lines of any length, LF or CR LF: the decoder skips control bytes.
  std::string text;
  // Ten is no multiple of base64's group of four, so breaks also fall inside a group.
  for (size_t i = 0; i < base64.size(); i += 10) text += base64.substr(i, 10) + "\r\n";
  char digits[9];
  // The length must include the CR LF pairs. The precision pads with zeros to eight digits, so 200
  // gives 000000c8, and the ninth byte holds the terminator.
  std::snprintf(digits, sizeof digits, "%.8lx", static_cast<unsigned long>(text.size()));
  ASSERT_EQ(ReadFrom("ReadFunction", "OVF1" + Bytes(digits) + text), 0);
  ASSERT_EQ(VMPCall(L, 0, 1, 0), 0);
  EXPECT_EQ(Number(-1), 9);
  EXPECT_EQ(Call("CloseFile", {5.0}), 0);

  struct Case {
    const char* what;
    Bytes bytes;
    int32_t code;
  };
  // The last literal is split because "\xFFc" would be read as one longer hex escape. 0xFF is no
  // control byte, so the decoder must refuse it where it would skip a line break.
  const std::vector<Case> cases = {
      {"magic", "OVF2" + BE32(1) + "x", ERR_READFUNC},
      {"zero length", "OVF0" + BE32(0), ERR_MEM},
      {"huge length", "OVF0" + BE32(0xFFFFFFFF) + "abc", ERR_READ},
      {"hex digits", "OVF1zz000004abcd", ERR_READFUNC},
      {"bad base64", "OVF1" + Bytes("00000004") + "ab\xFF" "c", ERR_BADBASE64},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadFrom("ReadFunction", c.bytes), c.code) << c.what;
    EXPECT_EQ(Call("CloseFile", {5.0}), 0);
  }
}

TEST_F(Serialize, ItemsFollowEachOtherInOneFile) {
  const std::string path = Path("many.bin");
  // Nothing separates the items, so each reader has to stop exactly behind its own; one byte too
  // many or too few would spoil the next read.
  ASSERT_EQ(Call("OpenFile", {1.0, path, double(MODE_WRITE)}), 0);
  ASSERT_EQ(Call("WriteTable", {1.0, Table([](VMState* s) {
                                  SetField(s, "n", 3);
                                  VMPushString(s, "f");
                                  PushScriptFunction(s, 11);
                                  VMRawSet(s, -3);
                                })}),
            0);
  ASSERT_EQ(Call("WriteFunction", {1.0, Function(12), 1.0}), 0);
  ASSERT_EQ(Call("WriteInt", {1.0, 99.0}), 0);
  ASSERT_EQ(Call("CloseFile", {1.0}), 0);

  ASSERT_EQ(Call("OpenFile", {1.0, path}), 0);
  ASSERT_EQ(Call("ReadTable", {1.0}), 0);
  EXPECT_EQ(FieldOf(1, "n"), 3);
  VMPushString(L, "f");
  VMRawGet(L, 1);
  ASSERT_EQ(VMPCall(L, 0, 1, 0), 0);
  EXPECT_EQ(Number(-1), 11);
  ASSERT_EQ(Call("ReadFunction", {1.0}), 0);
  ASSERT_EQ(VMPCall(L, 0, 1, 0), 0);
  EXPECT_EQ(Number(-1), 12);
  ASSERT_EQ(Call("ReadInt", {1.0}), 0);
  EXPECT_EQ(Number(1), 99);
}

}  // namespace
}  // namespace ov::test
