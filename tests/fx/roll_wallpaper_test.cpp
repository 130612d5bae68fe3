// Roll and wallpaper rendered offscreen: frame counts from the speed, the
// flat new picture behind the roll, the roll's face showing lines from
// further on, the old picture ahead of it, and the new picture alone at the
// end, in 16-bit and 32-bit pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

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

// The screens of one transition over a w x h area at (x, y) of a screen
// whose pixels are neither picture's: played frame by frame, or every
// frame drawn directly in a scattered order as an asynchronous transition
// seeks. `planes`: 0 opaque, 1 a mask set everywhere, 2 an alpha channel
// opaque everywhere (the last two go through the whole-area roll).
struct RollCase {
  int32_t effect, w, h, speed, x, y;
  bool reverse, seek;
};

std::vector<std::vector<uint8_t>> RollScreens(const RollCase& c, int32_t format, int32_t planes) {
  constexpr int32_t kScreenW = 120, kScreenH = 90;
  BitmapPtr newImage = MakeBitmap(c.w, c.h, format), oldImage = MakeBitmap(c.w, c.h, format);
  BitmapPtr screen = MakeBitmap(kScreenW, kScreenH, format, ARGBToPixel(0x10E020, format, false));
  BitmapPtr mask, alpha;
  for (int32_t y = 0; y < c.h; ++y)
    for (int32_t x = 0; x < c.w; ++x) {
      SetRawPixel(newImage.get(), x, y, ARGBToPixel(NewColour(x, y) ^ static_cast<uint32_t>(x * 5 + y), format, false));
      SetRawPixel(oldImage.get(), x, y, ARGBToPixel(kOldColour ^ static_cast<uint32_t>(x * 3 + y * 5), format, false));
    }
  RendererDriver driver;
  driver.Attach(c.effect, c.w, c.h, c.speed, 0, newImage.get(), oldImage.get(), screen.get(), format, c.x, c.y);
  driver.state.reverse = c.reverse ? 1 : 0;
  if (planes == 1) {
    mask.reset(CreateMask(newImage.get(), c.w, c.h, true, nullptr, 0));
    for (int32_t y = 0; y < c.h; ++y)
      for (int32_t x = 0; x < c.w; ++x) WriteBitmapPixel(mask.get(), x, y, MASKVISIBLE, true);
    driver.state.newMask = mask.get();
  } else if (planes == 2) {
    alpha.reset(CreateAlphaChannel(c.w, c.h, true, nullptr, 0));
    for (int32_t y = 0; y < c.h; ++y)
      for (int32_t x = 0; x < c.w; ++x) PlaneBytesOf(alpha.get())[y * PlaneRowBytes(alpha.get()) + x] = 255;
    driver.state.newAlpha = alpha.get();
  }
  EXPECT_EQ(driver.Prepare(), 0);
  const int32_t frames = driver.state.frameCount;
  std::vector<std::vector<uint8_t>> screens;
  const auto keep = [&] {
    BitmapLock lock{};
    ASSERT_NE(LockBitmapPixels(screen.get(), LOCKBITMAP_READ, &lock), 0u);
    const auto* bytes = static_cast<const uint8_t*>(lock.pixels);
    const size_t rowBytes = static_cast<size_t>(kScreenW) * lock.bytesPerPixel;
    std::vector<uint8_t> pixels(rowBytes * kScreenH);
    for (int32_t y = 0; y < kScreenH; ++y)
      std::memcpy(&pixels[y * rowBytes], bytes + static_cast<size_t>(y) * lock.rowLength * lock.bytesPerPixel, rowBytes);
    UnlockBitmapPixels(&lock);
    screens.push_back(std::move(pixels));
  };
  if (c.seek) {
    driver.state.seeking = 1;
    for (int32_t i = 0; i < frames; ++i) {
      EXPECT_EQ(driver.SeekTo((i * 7 + 3) % frames + 1), 0);
      keep();
    }
    return screens;
  }
  int32_t done = 0;
  while (done == 0 && static_cast<int32_t>(screens.size()) < frames + 2) {
    EXPECT_EQ(driver.Step(&done), 0);
    keep();
  }
  return screens;
}

// An opaque picture is drawn straight from the new picture (rows copied,
// columns gathered into the target with the flat lines); a picture whose
// mask or alpha channel shows it everywhere goes through the whole-area
// roll. Both must show the same screen after every frame, played, sought
// or reversed, on areas hanging over any edge of the screen.
TEST(RollWallpaper, StraightFramesMatchTheWholeAreaPathOnEveryEdge) {
  const RollCase cases[] = {
      {kRollLeft, 100, 30, kFast, 10, 20, false, false},
      {kRollLeft, 100, 30, kFast, 60, 70, false, false},       // over the bottom-right
      {kRollLeft, 100, 30, kNormal, -30, -8, false, false},    // over the top-left
      {kWallpaperLeft, 110, 20, kFast, 40, -5, false, false},  // a roll of 55 columns
      {kWallpaperLeft, 110, 20, kFast, -20, 80, true, false},
      {kWallpaperLeft, 110, 20, kFast, 5, 5, false, true},
      {kRollLeft, 100, 30, kFast, 70, -10, true, true},
      {kRollTop, 30, 100, kFast, -10, 50, false, false},
      {kWallpaperTop, 50, 80, kFast, 90, -30, false, false},
      {kWallpaperTop, 50, 80, kNormal, 3, 4, true, false},
      {kRollTop, 30, 100, kFast, 100, 2, false, true},
      {kWallpaperTop, 50, 80, kFast, -25, 40, true, true},
  };
  for (int32_t format : {PIXFMT_ARGB32, PIXFMT_RGB16}) {
    for (const RollCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "effect " << c.effect << " at " << c.x << "," << c.y << (c.reverse ? " reverse" : "")
                                      << (c.seek ? " seek" : "") << " format " << format);
      const auto straight = RollScreens(c, format, 0);
      ASSERT_GT(straight.size(), 2u);
      for (int32_t planes : {1, 2}) {
        const auto whole = RollScreens(c, format, planes);
        ASSERT_EQ(straight.size(), whole.size()) << "planes " << planes;
        for (size_t f = 0; f < straight.size(); ++f) ASSERT_TRUE(straight[f] == whole[f]) << "planes " << planes << " frame " << f;
      }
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
