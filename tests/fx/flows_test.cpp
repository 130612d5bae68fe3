// Flows: behind the front the new picture is in place, beyond it every line
// repeats the front line; through a mask the old picture shows in both.
#include <gtest/gtest.h>

#include "fx_harness.h"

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
