// Stripes and blinds drawn frame by frame into a plain bitmap: after every
// frame the picture equals a reference built here from the bands and blinds
// the effect uncovers, and the last frame leaves the new picture in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "../graphics/bitmap_fixtures.h"
#include "fx_family_run.h"
#include "fx/fx_renderers.h"
#include "fx/fx_state.h"
#include "display/display_record.h"
#include "graphics/safe_blt.h"
#include "pictures/output_target.h"
#include "os/os_memory.h"

namespace ov {
namespace {

// Plays the stripe and blind effects into an in-memory bitmap and compares its pixels with
// rectangles worked out independently. A run fills a new picture with position-coded colours and
// the screen with the old colour, and must be prepared before its first frame. Stripes and Blinds
// return functions that map a frame index and the step to the rectangles of that frame alone; the
// main test adds these up, because earlier frames stay on the screen. Other tests cover the last
// stripe frame, very narrow pictures and the random thickness.
constexpr int32_t kNormal = -1, kFast = -2;
constexpr uint32_t kOld = 0x00000000;

// The set bit 0x800000 keeps even pixel (0, 0) different from the old colour, and x and y each
// fill their own byte below 256, so a pixel copied from the wrong place shows: (3, 2) gives
// 0x800203.
uint32_t NewPixel(int32_t x, int32_t y) { return 0x00800000u | (static_cast<uint32_t>(y) << 8) | static_cast<uint32_t>(x); }

using fxtest::FallbackDisplay;
// Registration happens while globals are initialised, before the tests run. GoogleTest takes
// ownership of the environment, so nothing here deletes it.
const auto* const kFallback = ::testing::AddGlobalTestEnvironment(new FallbackDisplay);

// The state holds bare pointers into the two bitmaps owned here, so they must live as long as the
// state is used.
struct FxRun {
  BitmapPtr newImage, screen;
  TransitionFxState state{};

  FxRun(int32_t effect, int32_t w, int32_t h, int32_t speed, int32_t parameter = 0) {
    newImage = MakeBitmap(w, h, PIXFMT_ARGB32);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) SetRawPixel(newImage.get(), x, y, NewPixel(x, y));
    screen = MakeBitmap(w, h, PIXFMT_ARGB32, kOld);
    state.effect = effect;
    state.width = state.targetWidth = w;
    state.height = state.targetHeight = h;
    // This is only the requested speed; preparing replaces step with the real one, such as 3 for
    // kFast on a width of 100.
    state.step = state.speed = speed;
    state.parameter = parameter;
    state.newImage = newImage.get();
    state.target = screen.get();
    state.bltFlags = SAFEBLT_NO_SPRITES | SAFEBLT_NO_DISPLAY_OK;
    state.renderFn = FxRendererFor(effect).render;
  }
  ~FxRun() { OSFree(state.priv); }

