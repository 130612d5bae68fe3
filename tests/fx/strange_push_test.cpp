// The strange pushes frame by frame against a plain description of their
// frames: the new picture enters from both edges on alternate lines, over the
// old one, on an area placed inside a larger screen, in 16 and 32 bits, with
// and without a mask on the new picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "fx_harness.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"

namespace ov::fxtest {
namespace {

constexpr int32_t kHStrangePush = 99, kVStrangePush = 100;

// The new picture's pixel that shows at (x, y) of the area with progress p,
// as the source place (sx, sy); false where the old picture shows.
bool NewSourceAt(int32_t effect, int32_t w, int32_t h, int32_t p, int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
  // The band at the near edge shows the new picture's odd lines, the one at
  // the far edge its even lines.
  if (effect == kHStrangePush) {
    *sy = y;
    if (y % 2 == 1 && x < p) return *sx = w - p + x, true;
    if (y % 2 == 0 && x >= w - p) return *sx = x - (w - p), true;
    return false;
  }
  *sx = x;
  if (y < p && (h - p + y) % 2 == 1) return *sy = h - p + y, true;
  if (y >= h - p && (y - (h - p)) % 2 == 0) return *sy = y - (h - p), true;
  return false;
}

TEST(StrangePush, EveryFrameShowsBothBandsOverTheOldPicture) {
  constexpr int32_t w = 37, h = 23;
  for (const int32_t format : {PIXFMT_ARGB32, PIXFMT_RGB16})
    for (const int32_t effect : {kHStrangePush, kVStrangePush})
      for (const bool masked : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "effect " << effect << " format " << format << (masked ? " masked" : ""));
        FxRun run(effect, w, h, 4, 0, Placement{3, 5, 50, 40, format});
        BitmapHandle* mask = nullptr;
        if (masked) {
          // The new picture's left third is transparent.
          mask = CreateMask(run.newImage.get(), w, h, true, nullptr, 0);
          ASSERT_NE(mask, nullptr);
          FillMaskRect(mask, w / 3, 0, w - w / 3, h, MASKVISIBLE);
          run.state.newMask = mask;
        }
        ASSERT_EQ(run.Prepare(), 0);
        const int32_t d = effect == kHStrangePush ? w : h;
        const std::vector<uint32_t> before = run.Screen();
        int32_t frames = 0;
        for (int32_t done = 0; done == 0 && frames < 100;) {
          done = run.Next();
          ++frames;
          const int32_t p = std::min(run.state.step * frames, d);
          SCOPED_TRACE(::testing::Message() << "frame " << frames << " progress " << p);
          ExpectScreen(run, [&](int32_t x, int32_t y) {
            int32_t sx = 0, sy = 0;
            if (NewSourceAt(effect, w, h, p, x, y, &sx, &sy) && (!masked || sx >= w / 3))
              return Pixel(format, Tag::New, sx, sy);
            return Pixel(format, Tag::Old, x, y);
          });
          if (::testing::Test::HasFailure()) break;
        }
        EXPECT_EQ(frames, run.state.frameCount);
        // Nothing outside the area was touched.
        const std::vector<uint32_t> after = run.Screen();
        for (int32_t y = 0; y < 40; ++y)
          for (int32_t x = 0; x < 50; ++x)
            if (x < 3 || y < 5 || x >= 3 + w || y >= 5 + h) {
              ASSERT_EQ(after[y * 50 + x], before[y * 50 + x]) << x << "," << y;
            }
        run.state.newMask = nullptr;
        if (mask != nullptr) DeleteMaskBitmap(mask);
      }
}

// A step of a run: a frame played, or frame n drawn directly.
struct Op {
  bool seek;
  int32_t frame;
};

// The screens after each step of a plan (the play runs to the end, then
// frame 3 is drawn directly), played
// as the driver plays (a frame changes only what it must) and, beside it,
// every frame drawn whole by seeking the frame the play is at, so that both
// runs take the same frames in the same order. Each pair of screens must be
// equal.
void ExpectPlayEqualsWholeFrames(int32_t effect, int32_t format, int32_t planes, bool reverse, bool oldShown,
                                 const Placement& at, const std::vector<Op>& plan) {
  constexpr int32_t w = 37, h = 23;
  FxRun play(effect, w, h, 4, 0, at), whole(effect, w, h, 4, 0, at);
  BitmapPtr mask, alpha;
  if (planes == 1) {
    mask.reset(CreateMask(play.newImage.get(), w, h, true, nullptr, 0));
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if ((x * 7 + y * 3) % 5 != 0) WriteBitmapPixel(mask.get(), x, y, MASKVISIBLE, true);
  } else if (planes == 2) {
    alpha.reset(CreateAlphaChannel(w, h, true, nullptr, 0));
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        PlaneBytesOf(alpha.get())[y * PlaneRowBytes(alpha.get()) + x] = static_cast<uint8_t>(x * 6 + y);
  }
  for (FxRun* run : {&play, &whole}) {
    run->state.newMask = mask.get();
    run->state.newAlpha = alpha.get();
    run->state.reverse = reverse ? 1 : 0;
    // Without the driver's word the screen may show anything.
    if (!oldShown) run->Blank();
    run->state.targetShowsOld = oldShown ? 1 : 0;
    ASSERT_EQ(run->Prepare(), 0);
  }
  std::vector<Op> steps = plan;
  int32_t done = 0;
  for (size_t i = 0; done == 0 && i < 200; ++i) {
    const Op op = i < steps.size() ? steps[i] : Op{false, 0};
    SCOPED_TRACE(::testing::Message() << "step " << i << (op.seek ? " seek " : " play ") << op.frame);
    if (op.seek) {
      play.Seek(op.frame);
      whole.Seek(op.frame);
    } else {
      whole.Seek(play.state.frame + 1);
      done = play.Next();
    }
    ASSERT_TRUE(play.Screen() == whole.Screen());
  }
  EXPECT_NE(done, 0);
  // A frame drawn directly after the end starts from what the last one left.
  play.Seek(3);
  whole.Seek(3);
  EXPECT_TRUE(play.Screen() == whole.Screen());
  for (FxRun* run : {&play, &whole}) run->state.newMask = run->state.newAlpha = nullptr;
}

TEST(StrangePush, FramesDrawnAsTheyChangeEqualTheWholeFrames) {
  const Placement places[] = {{3, 5, 50, 40, 0}, {-4, -3, 28, 18, 0}};
  const std::vector<Op> plans[] = {{}, {{false, 0}, {false, 0}, {false, 0}, {true, 2}, {false, 0}, {true, 5}}};
  for (const int32_t format : {PIXFMT_ARGB32, PIXFMT_RGB16})
    for (const int32_t effect : {kHStrangePush, kVStrangePush})
      for (const int32_t planes : {0, 1, 2})
        for (const bool reverse : {false, true})
          for (const bool oldShown : {false, true})
            for (Placement at : places)
              for (const std::vector<Op>& plan : plans) {
                at.format = format;
                SCOPED_TRACE(::testing::Message() << "effect " << effect << " format " << format << " planes "
                                                  << planes << (reverse ? " reverse" : "") << (oldShown ? " shown" : "")
                                                  << " at " << at.x << "," << at.y << " plan " << plan.size());
                ExpectPlayEqualsWholeFrames(effect, format, planes, reverse, oldShown, at, plan);
                if (::testing::Test::HasFailure()) return;
              }
}

}  // namespace
}  // namespace ov::fxtest
