// Cls, Box, Line, Plot and ReadPixel on a real window of the test X server:
// what the window shows, read back by another client, and what ReadPixel
// answers from the display's buffer.
#include "../draw_commands_support.h"
#include "../../pictures/window/brush_window_support.h"

namespace ov::test {
namespace {

constexpr uint32_t kBg = BrushGroupTest::kBackgroundColour;

using DrawWindowTest = WindowedBrushTest<DrawCommandsTest>;

TEST_F(DrawWindowTest, ShapesAndPixelsReadBackExactly) {
  ASSERT_EQ(CallN("SetFillStyle", {FILLCOLOR}), 0);
  ASSERT_EQ(CallN("Box", {4, 5, 10, 6, 0xFF0000}), 0);
  ASSERT_EQ(CallN("SetFillStyle", {FILLNONE}), 0);
  ASSERT_EQ(CallN("Box", {20, 5, 8, 8, 0x00FF00}), 0);
  ASSERT_EQ(CallN("Plot", {40, 30, 0x0000FF}), 0);
  ASSERT_EQ(CallN("Line", {2, 40, 30, 40, 0xFFFF00}), 0);
  auto pixels = Grab();
  ASSERT_TRUE(pixels.has_value());
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      uint32_t expected = kBg;
      if (x >= 4 && x < 14 && y >= 5 && y < 11) expected = 0xFF0000;
      if (x >= 20 && x < 28 && y >= 5 && y < 13 && (x == 20 || x == 27 || y == 5 || y == 12)) expected = 0x00FF00;
      if (x == 40 && y == 30) expected = 0x0000FF;
      if (y == 40 && x >= 2 && x <= 30) expected = 0xFFFF00;
      ASSERT_EQ(pixels->Rgb(x, y), expected) << x << "," << y;
      // ReadPixel answers what the display's buffer holds: the same.
      ASSERT_EQ(PixelResult(x, y), expected) << x << "," << y;
    }
  // Cls shows the background picture again, on the window too.
  ASSERT_EQ(CallN("Cls", {0xFFFFFF}), 0);
  pixels = Grab();
  ASSERT_TRUE(pixels.has_value());
  EXPECT_EQ(pixels->Rgb(5, 6), kBg);
  EXPECT_EQ(pixels->Rgb(40, 30), kBg);
  EXPECT_EQ(PixelResult(5, 6), kBg);
}

TEST_F(DrawWindowTest, SoftShapesReachTheWindowAsTheBufferHoldsThem) {
  ASSERT_EQ(CallN("SetFillStyle", {FILLCOLOR}), 0);
  ASSERT_EQ(CallN("SetFormStyle", {FORMSTYLE_ANTIALIAS}), 0);
  ASSERT_EQ(CallN("Circle", {10, 10, 12, 0xFFFFFF}), 0);
  auto pixels = Grab();
  ASSERT_TRUE(pixels.has_value());
  int32_t soft = 0;
  for (int32_t y = 8; y < 38; ++y)
    for (int32_t x = 8; x < 38; ++x) {
      const uint32_t shown = pixels->Rgb(x, y);
      ASSERT_EQ(shown, ReadBitmapPixel(display->background_buffer, x, y, false) & 0xFFFFFF) << x << "," << y;
      soft += shown != kBg && shown != 0xFFFFFF;
    }
  EXPECT_GT(soft, 20);
  EXPECT_EQ(pixels->Rgb(22, 22), 0xFFFFFFu);
}

}  // namespace
}  // namespace ov::test
