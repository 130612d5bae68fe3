// File objects of the dos group: byte-exact writes, reads in both byte
// orders and both I/O modes, lines, errors, iterators and virtual files.
#include <dirent.h>

#include "dos_test_support.h"

namespace ov::test {
namespace {

using Bytes = std::string;
// Taking the length from sizeof keeps zero bytes inside the literal and drops only the terminator.
// Building the string from the bare literal would stop at the first zero.
#define B(literal) Bytes(literal, sizeof(literal) - 1)

// The count includes the dot entries and the descriptor opendir itself uses, so only the
// difference between two calls means anything. It is 0 where the directory cannot be opened.
int OpenDescriptors() {
  int count = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++count;
    closedir(d);
  }
  return count;
}

class DosFiles : public DosTest {};

TEST_F(DosFiles, WritesAreByteExact) {
  struct Case {
    const char* command;
    std::vector<Arg> args;  // after the file identifier
    Bytes expected;
  };
  // Numbers go out with the high byte first unless a final 1 reverses the order, and are cut to
  // their width: 70000 - 65536 = 4464, which is 0x1170. WriteFloat takes its size before the order
  // and uses 8 bytes when none is given. WriteString keeps a zero byte inside the text, while
  // WriteLine stops at it.
  const std::vector<Case> cases = {
      {"WriteInt", {1.0}, B("\x00\x00\x00\x01")},
      {"WriteInt", {1.0, 1.0}, B("\x01\x00\x00\x00")},
      {"WriteInt", {-2.0}, B("\xFF\xFF\xFF\xFE")},
      {"WriteShort", {70000.0}, B("\x11\x70")},
      {"WriteShort", {double(0x1234), 1.0}, B("\x34\x12")},
      {"WriteChr", {256.0}, B("\x00")},
      {"WriteFloat", {0.5, 4.0}, B("\x3F\x00\x00\x00")},
      {"WriteFloat", {0.5}, B("\x3F\xE0\x00\x00\x00\x00\x00\x00")},
      {"WriteFloat", {0.5, 8.0, 1.0}, B("\x00\x00\x00\x00\x00\x00\xE0\x3F")},
      {"WriteString", {std::string("abc"), 2.0}, "ab"},
      {"WriteString", {std::string("a\0b", 3)}, B("a\0b")},
      {"WriteLine", {std::string("a\0b", 3)}, "a\n"},
  };
  // Each case runs in both I/O modes, which must leave the same bytes on disk.
  for (int unbuffered = 0; unbuffered < 2; ++unbuffered) {
    ASSERT_EQ(Call("SetIOMode", {double(unbuffered)}), 0);
    for (const Case& c : cases) {
      const std::string path = Path("out.bin");
      ASSERT_EQ(Call("OpenFile", {1.0, path, double(MODE_WRITE)}), 0);
      std::vector<Arg> args = {1.0};
      args.insert(args.end(), c.args.begin(), c.args.end());
      EXPECT_EQ(Call(c.command, args), 0) << c.command;
      // Buffered bytes may reach the disk only on closing, so the file is closed before it is read
      // back.
      ASSERT_EQ(Call("CloseFile", {1.0}), 0);
      EXPECT_EQ(ReadWhole(path), c.expected) << c.command << " unbuffered " << unbuffered;
    }
  }
}

TEST_F(DosFiles, ReadsBothByteOrders) {
  const std::string path = Path("in.bin");
  WriteFile(path, B("\xFF\xFF\xFF\xFE" "\xFF\xFE" "\xFE\xFF" "\x3F\x00\x00\x00" "\x7F" "x\0y"));
  ASSERT_EQ(Call("OpenFile", {2.0, path}), 0);
  ASSERT_EQ(Call("ReadInt", {2.0}), 0);
  EXPECT_EQ(Number(1), -2);
  ASSERT_EQ(Call("ReadShort", {2.0}), 0);
  // Shorts come back unsigned: 0xFFFE is 65534, although the integer before it was read as -2. The
  // next two bytes are the same value in the other order.
  EXPECT_EQ(Number(1), 65534);
  ASSERT_EQ(Call("ReadShort", {2.0, 1.0}), 0);
  EXPECT_EQ(Number(1), 65534);
  ASSERT_EQ(Call("ReadFloat", {2.0, 4.0}), 0);
  EXPECT_EQ(Number(1), 0.5);
  ASSERT_EQ(Call("ReadChr", {2.0}), 0);
  EXPECT_EQ(Number(1), 127);
  ASSERT_EQ(Call("ReadString", {2.0, 3.0}), 0);
  EXPECT_EQ(Text(1), B("x\0y"));
  // The reads so far took 4 + 2 + 2 + 4 + 1 + 3 = 16 bytes, the whole file, so one more is an
  // error.
  EXPECT_EQ(Call("ReadChr", {2.0}), ERR_READ);
  ASSERT_EQ(Call("Eof", {2.0}), 0);
  EXPECT_NE(Number(1), 0);
}

TEST_F(DosFiles, ErrorsOfTheFileCommands) {
  WriteFile(Path("r.txt"), "abc");
  // The cases below rely on this setup: file 1 is open for reading, file 2 for writing, and number
  // 9 is not open.
  ASSERT_EQ(Call("OpenFile", {1.0, Path("r.txt")}), 0);
  ASSERT_EQ(Call("OpenFile", {2.0, Path("w.txt"), double(MODE_WRITE)}), 0);
  struct Case {
    const char* command;
    std::vector<Arg> args;
    int32_t code;
  };
  // Some cases also fix the order of the checks. WriteString on the unopened file 9 reports the
  // short string first, and ReadFloat with the bad size 5 reports the write-only file before the
  // size.
  const std::vector<Case> cases = {
      {"OpenFile", {3.0, Path("x"), 2000.0}, ERR_WRONGUSAGE},
      {"OpenFile", {3.0, std::string("")}, ERR_WRONGUSAGE},
      {"OpenFile", {3.0, Path("missing")}, ERR_READFILE},
      {"OpenFile", {3.0, Path("no/such/dir"), double(MODE_WRITE)}, ERR_WRITEFILE},
      {"WriteString", {9.0, std::string("abc"), 4.0}, ERR_STRTOOSHORT},
      {"ReadInt", {9.0}, ERR_FINDFILE},
      {"ReadInt", {Pusher([](VMState* s) { VMPushLightUserdata(s, s); })}, ERR_FINDARRAY},
      {"ReadLine", {2.0}, ERR_WRITEONLY},
      {"ReadFloat", {2.0, 5.0}, ERR_WRITEONLY},
      {"ReadFloat", {1.0, 5.0}, ERR_WRONGUSAGE},
      {"WriteFloat", {2.0, 1.0, 5.0}, ERR_WRONGUSAGE},
      {"WriteLine", {1.0, std::string("x")}, ERR_READONLY},
      {"ReadString", {1.0, 0.0}, ERR_MEM},
      {"ReadString", {1.0, 4.0}, ERR_READ},
      {"SetIOMode", {2.0}, ERR_WRONGUSAGE},
      {"Seek", {1.0, 0.0, 7.0}, ERR_WRONGUSAGE},
      {"UndefineVirtualStringFile", {std::string("plain.txt")}, ERR_WRONGUSAGE},
      {"DefineVirtualFile", {Path("r.txt"), 0.0, 0.0, std::string("v")}, ERR_WRONGUSAGE},
      {"DefineVirtualFileFromString", {std::string(""), std::string("v")}, ERR_WRONGUSAGE},
      {"CRC32", {std::string("")}, ERR_WRONGUSAGE},
      {"MD5", {Path("missing")}, ERR_READFILE},
      {"StringToFile", {std::string("x"), Path("no/such/dir")}, ERR_WRITEFILE},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.command, c.args), c.code) << c.command;
}

