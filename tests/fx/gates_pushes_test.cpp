// Gates and pushes move whole pictures: after a frame every line of the
// area shows the line of the old or the new picture that the moving halves
// or pictures bring there.
#include <gtest/gtest.h>

#include <string>

#include "fx_harness.h"

namespace ov::fxtest {
namespace {

TEST(Gates, OpeningGateOnFourHundredEightyRows) {
  FxRun run(74, 3, 480, kNormal);
  ASSERT_EQ(run.Prepare(), 0);
  run.Next();
  // The gap 234..245 shows the new picture; the old halves moved 6 rows out.
  ExpectScreen(run, [](int32_t x, int32_t y) {
    if (y < 234) return OldPixel(x, y + 6);
    if (y < 246) return NewPixel(x, y);
    return OldPixel(x, y - 6);
  });
  for (int32_t i = 1; i < 39; ++i) EXPECT_EQ(run.Next(), 0);
  EXPECT_EQ(run.Next(), 1);
  ExpectScreen(run, [](int32_t x, int32_t y) { return NewPixel(x, y); });
}

TEST(Gates, SetGateEdgesRoundsTheUpperHalfUp) {
  FxRun run(76, 9, 2, 2);
  ASSERT_EQ(run.Prepare(), 0);
  run.Seek(1);
  // 9 columns, step 2: A = 5 - 2 = 3, B = 4 + 2 = 6; the left half (columns
  // 0..3) moved to -1..2, the right half (4..8) to 6..10.
  ExpectScreen(run, [](int32_t x, int32_t y) {
    if (x < 3) return OldPixel(x + 1, y);
    if (x < 6) return NewPixel(x, y);
    return OldPixel(x - 2, y);
  });
}

TEST(Gates, ClosingGateSlidesTheNewHalvesIn) {
  FxRun run(75, 2, 20, 3);
  ASSERT_EQ(run.Prepare(), 0);
  ASSERT_EQ(run.state.frameCount, 4);  // FxStepCount(10 - 3, 3, 0)
  run.Next();
  ExpectScreen(run, [](int32_t x, int32_t y) {
    if (y < 3) return NewPixel(x, y + 7);
    if (y >= 17) return NewPixel(x, y - 7);
    return OldPixel(x, y);
  });
  EXPECT_EQ(run.PlayToEnd(), 3);
  ExpectScreen(run, [](int32_t x, int32_t y) { return NewPixel(x, y); });
}

TEST(Gates, ClosingGateOfOddWidthGivesTheMiddleToTheRightHalf) {
  FxRun run(77, 7, 1, 1);
  ASSERT_EQ(run.Prepare(), 0);
  run.Next();
  run.Next();
  // m = 3, r = 4: after two frames A = 2, B = 5.
  ExpectScreen(run, [](int32_t x, int32_t y) {
    if (x < 2) return NewPixel(x + 1, y);
    if (x >= 5) return NewPixel(x - 2, y);
    return OldPixel(x, y);
  });
  EXPECT_EQ(run.Next(), 1);
  ExpectScreen(run, [](int32_t x, int32_t y) { return NewPixel(x, y); });
}

TEST(Pushes, EachDirectionAfterTheFirstFrame) {
  ExpectFirstFrames(12, 10, 4, {
      {78, [](int32_t x, int32_t y) { return x < 4 ? NewPixel(x + 8, y) : OldPixel(x - 4, y); }},
      {79, [](int32_t x, int32_t y) { return x >= 8 ? NewPixel(x - 8, y) : OldPixel(x + 4, y); }},
      {80, [](int32_t x, int32_t y) { return y < 4 ? NewPixel(x, y + 6) : OldPixel(x, y - 4); }},
      {81, [](int32_t x, int32_t y) { return y >= 6 ? NewPixel(x, y - 6) : OldPixel(x, y + 4); }},
  });
}

TEST(Pushes, PushLeftAtFastSpeed) {
  FxRun run(78, 640, 2, kFast);
  ASSERT_EQ(run.Prepare(), 0);
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(run.Next(), 0);
  ExpectScreen(run, [](int32_t x, int32_t y) { return x < 576 ? NewPixel(x + 64, y) : OldPixel(x - 576, y); });
  EXPECT_EQ(run.Next(), 1);
  ExpectScreen(run, [](int32_t x, int32_t y) { return NewPixel(x, y); });
}

}  // namespace
}  // namespace ov::fxtest
