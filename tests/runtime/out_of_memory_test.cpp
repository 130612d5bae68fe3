// The file layer answers null for a file whose name memory cannot hold, as
// for any file it cannot open: nothing unwinds to its callers, plugins among
// them.
#include <gtest/gtest.h>

#include <string>

#include "../os/os_test_support.h"
#include "runtime/file_layer.h"
#include "support/failing_allocations.h"

namespace ov {
namespace {

TEST(FileLayerOutOfMemory, NamesThatCannotBeHeldOpenNothing) {
  test::TempDir dir;
  test::WriteFile(dir / "game.ova", std::string(200, 'x'));
  for (const std::string& name : {":::chunk100:10*data/x.bin?" + (dir / "game.ova"), dir / "game.ova"}) {
    const int64_t failures = test::ForEachFailingAllocation(
        [&] {
          if (FileHandle* file = FileOpen(name.c_str(), FILEMODE_READ | FILEMODE_ADAPTERS, nullptr)) FileClose(file);
        },
        [] {});
    EXPECT_GT(failures, 0) << name;
    FileHandle* file = FileOpen(name.c_str(), FILEMODE_READ, nullptr);
    ASSERT_NE(file, nullptr) << name;
    FileClose(file);
  }
}

}  // namespace
}  // namespace ov
