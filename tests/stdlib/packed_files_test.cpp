/*
 * Packs files to disk, unpacks them again to a file or into memory, and compares bytes, sizes and
 * error codes. A packed file starts with a four byte magic and a four byte word, followed by the
 * compressed data; several tests take one apart or damage it to see what the reader accepts. The
 * last tests run the script commands in a VM and check how zlib results become error codes.
 */
#include "stdlib/packed_files.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh directory of its own, removed again afterwards with all it holds, so the
// tests can reuse names such as src and pak.
class PackedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be a writable array, since mkdtemp replaces the six X characters in place.
    char name[] = "/tmp/packed_test.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const char* name) const { return (dir_ / name).string(); }
  static void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // anything reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  static std::vector<uint8_t> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static std::vector<uint8_t> Random(size_t size, unsigned seed) {
    // The generator's sequence is fixed by the C++ standard, so a given seed yields the same data
    // on every run.
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(size);
    for (auto& b : v) b = static_cast<uint8_t>(gen() % 7);  // compressible but varied
    return v;
  }

  fs::path dir_;
};

TEST_F(PackedFiles, RoundTripsAtTheBufferEdges) {
  // The sizes sit one below, at and one above the buffer size, where a loop that reads buffer by
  // buffer ends with a partial, a full or a nearly empty round. Size 0 must still produce a valid
  // packed file.
  for (size_t size : {size_t{0}, size_t{1}, kPackBufferSize - 1, kPackBufferSize, kPackBufferSize + 1,
                      3 * kPackBufferSize, size_t{200000}}) {
    const auto data = Random(size, static_cast<unsigned>(size));
    Write(Path("src"), data);
    int64_t packed = -1;
    ASSERT_EQ(PackFile(kPackedFileMagic, Path("src").c_str(), Path("pak").c_str(), &packed), 0) << size;
    const auto pak = Read(Path("pak"));
    EXPECT_EQ(packed, static_cast<int64_t>(pak.size()));
    ASSERT_GE(pak.size(), 8u);
    EXPECT_EQ(std::string(pak.begin(), pak.begin() + 4), "OVPK");
    // The writer sets the second header word to zero.
    EXPECT_EQ(std::vector<uint8_t>(pak.begin() + 4, pak.begin() + 8), std::vector<uint8_t>(4, 0));

    int64_t unpacked = -1, consumed = -1;
    ASSERT_EQ(UnpackFile(kPackedFileMagic, Path("pak").c_str(), Path("out").c_str(), 0, &unpacked, &consumed,
                         nullptr, 0),
              0)
        << size;
    EXPECT_EQ(Read(Path("out")), data) << size;
    EXPECT_EQ(unpacked, static_cast<int64_t>(size));
    // The consumed count includes the eight header bytes, so it equals the whole packed file.
    EXPECT_EQ(consumed, static_cast<int64_t>(pak.size()));
  }
}

TEST_F(PackedFiles, AnOffsetTrailingBytesAndAnyHeaderWordAreAccepted) {
  const auto data = Random(50000, 3);
  Write(Path("src"), data);
  ASSERT_EQ(PackFile(kPackedAppletMagic, Path("src").c_str(), Path("pak").c_str(), nullptr), 0);
  auto pak = Read(Path("pak"));
  pak[5] = 0x77;  // the reader never looks at these four bytes
  std::vector<uint8_t> file = {'p', 'r', 'e', 'f', 'i', 'x'};
  file.insert(file.end(), pak.begin(), pak.end());
  // Three bytes follow the compressed data; the reader must stop before them and not take them for
  // damage.
  file.insert(file.end(), {'I', 0, 0});
  Write(Path("wrapped"), file);
  int64_t consumed = 0;
  // The offset 6 skips the word prefix. The consumed count starts from there, so it covers neither
  // the prefix nor the trailing bytes.
  ASSERT_EQ(UnpackFile(kPackedAppletMagic, Path("wrapped").c_str(), Path("out").c_str(), 6, nullptr, &consumed,
                       nullptr, 0),
            0);
  EXPECT_EQ(Read(Path("out")), data);
  EXPECT_EQ(consumed, static_cast<int64_t>(pak.size()));
}

TEST_F(PackedFiles, MemoryDestinationStopsWhenFull) {
  const auto data = Random(100000, 5);
  Write(Path("src"), data);
  ASSERT_EQ(PackFile(kPackedAppletMagic, Path("src").c_str(), Path("pak").c_str(), nullptr), 0);
  // Far smaller than the 100000 bytes packed: a full buffer ends the call with success, not with
  // an error.
  std::vector<uint8_t> head(2048);
  ASSERT_EQ(UnpackFile(kPackedAppletMagic, Path("pak").c_str(), nullptr, 0, nullptr, nullptr, head.data(),
                       head.size()),
            0);
  EXPECT_EQ(head, std::vector<uint8_t>(data.begin(), data.begin() + 2048));
  // Larger than the data, so this time the data ends first; only the part that was filled is
  // compared.
  std::vector<uint8_t> all(200000);
  ASSERT_EQ(UnpackFile(kPackedAppletMagic, Path("pak").c_str(), nullptr, 0, nullptr, nullptr, all.data(),
                       all.size()),
            0);
  EXPECT_EQ(std::vector<uint8_t>(all.begin(), all.begin() + data.size()), data);
}