TEST_F(DosFiles, SeekAndLines) {
  // Four bytes: a, CR, LF, b. ReadLine drops both line end bytes, and at the end of the file it
  // gives an empty string, not an error.
  WriteFile(Path("l.txt"), "a\r\nb");
  for (int mode : {MODE_READ, MODE_READWRITE}) {
    ASSERT_EQ(Call("OpenFile", {1.0, Path("l.txt"), double(mode)}), 0);
    // A file for reading and writing knows its end, like one for reading.
    for (const char* line : {"a", "b", ""}) {
      ASSERT_EQ(Call("ReadLine", {1.0}), 0);
      EXPECT_EQ(Text(1), line) << mode;
    }
    ASSERT_EQ(Call("Eof", {1.0}), 0);
    EXPECT_NE(Number(1), 0) << mode;
    // Without an origin, -1 means the end of the file, position 4. With SEEK_END below it counts
    // back from the end and lands on the b.
    ASSERT_EQ(Call("Seek", {1.0, -1.0}), 0);
    ASSERT_EQ(Call("FilePos", {1.0}), 0);
    EXPECT_EQ(Number(1), 4);
    ASSERT_EQ(Call("Seek", {1.0, -1.0, double(SEEK_END)}), 0);
    ASSERT_EQ(Call("ReadChr", {1.0}), 0);
    EXPECT_EQ(Number(1), 'b');
    ASSERT_EQ(Call("FileLength", {1.0}), 0);
    EXPECT_EQ(Number(1), 4);
  }
}

