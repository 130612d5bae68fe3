// Strudel and water rendered offscreen: frame counts from the speed, the
// blend level rising to 255 on the last frame, a distorted mixture before
// it and the plain new picture at the end, in 16-bit and 32-bit pixels.
#include <gtest/gtest.h>

#include "fx_family_run.h"

namespace ov {
namespace {

using namespace fxtest;

constexpr int32_t kWater1 = 134, kWater4 = 137, kStrudel = 138;

TEST(StrudelWater, FrameCountsLevelsAndTheEnd) {
  struct Case {
    const char* name;
    int32_t effect, speed, frames;
  };
  const Case cases[] = {
      {"STRUDEL normal", kStrudel, kNormal, 90},
      {"STRUDEL speed 1", kStrudel, 1, 360},
      {"STRUDEL speed 99", kStrudel, 99, 45},
      {"WATER1 fast", kWater1, kFast, 20},
      {"WATER1 slow", kWater1, kSlow, 100},
      {"WATER4 speed 1000", kWater4, 1000, 200},
      {"WATER4 speed 2", kWater4, 2, 10},
  };
  for (int32_t format : {PIXFMT_ARGB32, PIXFMT_RGB16}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " format " << format);
      FamilyRun run(c.effect, 40, 30, c.speed, 0, format);
      ASSERT_EQ(run.Prepare(), 0);
      ASSERT_EQ(run.state.frameCount, c.frames);
      int32_t previous = -1;
      for (int32_t i = 0; i < c.frames; ++i) {
        ASSERT_EQ(run.Next(), i == c.frames - 1 ? 1 : 0) << "frame " << i;
        EXPECT_GE(run.state.blendLevel, previous);
        EXPECT_EQ(run.state.blendLevel == 255, i == c.frames - 1) << "frame " << i;
        previous = run.state.blendLevel;
        if (i == c.frames / 2) {
          // Halfway the old and new colours are mixed about evenly.
          const uint32_t shown = run.Shown(0, 0);
          EXPECT_GT(ColourDistance(shown, kOldColour), 40) << std::hex << shown;
          EXPECT_GT(ColourDistance(shown, NewColour(0, 0)), 40) << std::hex << shown;
        }
      }
      EXPECT_EQ(run.WrongPixels(), 0);
    }
  }
}

TEST(StrudelWater, SwirlTurnsTheCentreAndLeavesTheCorners) {
  // Angle 176 (11 frames of 16): the corners, outside the swirl's circle,
  // show the plain mixture of their own pixels; pixels near the centre come
  // from elsewhere in the new picture.
  FamilyRun run(kStrudel, 40, 40, 16);
  ASSERT_EQ(run.Prepare(), 0);
  for (int32_t i = 0; i < 11; ++i) run.Next();
  const int32_t level = 176 * 255 / 720;
  auto plainMix = [&](int32_t x, int32_t y) {
    uint32_t out = 0;
    const uint32_t n = NewColour(x, y);
    for (int shift = 0; shift < 24; shift += 8) {
      const int32_t a = static_cast<int32_t>((kOldColour >> shift) & 0xFF), b = static_cast<int32_t>((n >> shift) & 0xFF);
      out |= static_cast<uint32_t>(a + (b - a) * level / 255) << shift;
    }
    return out;
  };
  EXPECT_LE(ColourDistance(run.Shown(0, 0), plainMix(0, 0)), 2);
  EXPECT_LE(ColourDistance(run.Shown(39, 39), plainMix(39, 39)), 2);
  int32_t turned = 0;
  for (int32_t y = 12; y < 28; ++y)
    for (int32_t x = 12; x < 28; ++x) turned += ColourDistance(run.Shown(x, y), plainMix(x, y)) > 4 ? 1 : 0;
  EXPECT_GT(turned, 100);
}

}  // namespace
}  // namespace ov
