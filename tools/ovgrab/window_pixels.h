// Reading back what is on an X server: the pixels of a window (or the
// root) through XGetImage on a connection of the reader's own, as raw pixel
// values of the window's visual and as 0xRRGGBB.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ov::test {

struct WindowPixels {
  int width = 0;
  int height = 0;
  int depth = 0;
  std::vector<uint32_t> raw;  // the pixel values as the server keeps them
  std::vector<uint32_t> rgb;  // 0xRRGGBB, each channel widened to 8 bits by bit copying

  uint32_t Raw(int x, int y) const { return raw[static_cast<size_t>(y) * width + x]; }
  uint32_t Rgb(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

// The window (and its children, on top) inside the rectangle; width or
// height 0 take the window's. Nothing when the window is gone or the
// rectangle lies outside it.
std::optional<WindowPixels> GrabWindowPixels(::Display* display, Window window, int x = 0, int y = 0, int width = 0,
                                             int height = 0);

// The first window from the root down, nearest first, whose name (WM_NAME) is
// `name`; 0 when none.
Window FindWindowByName(::Display* display, const std::string& name);

}  // namespace ov::test
