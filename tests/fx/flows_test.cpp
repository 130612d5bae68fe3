// Flows: behind the front the new picture is in place, beyond it every line
// repeats the front line; through a mask the old picture shows in both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "fx_harness.h"
#include "display/display_list.h"
#include "graphics/clip_region.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"
#include "pictures/bgpic_record.h"

namespace ov::fxtest {
namespace {

TEST(Flows, FlowTopOnFourHundredEightyRows) {
  FxRun run(70, 3, 480, kNormal);
  ASSERT_EQ(run.Prepare(), 0);
  EXPECT_EQ(run.state.step, 9);
  ASSERT_EQ(run.state.frameCount, 54);
  for (int32_t frame = 0; frame < 53; ++frame) {
    ASSERT_EQ(run.Next(), 0);
    if (frame != 0 && frame != 30) continue;
    const int32_t front = (frame + 1) * 9;
    ExpectScreen(run, [front](int32_t x, int32_t y) { return NewPixel(x, y < front ? y : front - 1); });
  }
  EXPECT_EQ(run.Next(), 1);
  ExpectScreen(run, [](int32_t x, int32_t y) { return NewPixel(x, y); });
}

TEST(Flows, EachDirectionAfterTheFirstFrame) {
  ExpectFirstFrames(8, 10, 3, {
      {70, [](int32_t x, int32_t y) { return NewPixel(x, y < 3 ? y : 2); }},
      {71, [](int32_t x, int32_t y) { return NewPixel(x, y >= 7 ? y : 7); }},
      {72, [](int32_t x, int32_t y) { return NewPixel(x < 3 ? x : 2, y); }},
      {73, [](int32_t x, int32_t y) { return NewPixel(x >= 5 ? x : 5, y); }},
  });
}

// Every frame of the vertical flows over areas wide and high enough to be
// drawn in several bands of rows (the last one short), placed inside and
// partly outside the target: the whole target after each frame against
// the flow's rule, pixel for pixel. Through a clip region with a mask (one
// hidden column of the target) the frames cannot be written straight and
// take the way through a work picture; the hidden column keeps what it had.
TEST(Flows, VerticalFlowsEveryFrameOnWideAreas) {
  struct Case {
    int32_t effect, w, h, speed;
    Placement at;
  };
  const Case cases[] = {
      {72, 600, 3, 7, {}},
      {73, 300, 3, 7, {}},
      {72, 1000, 2, kNormal, {}},
      {73, 261, 4, 30, {-40, 1, 200, 4}},
      {72, 261, 4, 30, {90, -2, 300, 5}},
      {73, 513, 2, 1, {}},
      {72, 1000, 70, 30, {-30, -20, 1000, 60}},
      {73, 700, 100, 30, {25, 40, 700, 130}},
  };
  constexpr int32_t kHiddenColumn = 97;
  for (const bool clipped : {false, true}) {
    for (int32_t format : {PIXFMT_ARGB32, PIXFMT_RGB16}) {
      for (Case c : cases) {
        if (clipped && c.h < 50) continue;  // the band path: areas of several bands
        c.at.format = format;
        SCOPED_TRACE(testing::Message() << "effect " << c.effect << " width " << c.w << " format " << format
                                        << (clipped ? " clipped" : ""));
        FxRun run(c.effect, c.w, c.h, c.speed, 0, c.at);
        BitmapPtr mask(CreateMask(nullptr, run.at.targetWidth, run.at.targetHeight, true, nullptr, 0));
        ASSERT_NE(mask, nullptr);
        FillMaskRect(mask.get(), 0, 0, run.at.targetWidth, run.at.targetHeight, MASKVISIBLE);
        FillMaskRect(mask.get(), kHiddenColumn, 0, 1, run.at.targetHeight, MASKINVISIBLE);
        ClipRegion region{};
        region.width = run.at.targetWidth;
        region.height = run.at.targetHeight;
        region.mask = mask.get();
        // A display drawing into a picture selected as the output target,
        // which carries the clip region.
        BGPic target{};
        target.clip_region = &region;
        Display display;
        std::memset(static_cast<void*>(&display), 0, sizeof display);
        display.output_kind = OUTPUT_SELECTION;
        if (clipped) {
          CurrentDisplay = &display;
          SetCurrentOutputTarget(&target);
        }
        const std::vector<uint32_t> before = run.Screen();
        ASSERT_EQ(run.Prepare(), 0);
        const int32_t step = run.state.step, frames = run.state.frameCount;
        for (int32_t frame = 1; frame <= frames; ++frame) {
          ASSERT_EQ(run.Next(), frame == frames ? 1 : 0) << "frame " << frame;
          // Lines behind the front are never drawn again, so a wrong one
          // stays: the large areas are looked at every third frame.
          if (c.h >= 50 && frame % 3 != 1 && frame != frames) continue;
          const int32_t front = std::min(frame * step, c.w);
          const auto shown = [&](int32_t x, int32_t y) {
            if (c.effect == 72) return NewPixel(x < front ? x : front - 1, y, format);
            return NewPixel(x >= c.w - front ? x : c.w - front, y, format);
          };
          const std::vector<uint32_t> screen = run.Screen();
          int32_t wrong = 0;
          for (int32_t ty = 0; ty < run.at.targetHeight; ++ty)
            for (int32_t tx = 0; tx < run.at.targetWidth; ++tx) {
              const int32_t x = tx - c.at.x, y = ty - c.at.y;
              const auto at = static_cast<size_t>(ty * run.at.targetWidth + tx);
              const bool inArea = x >= 0 && y >= 0 && x < c.w && y < c.h;
              const uint32_t expected = clipped && tx == kHiddenColumn ? before[at] : inArea ? shown(x, y) : 0;
              if (screen[at] != expected && wrong++ < 4)
                ADD_FAILURE() << "frame " << frame << " pixel " << tx << "," << ty;
            }
          ASSERT_EQ(wrong, 0);
        }
        SetCurrentOutputTarget(nullptr);
        CurrentDisplay = nullptr;
      }
    }
  }
}

TEST(Flows, TheOldPictureShowsThroughTheMaskAlsoInTheCopiedLines) {
  for (int32_t format : {PIXFMT_ARGB32, PIXFMT_RGB16}) {
    for (int32_t effect : {70, 73}) {
      SCOPED_TRACE(effect);
      Placement at;
      at.format = format;
      FxRun run(effect, 6, 10, 3, 0, at);
      // Odd columns are transparent.
      BitmapPtr mask(CreateMask(run.newImage.get(), 6, 10, true, nullptr, 0));
      ASSERT_NE(mask, nullptr);
      for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 6; x += 2)
          PlaneBytesOf(mask.get())[y * PlaneRowBytes(mask.get()) + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      run.state.newMask = mask.get();
      ASSERT_EQ(run.Prepare(), 0);
      run.Next();
      run.Next();
      ExpectScreen(run, [&](int32_t x, int32_t y) {
        if (x % 2 != 0) return OldPixel(x, y, format);
        if (effect == 70) return NewPixel(x, y < 6 ? y : 5, format);
        return NewPixel(x, y, format);  // VFLOWRIGHT has flowed all 6 columns in
      });
    }
  }
}

}  // namespace
}  // namespace ov::fxtest
