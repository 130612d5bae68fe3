// Memory blocks: range edges, byte orders pinned byte by byte, tables and
// files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "stdlib/dos_group.h"
#include "system_test_support.h"

namespace ov::test {
namespace {

// Calls the memory block commands as a script would: a helper pushes the arguments on the VM stack
// and returns how many there are, and Call hands back the error code, 0 for success. A value the
// command returns is then read from the top of the stack, so it has to be fetched before the next
// call. Bytes goes around the commands and looks at the block itself.
class MemBlockTest : public SystemGroupTest {
 protected:
  // A numbered block of `size` bytes, zero-filled through FillMem.
  void Alloc(int id, int size) {
    ASSERT_EQ(Call("AllocMem", [&] { VMPushNumber(L, id); VMPushNumber(L, size); return 2; }), 0);
    if (size > 0) {
      // The tests compare whole blocks, so bytes they never write must have a known value.
      ASSERT_EQ(Call("FillMem", [&] { VMPushNumber(L, id); VMPushNumber(L, 0); VMPushNumber(L, size); return 3; }), 0);
    }
  }
  // Copies the block without using Peek, so a byte order mistake made alike in Peek and Poke would
  // still show. An unknown id records a failure and gives an empty vector.
  std::vector<uint8_t> Bytes(int id) {
    MemBlock* block = nullptr;
    EXPECT_EQ(GetMemBlock(ObjectID{id, nullptr}, &block), 0);
    if (!block) return {};
    return std::vector<uint8_t>(block->data, block->data + block->size);
  }
  // The fourth argument depends on the type: for integers it switches the byte order, for strings
  // it is the length to read. A negative value leaves it out altogether, which is not the same as
  // passing 0.
  int32_t Peek(int id, double offset, int type, int fourth = -1) {
    return Call("Peek", [&] {
      VMPushNumber(L, id);
      VMPushNumber(L, offset);
      VMPushNumber(L, type);
      if (fourth < 0) return 3;
      VMPushNumber(L, fourth);
      return 4;
    });
  }
  // With endian 0 integers and shorts are stored highest byte first, with 1 lowest byte first.
  int32_t Poke(int id, double offset, double value, int type, int endian = 0) {
    return Call("Poke", [&] {
      VMPushNumber(L, id);
      VMPushNumber(L, offset);
      VMPushNumber(L, value);
      VMPushNumber(L, type);
      VMPushNumber(L, endian);
      return 5;
    });
  }
};

// Type arguments of the commands. The tests count on widths of 4 bytes for integer and float, 8
// for double, 2 for short and 1 for byte.
constexpr int kInteger = 1, kString = 3, kFloat = 11, kDouble = 12, kShort = 6, kByte = 7;

TEST_F(MemBlockTest, PeekRangeEdges) {
  Alloc(1, 16);
  // An access fits when offset plus width is at most 16: an integer at 12 ends at 16 and passes,
  // one at 13 would end at 17. The unknown type 99 is reported as wrong usage even though its
  // offset is fine.
  struct Case {
    double offset;
    int type;
    int32_t expected;
  } cases[] = {
      {0, kInteger, 0},           {12, kInteger, 0},          {13, kInteger, ERR_MEMRANGE},
      {16, kByte, ERR_MEMRANGE},  {15, kByte, 0},             {17, kByte, ERR_MEMRANGE},
      {14, kShort, 0},            {15, kShort, ERR_MEMRANGE}, {8, kDouble, 0},
      {9, kDouble, ERR_MEMRANGE}, {2147483647.0, kByte, ERR_MEMRANGE},
      {2147483647.0, kInteger, ERR_MEMRANGE},               {-1, kByte, ERR_MEMRANGE},
      {0, 99, ERR_WRONGUSAGE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Peek(1, c.offset, c.type), c.expected) << c.offset << " type " << c.type;
  }
}

// Offsets near 2^31 must not wrap past the block when the length is added.
TEST_F(MemBlockTest, RangesNeverWrap) {
  Alloc(1, 8);
  MemBlock* block = nullptr;
  ASSERT_EQ(GetMemBlock(ObjectID{1, nullptr}, &block), 0);
  EXPECT_TRUE(MemRangeAllowed(block, 0, 8));
  // An empty range may start right at the end of the block, but a single byte there is already
  // outside.
  EXPECT_TRUE(MemRangeAllowed(block, 8, 0));
  EXPECT_FALSE(MemRangeAllowed(block, 8, 1));
  // Added in 32 signed bits, 2147483647 + 2 would become -2147483647 and seem to lie below the
  // size of 8.
  EXPECT_FALSE(MemRangeAllowed(block, 2147483647, 2));
  EXPECT_FALSE(MemRangeAllowed(block, 4, 2147483647));
  EXPECT_FALSE(MemRangeAllowed(block, 2147483647, 2147483647));
  EXPECT_FALSE(MemRangeAllowed(block, -1, 1));

  // The four numbers mean block, value, length and offset to FillMem, and source, destination,
  // length and source offset to CopyMem. Each command gets the huge number once as length and once
  // as offset.
  auto call5 = [&](const char* name, double a, double b, double c, double d) {
    return Call(name, [&] {
      VMPushNumber(L, a);
      VMPushNumber(L, b);
      VMPushNumber(L, c);
      VMPushNumber(L, d);
      return 4;
    });
  };
  Alloc(2, 8);
  EXPECT_EQ(call5("FillMem", 1, 0, 2147483647.0, 4), ERR_MEMRANGE);
  EXPECT_EQ(call5("FillMem", 1, 0, 2, 2147483647.0), ERR_MEMRANGE);
  EXPECT_EQ(call5("CopyMem", 1, 2, 2147483647.0, 1), ERR_MEMRANGE);
  EXPECT_EQ(call5("CopyMem", 1, 2, 4, 2147483647.0), ERR_MEMRANGE);
  // The length comes before the offset here, so this asks for 2 bytes at 2147483647.
  EXPECT_EQ(Call("DumpMem", [&] { VMPushNumber(L, 1); VMPushNumber(L, 2); VMPushNumber(L, 2147483647.0); return 3; }),
            ERR_MEMRANGE);
  // MemToTable: items x element size beyond 2^32 must not wrap to a small size.
  EXPECT_EQ(Call("MemToTable", [&] {
              VMPushNumber(L, 1);
              VMPushNumber(L, kDouble);
              VMNewTable(L);
              VMPushString(L, "items");
              // Cut to 32 bits the product would be 8, exactly the size of this block, and a
              // wrapped check would let the read through.
              VMPushNumber(L, 536870913.0);  // x 8 = 2^32 + 8
              VMRawSet(L, -3);
              return 3;
            }),
            ERR_MEMRANGE);
  EXPECT_EQ(Poke(1, 2147483647.0, 1, kByte), ERR_MEMRANGE);
}

TEST_F(MemBlockTest, PokeAndPeekPinBytes) {
  Alloc(1, 16);
  // The same value is stored in both orders side by side, so the expected bytes show 11 22 33 44
  // followed by its mirror image.
  ASSERT_EQ(Poke(1, 0, 0x11223344, kInteger), 0);
  ASSERT_EQ(Poke(1, 4, 0x11223344, kInteger, 1), 0);
  ASSERT_EQ(Poke(1, 8, 0xA1B2, kShort), 0);
  ASSERT_EQ(Poke(1, 10, 0xA1B2, kShort, 1), 0);
  // As 16 bits -2 is 0xFFFE, stored as FF FE.
  ASSERT_EQ(Poke(1, 12, -2, kShort), 0);
  // Only the low byte of 0x1FF is kept. The last byte of the block stays 0, which shows that
  // nothing spilled over.
  ASSERT_EQ(Poke(1, 14, 0x1FF, kByte), 0);
  const std::vector<uint8_t> expected = {0x11, 0x22, 0x33, 0x44, 0x44, 0x33, 0x22, 0x11,
                                         0xA1, 0xB2, 0xB2, 0xA1, 0xFF, 0xFE, 0xFF, 0x00};
  EXPECT_EQ(Bytes(1), expected);
  ASSERT_EQ(Peek(1, 0, kInteger), 0);
  EXPECT_EQ(NumberAt(-1), 0x11223344);
  // Reading with the other order than the one used for writing turns the value around; the next
  // read uses the matching order and gets the original back.
  ASSERT_EQ(Peek(1, 0, kInteger, 1), 0);
  EXPECT_EQ(NumberAt(-1), 0x44332211);
  ASSERT_EQ(Peek(1, 4, kInteger, 1), 0);
  EXPECT_EQ(NumberAt(-1), 0x11223344);
  ASSERT_EQ(Peek(1, 12, kShort), 0);
  // Shorts come back unsigned, so the -2 stored above reads as 65534.
  EXPECT_EQ(NumberAt(-1), 0xFFFE);
  ASSERT_EQ(Peek(1, 14, kByte), 0);
  EXPECT_EQ(NumberAt(-1), 0xFF);

  // Negative integers store their two's complement; floats lie in this
  // host's order.
  ASSERT_EQ(Poke(1, 0, -1, kInteger), 0);
  // 1.5 is 0x3FC00000 as a float and lies here lowest byte first, unlike an integer poked with the
  // same endian argument of 0.
  ASSERT_EQ(Poke(1, 4, 1.5, kFloat), 0);
  ASSERT_EQ(Poke(1, 8, -2.0, kDouble), 0);
  const std::vector<uint8_t> floats = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xC0, 0x3F,
                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0};
  EXPECT_EQ(Bytes(1), floats);
  ASSERT_EQ(Peek(1, 0, kInteger), 0);
  // Integers are read unsigned too: the stored -1 returns as 2^32 - 1.
  EXPECT_EQ(NumberAt(-1), 4294967295.0);
  ASSERT_EQ(Peek(1, 4, kFloat), 0);
  EXPECT_EQ(NumberAt(-1), 1.5);
  ASSERT_EQ(Peek(1, 8, kDouble), 0);
  EXPECT_EQ(NumberAt(-1), -2.0);
}

TEST_F(MemBlockTest, Strings) {
  Alloc(1, 8);
  auto poke_string = [&](double offset, const char* text) {
    return Call("Poke", [&] {
      VMPushNumber(L, 1);
      VMPushNumber(L, offset);
      VMPushString(L, text);
      VMPushNumber(L, kString);
      return 4;
    });
  };
  // The terminating zero counts: five letters and the zero fill offsets 2 to 7. One place further
  // on the zero would land at 8, outside the block.
  EXPECT_EQ(poke_string(2, "hello"), 0);
  EXPECT_EQ(poke_string(3, "hello"), ERR_MEMRANGE);
  ASSERT_EQ(Peek(1, 2, kString), 0);
  EXPECT_EQ(StringAt(-1), "hello");
  // With a length given, exactly that many bytes are read, without looking for a zero. A length of
  // 7 from offset 2 would end at 9 and is refused.
  ASSERT_EQ(Peek(1, 2, kString, 3), 0);
  EXPECT_EQ(StringAt(-1), "hel");
  EXPECT_EQ(Peek(1, 2, kString, 7), ERR_MEMRANGE);
  EXPECT_EQ(Peek(1, 8, kString), ERR_MEMRANGE);
  // A text that runs to the end of the block stops there.
  EXPECT_EQ(poke_string(0, "abcdefg"), 0);
  // Overwrites the terminating zero at offset 7, so no zero is left in the block and only its end
  // can stop the read.
  ASSERT_EQ(Call("Poke", [&] { VMPushNumber(L, 1); VMPushNumber(L, 7); VMPushNumber(L, 'h'); VMPushNumber(L, kByte); return 4; }), 0);
  ASSERT_EQ(Peek(1, 4, kString), 0);
  EXPECT_EQ(StringAt(-1), "efgh");
}

TEST_F(MemBlockTest, FillCopyAndUsageErrors) {
  Alloc(1, 8);
  Alloc(2, 8);
  // Length and offset are counted in bytes, not in elements.
  auto fill = [&](double value, double length, double offset, int type) {
    return Call("FillMem", [&] {
      VMPushNumber(L, 1);
      VMPushNumber(L, value);
      VMPushNumber(L, length);
      VMPushNumber(L, offset);
      VMPushNumber(L, type);
      return 5;
    });
  };
  EXPECT_EQ(fill(0xAB, 3, 0, kByte), 0);
  // Both length and offset must be multiples of the element width: here the length 3 breaks the
  // rule for shorts, then the offset 3, and further down the offset 2 for integers.
  EXPECT_EQ(fill(0x0102, 3, 4, kShort), ERR_WRONGUSAGE);
  EXPECT_EQ(fill(0x0102, 2, 3, kShort), ERR_WRONGUSAGE);
  EXPECT_EQ(fill(0x0102, 4, 4, kShort), 0);
  EXPECT_EQ(fill(1, 4, 2, kInteger), ERR_WRONGUSAGE);
  // A length of 0 succeeds before the type is looked at, so even the unknown type 99 passes.
  EXPECT_EQ(fill(1, 0, 0, 99), 0);  // nothing to do
  EXPECT_EQ(fill(1, 4, 0, kFloat), ERR_WRONGUSAGE);
  // The shorts are laid down highest byte first, as Poke does by default. The refused fills left
  // no trace, so byte 3 is still 0.
  EXPECT_EQ(Bytes(1), (std::vector<uint8_t>{0xAB, 0xAB, 0xAB, 0, 1, 2, 1, 2}));

  auto copy = [&](double a, double b, double length, double so, double dof) {
    return Call("CopyMem", [&] {
      VMPushNumber(L, a);
      VMPushNumber(L, b);
      VMPushNumber(L, length);
      VMPushNumber(L, so);
      VMPushNumber(L, dof);
      return 5;
    });
  };
  // Source and destination must be different blocks, even when the two ranges do not overlap, as
  // here with 0 to 1 and 4 to 5.
  EXPECT_EQ(copy(1, 1, 2, 0, 4), ERR_WRONGUSAGE);
  // The source range ends at 8 and fits, but the destination would end at 9.
  EXPECT_EQ(copy(1, 2, 4, 4, 5), ERR_MEMRANGE);
  EXPECT_EQ(copy(1, 2, 4, 4, 4), 0);
  EXPECT_EQ(copy(1, 3, 1, 0, 0), ERR_FINDMEMBLK);
  // The error argument holds the id of the block that was not found, here the destination.
  EXPECT_EQ(GetErrorArgumentNumber(), 3);
  EXPECT_EQ(Bytes(2), (std::vector<uint8_t>{0, 0, 0, 0, 1, 2, 1, 2}));
}

TEST_F(MemBlockTest, OpenSizeBlocksAndPointers) {
  uint8_t memory[4] = {1, 2, 3, 4};
  // Nil in place of an id makes the command return a light userdata, which then serves as the id.
  // The size 0 leaves the end of the block open.
  ASSERT_EQ(Call("AllocMemFromPointer", [&] { VMPushNil(L); VMPushLightUserdata(L, memory); VMPushNumber(L, 0); return 3; }), 0);
  ASSERT_EQ(VMGetType(L, -1), VT_LIGHTUSERDATA);
  void* id = VMToUserdata(L, -1);
  ASSERT_EQ(Call("Peek", [&] { VMPushLightUserdata(L, id); VMPushNumber(L, 2); VMPushNumber(L, kShort); return 3; }), 0);
  EXPECT_EQ(NumberAt(-1), 0x0304);
  // Without a length argument the dump would need the block's size, and this block has none.
  EXPECT_EQ(Call("DumpMem", [&] { VMPushLightUserdata(L, id); return 1; }), ERR_WRONGUSAGE);
  ASSERT_EQ(Call("GetMemPointer", [&] { VMPushLightUserdata(L, id); VMPushNumber(L, 3); return 2; }), 0);
  EXPECT_EQ(VMToUserdata(L, -1), memory + 3);
  ASSERT_EQ(Call("FreeMem", [&] { VMPushLightUserdata(L, id); return 1; }), 0);
  EXPECT_EQ(memory[0], 1);  // foreign memory is left alone
  // The first FreeMem dropped the id, so it is no longer known. For a light userdata id the code
  // is ERR_FINDARRAY, while a missing number gives ERR_FINDMEMBLK.
  EXPECT_EQ(Call("FreeMem", [&] { VMPushLightUserdata(L, id); return 1; }), ERR_FINDARRAY);

  // Size 0 is only accepted for foreign pointers; a block of its own needs at least one byte.
  EXPECT_EQ(Call("AllocMem", [&] { VMPushNumber(L, 5); VMPushNumber(L, 0); return 2; }), ERR_MEM);
  Alloc(6, 4);
  // The offset must lie inside a block of known size: with 4 bytes the last one allowed is 3.
  EXPECT_EQ(Call("GetMemPointer", [&] { VMPushNumber(L, 6); VMPushNumber(L, 4); return 2; }), ERR_WRONGUSAGE);
}

TEST_F(MemBlockTest, DumpMemLines) {
  Alloc(1, 20);
  const char text[] = "Hello, world!\n\x01\xff";
  for (size_t i = 0; i < sizeof text - 1; ++i) {
    // Through uint8_t the last character goes in as 255; as a plain char it could be -1. The 16
    // characters leave the last four bytes of the block at zero.
    ASSERT_EQ(Poke(1, static_cast<double>(i), static_cast<uint8_t>(text[i]), kByte), 0);
  }
  // A length of 0 does not mean the rest after the offset; together with offset 1 it is out of
  // range.
  EXPECT_EQ(Call("DumpMem", [&] { VMPushNumber(L, 1); VMPushNumber(L, 0); VMPushNumber(L, 1); return 3; }),
            ERR_MEMRANGE);
  // Text still waiting in the stdio buffer would otherwise be written into the capture. The flush
  // after the call makes sure the dump itself arrives before the capture ends.
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  ASSERT_EQ(Call("DumpMem", [&] { VMPushNumber(L, 1); VMPushNumber(L, 18); VMPushNumber(L, 1); return 3; }), 0);
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  // Eighteen bytes from offset 1 make one line of 16 and one of 2, and the labels are block
  // offsets, so the second is 0x11. Control characters and zeros show as dots while 0xFF is passed
  // on unchanged, and the short line is padded to keep its text in the same column.
  EXPECT_EQ(out,
            "00000001: 65 6c 6c 6f 2c 20 77 6f 72 6c 64 21 0a 01 ff 00 ello, world!..\xff.\n"
            "00000011: 00 00                                           ..\n");
}

TEST_F(MemBlockTest, TablesInHostOrderAndSwitched) {
  Alloc(1, 8);
  auto to_mem = [&](std::vector<double> items, int type, int endian_switch, double offset = 0) {
    return Call("TableToMem", [&] {
      PushNumbers(items);
      VMPushNumber(L, 1);
      VMPushNumber(L, type);
      VMNewTable(L);
      VMPushString(L, "endianswitch");
      VMPushNumber(L, endian_switch);
      VMRawSet(L, -3);
      VMPushString(L, "offset");
      VMPushNumber(L, offset);
      VMRawSet(L, -3);
      return 4;
    });
  };
  // Tables are stored in host order unless switched, so 0x0102 becomes 02 01, the reverse of what
  // Poke does by default.
  ASSERT_EQ(to_mem({0x0102, 0xFFFE}, kShort, 0), 0);
  ASSERT_EQ(to_mem({0x0102, 0xFFFE}, kShort, 1, 4), 0);
  EXPECT_EQ(Bytes(1), (std::vector<uint8_t>{0x02, 0x01, 0xFE, 0xFF, 0x01, 0x02, 0xFF, 0xFE}));
  // The third element does not fit: the two before it stay written.
  EXPECT_EQ(to_mem({1, 2, 3}, kInteger, 0, 0), ERR_MEMRANGE);
  // Values above the signed range and negative ones are both accepted and keep their 32 bits. This
  // also replaces what the refused call before it left in the block.
  EXPECT_EQ(to_mem({0x80000000, -1}, kInteger, 0), 0);
  EXPECT_EQ(Bytes(1), (std::vector<uint8_t>{0, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(to_mem({1}, kInteger, 0, 9), ERR_MEMRANGE);

  auto to_table = [&](int type, double items, int is_signed, int endian_switch) {
    return Call("MemToTable", [&] {
      VMPushNumber(L, 1);
      VMPushNumber(L, type);
      VMNewTable(L);
      VMPushString(L, "items");
      VMPushNumber(L, items);
      VMRawSet(L, -3);
      VMPushString(L, "signed");
      VMPushNumber(L, is_signed);
      VMRawSet(L, -3);
      VMPushString(L, "endianswitch");
      VMPushNumber(L, endian_switch);
      VMRawSet(L, -3);
      return 3;
    });
  };
  // An item count of 0 reads up to the end of the block: 8 bytes give four shorts, starting at
  // index 0, and index 4 is nil.
  ASSERT_EQ(to_table(kShort, 0, 0, 0), 0);
  EXPECT_EQ(Items(-1, 5), (std::vector<std::string>{"0", "32768", "65535", "65535", "nil"}));
  // The same bytes read as signed: 0x8000 becomes -32768 and 0xFFFF becomes -1.
  ASSERT_EQ(to_table(kShort, 0, 1, 0), 0);
  EXPECT_EQ(Items(-1, 4), (std::vector<std::string>{"0", "-32768", "-1", "-1"}));
  // The first four bytes, 00 00 00 80, read in switched order are 0x80, which is 128.
  ASSERT_EQ(to_table(kInteger, 1, 1, 1), 0);
  EXPECT_EQ(Items(-1, 2), (std::vector<std::string>{"128", "nil"}));
  // A count of -1 succeeds with an empty table.
  ASSERT_EQ(to_table(kByte, -1, 0, 0), 0);
  EXPECT_EQ(Items(-1, 1), (std::vector<std::string>{"nil"}));
  EXPECT_EQ(to_table(kString, 1, 0, 0), ERR_WRONGUSAGE);
}

// ReadMem and WriteMem on the dos group's own file objects, opened with
// OpenFile as a script opens them.
TEST_F(MemBlockTest, RoundTripThroughFiles) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "orvella_memblock_test";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "block.bin").string();
  VMPushValue(L, PSEUDO_GLOBALS);
  ASSERT_EQ(OpenDosLib(L), 0);
  Alloc(1, 8);
  // Every byte names its own offset, so a value read back from the file tells where it came from.
  for (int i = 0; i < 8; ++i) ASSERT_EQ(Poke(1, i, 0xA0 + i, kByte), 0);
  auto open = [&](double file, int mode) {
    return Call("OpenFile", [&] {
      VMPushNumber(L, file);
      VMPushString(L, path.c_str());
      VMPushNumber(L, mode);
      return 3;
    });
  };
  auto close = [&](double file) { return Call("CloseFile", [&] { VMPushNumber(L, file); return 1; }); };
  auto transfer = [&](const char* name, double file, double length, double offset) {
    return Call(name, [&] {
      VMPushNumber(L, file);
      VMPushNumber(L, 1);
      VMPushNumber(L, length);
      VMPushNumber(L, offset);
      return 4;
    });
  };
  ASSERT_EQ(open(7, MODE_WRITE), 0);
  // Opened second, because the open for writing above creates the file this one needs.
  ASSERT_EQ(open(9, MODE_READ), 0);
  EXPECT_EQ(transfer("WriteMem", 9, 4, 0), ERR_READONLY);
  EXPECT_EQ(transfer("ReadMem", 7, 4, 0), ERR_WRITEONLY);
  EXPECT_EQ(transfer("WriteMem", 7, 4, 5), ERR_MEMRANGE);
  // A negative offset is reported as wrong usage, whereas one that runs past the end, 5 + 4 = 9,
  // is a range error.
  EXPECT_EQ(transfer("WriteMem", 7, 4, -1), ERR_WRONGUSAGE);
  EXPECT_EQ(transfer("WriteMem", 8, 4, 0), ERR_FINDFILE);
  // Writes A2 to A7. The file size checked below is 6 only if the refused transfers wrote nothing,
  // and the close before it brings buffered bytes to disk.
  EXPECT_EQ(transfer("WriteMem", 7, 6, 2), 0);
  ASSERT_EQ(close(7), 0);
  ASSERT_EQ(close(9), 0);
  EXPECT_EQ(std::filesystem::file_size(path), 6u);

  // The unbuffered twins serve when the I/O mode asks for them.
  SetIOMode(IO_UNBUFFERED);
  // The mode has to be set before the file is opened.
  ASSERT_EQ(open(7, MODE_READ), 0);
  EXPECT_EQ(transfer("ReadMem", 7, 3, 0), 0);
  EXPECT_EQ(transfer("ReadMem", 7, 4, 4), ERR_READ);  // only 3 bytes are left
  // Back to the buffered mode, so that files opened later do not inherit this choice.
  SetIOMode(IO_BUFFERED);
  ASSERT_EQ(close(7), 0);
  // Offset 0 now holds A2, since the file begins with what was at offset 2 of the block.
  EXPECT_EQ(Bytes(1)[0], 0xA2);
  EXPECT_EQ(Bytes(1)[1], 0xA3);
  EXPECT_EQ(Bytes(1)[2], 0xA4);
  EXPECT_EQ(transfer("ReadMem", 7, 1, 0), ERR_FINDFILE);
  FreeAllDosObjects(L);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ov::test
