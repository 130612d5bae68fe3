// A real window of the test X server as the current display of the brush
// group's test machine: drawing reaches it through SafeBlt's window copy,
// the display primitive and the X11 back end, and Read gives back what the
// window shows, read with XGetImage from a second connection.
// GoogleTest comes before the X headers, whose None would clash with it.
#pragma once

#include "../brush_group_support.h"

#include <X11/Xlib.h>

#include <memory>

#include "display/display_primitives.h"
#include "ovgrab/window_pixels.h"
#include "platform/x11/builtin_icons.h"
#include "platform/x11/desktop_libraries.h"
#include "platform/x11/platform.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_window.h"
#include "support/windowed_display.h"

namespace ov::test {

constexpr uint32_t kBg = BrushGroupTest::kBackgroundColour;

class WindowBlitTest : public BrushGroupTest {
 protected:
  static void SetUpTestSuite() {
    LoadSystemLibraries();
    PrepareIconBlock();
  }
  static void TearDownTestSuite() { CloseSystemLibraries(); }

  void SetUp() override {
    BrushGroupTest::SetUp();
    SetConfiguredPixelFormat(-1);
    windowed = std::make_unique<WindowedDisplay>(1, kWidth, kHeight, "brushes");
    ASSERT_EQ(ConnectXDisplay(&windowed->display), 0);
    ASSERT_EQ(windowed->Open(10, 10, true), 0);
    MakeDisplay(&windowed->display, false);
    // The real window copy, as the brush group installs it.
    BlitDisplayServices s = GetBlitDisplayServices();
    s.dispBltBitMap = [](const BitmapHandle* b, int32_t sx, int32_t sy, void* d, int32_t dx, int32_t dy, int32_t w,
                         int32_t h, int32_t sw, int32_t sh, uint32_t flags, const BitmapHandle* m,
                         const BitmapHandle* a) {
      DispBltBitMap(b, sx, sy, static_cast<Display*>(d), dx, dy, w, h, sw, sh, flags, m, a);
    };
    SetBlitDisplayServices(s);
    RefreshDisplay(L, display, 0);
  }
  void TearDown() override {
    BrushGroupTest::TearDown();
    windowed.reset();
    CloseXConnections();
  }
  // What the window shows, read by another client.
  uint32_t Read(int32_t x, int32_t y) {
    auto* w = static_cast<X11Window*>(display->platform_window);
    XSync(w->x_display, False);
    ::Display* reader = XOpenDisplay(nullptr);
    if (!reader) return 0xDEADBEEF;
    auto pixels = GrabWindowPixels(reader, windowed->Window());
    XCloseDisplay(reader);
    if (!pixels) return 0xDEADBEEF;
    return pixels->Rgb(x, y);
  }
  std::unique_ptr<WindowedDisplay> windowed;
};

}  // namespace ov::test
