// Every effect of the wiping, moving and tiling families, run frame by frame
// on small pictures at every speed, in 16-bit and 32-bit pixels, with the
// area inside and partly outside the target: each frame shows only pixels
// of the old and the new picture, the effect ends exactly with its frame
// count and the whole new picture, and a seek draws what playing draws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fx/fx_effects.h"
#include "fx_harness.h"

namespace ov::fxtest {
namespace {

std::vector<int32_t> EffectsUnderTest() {
  std::vector<int32_t> out;
  for (int32_t n = 24; n <= 46; ++n) out.push_back(n);
  for (int32_t n = 70; n <= 83; ++n) out.push_back(n);
  for (int32_t n = 88; n <= 96; ++n) out.push_back(n);
  return out;
}

// Gates and pushes move both pictures and flows repeat a line of the new
// picture: their pixels come from any place of either picture. All other
// effects leave every pixel at its own place.
bool Moves(int32_t effect) { return effect >= 70 && effect <= 81; }

// The gates and pushes draw in the area's own coordinates from the target's
// origin; the others at the area's place.
std::vector<Placement> PlacementsFor(int32_t effect, int32_t w, int32_t h, int32_t format) {
  if (FxEffect(effect)->layerUnsafe)
    return {{0, 0, w + 5, h + 4, format}, {0, 0, w - 5, h - 3, format}};
  return {{5, 3, w + 9, h + 7, format}, {-4, h / 2, w + 2, h, format}};
}

std::string Describe(int32_t effect, int32_t w, int32_t h, int32_t speed, const Placement& p) {
  return "effect " + std::to_string(effect) + " " + std::to_string(w) + "x" + std::to_string(h) + " speed " +
         std::to_string(speed) + " at " + std::to_string(p.x) + "," + std::to_string(p.y) + " on " +
         std::to_string(p.targetWidth) + "x" + std::to_string(p.targetHeight) + " format " +
         std::to_string(p.format);
}

// Counts the pixels of the screen that break the rules; `complete` asks for
// the whole new picture in the area.
int32_t WrongPixels(const FxRun& run, bool moving, bool complete) {
  const std::vector<uint32_t> screen = run.Screen();
  const Placement& at = run.at;
  int32_t wrong = 0;
  for (int32_t ty = 0; ty < at.targetHeight; ++ty)
    for (int32_t tx = 0; tx < at.targetWidth; ++tx) {
      const uint32_t raw = screen[static_cast<size_t>(ty * at.targetWidth + tx)];
      const int32_t ax = tx - at.x, ay = ty - at.y;
      const bool inside = ax >= 0 && ay >= 0 && ax < run.state.width && ay < run.state.height;
      bool ok = false;
      if (!inside) ok = raw == 0;
      else if (complete) ok = raw == Pixel(at.format, Tag::New, ax, ay);
      else if (moving) ok = TagOf(at.format, raw) == Tag::Old || TagOf(at.format, raw) == Tag::New;
      else ok = raw == Pixel(at.format, Tag::New, ax, ay) || raw == Pixel(at.format, Tag::Old, ax, ay);
      if (!ok) ++wrong;
    }
  return wrong;
}

TEST(TransitionFrames, StepsAndFrameCounts) {
  struct Case {
    const char* what;
    int32_t effect, w, h, speed, step, frames;
  };
  const Case cases[] = {
      {"VCLOSECURTAIN on 100 columns", 25, 100, 4, kNormal, 1, 26},
      {"closing step above half the width", 25, 20, 2, 15, 1, 6},
      {"VOPENCURTAIN step cut to a quarter", 24, 100, 3, 50, 25, 2},
      {"BARS normal", 28, 40, 40, kNormal, 1, 13},
      {"BARS fast", 28, 40, 40, kFast, 2, 9},
      {"REVEALTOP step cut to half the height", 32, 2, 50, 40, 25, 2},
      {"REVEALLEFT step above half the width", 30, 6, 1, 40, 1, 3},
      {"DIAGONAL 100x60", 83, 100, 60, kNormal, 1, 160},
      {"RECTCENTER 640x480", 38, 640, 480, kNormal, 9, 72},
      {"RECT step above a quarter", 40, 40, 10, 11, 1, 40},
      {"HOPENGATE on 480 rows", 74, 3, 480, kNormal, 6, 40},
      {"PUSHLEFT 640 fast", 78, 640, 2, kFast, 64, 10},
      {"HFLOWTOP on 480 rows", 70, 3, 480, kNormal, 9, 54},
      {"flow step above 30", 72, 200, 4, 100, 30, 7},
      {"PUZZLE 100x100", 82, 100, 100, kNormal, 5, 441},
      {"PUZZLE slow tiles raised to 5", 82, 60, 20, kSlow, 5, 13 * 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FxRun run(c.effect, c.w, c.h, c.speed);
    ASSERT_EQ(run.Prepare(), 0);
    EXPECT_EQ(run.state.step, c.step);
    EXPECT_EQ(run.state.frameCount, c.frames);
    EXPECT_EQ(run.PlayToEnd(), c.frames);
  }
}

TEST(TransitionFrames, EveryFrameMixesOldAndNewAndTheLastIsTheNewPicture) {
  // Each size meets each pixel format and each placement once: wide and
  // tall areas, odd and even extents.
  struct Layout {
    int32_t w, h, format, placement;
  };
  const Layout layouts[] = {
      {37, 23, PIXFMT_ARGB32, 0}, {37, 23, PIXFMT_RGB16, 1}, {22, 41, PIXFMT_ARGB32, 1}, {22, 41, PIXFMT_RGB16, 0}};
  for (int32_t effect : EffectsUnderTest()) {
    for (const Layout& layout : layouts) {
      const int32_t w = layout.w, h = layout.h;
      const Placement at = PlacementsFor(effect, w, h, layout.format)[static_cast<size_t>(layout.placement)];
      for (int32_t speed : {kNormal, kFast, kSlow, 7}) {
        SCOPED_TRACE(Describe(effect, w, h, speed, at));
        FxRun run(effect, w, h, speed, 0, at);
        ASSERT_NE(run.state.renderFn, nullptr);
        ASSERT_EQ(run.Prepare(), 0);
        const int32_t frames = run.state.frameCount;
        ASSERT_GE(frames, 1);
        for (int32_t frame = 0; frame < frames; ++frame) {
          const int32_t done = run.Next();
          ASSERT_EQ(done, frame == frames - 1 ? 1 : 0) << "frame " << frame;
          ASSERT_EQ(run.state.frame, frame + 1);
          ASSERT_EQ(WrongPixels(run, Moves(effect), done != 0), 0) << "frame " << frame;
        }
      }
    }
  }
}

TEST(TransitionFrames, SeekingFrameNDrawsWhatPlayingNFramesDraws) {
  // Gates and pushes draw any frame directly; the flows build theirs in a
  // work picture that the next frame shows (see flows_test).
  for (int32_t effect = 74; effect <= 81; ++effect) {
    for (int32_t speed : {kNormal, 5}) {
      FxRun probe(effect, 30, 26, speed);
      ASSERT_EQ(probe.Prepare(), 0);
      const int32_t frames = probe.state.frameCount;
      for (int32_t n : {1, 2, frames / 2, frames - 1, frames}) {
        SCOPED_TRACE("effect " + std::to_string(effect) + " speed " + std::to_string(speed) + " frame " +
                     std::to_string(n));
        FxRun played(effect, 30, 26, speed), sought(effect, 30, 26, speed);
        ASSERT_EQ(played.Prepare(), 0);
        ASSERT_EQ(sought.Prepare(), 0);
        for (int32_t i = 0; i < n; ++i) played.Next();
        sought.Seek(n);
        EXPECT_EQ(sought.state.frame, n);
        ASSERT_EQ(sought.Screen(), played.Screen());
        // Playing on from the seek reaches the same frames.
        if (n < frames) {
          played.Next();
          EXPECT_EQ(sought.Next(), n + 1 == frames ? 1 : 0);
          ASSERT_EQ(sought.Screen(), played.Screen());
        }
      }
    }
  }
}

TEST(TransitionFrames, ABackwardRunEndsWithTheOldPicture) {
  // Hiding runs the mirror of the effect over the screen without the layer:
  // the picture it brings in is the old one.
  const int32_t mirrors[][2] = {{24, 25}, {26, 27}, {30, 31}, {32, 33}, {38, 88}, {42, 92}, {96, 46}};
  for (const auto& pair : mirrors) {
    SCOPED_TRACE("effect " + std::to_string(pair[1]));
    FxRun run(pair[1], 25, 19, kFast);
    run.state.reverse = 1;
    run.state.newImage = run.oldImage.get();
    for (int32_t y = 0; y < 19; ++y)
      for (int32_t x = 0; x < 25; ++x) SetRawPixel(run.screen.get(), x, y, NewPixel(x, y));
    ASSERT_EQ(run.Prepare(), 0);
    EXPECT_EQ(run.PlayToEnd(), run.state.frameCount);
    for (int32_t y = 0; y < 19; ++y)
      for (int32_t x = 0; x < 25; ++x) ASSERT_EQ(run.At(x, y), OldPixel(x, y)) << x << "," << y;
  }
}

}  // namespace
}  // namespace ov::fxtest
