// Picture files whose reader or writer memory cannot hold are not had, and
// the file opened for them is closed again.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "graphics/codecs/image_stream.h"
#include "support/failing_allocations.h"

namespace ov {
namespace {

// Opens an existing file for reading, then creates one for writing, while allocations are made to
// fail. After each failure the call must have returned null and the descriptor count must equal
// the one taken at the start.
TEST(PictureFilesOutOfMemory, AFileWithoutItsReaderOrWriterIsClosed) {
  const std::string path = std::filesystem::temp_directory_path() / "picture_files_out_of_memory.bin";
  // The temporary stream is destroyed at the end of this statement, so its descriptor is closed
  // before the count below is taken.
  std::ofstream(path, std::ios::binary) << "picture";
  const int before = test::OpenDescriptors();
  bool had = false;
  const int64_t reads = test::ForEachFailingAllocation([&] { had = OpenImageFileForReading(path.c_str(), nullptr) != nullptr; },
                                                       [&] {
                                                         EXPECT_FALSE(had);
                                                         EXPECT_EQ(test::OpenDescriptors(), before);
                                                       });
  // With zero failures the checks above would never have run and would prove nothing.
  EXPECT_GT(reads, 0);
  EXPECT_TRUE(had);
  const int64_t writes = test::ForEachFailingAllocation([&] { had = CreateImageFileForWriting(path.c_str()) != nullptr; },
                                                        [&] {
                                                          EXPECT_FALSE(had);
                                                          EXPECT_EQ(test::OpenDescriptors(), before);
                                                        });
  EXPECT_GT(writes, 0);
  EXPECT_TRUE(had);
  // The successful opens kept only a bool, so their files must be closed by now too.
  EXPECT_EQ(test::OpenDescriptors(), before);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace ov
