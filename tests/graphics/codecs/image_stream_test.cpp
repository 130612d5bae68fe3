#include "graphics/codecs/image_stream.h"

#include <random>

#include "runtime/file_layer.h"
#include "test_support.h"

namespace ov {
namespace {

using test::Bytes;

// The buffered file stream behaves exactly like the same bytes in memory
// under any mix of reads, single bytes, seeks and skips.
TEST(ImageStreams, FileStreamMatchesMemory) {
  test::TempDir dir;
  Bytes data(40000);
  std::mt19937 rng(5);
  for (auto& b : data) b = uint8_t(rng());
  const std::string path = dir.File("data.bin");
  test::WriteFile(path, data);
  auto file = OpenImageFileForReading(path.c_str(), nullptr);
  ASSERT_NE(file, nullptr);
  MemoryImageStream mem(data);
  for (int step = 0; step < 3000; step++) {
    switch (rng() % 4) {
      case 0: {
        size_t n = rng() % (rng() % 8 == 0 ? 30000 : 300);
        Bytes a(n), b(n);
        ASSERT_EQ(file->Read(a.data(), n), mem.Read(b.data(), n));
        ASSERT_EQ(a, b);
        break;
      }
      case 1:
        ASSERT_EQ(file->ReadByte(), mem.ReadByte());
        break;
      case 2: {
        int64_t to = int64_t(rng() % data.size());
        ASSERT_TRUE(file->Seek(to));
        ASSERT_TRUE(mem.Seek(to));
        break;
      }
      default: {
        int64_t by = int64_t(rng() % 100);
        if (mem.Tell() + by <= int64_t(data.size())) {
          ASSERT_TRUE(file->Skip(by));
          ASSERT_TRUE(mem.Skip(by));
        }
        break;
      }
    }
    ASSERT_EQ(file->Tell(), mem.Tell()) << step;
  }
}

TEST(ImageStreams, WrappedHandleStaysOpenUnlessOwned) {
  test::TempDir dir;
  const std::string path = dir.File("x.bin");
  test::WriteFile(path, {1, 2, 3, 4});
  FileHandle* f = FileOpen(path.c_str(), FILEMODE_READ, nullptr);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(FileSeek64(f, 2, SEEK_BEGINNING), 0);
  {
    auto s = WrapFileHandle(f, false);
    EXPECT_EQ(s->Tell(), 2);
    EXPECT_EQ(s->ReadByte(), 3);
  }
  EXPECT_GE(FileSeek64(f, 0, SEEK_BEGINNING), 0);
  EXPECT_EQ(FileReadByte(f), 1);
  EXPECT_NE(FileClose(f), 0);
  EXPECT_EQ(OpenImageFileForReading(dir.File("missing").c_str(), nullptr), nullptr);
}

TEST(ImageStreams, SinksReportTheirPosition) {
  MemoryImageSink sink;
  EXPECT_TRUE(sink.WriteLE32(0x04030201));
  EXPECT_TRUE(sink.WriteBE16(0x0506));
  EXPECT_TRUE(sink.Seek(1));
  EXPECT_TRUE(sink.WriteByte(9));
  EXPECT_EQ(sink.Tell(), 2);
  EXPECT_EQ(sink.bytes(), (Bytes{1, 9, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace ov

namespace ov {
namespace {

TEST(CodecSupport, PictureSizesAreCheckedBeforeAllocating) {
  const size_t cap = MaxImageBytes();
  SetMaxImageBytes(1000);
  struct Case {
    int64_t w, h;
    size_t item, bytes;
  } cases[] = {
      {1, 1, 4, 4},
      {10, 25, 4, 1000},  // exactly at the cap
      {10, 26, 4, 0},
      {0, 5, 4, 0},
      {5, 0, 4, 0},
      {-1, 5, 4, 0},
      {INT32_MAX, INT32_MAX, 4, 0},
      {INT64_MAX, 2, 1, 0},
      {3, 3, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckedImageBytes(c.w, c.h, c.item), c.bytes) << c.w << "x" << c.h;
  SetMaxImageBytes(SIZE_MAX);
  EXPECT_EQ(CheckedImageBytes(INT64_MAX, INT64_MAX, 4), 0u);  // the product overflows
  SetMaxImageBytes(cap);
  EXPECT_EQ(MaxImageBytes(), kDefaultMaxImageBytes);
}

// Without a cap set, a loaded picture is held to the largest-picture rule
// alone: its sides and its rows padded to 4 pixels, as every bitmap is.
TEST(CodecSupport, LoadedPicturesFollowTheLargestPictureRule) {
  ASSERT_EQ(MaxImageBytes(), kDefaultMaxImageBytes);
  struct Case {
    int64_t w, h;
    size_t bytes;
  } cases[] = {
      {11586, 11586, size_t{11586} * 11586 * 4},  // above the 512 MiB the loaders once held to
      {23168, 23168, size_t{23168} * 23168 * 4},  // the largest square
      {23170, 23170, 0},                          // 2 GiB and 97 KB in rows of 23172
      {65535, 1, size_t{65535} * 4},
      {65536, 1, 0},
      {1, 65536, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckedImageBytes(c.w, c.h, 4), c.bytes) << c.w << "x" << c.h;
}

}  // namespace
}  // namespace ov