TEST_F(DosFiles, CollectedLineIteratorClosesItsFile) {
  WriteFile(Path("l.txt"), "one\ntwo\n");
  // Other descriptors may be open already, so later counts are compared with this one.
  const int before = OpenDescriptors();
  ASSERT_EQ(Call("FileLines", {Path("l.txt")}), 0);
  // Calls a copy of the iterator, so the original at index 1 stays referenced and its file open.
  VMPushValue(L, 1);
  ASSERT_EQ(VMPCall(L, 0, 1, 0), 0);
  EXPECT_EQ(Text(-1), "one");
  EXPECT_EQ(OpenDescriptors(), before + 1);
  VMSetTop(L, 0);
  // With the stack cleared nothing refers to the iterator, and a threshold of 0 makes the
  // collector run at once. The collection must close the file.
  VMSetGCThreshold(L, 0);
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(DosFiles, IteratorEndsAndStaysEnded) {
  WriteFile(Path("l.txt"), "one\r\ntwo");
  ASSERT_EQ(Call("FileLines", {Path("l.txt")}), 0);
  std::vector<std::string> lines;
  // Four calls for two lines: the third and the fourth must both give nil.
  for (int i = 0; i < 4; ++i) {
    // Drops the previous result and keeps only the iterator.
    VMSetTop(L, 1);
    VMPushValue(L, 1);
    ASSERT_EQ(VMPCall(L, 0, 1, 0), 0);
    // Goes on after nil instead of stopping, so a line that turned up after the end would be
    // noticed.
    if (VMGetType(L, -1) == VT_NIL) continue;
    lines.push_back(Text(-1));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
}

TEST_F(DosFiles, VirtualStringFileOutlivesItsDefinitionWhileOpen) {
  const std::string data = "virtual bytes";
  ASSERT_EQ(Call("DefineVirtualFileFromString", {data, std::string("v.txt")}), 0);
  const std::string name = Text(1);
  ASSERT_EQ(Call("OpenFile", {1.0, name}), 0);
  ASSERT_EQ(Call("UndefineVirtualStringFile", {name}), 0);
  // Nothing but the open file refers to the string now.
  VMSetTop(L, 0);
  VMSetGCThreshold(L, 0);
  // The bytes must survive the collection because the open file itself keeps the string alive.
  ASSERT_EQ(Call("ReadString", {1.0, double(data.size())}), 0);
  EXPECT_EQ(Text(1), data);
  // The name is gone for new openings even though file 1 is still in use.
  EXPECT_EQ(Call("OpenFile", {2.0, name}), ERR_READFILE);
  // A name made up by a script releases nothing.
  EXPECT_EQ(Call("UndefineVirtualStringFile", {std::string(":::chunkS3:4*x?1234")}), 0);
}

TEST_F(DosFiles, EqualStringsDefinedTwiceStayApart) {
  ASSERT_EQ(Call("DefineVirtualFileFromString", {std::string("same"), std::string("a.txt")}), 0);
  const std::string first = Text(1);
  ASSERT_EQ(Call("DefineVirtualFileFromString", {std::string("same"), std::string("b.txt")}), 0);
  const std::string second = Text(1);
  // Removing the first definition must not take the second with it, though both hold the same
  // bytes.
  ASSERT_EQ(Call("UndefineVirtualStringFile", {first}), 0);
  ASSERT_EQ(Call("FileToString", {second}), 0);
  EXPECT_EQ(Text(1), "same");
  ASSERT_EQ(Call("UndefineVirtualStringFile", {second}), 0);
  EXPECT_EQ(Call("FileToString", {second}), ERR_READFILE);
}

TEST_F(DosFiles, VirtualFileInsideAnother) {
  WriteFile(Path("host.bin"), "0123456789");
  // The outer file is bytes 2 to 7 of the host, "234567". The inner one starts at its offset 1 and
  // takes 3 bytes, "345".
  ASSERT_EQ(Call("DefineVirtualFile", {Path("host.bin"), 2.0, 6.0, std::string("outer.txt")}), 0);
  const std::string outer = Text(1);
  ASSERT_EQ(Call("DefineVirtualFile", {outer, 1.0, 3.0, std::string("inner.txt")}), 0);
  const std::string inner = Text(1);
  ASSERT_EQ(Call("FileToString", {inner}), 0);
  EXPECT_EQ(Text(1), "345");
  // 4 + 3 is past the outer length of 6. The host would have the bytes, but the limit is that of
  // the enclosing virtual file.
  EXPECT_EQ(Call("DefineVirtualFile", {outer, 4.0, 3.0, std::string("x")}), ERR_WRONGUSAGE);
}

TEST_F(DosFiles, WholeFilesAndChecksums) {
  ASSERT_EQ(Call("StringToFile", {std::string("123456789"), Path("c.txt")}), 0);
  ASSERT_EQ(Call("CRC32", {Path("c.txt")}), 0);
  // The value lies above 2^31, so the command must return the sum as an unsigned number.
  EXPECT_EQ(Number(1), 0xCBF43926u);
  ASSERT_EQ(Call("MD5", {Path("c.txt")}), 0);
  EXPECT_EQ(Text(1), "25f9e794323b453885f5181f1b624d0b");
  WriteFile(Path("empty"), "");
  ASSERT_EQ(Call("CRC32", {Path("empty")}), 0);
  EXPECT_EQ(Number(1), 0);
  ASSERT_EQ(Call("FileToString", {Path("empty")}), 0);
  EXPECT_EQ(Text(1), "");
  EXPECT_EQ(Number(2), 0);
}

TEST_F(DosFiles, FailedWriteIsReported) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  // Linux fails each write to this device for lack of space. 100 bytes can fit into a buffer, so
  // the failure may show only when it is flushed, and must still reach the caller.
  EXPECT_EQ(Call("StringToFile", {std::string(100, 'x'), std::string("/dev/full")}), ERR_WRITE);
}

TEST_F(DosFiles, OpeningAgainUnderTheSameNumberClosesTheFirst) {
  WriteFile(Path("a"), "A");
  WriteFile(Path("b"), "B");
  ASSERT_EQ(Call("OpenFile", {1.0, Path("a")}), 0);
  ASSERT_EQ(Call("OpenFile", {1.0, Path("b")}), 0);
  ASSERT_EQ(Call("ReadChr", {1.0}), 0);
  // Number 1 now belongs to the second file, so its first byte is read.
  EXPECT_EQ(Number(1), 'B');
  // With Nil for the number, OpenFile returns an identifier of its own, a light userdata, which
  // the other file commands accept in place of a number.
  ASSERT_EQ(Call("OpenFile", {Nil{}, Path("a")}), 0);
  ASSERT_EQ(VMGetType(L, 1), VT_LIGHTUSERDATA);
  // Held in C++ so that it can be pushed again as the argument of the next call.
  void* automatic = VMToUserdata(L, 1);
  ASSERT_EQ(Call("ReadChr", {Pusher([automatic](VMState* s) { VMPushLightUserdata(s, automatic); })}), 0);
  EXPECT_EQ(Number(1), 'A');
}

}  // namespace
}  // namespace ov::test