  // Leaves the state in the frame phase, which Next relies on, so call it once before the first
  // Next.
  int32_t Prepare() {
    state.phase = FX_PHASE_PREPARE;
    const int32_t err = state.renderFn(&state, nullptr);
    state.phase = FX_PHASE_NEXT_FRAME;
    return err;
  }
  int32_t Next() {
    int32_t done = 0;
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed frame is
    // recorded and play goes on.
    EXPECT_EQ(state.renderFn(&state, &done), 0);
    return done;
  }
};

// Which rectangles a frame uncovers: the test's own account of the effect.
using Rect = std::array<int32_t, 4>;  // x, y, w, h
using FramePieces = std::function<std::vector<Rect>(int32_t frame, int32_t step)>;

// Even bands from the left (top) edge, odd bands from the right (bottom).
FramePieces Stripes(int32_t w, int32_t h, int32_t t, bool horizontal) {
  // Captures by value, since the returned function outlives this call's parameters.
  return [=](int32_t frame, int32_t step) {
    const int32_t distance = horizontal ? w : h;
    // The last strip is pulled back to end at the edge, overlapping the one before. With distance
    // 37 and step 5, frame 7 starts at 32, not 35.
    const int32_t p = std::min(frame * step, distance - step);
    std::vector<Rect> out;
    // Each pass adds an even and an odd band. They may reach past the picture, so the caller clips
    // them.
    for (int32_t b = 0; b < (horizontal ? h : w); b += 2 * t) {
      const int32_t back = distance - p - step;
      out.push_back(horizontal ? Rect{p, b, step, t} : Rect{b, p, t, step});
      out.push_back(horizontal ? Rect{back, b + t, step, t} : Rect{b + t, back, t, step});
    }
    return out;
  };
}
FramePieces Blinds(int32_t w, int32_t h, int32_t size, bool horizontal) {
  return [=](int32_t frame, int32_t step) {
    // The leading edge stops at the blind's size: size 32 and step 10 give 10, 20, 30, 32, so
    // strips start at 0, 10, 20 and 22.
    const int32_t q = std::min((frame + 1) * step, size);
    std::vector<Rect> out;
    for (int32_t start = q - step; start < (horizontal ? h : w); start += size)
      out.push_back(horizontal ? Rect{0, start, w, step} : Rect{start, 0, step, h});
    return out;
  };
}

// step and frames are the values expected after Prepare. The frame count is the distance, or the
// blind size, divided by step and rounded up: 141 rows at step 2 take 71.
struct Case {
  const char* name;
  int32_t effect, w, h, speed, parameter;
  int32_t step, frames;
  std::function<FramePieces(int32_t w, int32_t h)> pieces;
};

TEST(StripesAndBlinds, EveryFrameUncoversItsBandsAndTheLastLeavesTheNewPicture) {
  const Case cases[] = {
      {"HSTRIPES16 fast", 4, 100, 50, kFast, 0, 3, 34, [](int32_t w, int32_t h) { return Stripes(w, h, 16, true); }},
      {"HSTRIPES by parameter", 0, 37, 21, 5, 3, 5, 8, [](int32_t w, int32_t h) { return Stripes(w, h, 3, true); }},
      {"VSTRIPES8 normal", 10, 30, 141, kNormal, 0, 2, 71, [](int32_t w, int32_t h) { return Stripes(w, h, 8, false); }},
      {"VSTRIPES2 step past the height", 8, 9, 6, 40, 0, 5, 2, [](int32_t w, int32_t h) { return Stripes(w, h, 2, false); }},
      {"HBLINDS8 normal", 14, 20, 64, kNormal, 0, 1, 8, [](int32_t w, int32_t h) { return Blinds(w, h, 8, true); }},
      {"HBLINDS32 fast", 16, 12, 70, kFast, 0, 10, 4, [](int32_t w, int32_t h) { return Blinds(w, h, 32, true); }},
      {"VBLINDS16 step cut to half", 20, 50, 7, 100, 0, 8, 2, [](int32_t w, int32_t h) { return Blinds(w, h, 16, false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FxRun run(c.effect, c.w, c.h, c.speed, c.parameter);
    ASSERT_NE(run.state.renderFn, nullptr);
    ASSERT_EQ(run.Prepare(), 0);
    EXPECT_EQ(run.state.step, c.step);
    ASSERT_EQ(run.state.frameCount, c.frames);
    const FramePieces pieces = c.pieces(c.w, c.h);
    // Kept across frames, so a pixel once uncovered must stay new.
    std::vector<bool> uncovered(static_cast<size_t>(c.w * c.h), false);
    for (int32_t frame = 0; frame < c.frames; ++frame) {
      const int32_t done = run.Next();
      EXPECT_EQ(done, frame == c.frames - 1 ? 1 : 0) << "frame " << frame;
      EXPECT_EQ(run.state.frame, frame + 1);
      for (const Rect& r : pieces(frame, c.step))
        for (int32_t y = std::max(r[1], 0); y < std::min(r[1] + r[3], c.h); ++y)
          for (int32_t x = std::max(r[0], 0); x < std::min(r[0] + r[2], c.w); ++x)
            uncovered[static_cast<size_t>(y * c.w + x)] = true;
      // Counts every wrong pixel but reports only the first three, to keep a failure readable.
      int32_t wrong = 0;
      for (int32_t y = 0; y < c.h; ++y)
        for (int32_t x = 0; x < c.w; ++x) {
          // Colours are compared without the top byte.
          const uint32_t want = uncovered[static_cast<size_t>(y * c.w + x)] ? NewPixel(x, y) : kOld;
          if ((RawPixel(run.screen.get(), x, y) & 0xFFFFFF) != want && wrong++ < 3)
            ADD_FAILURE() << "frame " << frame << " pixel " << x << "," << y;
        }
      ASSERT_EQ(wrong, 0) << "frame " << frame;
    }
    // Checked without the reference, so a gap in the expected rectangles cannot hide a gap in the
    // effect.
    for (int32_t y = 0; y < c.h; ++y)
      for (int32_t x = 0; x < c.w; ++x) ASSERT_EQ(RawPixel(run.screen.get(), x, y) & 0xFFFFFF, NewPixel(x, y));
  }
}

TEST(StripesAndBlinds, LastStripeFrameDrawsBothEdges) {
  // HSTRIPES16 on 100x50 at FASTSPEED: the 34th frame draws columns 97..99
  // of the even bands and 0..2 of the odd ones, and nothing else.
  FxRun run(4, 100, 50, kFast);
  ASSERT_EQ(run.Prepare(), 0);
  for (int32_t i = 0; i < 33; ++i) EXPECT_EQ(run.Next(), 0);
  // Wiping the screen leaves only what the last frame itself draws. Its start is min(33 * 3, 97) =
  // 97.
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 0; x < 100; ++x) SetRawPixel(run.screen.get(), x, y, kOld);
  EXPECT_EQ(run.Next(), 1);
  for (int32_t y = 0; y < 50; ++y) {
    // Rows 48 and 49 belong to band 3, an odd band cut off by the bottom edge.
    const bool even = (y / 16) % 2 == 0;
    for (int32_t x = 0; x < 100; ++x) {
      const bool drawn = even ? x >= 97 : x <= 2;
      EXPECT_EQ(RawPixel(run.screen.get(), x, y) & 0xFFFFFF, drawn ? NewPixel(x, y) : kOld) << x << "," << y;
    }
  }
}

TEST(StripesAndBlinds, TinyPicturesNeverDivideByZero) {
  // One pixel wide: the step stays 1 and one frame covers it. A random
  // thickness on a picture narrower than the random divisor is 1.
  for (int32_t w : {1, 2, 3}) {
    for (int32_t effect : {0, 4}) {
      FxRun run(effect, w, 4, kNormal, -1);
      ASSERT_EQ(run.Prepare(), 0);
      EXPECT_GE(run.state.step, 1);
      // The limit turns an effect that never reports its end into a failure instead of an endless
      // loop.
      int32_t frames = 0;
      while (run.Next() == 0) ASSERT_LT(++frames, 10);
      for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < w; ++x) EXPECT_EQ(RawPixel(run.screen.get(), x, y) & 0xFFFFFF, NewPixel(x, y));
    }
  }
}

TEST(StripesAndBlinds, RandomThicknessDrawsTwoNumbers) {
  std::srand(7);
  const int32_t r1 = std::rand(), r2 = std::rand(), third = std::rand();
  // The divisor is 2 to 9, so the modulus is 22 to 100; a remainder of 0 is raised to 1.
  const int32_t expected = std::max(1, r1 % (200 / (r2 % 8 + 2)));
  // Reseeding makes the effect draw the same r1 and r2.
  std::srand(7);
  // One row more than the thickness gives the second band exactly one row.
  FxRun run(0, 200, expected + 1, kNormal, -1);
  ASSERT_EQ(run.Prepare(), 0);
  // Getting the third number next proves that Prepare drew exactly two.
  EXPECT_EQ(std::rand(), third);
  // The thickness shows where the second band starts: its first frame draws
  // at the right edge.
  run.Next();
  EXPECT_EQ(RawPixel(run.screen.get(), 199, expected) & 0xFFFFFF, NewPixel(199, expected));
  // The row above is the last of the first band, which starts at the left, so its right end is
  // still old.
  EXPECT_EQ(RawPixel(run.screen.get(), 199, expected - 1) & 0xFFFFFF, kOld);
}

}  // namespace
}  // namespace ov
