// A fixture of the brush tests (or one built on them) whose display is a
// real window of the test X server: drawing reaches the window through the
// display primitives and the X11 back end, and the test reads it back with
// XGetImage from a connection of its own.
// GoogleTest comes before the X headers, whose None would clash with it.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <memory>
#include <optional>

#include "display/display_primitives.h"
#include "graphics/safe_blt.h"
#include "ovgrab/window_pixels.h"
#include "pictures/double_buffer.h"
#include "platform/x11/builtin_icons.h"
#include "platform/x11/desktop_libraries.h"
#include "platform/x11/platform.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_window.h"
#include "support/windowed_display.h"

namespace ov::test {

template <typename Base>
class WindowedBrushTest : public Base {
 protected:
  static void SetUpTestSuite() {
    LoadSystemLibraries();
    SwapIconBlock();
  }
  static void TearDownTestSuite() { CloseSystemLibraries(); }

  void SetUp() override {
    Base::SetUp();
    SetConfiguredPixelFormat(-1);
    windowed = std::make_unique<WindowedDisplay>(1, Base::kWidth, Base::kHeight, "brushes");
    ASSERT_EQ(ConnectXDisplay(&windowed->display), 0);
    ASSERT_EQ(windowed->Open(10, 10, true), 0);
    this->MakeDisplay(&windowed->display, false);
    // The real window copy, as the brush group installs it.
    BlitDisplayServices s = GetBlitDisplayServices();
    s.dispBltBitMap = [](const BitmapHandle* b, int32_t sx, int32_t sy, void* d, int32_t dx, int32_t dy, int32_t w,
                         int32_t h, int32_t sw, int32_t sh, uint32_t flags, const BitmapHandle* m,
                         const BitmapHandle* a) {
      DispBltBitMap(b, sx, sy, static_cast<Display*>(d), dx, dy, w, h, sw, sh, flags, m, a);
    };
    SetBlitDisplayServices(s);
    RefreshDisplay(this->L, this->display, 0);
  }
  void TearDown() override {
    Base::TearDown();
    windowed.reset();
    CloseXConnections();
  }
  // The whole window as another client sees it.
  std::optional<WindowPixels> Grab() {
    auto* w = static_cast<X11Window*>(this->display->platform_window);
    XSync(w->x_display, False);
    ::Display* reader = XOpenDisplay(nullptr);
    if (!reader) return std::nullopt;
    auto pixels = GrabWindowPixels(reader, windowed->Window());
    XCloseDisplay(reader);
    return pixels;
  }
  // One pixel of it; 0xDEADBEEF when it cannot be read.
  uint32_t Read(int32_t x, int32_t y) {
    auto pixels = Grab();
    return pixels ? pixels->Rgb(x, y) : 0xDEADBEEF;
  }
  std::unique_ptr<WindowedDisplay> windowed;
};

}  // namespace ov::test
