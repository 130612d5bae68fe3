// Brushes reach a real window of the test X server through SafeBlt's window
// copy, read back with XGetImage from a second connection: plain, through a
// mask and blended through an alpha channel, and after a double-buffer flip.

#include "../brush_group_support.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"
#include "runtime/error_codes.h"
#include "support/x_put_window.h"

namespace ov::test {
namespace {

XPutWindow* g_window = nullptr;

class WindowBlitTest : public BrushGroupTest {
 protected:
  void SetUp() override {
    BrushGroupTest::SetUp();
    xwindow = std::make_unique<XPutWindow>(kWidth, kHeight);
    ASSERT_TRUE(xwindow->ok());
    g_window = xwindow.get();
    BlitDisplayServices s = GetBlitDisplayServices();
    s.dispBltBitMap = [](const BitmapHandle* b, int32_t sx, int32_t sy, void*, int32_t dx, int32_t dy, int32_t w,
                         int32_t h, int32_t, int32_t, uint32_t, const BitmapHandle*, const BitmapHandle*) {
      g_window->Put(b, sx, sy, dx, dy, w, h);
    };
    SetBlitDisplayServices(s);
    RefreshDisplay(L, display, 0);
  }
  void TearDown() override {
    g_window = nullptr;
    xwindow.reset();
    BrushGroupTest::TearDown();
  }
  std::unique_ptr<XPutWindow> xwindow;
};

constexpr uint32_t kBg = BrushGroupTest::kBackgroundColour;

TEST_F(WindowBlitTest, RefreshShowsTheBackground) { EXPECT_EQ(xwindow->Read(5, 5), kBg); }

TEST_F(WindowBlitTest, PlainMaskedAndAlphaBrushesArriveExactly) {
  NewBrush(1, 4, 4, 0xFFFF0000);
  BrushRecord* masked = NewBrush(2, 4, 4, 0xFF00FF00, true);
  FillMaskRect(masked->mask, 0, 0, 2, 4, MASKINVISIBLE);
  BrushRecord* blended = NewBrush(3, 4, 4, 0xFF0000FF, false, true);
  FillAlphaRect(blended->alpha, 0, 0, 4, 4, 128);
  ASSERT_EQ(CallN("DisplayBrush", {1, 2, 2}), 0);
  ASSERT_EQ(CallN("DisplayBrush", {2, 10, 2}), 0);
  ASSERT_EQ(CallN("DisplayBrush", {3, 20, 2}), 0);
  EXPECT_EQ(xwindow->Read(2, 2), 0xFF0000u);
  EXPECT_EQ(xwindow->Read(6, 2), kBg);
  EXPECT_EQ(xwindow->Read(10, 2), kBg);  // clear mask bits keep the background
  EXPECT_EQ(xwindow->Read(12, 2), 0x00FF00u);
  // Blended by the alpha channel's level, channel by channel, as the
  // background buffer holds it.
  const uint32_t expected = ReadBitmapPixel(display->background_buffer, 20, 2, false) & 0xFFFFFF;
  EXPECT_EQ(xwindow->Read(20, 2), expected);
  EXPECT_NE(expected, kBg);
  EXPECT_NE(expected, 0x0000FFu);
}

TEST_F(WindowBlitTest, FlipShowsTheBackBuffer) {
  NewBrush(1, 6, 6, 0xFFFFFF00);
  ASSERT_EQ(CallN("BeginDoubleBuffer", {}), 0);
  ASSERT_EQ(CallN("DisplayBrush", {1, 30, 20}), 0);
  EXPECT_EQ(xwindow->Read(30, 20), kBg);
  ASSERT_EQ(CallN("Flip", {}), 0);
  EXPECT_EQ(xwindow->Read(30, 20), 0xFFFF00u);
  EXPECT_EQ(xwindow->Read(35, 25), 0xFFFF00u);
  ASSERT_EQ(CallN("EndDoubleBuffer", {}), 0);
}

}  // namespace
}  // namespace ov::test
