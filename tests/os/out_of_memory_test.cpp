// Files and locks of the OS layer whose names or records memory cannot hold
// are not had: null, as for any file that cannot be opened, and nothing
// opened stays behind.
#include <gtest/gtest.h>

#include <string>

#include "os/os_files.h"
#include "os_test_support.h"
#include "support/failing_allocations.h"

namespace ov {
namespace {

TEST(OSOutOfMemory, FilesAndLocksThatCannotBeHeldAreNotOpened) {
  test::TempDir dir;
  test::WriteFile(dir / "game.ova", std::string(200, 'x'));
  const std::string chunk = ":::chunk100:10*data/x.bin?" + (dir / "game.ova");
  SetProgramPath((dir / "player").c_str());
  const int before = test::OpenDescriptors();
  for (const std::string& name : {std::string("PROGDIR:game.ova"), chunk, dir / "game.ova"}) {
    const int64_t failures = test::ForEachFailingAllocation(
        [&] {
          if (OSFileHandle* file = OSOpenFile(name.c_str(), OSOPEN_MEASURE)) OSClose(file);
        },
        [&] { EXPECT_EQ(test::OpenDescriptors(), before) << name; });
    EXPECT_GT(failures, 0) << name;
    OSFileHandle* file = OSOpenFile(name.c_str(), OSOPEN_MEASURE);
    ASSERT_NE(file, nullptr) << name;
    OSClose(file);
  }
  const int64_t failures = test::ForEachFailingAllocation(
      [&] {
        if (OSLock* lock = OSLockPath(dir.path().c_str(), 1)) OSUnlockPath(lock);
      },
      [&] { EXPECT_EQ(test::OpenDescriptors(), before); });
  EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace ov
