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

}  // namespace
}  // namespace ov::fxtest