TEST_F(PackedFiles, Failures) {
  const auto data = Random(40000, 9);
  Write(Path("src"), data);
  ASSERT_EQ(PackFile(kPackedFileMagic, Path("src").c_str(), Path("pak").c_str(), nullptr), 0);
  auto pak = Read(Path("pak"));
  // The header is whole but the compressed data breaks off, which counts as bad data. The two byte
  // file below ends inside the magic and is a read error instead.
  Write(Path("short"), std::vector<uint8_t>(pak.begin(), pak.begin() + pak.size() / 2));
  Write(Path("tiny"), {'O', 'V'});
  auto wrong = pak;
  wrong[3] = 'X';
  Write(Path("wrong"), wrong);
  auto corrupt = pak;
  // Begins past the eight header bytes, so the magic still matches and it is the decompression
  // that has to refuse.
  for (size_t i = 10; i < 40; i++) corrupt[i] ^= 0x5A;
  Write(Path("corrupt"), corrupt);

  struct Case {
    const char* source;
    int32_t code;
  } cases[] = {
      {"short", ERR_ZLIBDATA}, {"tiny", ERR_READ}, {"wrong", ERR_PAKFORMAT},
      {"corrupt", ERR_ZLIBDATA}, {"missing", ERR_READFILE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnpackFile(kPackedFileMagic, Path(c.source).c_str(), Path("out").c_str(), 0, nullptr, nullptr,
                         nullptr, 0),
              c.code)
        << c.source;
  }
  // Relies on the missing file being the last row of the table, because the text belongs to the
  // latest error.
  EXPECT_STREQ(GetErrorArgumentText(), Path("missing").c_str());
  EXPECT_EQ(PackFile(kPackedFileMagic, Path("missing").c_str(), Path("out").c_str(), nullptr), ERR_READFILE);
  // The source can be read but the directory of the target does not exist, so the error text names
  // the target.
  EXPECT_EQ(PackFile(kPackedFileMagic, Path("src").c_str(), Path("no/such/dir").c_str(), nullptr), ERR_WRITEFILE);
  EXPECT_STREQ(GetErrorArgumentText(), Path("no/such/dir").c_str());
}

// The commands as a script calls them: sizes as results, errors as codes.
TEST_F(PackedFiles, CompressAndDecompressCommands) {
  const auto data = Random(30000, 11);
  Write(Path("src"), data);
  VMState* L = VMOpen();
  // Clears the stack, calls the command with string arguments and asks for one result. The result
  // is stored only on success, because after a failure the top of the stack holds no size.
  auto call = [&](VMCFunction command, std::vector<std::string> args, double* result) {
    VMSetTop(L, 0);
    VMPushCFunction(L, command);
    for (const std::string& a : args) VMPushString(L, a.c_str());
    const int32_t code = VMPCall(L, static_cast<int>(args.size()), 1, 0);
    if (code == 0 && result) *result = VMToNumber(L, -1);
    return code;
  };
  double packed = 0, unpacked = 0;
  ASSERT_EQ(call(CompressFileCommand, {Path("src"), Path("pak")}, &packed), 0);
  EXPECT_EQ(packed, static_cast<double>(Read(Path("pak")).size()));
  ASSERT_EQ(call(DecompressFileCommand, {Path("pak"), Path("out")}, &unpacked), 0);
  EXPECT_EQ(unpacked, 30000);
  EXPECT_EQ(Read(Path("out")), data);
  // The raw data consists of bytes from 0 to 6, so it cannot start with the magic.
  EXPECT_EQ(call(DecompressFileCommand, {Path("src"), Path("out")}, nullptr), ERR_PAKFORMAT);
  EXPECT_EQ(call(CompressFileCommand, {Path("src")}, nullptr), ERR_MISSINGPARAMTR);
  EXPECT_EQ(call(CompressFileCommand, {Path("src"), Path("a"), Path("b")}, nullptr), ERR_TOOMANYARGS);
  VMClose(L);
}

TEST(ZlibResults, MapToErrorCodes) {
  EXPECT_EQ(ZlibResultToError(Z_OK), 0);
  EXPECT_EQ(ZlibResultToError(Z_VERSION_ERROR), ERR_ZLIBVERSION);
  EXPECT_EQ(ZlibResultToError(Z_MEM_ERROR), ERR_MEM);
  EXPECT_EQ(ZlibResultToError(Z_DATA_ERROR), ERR_ZLIBDATA);
  EXPECT_EQ(ZlibResultToError(Z_STREAM_ERROR), ERR_ZLIBSTREAM);
  EXPECT_EQ(ZlibResultToError(Z_ERRNO), ERR_ZLIBIO);
  // A result without an error code of its own becomes ERR_UNKNOWN.
  EXPECT_EQ(ZlibResultToError(Z_BUF_ERROR), ERR_UNKNOWN);
}

}  // namespace
}  // namespace ov
