// Gates and pushes move whole pictures: after a frame every line of the
// area shows the line of the old or the new picture that the moving halves
// or pictures bring there.
#include <gtest/gtest.h>

#include <algorithm>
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

// A horizontal push played forward on a screen that shows the old picture
// moves the screen's rows in place; every frame must still be the pictures
// at the frame's position, in both pixel formats, on a screen smaller than
// the area, after a seek and when played for a reverse run.
struct MovedPushCase {
  int32_t effect, format, screenW, screenH, seekTo, reverse;
};

void ExpectMovedPushFrames(const MovedPushCase& c) {
  constexpr int32_t kW = 71, kH = 30;
  const uint32_t outside = Pixel(c.format, Tag::None, 1, 1);
  const auto newPixel = [&](int32_t x, int32_t y) { return NewPixel(x, y, c.format); };
  const auto oldPixel = [&](int32_t x, int32_t y) { return OldPixel(x, y, c.format); };
  BitmapPtr newImage = PictureOf(kW, kH, c.format, Tag::New), oldImage = PictureOf(kW, kH, c.format, Tag::Old);
  BitmapPtr screen = MakeBitmap(c.screenW, c.screenH, c.format, outside);
  for (int32_t y = 0; y < std::min(kH, c.screenH); ++y)
    for (int32_t x = 0; x < std::min(kW, c.screenW); ++x) SetRawPixel(screen.get(), x, y, oldPixel(x, y));
  RendererDriver driver;
  driver.Attach(c.effect, kW, kH, 7, 0, newImage.get(), oldImage.get(), screen.get(), c.format);
  driver.state.targetShowsOld = 1;
  driver.state.reverse = c.reverse;
  ASSERT_EQ(driver.Prepare(), 0);
  const int32_t step = driver.state.step;
  ASSERT_GT(step, 0);
  ASSERT_NE(kW % step, 0);  // the last frame moves by less than a step
  const auto expectFrame = [&](int32_t p) {
    for (int32_t y = 0; y < c.screenH; ++y)
      for (int32_t x = 0; x < c.screenW; ++x) {
        uint32_t want = outside;
        if (x < kW && y < kH) {
          if (c.effect == 78) want = x < p ? newPixel(x + kW - p, y) : oldPixel(x - p, y);
          else want = x >= kW - p ? newPixel(x - kW + p, y) : oldPixel(x + p, y);
        }
        ASSERT_EQ(RawPixel(screen.get(), x, y), want) << "p " << p << " at " << x << "," << y;
      }
  };
  int32_t k = 0;
  if (c.seekTo > 0) {
    // Two frames played, then a seek further on.
    for (; k < 2; ++k) {
      int32_t done = 0;
      ASSERT_EQ(driver.Step(&done), 0);
    }
    ASSERT_EQ(driver.SeekTo(c.seekTo), 0);
    k = c.seekTo;
    expectFrame(k * step);
  }
  int32_t done = 0;
  while (done == 0 && k < 100) {
    ASSERT_EQ(driver.Step(&done), 0);
    ++k;
    expectFrame(std::min(k * step, kW));
  }
  EXPECT_EQ(done, 1);
}

TEST(Pushes, RowsMovedInPlaceGiveEveryFrame) {
  const MovedPushCase cases[] = {
      {78, PIXFMT_ARGB32, 90, 40, 0, 0}, {79, PIXFMT_ARGB32, 90, 40, 0, 0}, {78, PIXFMT_RGB16, 90, 40, 0, 0},
      {79, PIXFMT_RGB16, 90, 40, 0, 0},  {78, PIXFMT_ARGB32, 60, 25, 0, 0}, {79, PIXFMT_RGB16, 60, 25, 0, 0},
      {78, PIXFMT_ARGB32, 90, 40, 5, 0}, {79, PIXFMT_RGB16, 60, 25, 4, 0},  {79, PIXFMT_ARGB32, 90, 40, 0, 1},
  };
  for (const MovedPushCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "effect " << c.effect << " format " << c.format << " screen " << c.screenW
                                    << "x" << c.screenH << " seek " << c.seekTo << " reverse " << c.reverse);
    ExpectMovedPushFrames(c);
  }
}

}  // namespace
}  // namespace ov::fxtest
