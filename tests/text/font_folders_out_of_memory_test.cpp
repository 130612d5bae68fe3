// A font folder that memory cannot hold is added to neither of the two lists
// that keep it: the folder as given and as found.
#include <gtest/gtest.h>

#include <new>

#include "support/failing_allocations.h"
#include "text/fonts/bitmap_font.h"

namespace ov {
namespace {

TEST(FontFoldersOutOfMemory, AFolderIsKeptInBothListsOrInNeither) {
  ClearFontFolders();
  const char* given = "fonts_of_the_applet_given";
  const char* full = "/home/someone/applets/fonts_of_the_applet_given";
  // The failure reaches the caller (AddFontPath answers it as ERR_MEM).
  const int64_t failures = test::ForEachFailingAllocation(
      [&] {
        try {
          AddFontFolder(given, full);
        } catch (const std::bad_alloc&) {
        }
      },
                                                          [&] {
                                                            EXPECT_FALSE(HasFontFolder(given));
                                                            EXPECT_TRUE(FontFolders().empty());
                                                          });
  EXPECT_GT(failures, 0);
  EXPECT_TRUE(HasFontFolder(given));
  ASSERT_EQ(FontFolders().size(), 1u);
  EXPECT_EQ(FontFolders()[0], full);
  ClearFontFolders();
}

}  // namespace
}  // namespace ov
