// Crossfade, fade and blend rendered offscreen: their level steps and frame
// counts, the mixture a chosen frame shows, and the new picture alone at the
// end, in 16-bit and 32-bit pixels.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fx_family_run.h"

namespace ov {
namespace {

using namespace fxtest;

constexpr int32_t kCrossfade = 115, kFade = 116, kBlend = 117;

// toWeight runs from 0, all from, to 255, all to. The channels are signed because b - a may be
// negative: 200 to 100 at weight 50 gives 200 - 5000 / 255 = 181, the division dropping the
// fraction.
uint32_t Mix(uint32_t from, uint32_t to, int32_t toWeight) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const int32_t a = static_cast<int32_t>((from >> shift) & 0xFF), b = static_cast<int32_t>((to >> shift) & 0xFF);
    out |= static_cast<uint32_t>(a + (b - a) * toWeight / 255) << shift;
  }
  return out;
}

struct Case {
  const char* name;
  int32_t effect, speed, parameter;
  int32_t step, frames;
  int32_t probeFrame;  // frames played before the probe
  // What the probed pixel (3, 2) shows then.
  uint32_t expected;
};

// A crossfade needs one frame per step up to 255: a step of 10 gives 25 frames and a last one at
// 255, a step of 120 gives 120, 240, 255, and a step of 5 fits exactly 51 times.
TEST(FadeBlendCrossfade, StepsFrameCountsAndAChosenFrame) {
  const uint32_t neu = NewColour(3, 2);
  // The fast fade has 12 rising levels, 20 to 240, then 13 falling ones, 251 to 11, and a last
  // frame with the new picture alone: 26. Frame 13 is thus the first falling one. The blend's
  // frame 30 would be at level 300, which is past the turn: 300 % 256 = 44, leaving 255 - 44 =
  // 211.
  const Case cases[] = {
      // Levels 10, 20 ... 250, 255.
      {"CROSSFADE normal", kCrossfade, kNormal, 0, 10, 26, 5, Mix(kOldColour, neu, 50)},
      {"CROSSFADE speed 300", kCrossfade, 300, 0, 120, 3, 1, Mix(kOldColour, neu, 120)},
      {"CROSSFADE slow", kCrossfade, kSlow, 0, 5, 51, 50, Mix(kOldColour, neu, 250)},
      // Rising 20 ... 240 over the old picture, then falling from 251 over
      // the new one.
      {"FADE fast, old into colour", kFade, kFast, 0x00FF00, 20, 26, 6, Mix(kOldColour, 0x00FF00, 120)},
      {"FADE fast, colour into new", kFade, kFast, 0x00FF00, 20, 26, 13, Mix(neu, 0x00FF00, 251)},
      {"FADE speed 300", kFade, 300, 0xFFFFFF, 255, 3, 1, Mix(kOldColour, 0xFFFFFF, 255)},
      {"BLEND normal", kBlend, kNormal, 0x0000FF, 10, 52, 10, Mix(neu, 0x0000FF, 100)},
      {"BLEND speed 0", kBlend, 0, 0x0000FF, 10, 52, 30, Mix(neu, 0x0000FF, 255 - 300 % 256)},
  };
  for (int32_t format : {PIXFMT_ARGB32, PIXFMT_RGB16}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " format " << format);
      FamilyRun run(c.effect, 12, 8, c.speed, c.parameter, format);
      ASSERT_NE(run.state.renderFn, nullptr);
      ASSERT_EQ(run.Prepare(), 0);
      EXPECT_EQ(run.state.step, c.step);
      // This must stop the test on failure, because the loop below plays exactly that many frames.
      ASSERT_EQ(run.state.frameCount, c.frames);
      // A 16-bit pixel keeps only five or so bits per channel, so its colours move in steps of
      // about 8 and need more room than the rounding in 32 bits.
      const int32_t tolerance = format == PIXFMT_RGB16 ? 16 : 2;
      for (int32_t i = 0; i < c.frames; ++i) {
        // The result is 1 on the last frame and 0 before it, so an effect that ends early or late
        // fails here.
        EXPECT_EQ(run.Next(), i == c.frames - 1 ? 1 : 0) << "frame " << i;
        if (i + 1 == c.probeFrame) {
          EXPECT_LE(ColourDistance(run.Shown(3, 2), c.expected), tolerance)
              << std::hex << run.Shown(3, 2) << " want " << c.expected;
        }
      }
      EXPECT_EQ(run.WrongPixels(), 0);
      EXPECT_EQ(run.state.frame, c.frames);
    }
  }
}

TEST(FadeBlendCrossfade, CrossfadeBlendLevelRisesToFull) {
  FamilyRun run(kCrossfade, 4, 4, kNormal);
  ASSERT_EQ(run.Prepare(), 0);
  int32_t previous = 0;
  while (run.Next() == 0) {
    EXPECT_GT(run.state.blendLevel, previous);
    previous = run.state.blendLevel;
  }
  // The call that returns 1 ends the loop before its body runs, so the last level is checked here.
  EXPECT_EQ(run.state.blendLevel, 255);
}

TEST(FadeBlendCrossfade, RandomColourIsDrawnOnceAndKept) {
  std::srand(11);
  const uint32_t colour = static_cast<uint32_t>(std::rand()) & 0xFFFFFF;
  // Seeding again with 11 makes the effect's first rand() return the value just taken. This holds
  // as long as nothing else draws a random number before the effect does.
  std::srand(11);
  FamilyRun run(kBlend, 6, 6, 255, -1);
  ASSERT_EQ(run.Prepare(), 0);
  run.Next();  // level 255: the colour alone
  EXPECT_LE(ColourDistance(run.Shown(1, 1), colour), 2);
}

TEST(FadeBlendCrossfade, MaskedNewPictureFadesOnlyInsideItsMask) {
  FamilyRun run(kFade, 10, 4, 255, 0xFFFFFF);
  // Columns 0 to 4 are inside the mask, so x = 1 must change while x = 7 keeps the old picture to
  // the end. At speed 255 the first frame already shows the full colour.
  run.AddMask([](int32_t x, int32_t) { return x < 5; });
  ASSERT_EQ(run.Prepare(), 0);
  run.Next();
  EXPECT_EQ(run.Shown(1, 1), 0xFFFFFFu);
  EXPECT_EQ(run.Shown(7, 1), kOldColour);
  while (run.Next() == 0) {}
  EXPECT_EQ(run.Shown(1, 1), NewColour(1, 1));
  EXPECT_EQ(run.Shown(7, 1), kOldColour);
}

}  // namespace
}  // namespace ov
