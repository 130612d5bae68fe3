// A display of the test binary itself: a display record in the display
// list with its X11 window record, as the display lifecycle makes it, whose
// window the test opens through the platform (OpenXWindow).
#pragma once

#include <cstdint>
#include <string>

#include "display/display_record.h"

namespace ov {
struct BitmapHandle;
struct X11Window;
}  // namespace ov

namespace ov::test {

// A display record in the display list with its X11 window record, as the
// display lifecycle makes it; its window is opened by the test and closed
// and freed with it.
struct WindowedDisplay {
  WindowedDisplay(int32_t number, int32_t width, int32_t height, const char* title = "Orvella test",
                  const char* server = "");
  ~WindowedDisplay();
  WindowedDisplay(const WindowedDisplay&) = delete;
  WindowedDisplay& operator=(const WindowedDisplay&) = delete;
  // OpenXWindow at (x, y); the display is open afterwards.
  int32_t Open(int32_t x = 10, int32_t y = 10, bool activate = true, const BitmapHandle* mask = nullptr,
               const BitmapHandle* alpha = nullptr);
  unsigned long Window() const;
  X11Window* XWindow() const;
  // Runs xdotool with the arguments, "%w" standing for the window's id;
  // true when it succeeded.
  bool XDoTool(const std::string& arguments) const;
  Display display{};
};

}  // namespace ov::test
