// A font whose names or records memory cannot hold is not opened: an error
// (ERR_MEM, or the font's own when a file it needs could not be opened), no
// exception, nothing cached and nothing of it left open; a font that opens
// all the same (through the other engine) is cached as ever.
#include <gtest/gtest.h>

#include "runtime/error_codes.h"
#include "support/failing_allocations.h"
#include "text/fonts/font_layer.h"
#include "text/fonts/font_record.h"

namespace ov {
namespace {

TEST(FontsOutOfMemory, AFontThatCannotBeHeldIsNotOpened) {
  const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  FontRecord* font = nullptr;
  int32_t code = 0, cached = 0;
  const int64_t failures = test::ForEachFailingAllocation(
      [&] { cached = CountCachedFonts(); },
      [&] { code = OpenFontCached(nullptr, path, 20, FONTENGINE_INBUILT, 1, false, &font); },
      [&] {
        EXPECT_TRUE(code == 0 || code == ERR_MEM || code == ERR_OPENFONT) << code;
        EXPECT_EQ(CountCachedFonts(), cached + (code == 0 ? 1 : 0));
        if (code == 0) CloseCachedFonts();
      });
  EXPECT_GT(failures, 0);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(CountCachedFonts(), cached + 1);
  EXPECT_STREQ(font->faceName, "DejaVu Sans Bold");
  CloseCachedFonts();
  FontsShutdown();
}

}  // namespace
}  // namespace ov
