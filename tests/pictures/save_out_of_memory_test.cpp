// A save whose names or small records memory cannot hold answers ERR_MEM
// like one whose encoded picture cannot be held: the earlier file stays as
// it was and no temporary file is left beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pictures/image_saving.h"
#include "runtime/error_codes.h"
#include "support/failing_allocations.h"

namespace ov {
namespace {

namespace fs = std::filesystem;

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SaveOutOfMemory, TheEarlierFileStaysAndNothingIsLeftBeside) {
  char name[] = "/tmp/save_out_of_memory_test.XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const fs::path dir = name;
  const std::string file = (dir / "picture.png").string();
  std::ofstream(file, std::ios::binary) << "earlier";
  const std::vector<uint32_t> pixels(16 * 8, 0xFF336699u);
  for (const int32_t format : {IMGFMT_PNG, IMGFMT_BMP, IMGFMT_GIF}) {
    int32_t code = 0;
    const int64_t failures = test::ForEachFailingAllocation(
        [&] { code = SaveImageByFormat(format, pixels.data(), 16, 8, file.c_str(), -1, false, SaveImageOptions{}); },
        [&] {
          EXPECT_EQ(code, ERR_MEM) << format;
          EXPECT_EQ(ReadWhole(file), "earlier") << format;
          EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << format;
        });
    EXPECT_GT(failures, 0) << format;
    EXPECT_EQ(code, 0) << format;
    EXPECT_NE(ReadWhole(file), "earlier") << format;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "earlier";
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ov
