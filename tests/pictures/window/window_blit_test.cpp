// Brushes reach a real X window through SafeBlt's window copy, the display
// primitive and the X11 back end, read back with XGetImage from a second
// connection: plain, through a mask and blended through an alpha channel,
// SafeBlt's flag steps, and a flipped double buffer.
// GoogleTest comes before the X headers, whose None would clash with it.
#include "../brush_group_support.h"
#include "brush_window_support.h"

#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"
#include "runtime/error_codes.h"

namespace ov::test {
namespace {

constexpr uint32_t kBg = BrushGroupTest::kBackgroundColour;

using WindowBlitTest = WindowedBrushTest<BrushGroupTest>;

TEST_F(WindowBlitTest, RefreshShowsTheBackground) { EXPECT_EQ(Read(5, 5), kBg); }

TEST_F(WindowBlitTest, PlainMaskedAndAlphaBrushesArriveExactly) {
  NewBrush(1, 4, 4, 0xFFFF0000);
  BrushRecord* masked = NewBrush(2, 4, 4, 0xFF00FF00, true);
  FillMaskRect(masked->mask, 0, 0, 2, 4, MASKINVISIBLE);
  BrushRecord* blended = NewBrush(3, 4, 4, 0xFF0000FF, false, true);
  FillAlphaRect(blended->alpha, 0, 0, 4, 4, 128);
  ASSERT_EQ(CallN("DisplayBrush", {1, 2, 2}), 0);
  ASSERT_EQ(CallN("DisplayBrush", {2, 10, 2}), 0);
  ASSERT_EQ(CallN("DisplayBrush", {3, 20, 2}), 0);
  EXPECT_EQ(Read(2, 2), 0xFF0000u);
  EXPECT_EQ(Read(6, 2), kBg);
  EXPECT_EQ(Read(10, 2), kBg);  // clear mask bits keep the background
  EXPECT_EQ(Read(12, 2), 0x00FF00u);
  // Blended by the alpha channel's level, channel by channel, as the
  // background buffer holds it.
  const uint32_t expected = ReadBitmapPixel(display->background_buffer, 20, 2, false) & 0xFFFFFF;
  EXPECT_EQ(Read(20, 2), expected);
  EXPECT_NE(expected, kBg);
  EXPECT_NE(expected, 0x0000FFu);
}

// SafeBlt of a source into the display, by flags: what the window shows.
TEST_F(WindowBlitTest, SafeBltFlagStepsOnTheWindow) {
  struct Case {
    const char* what;
    uint32_t flags;
    bool shown;
    bool kept;  // in the background buffer afterwards
  };
  const Case cases[] = {
      {"object flags", kObjectBltFlags, true, true},
      {"background", SAFEBLT_BACKGROUND, true, true},
      {"background, no window copy", SAFEBLT_BACKGROUND | SAFEBLT_NO_WINDOW, false, true},
      {"straight to the window", 0, true, false},
      {"always background", SAFEBLT_ALWAYS_BACKGROUND, true, true},
  };
  int32_t x = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto source = MakeBitmap(3, 3, 10, 0xFF00FFFF);
    SafeBlt(L, source.get(), 0, 0, nullptr, x, 30, 3, 3, 3, 3, kWidth, kHeight, c.flags, nullptr, nullptr, nullptr);
    EXPECT_EQ(Read(x + 1, 31), c.shown ? 0x00FFFFu : kBg);
    EXPECT_EQ(ReadBitmapPixel(display->background_buffer, x + 1, 31, false) & 0xFFFFFF, c.kept ? 0x00FFFFu : kBg);
    x += 5;
  }
  // The rectangle refresh brings back what the buffer holds.
  UpdateDisplayRect(L, 0, 0, display, 0, 0, kWidth, kHeight);
  EXPECT_EQ(Read(5 * 3 + 1, 31), kBg);
  EXPECT_EQ(Read(5 * 2 + 1, 31), 0x00FFFFu);
}

TEST_F(WindowBlitTest, FlipShowsTheBackBuffer) {
  NewBrush(1, 6, 6, 0xFFFFFF00);
  ASSERT_EQ(CallN("BeginDoubleBuffer", {}), 0);
  ASSERT_EQ(CallN("DisplayBrush", {1, 30, 20}), 0);
  EXPECT_EQ(Read(30, 20), kBg);
  ASSERT_EQ(CallN("Flip", {}), 0);
  EXPECT_EQ(Read(30, 20), 0xFFFF00u);
  EXPECT_EQ(Read(35, 25), 0xFFFF00u);
  EXPECT_EQ(Read(36, 20), kBg);  // only the dirty rectangle reached the window
  ASSERT_EQ(CallN("EndDoubleBuffer", {}), 0);
}

}  // namespace
}  // namespace ov::test
