// Roll and wallpaper rendered offscreen: frame counts from the speed, the
// flat new picture behind the roll, the roll's face showing lines from
// further on, the old picture ahead of it, and the new picture alone at the
// end, in 16-bit and 32-bit pixels.
#include <gtest/gtest.h>

#include "fx_family_run.h"

namespace ov {
namespace {

using namespace fxtest;

constexpr int32_t kRollTop = 84, kRollLeft = 85, kWallpaperTop = 86, kWallpaperLeft = 87;

TEST(RollWallpaper, FrameCountsAndTheEnd) {
  struct Case {
    const char* name;
    int32_t effect, w, h, speed, step, frames;
  };
  const Case cases[] = {
      {"ROLLTOP 480 lines normal", kRollTop, 8, 480, kNormal, 2, 240},
      {"ROLLLEFT fast", kRollLeft, 100, 6, kFast, 5, 20},
      {"WALLPAPERTOP speed 50", kWallpaperTop, 10, 60, 50, 8, 8},
      {"WALLPAPERLEFT speed 3", kWallpaperLeft, 30, 5, 3, 1, 30},
      // Steps so big next to the area that the first face starts below
      // its first line.
      {"ROLLTOP 10 lines speed 30", kRollTop, 20, 10, 30, 6, 2},
      {"WALLPAPERTOP 10 lines speed 50", kWallpaperTop, 20, 10, 50, 8, 2},
      {"ROLLLEFT 10 columns speed 40", kRollLeft, 10, 6, 40, 8, 2},
  };
  for (int32_t format : {PIXFMT_ARGB32, PIXFMT_RGB16}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " format " << format);
      FamilyRun run(c.effect, c.w, c.h, c.speed, 0, format);
      ASSERT_EQ(run.Prepare(), 0);
      EXPECT_EQ(run.state.step, c.step);
      ASSERT_EQ(run.state.frameCount, c.frames);
      for (int32_t i = 0; i < c.frames; ++i) ASSERT_EQ(run.Next(), i == c.frames - 1 ? 1 : 0) << "frame " << i;
      EXPECT_EQ(run.WrongPixels(), 0);
    }
  }
}

TEST(RollWallpaper, MidwayTheRollSeparatesNewFromOld) {
  // ROLLTOP on 120 lines: a roll of 20 (the minimum). After 30 frames at
  // step 2 the roll's last line is 60: lines well above it are flat new,
  // lines below it old, and the roll's lines show rows from further down.
  for (int32_t format : {PIXFMT_ARGB32, PIXFMT_RGB16}) {
    SCOPED_TRACE(format);
    FamilyRun run(kRollTop, 16, 120, kNormal, 0, format);
    ASSERT_EQ(run.Prepare(), 0);
    for (int32_t i = 0; i < 30; ++i) run.Next();
    const auto expected = [&](int32_t x, int32_t y) {
      return PixelToARGB(ARGBToPixel(NewColour(x, y), format, false), format, false) & 0xFFFFFF;
    };
    for (int32_t y = 0; y < 35; ++y) EXPECT_EQ(run.Shown(3, y), expected(3, y)) << "flat row " << y;
    for (int32_t y = 62; y < 120; ++y) EXPECT_EQ(run.Shown(3, y), kOldColour) << "old row " << y;
    // The top of the roll's face (line 41) shows a row from beyond the roll.
    int32_t fromFurther = 0;
    for (int32_t y = 41; y <= 60; ++y) fromFurther += run.Shown(3, y) != expected(3, y) ? 1 : 0;
    EXPECT_GT(fromFurther, 10);
  }
}

// An opaque picture is rolled through a roll picture holding only the
// roll's lines; a picture whose mask is set everywhere goes through the
// whole-area roll and work pictures. Both must show the same pixels after
// every frame.
TEST(RollWallpaper, OpaqueFramesMatchTheWholeAreaPath) {
  struct Case {
    int32_t effect, w, h, speed;
  };
  const Case cases[] = {
      {kRollTop, 12, 130, kNormal},      {kRollLeft, 130, 7, kFast},       {kWallpaperTop, 9, 70, 50},
      {kWallpaperLeft, 50, 5, 3},        {kRollTop, 20, 10, 30},           {kWallpaperTop, 20, 10, 50},
      {kRollLeft, 10, 6, 40},            {kWallpaperLeft, 260, 3, kNormal},
  };
  for (int32_t format : {PIXFMT_ARGB32, PIXFMT_RGB16}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "effect " << c.effect << " " << c.w << "x" << c.h << " format " << format);
      FamilyRun opaque(c.effect, c.w, c.h, c.speed, 0, format);
      FamilyRun masked(c.effect, c.w, c.h, c.speed, 0, format);
      masked.AddMask([](int32_t, int32_t) { return true; });
      ASSERT_EQ(opaque.Prepare(), 0);
      ASSERT_EQ(masked.Prepare(), 0);
      for (int32_t frame = 1; frame <= opaque.state.frameCount; ++frame) {
        ASSERT_EQ(opaque.Next(), masked.Next()) << "frame " << frame;
        int32_t wrong = 0;
        for (int32_t y = 0; y < c.h; ++y)
          for (int32_t x = 0; x < c.w; ++x) wrong += opaque.Shown(x, y) != masked.Shown(x, y) ? 1 : 0;
        ASSERT_EQ(wrong, 0) << "frame " << frame;
      }
      EXPECT_EQ(opaque.WrongPixels(), 0);
    }
  }
}

TEST(RollWallpaper, MaskedNewPictureKeepsTheOldOutsideItsMask) {
  FamilyRun run(kRollLeft, 60, 10, kFast);
  run.AddMask([](int32_t, int32_t y) { return y < 5; });
  ASSERT_EQ(run.Prepare(), 0);
  EXPECT_EQ(run.PlayAll(100), run.state.frameCount);
  EXPECT_EQ(run.Shown(30, 2), NewColour(30, 2));
  EXPECT_EQ(run.Shown(30, 7), kOldColour);
}

}  // namespace
}  // namespace ov
