// A display of the test binary itself: a zero-filled display record in the
// display list whose X11 window record holds a real window on the test's X
// server (opened through the platform's connection), for the event pump,
// the dispatcher and the waits while the display lifecycle is not at hand.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>

namespace ov {
struct Display;
struct X11Window;
}  // namespace ov

namespace ov::test {

class TestWindow {
 public:
  // A mapped window at (x, y) of the given size, appended to the display
  // list; `current` also makes it the current display.
  TestWindow(int x, int y, int width, int height, bool current = true);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  ov::Display* display() const { return display_; }
  ov::X11Window* window() const { return window_; }
  Window id() const;
  ::Display* x_display() const;
  bool ok() const { return display_ != nullptr; }

  // Runs xdotool with the arguments ("%w" is replaced by the window id);
  // true when it succeeded.
  bool XDoTool(const std::string& arguments) const;

 private:
  ov::Display* display_ = nullptr;
  ov::X11Window* window_ = nullptr;
};

}  // namespace ov::test
