// Star, clock wipe and sun rendered offscreen: frame counts, the revealed
// area only growing and shaped as the effect says on a chosen frame, a
// masked new picture shown only inside its mask, and the whole new picture
// at the end, in 16-bit and 32-bit pixels.
#include <gtest/gtest.h>

#include <vector>

#include "fx_family_run.h"
#include "renderer_driver.h"

namespace ov {
namespace {

using namespace fxtest;

constexpr int32_t kClockWipe = 97, kStar = 98, kSun = 114;

bool IsNew(const FamilyRun& run, int32_t x, int32_t y) { return run.Shown(x, y) != kOldColour; }

TEST(StarClockSun, FrameCountsGrowthAndTheEnd) {
  struct Case {
    const char* name;
    int32_t effect, w, h, speed, step, frames;
  };
  const Case cases[] = {
      {"STAR square", kStar, 100, 100, 10, 10, 39},
      {"STAR normal wide", kStar, 120, 60, kNormal, 10, 47},
      {"STAR tall", kStar, 40, 90, 30, 30, 0},
      {"SUN square", kSun, 100, 100, 10, 10, 0},
      {"SUN very wide", kSun, 200, 20, kFast, 33, 0},
      {"SUN tiny", kSun, 3, 2, kSlow, 1, 0},
      {"CLOCKWIPE normal", kClockWipe, 100, 60, kNormal, 10, 0},
      {"CLOCKWIPE speed 99", kClockWipe, 50, 50, 99, 30, 0},
  };
  for (int32_t format : {PIXFMT_ARGB32, PIXFMT_RGB16}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " format " << format);
      FamilyRun run(c.effect, c.w, c.h, c.speed, 0, format);
      ASSERT_EQ(run.Prepare(), 0);
      EXPECT_EQ(run.state.step, c.step);
      if (c.frames != 0) {
        EXPECT_EQ(run.state.frameCount, c.frames);
      }
      ASSERT_GE(run.state.frameCount, 1);
      ASSERT_LT(run.state.frameCount, 2000);
      std::vector<bool> shown(static_cast<size_t>(c.w * c.h), false);
      int32_t previous = 0;
      for (int32_t i = 0; i < run.state.frameCount; ++i) {
        ASSERT_EQ(run.Next(), i == run.state.frameCount - 1 ? 1 : 0) << "frame " << i;
        int32_t count = 0;
        const std::vector<uint32_t> colours = run.ShownAll();
        for (int32_t y = 0; y < c.h; ++y)
          for (int32_t x = 0; x < c.w; ++x) {
            const bool isNew = colours[static_cast<size_t>(y * c.w + x)] != kOldColour;
            if (shown[static_cast<size_t>(y * c.w + x)]) {
              ASSERT_TRUE(isNew) << x << "," << y << " frame " << i;
            }
            shown[static_cast<size_t>(y * c.w + x)] = isNew;
            count += isNew ? 1 : 0;
          }
        EXPECT_GE(count, previous);
        previous = count;
      }
      EXPECT_EQ(run.WrongPixels(), 0);
    }
  }
}

TEST(StarClockSun, ChosenFramesHaveTheirShape) {
  {
    // Star on 100x100 at step 10, frame 5: size 60, centred at (20, 20):
    // the tip at (50, 20), the centre filled, the corners and the space
    // between two points still old.
    FamilyRun run(kStar, 100, 100, 10);
    ASSERT_EQ(run.Prepare(), 0);
    for (int32_t i = 0; i < 5; ++i) run.Next();
    EXPECT_TRUE(IsNew(run, 50, 50));
    EXPECT_TRUE(IsNew(run, 50, 22));
    EXPECT_FALSE(IsNew(run, 50, 18));
    EXPECT_FALSE(IsNew(run, 22, 22));
    EXPECT_FALSE(IsNew(run, 50, 75));  // between the two lower points
    EXPECT_TRUE(IsNew(run, 30, 45));
  }
  {
    // Clock wipe on 100x60 at step 10: after 5 frames the hand has turned
    // the top right corner to (99, 1); the wedge from the centre to the
    // right half of the top edge is swept, the left half untouched.
    FamilyRun run(kClockWipe, 100, 60, kNormal);
    ASSERT_EQ(run.Prepare(), 0);
    for (int32_t i = 0; i < 5; ++i) run.Next();
    EXPECT_TRUE(IsNew(run, 60, 5));
    EXPECT_TRUE(IsNew(run, 80, 5));
    EXPECT_TRUE(IsNew(run, 97, 1));
    EXPECT_FALSE(IsNew(run, 40, 5));
    EXPECT_FALSE(IsNew(run, 60, 55));
    EXPECT_FALSE(IsNew(run, 95, 50));
  }
  {
    // Sun on 100x100 at step 10, frame 3: diameter 41 about the centre.
    FamilyRun run(kSun, 100, 100, 10);
    ASSERT_EQ(run.Prepare(), 0);
    for (int32_t i = 0; i < 3; ++i) run.Next();
    EXPECT_TRUE(IsNew(run, 50, 50));
    EXPECT_TRUE(IsNew(run, 50, 33));
    EXPECT_FALSE(IsNew(run, 50, 25));
    EXPECT_FALSE(IsNew(run, 33, 33));
  }
}

TEST(StarClockSun, MaskedNewPictureShowsOnlyInsideBothShapes) {
  for (int32_t effect : {kStar, kSun, kClockWipe}) {
    SCOPED_TRACE(effect);
    FamilyRun run(effect, 40, 40, kFast);
    run.AddMask([](int32_t x, int32_t) { return x % 2 == 0; });
    ASSERT_EQ(run.Prepare(), 0);
    EXPECT_LE(run.PlayAll(500), run.state.frameCount);
    EXPECT_EQ(run.Shown(20, 20), NewColour(20, 20));
    EXPECT_EQ(run.Shown(21, 20), kOldColour);
    EXPECT_EQ(run.Shown(38, 39), NewColour(38, 39));
  }
}


TEST(StarClockSun, DrawingOnlyTheChangesGivesTheFramesOfWholeRectangles) {
  for (int32_t format : {PIXFMT_ARGB32, PIXFMT_RGB16})
    for (int32_t effect : {kStar, kSun, kClockWipe})
      for (int32_t planes : {0, 1, 2})
        for (bool oldShown : {false, true}) {
          SCOPED_TRACE(testing::Message() << "effect " << effect << " format " << format << " planes " << planes
                                          << " old shown " << oldShown);
          const auto whole = FrameScreens(effect, format, planes, true, oldShown);
          const auto changes = FrameScreens(effect, format, planes, false, oldShown);
          ASSERT_EQ(changes.size(), whole.size());
          ASSERT_GT(whole.size(), 3u);
          for (size_t i = 0; i < whole.size(); ++i) ASSERT_TRUE(changes[i] == whole[i]) << "frame " << i;
        }
}

}  // namespace
}  // namespace ov
