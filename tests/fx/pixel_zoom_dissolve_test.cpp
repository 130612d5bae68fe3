// Pixel zooms and the dissolve rendered offscreen: frame counts whatever the
// speed, blocks of one colour that shrink, the dissolve's coverage that only
// grows, and the new picture alone at the end, in 16-bit and 32-bit pixels.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fx_family_run.h"

namespace ov {
namespace {

using namespace fxtest;

constexpr int32_t kPixelZoom1 = 132, kPixelZoom2 = 133, kDissolve = 139;

// Whether every block of `size` pixels shows one colour.
bool UniformBlocks(const FamilyRun& run, int32_t size) {
  for (int32_t y = 0; y < run.state.height; ++y)
    for (int32_t x = 0; x < run.state.width; ++x)
      if (run.Shown(x, y) != run.Shown(x - x % size, y - y % size)) return false;
  return true;
}

TEST(PixelZoom, FrameCountsBlocksAndTheEnd) {
  struct Case {
    const char* name;
    int32_t effect, speed, frames;
    int32_t probeFrame, block;  // after probeFrame frames the blocks are `block` wide
    bool showsOld;
  };
  const Case cases[] = {
      {"PIXELZOOM1 normal", kPixelZoom1, kNormal, 25, 1, 24, false},
      {"PIXELZOOM1 speed 7", kPixelZoom1, 7, 25, 16, 9, false},
      {"PIXELZOOM2 first half", kPixelZoom2, kFast, 49, 3, 4, true},
      {"PIXELZOOM2 second half", kPixelZoom2, kSlow, 49, 24, 25, false},
  };
  for (int32_t format : {PIXFMT_ARGB32, PIXFMT_RGB16}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " format " << format);
      FamilyRun run(c.effect, 60, 50, c.speed, 0, format);
      ASSERT_EQ(run.Prepare(), 0);
      ASSERT_EQ(run.state.frameCount, c.frames);
      for (int32_t i = 0; i < c.frames; ++i) {
        ASSERT_EQ(run.Next(), i == c.frames - 1 ? 1 : 0) << "frame " << i;
        if (i + 1 != c.probeFrame) continue;
        EXPECT_TRUE(UniformBlocks(run, c.block));
        if (!c.showsOld) {
          EXPECT_FALSE(UniformBlocks(run, c.block + 1));
        }
        EXPECT_EQ(run.Shown(1, 1) == kOldColour, c.showsOld);
      }
      EXPECT_EQ(run.WrongPixels(), 0);
    }
  }
}

TEST(PixelZoom, MaskedNewPictureLeavesTheOldOutsideItsMask) {
  FamilyRun run(kPixelZoom1, 40, 30, kNormal);
  run.AddMask([](int32_t x, int32_t) { return x >= 20; });
  ASSERT_EQ(run.Prepare(), 0);
  EXPECT_EQ(run.PlayAll(30), 25);
  EXPECT_EQ(run.Shown(5, 5), kOldColour);
  EXPECT_EQ(run.Shown(25, 5), NewColour(25, 5));
}

TEST(Dissolve, CoverageOnlyGrowsAndEndsWhole) {
  struct Case {
    int32_t speed, step, frames;
  };
  for (const Case& c : {Case{kNormal, 4, 64}, Case{100, 8, 32}, Case{kSlow, 2, 128}, Case{-7, 1, 256}}) {
    for (int32_t format : {PIXFMT_ARGB32, PIXFMT_RGB16}) {
      SCOPED_TRACE(testing::Message() << "speed " << c.speed << " format " << format);
      std::srand(3);
      FamilyRun run(kDissolve, 30, 20, c.speed, 0, format);
      ASSERT_EQ(run.Prepare(), 0);
      EXPECT_EQ(run.state.step, c.step);
      ASSERT_EQ(run.state.frameCount, c.frames);
      std::vector<bool> shown(600, false);
      int32_t previous = 0;
      for (int32_t i = 0; i < c.frames; ++i) {
        ASSERT_EQ(run.Next(), i == c.frames - 1 ? 1 : 0) << "frame " << i;
        int32_t count = 0;
        for (int32_t y = 0; y < 20; ++y)
          for (int32_t x = 0; x < 30; ++x) {
            const bool isNew = run.Shown(x, y) != kOldColour;
            if (shown[static_cast<size_t>(y * 30 + x)]) {
              ASSERT_TRUE(isNew) << x << "," << y << " frame " << i;
            }
            shown[static_cast<size_t>(y * 30 + x)] = isNew;
            count += isNew ? 1 : 0;
          }
        EXPECT_GE(count, previous);
        // Halfway about half the pixels show.
        if ((i + 1) * c.step == 128) {
          EXPECT_NEAR(count, 300, 75);
        }
        previous = count;
      }
      EXPECT_EQ(run.WrongPixels(), 0);
    }
  }
}

TEST(Dissolve, ThresholdsSpreadOverAllLevels) {
  // The first frame, at level 4, shows about one pixel in 64.
  std::srand(99);
  FamilyRun run(kDissolve, 64, 64, kNormal);
  ASSERT_EQ(run.Prepare(), 0);
  run.Next();
  int32_t count = 0;
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) count += run.Shown(x, y) != kOldColour ? 1 : 0;
  EXPECT_NEAR(count, 4096 / 64, 40);
}

// Frames that draw only the pixels the dissolve gained since the frame
// before (or since the old picture the driver left) show what frames drawn
// whole show.
TEST(Dissolve, DrawingOnlyTheGainedPixelsGivesTheWholeFrames) {
  for (int32_t format : {PIXFMT_ARGB32, PIXFMT_RGB16})
    for (int32_t planes : {0, 1, 2})
      for (bool oldShown : {false, true}) {
        SCOPED_TRACE(testing::Message() << "format " << format << " planes " << planes << " old shown " << oldShown);
        const auto whole = FrameScreens(kDissolve, format, planes, true, oldShown);
        const auto changes = FrameScreens(kDissolve, format, planes, false, oldShown);
        ASSERT_EQ(changes.size(), whole.size());
        ASSERT_GT(whole.size(), 3u);
        for (size_t i = 0; i < whole.size(); ++i) ASSERT_TRUE(changes[i] == whole[i]) << "frame " << i;
      }
}

}  // namespace
}  // namespace ov
