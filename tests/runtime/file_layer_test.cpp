/*
 * Checks the file layer against real files: known bytes go out, then sizes, positions, return
 * values and the bytes left on disk are compared. Handles come from FileOpen and go back through
 * FileClose, while blocks from ReadFileToMemory are released with OSFree. Failures show as null,
 * -1 or an error code, with the file name kept as the error argument. The temporary directory and
 * the main VM state outlive a single test, so the tests that set them put a neutral value back
 * before they end.
 */
#include "runtime/file_layer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "../os/os_test_support.h"
#include "os/os_host.h"
#include "os/os_memory.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {
namespace {

using test::ReadWhole;
using test::WriteFile;

TEST(FileLayer, ReadsWritesAndSeeksNativeFiles) {
  test::TempDir dir;
  std::string path = dir / "data.bin";
  FileHandle* file = FileOpen(path.c_str(), FILEMODE_WRITE, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(GetFileAdapterName(file), nullptr);
  EXPECT_EQ(FileWriteString(file, "head"), 4);
  EXPECT_EQ(FileWriteLE16(file, 0x1234), 1);
  EXPECT_EQ(FileWriteBE16(file, 0x1234), 1);
  EXPECT_EQ(FileWriteLE32(file, 0xA1B2C3D4), 1);
  EXPECT_EQ(FileWriteBE32(file, 0xA1B2C3D4), 1);
  // Just the low byte is stored, so 0x1FF ends up as 0xFF.
  EXPECT_EQ(FileWriteByte(file, 0x1FF), 1);
  EXPECT_EQ(FileFlush(file), 1);
  // 4 + 2 + 2 + 4 + 4 + 1 bytes make 17; the string goes out without its terminator.
  EXPECT_EQ(FileSize64(file), 17);
  EXPECT_EQ(FileClose(file), 1);
  EXPECT_EQ(ReadWhole(path), std::string("head\x34\x12\x12\x34\xD4\xC3\xB2\xA1\xA1\xB2\xC3\xD4\xFF", 17));

  file = FileOpen(path.c_str(), FILEMODE_READ, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(FileSize64(file), 17);
  // A seek answers with the position held before the move: 0 here, although the handle now stands
  // at 4.
  EXPECT_EQ(FileSeek64(file, 4, SEEK_BEGINNING), 0);
  EXPECT_EQ(FileReadLE16(file), 0x1234);
  EXPECT_EQ(FileReadBE16U(file), 0x1234);
  EXPECT_EQ(FileReadLE32(file), static_cast<int32_t>(0xA1B2C3D4));
  EXPECT_EQ(FileReadBE32(file), static_cast<int32_t>(0xA1B2C3D4));
  // Moving by 0 reports the position: 4 skipped and 2 + 2 + 4 + 4 read make 16.
  EXPECT_EQ(FileSeek64(file, 0, SEEK_CURRENT), 16);
  EXPECT_EQ(FileReadBE16(file), -1) << "0xFF then the end: all bits set";
  EXPECT_EQ(FileReadByte(file), -1);
  EXPECT_NE(FileEOF(file), 0);
  // Lands on offset 15 and returns the old 17. The two bytes left are 0xD4, the last of the
  // big-endian 32-bit value, and 0xFF.
  EXPECT_EQ(FileSeek64(file, -2, SEEK_END), 17);
  EXPECT_EQ(FileReadBE16U(file), 0xD4FF);
  EXPECT_EQ(FileSeek64(file, 0, SEEK_BEGINNING), 17);
  EXPECT_EQ(FileReadLE32(file), static_cast<int32_t>(0x64616568));  // "head"
  FileInfo info;
  ASSERT_NE(ExamineFileHandle(file, &info), 0);
  EXPECT_EQ(info.size, 17);
  EXPECT_EQ(FileCannotSeek(file), 0);
  EXPECT_EQ(GetFileFlags(file), 0u);
  EXPECT_EQ(FileClose(file), 1);

  EXPECT_EQ(FileOpen((dir / "missing").c_str(), FILEMODE_READ, nullptr), nullptr);
  EXPECT_EQ(FileOpen(nullptr, FILEMODE_READ, nullptr), nullptr);
}

TEST(FileLayer, ByteOrderReadsPastTheEndSetEveryBit) {
  test::TempDir dir;
  std::string path = dir / "short";
  // One byte, then the end: missing bytes count as -1 before they are
  // combined, so every bit they touch is set.
  WriteFile(path, std::string("\x01", 1));
  const struct {
    const char* what;
    // Widening to 64 bits keeps signed and unsigned readers apart: the same 16 set bits give 65535
    // from BE16U and -1 from BE16.
    int64_t (*read)(FileHandle*);
    int64_t expected;
  } cases[] = {
      {"LE16", [](FileHandle* f) -> int64_t { return FileReadLE16(f); }, -255},  // 0xFF01
      {"BE16U", [](FileHandle* f) -> int64_t { return FileReadBE16U(f); }, 0xFFFF},
      {"BE16", [](FileHandle* f) -> int64_t { return FileReadBE16(f); }, -1},
      {"LE32", [](FileHandle* f) -> int64_t { return FileReadLE32(f); }, -255},  // 0xFFFFFF01
      {"BE32", [](FileHandle* f) -> int64_t { return FileReadBE32(f); }, -1},
  };
  for (const auto& c : cases) {
    // A fresh handle for each case, because the reader before it has used up the single byte.
    FileHandle* file = FileOpen(path.c_str(), FILEMODE_READ, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(c.read(file), c.expected) << c.what;
    FileClose(file);
  }
}

// Null, empty and "default" leave the inbuilt layer in play. Otherwise one whole name between the
// bars has to equal "inbuilt" in any case, so "inbuiltx" alone fails while "inbuiltx|inbuilt"
// opens.
TEST(FileLayer, LoaderStringsDecideWhetherTheInbuiltLayerServes) {
  test::TempDir dir;
  std::string path = dir / "f";
  WriteFile(path, "x");
  const struct {
    const char* loaders;
    bool opens;
  } cases[] = {
      {nullptr, true}, {"", true}, {"default", true}, {"Inbuilt", true}, {"inbuiltx|inbuilt", true},
      {"inbuiltx", false}, {"someplugin", false}, {"native", false},
  };
  for (const auto& c : cases) {
    FileHandle* file = FileOpen(path.c_str(), FILEMODE_READ | FILEMODE_ADAPTERS, c.loaders);
    EXPECT_EQ(file != nullptr, c.opens) << (c.loaders ? c.loaders : "(null)");
    if (file) FileClose(file);
  }
}

TEST(FileLayer, LinkedFilesAreReadOnlyWindows) {
  test::TempDir dir;
  std::string applet = dir / "game.ova";
  // The explicit length keeps the zero byte after OVA. 4 + 996 bytes put the payload at offset
  // 1000, where the name's 1000:20 points.
  std::string content = std::string("OVA\0", 4) + std::string(996, 'h') + "PNGDATA12345678901234" + "tail";
  WriteFile(applet, content);
  std::string name = ":::chunk1000:20*gfx/pic.png?" + applet;
  FileHandle* file = FileOpen(name.c_str(), FILEMODE_READ | FILEMODE_ADAPTERS, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(FileSize64(file), 20);
  char buffer[64] = {};
  // Asking for 64 bytes yields 20, because reading stops at the window's end: the payload's 21st
  // character and the tail stay out of reach. The zeroed buffer supplies the terminator for the
  // comparison below.
  EXPECT_EQ(FileRead(file, buffer, sizeof buffer), 20);
  EXPECT_EQ(std::string(buffer), "PNGDATA1234567890123");
  FileClose(file);
  // Each of these modes must be refused for a linked name, and the applet must keep its bytes.
  for (int mode : {2, 4, 3, 12}) {
    EXPECT_EQ(FileOpen(name.c_str(), mode, nullptr), nullptr) << mode;
  }
  EXPECT_EQ(ReadWhole(applet), content);
}

TEST(FileLayer, ReadFileToMemoryWithExtraBytes) {
  test::TempDir dir;
  std::string path = dir / "ten";
  WriteFile(path, "0123456789");
  void* data = nullptr;
  int64_t size = 0;
  ASSERT_EQ(ReadFileToMemory(path.c_str(), nullptr, nullptr, &data, &size, 1, 16), 0);
  // The size leaves out the 16 extra bytes: the block spans indexes 0 to 25, but 10 is reported.
  EXPECT_EQ(size, 10);
  EXPECT_EQ(std::string(static_cast<char*>(data), 10), "0123456789");
  static_cast<char*>(data)[25] = 0;  // the extra bytes belong to the block
  OSFree(data);

  // An open handle is rewound and stays open.
  FileHandle* file = FileOpen(path.c_str(), FILEMODE_READ, nullptr);
  // Starting at 7 makes the rewind visible, since without it just 3 of the 10 bytes would arrive.
  FileSeek64(file, 7, SEEK_BEGINNING);
  ASSERT_EQ(ReadFileToMemory(nullptr, nullptr, file, &data, &size, 0, 0), 0);
  EXPECT_EQ(size, 10);
  OSFree(data);
  // The handle is left at the end of the file, so the next read finds nothing.
  EXPECT_EQ(FileReadByte(file), -1);
  FileClose(file);

  std::string missing = dir / "missing";
  EXPECT_EQ(ReadFileToMemory(missing.c_str(), nullptr, nullptr, &data, &size, 1, 0), ERR_READFILE);
  EXPECT_STREQ(GetErrorArgumentText(), missing.c_str());
}

TEST(FileLayer, ReadFileToMemoryOfUnknownSize) {
  // A file opened for writing has no size; what it holds is read in pieces.
  test::TempDir dir;
  std::string path = dir / "grown";
  std::string content(40000, 'q');
  // The distinct ending would expose a last piece that is lost or read twice; the size must come
  // out as 40003.
  content += "end";
  WriteFile(path, content);
  FileHandle* file = FileOpen(path.c_str(), FILEMODE_READWRITE, nullptr);
  ASSERT_NE(file, nullptr);
  void* data = nullptr;
  int64_t size = 0;
  ASSERT_EQ(ReadFileToMemory(nullptr, nullptr, file, &data, &size, 0, 1), 0);
  EXPECT_EQ(size, static_cast<int64_t>(content.size()));
  EXPECT_EQ(std::string(static_cast<char*>(data), size), content);
  OSFree(data);
  FileClose(file);
}

TEST(FileLayer, CopyFileContents) {
  test::TempDir dir;
  std::string source = dir / "src";
  std::string content;
  // Steps of 7 wrap through all 256 byte values, so zero bytes and 0xFF are copied too.
  for (int i = 0; i < 50000; ++i) content += static_cast<char>(i * 7);
  WriteFile(source, content);
  std::string copy = dir / "copy";
  ASSERT_EQ(CopyFileContents(source.c_str(), nullptr, copy.c_str(), nullptr), 0);
  EXPECT_EQ(ReadWhole(copy), content);

  std::string empty = dir / "empty";
  WriteFile(empty, "");
  // The target still holds 50000 bytes, so copying an empty file has to truncate it.
  ASSERT_EQ(CopyFileContents(empty.c_str(), nullptr, copy.c_str(), nullptr), 0);
  EXPECT_EQ(ReadWhole(copy), "");

  // A copy onto the source itself keeps its content.
  ASSERT_EQ(CopyFileContents(source.c_str(), nullptr, source.c_str(), nullptr), 0);
  // Through the link the two paths differ as text but name one file, so comparing the strings
  // would not be enough to protect the content.
  ASSERT_EQ(symlink(source.c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(CopyFileContents((dir / "link").c_str(), nullptr, source.c_str(), nullptr), 0);
  EXPECT_EQ(ReadWhole(source), content);

  EXPECT_EQ(CopyFileContents((dir / "missing").c_str(), nullptr, copy.c_str(), nullptr), ERR_READFILE);
  std::string unwritable = dir / "no/such/dir/x";
  EXPECT_EQ(CopyFileContents(source.c_str(), nullptr, unwritable.c_str(), nullptr), ERR_WRITEFILE);
  EXPECT_STREQ(GetErrorArgumentText(), unwritable.c_str());
}

TEST(FileLayer, TempNamesKeepTheExtension) {
  test::TempDir dir;
  ASSERT_TRUE(OSSetTempDir(dir.path().c_str()));
  char buffer[kPathBufferSize];
  // The suffix runs from the dot to the end of the name, even across a slash, as in ".d/file". For
  // a linked name only the part between the star and the question mark counts, so ".ova" is not
  // used. Without a dot, a plain name gives null but a linked one gives a name with no extension.
  const struct {
    const char* source;
    const char* suffix;  // null: no name
  } cases[] = {
      {"/a/b/pic.png", ".png"},
      {"dir.d/file", ".d/file"},
      {"noextension", nullptr},
      {":::chunk1:2*anim.gif?/x/y.ova", ".gif"},
      {":::chunk1:2*plain?/x/y.ova", ""},
  };
  for (const auto& c : cases) {
    char* name = MakeTempNameWithExtension(buffer, c.source);
    if (c.suffix == nullptr) {
      EXPECT_EQ(name, nullptr) << c.source;
      continue;
    }
    ASSERT_NE(name, nullptr) << c.source;
    std::string text(name);
    // Finding the prefix with a search that may only begin at 0 is a starts-with test.
    EXPECT_EQ(text.rfind(dir.path() + "/orvella.", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - std::strlen(c.suffix)), c.suffix) << text;
  }
  // The setting is process-wide, so later tests must not inherit this test's directory.
  ASSERT_TRUE(OSSetTempDir("/tmp"));
}

}  // namespace
}  // namespace ov

namespace ov {
namespace {

TEST(FileLayer, AppletRecordsComeFromTheRegistry) {
  EXPECT_EQ(GetAppletInfo(nullptr), nullptr);
  VMState* state = VMOpen();
  ASSERT_NE(state, nullptr);
  int applet = 0;
  int config = 0;
  SetRegistryPointer(state, "applet", &applet);
  SetRegistryPointer(state, "clargs", &config);
  EXPECT_EQ(static_cast<void*>(GetAppletInfo(state)), &applet);
  EXPECT_EQ(static_cast<void*>(GetPlayerConfig(state)), &config);
  // The records are registered by now, but a null state still finds nothing until a main state is
  // set.
  EXPECT_EQ(GetAppletInfo(nullptr), nullptr);
  SetFileLayerMainState(state);
  EXPECT_EQ(static_cast<void*>(GetAppletInfo(nullptr)), &applet);
  EXPECT_EQ(static_cast<void*>(GetPlayerConfig(nullptr)), &config);
  // Cleared before the close, so that the layer does not keep a pointer to a closed state.
  SetFileLayerMainState(nullptr);
  VMClose(state);
}

}  // namespace
}  // namespace ov
