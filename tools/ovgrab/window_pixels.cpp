/*
 * Finds a window by its title and copies a rectangle of its pixels into memory. Both entry points
 * install a handler that ignores X errors around their requests, because Xlib's default one ends
 * the process and a window can vanish between two calls. The handler is shared by the whole
 * process, so each puts the previous one back before returning.
 */
#include "ovgrab/window_pixels.h"

#include <X11/Xutil.h>

#include <bit>

namespace ov::test {

namespace {

// A channel of `mask` widened to 8 bits: its top bits repeated below.
uint32_t Channel(uint32_t pixel, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  uint32_t value = static_cast<uint32_t>((pixel & mask) >> shift);
  if (bits >= 8) return value >> (bits - 8);
  uint32_t wide = 0;
  // Five bits 10110 become 1011010110 after two rounds; the final shift by 2 * 5 - 8 = 2 leaves
  // 10110101.
  for (int filled = 0; filled < 8; filled += bits) wide = (wide << bits) | value;
  return wide >> (((8 + bits - 1) / bits) * bits - 8);
}

int IgnoreErrors(::Display*, XErrorEvent*) { return 0; }

}  // namespace

std::optional<WindowPixels> GrabWindowPixels(::Display* display, Window window, int x, int y, int width, int height) {
  auto previous = XSetErrorHandler(IgnoreErrors);
  XWindowAttributes attributes{};
  const bool known = XGetWindowAttributes(display, window, &attributes) != 0;
  XSetErrorHandler(previous);
  if (!known) return std::nullopt;
  // Zero or less reaches to the window's edge: x 100 in a 640 wide window gives 540. An x at or
  // past the edge gives no width and is refused below.
  if (width <= 0) width = attributes.width - x;
  if (height <= 0) height = attributes.height - y;
  if (x < 0 || y < 0 || width <= 0 || height <= 0) return std::nullopt;
  previous = XSetErrorHandler(IgnoreErrors);
  XImage* image = XGetImage(display, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  // Waits for the server, so that late errors arrive while they are still ignored.
  XSync(display, False);
  XSetErrorHandler(previous);
  if (image == nullptr) return std::nullopt;
  WindowPixels pixels;
  pixels.width = width;
  pixels.height = height;
  pixels.depth = image->depth;
  pixels.raw.resize(static_cast<size_t>(width) * height);
  pixels.rgb.resize(pixels.raw.size());
  const Visual* visual = attributes.visual;
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const auto value = static_cast<uint32_t>(XGetPixel(image, column, row));
      const size_t at = static_cast<size_t>(row) * width + column;
      pixels.raw[at] = value;
      pixels.rgb[at] = (Channel(value, visual->red_mask) << 16) | (Channel(value, visual->green_mask) << 8) |
                       Channel(value, visual->blue_mask);
    }
  }
  XDestroyImage(image);
  return pixels;
}

Window FindWindowByName(::Display* display, const std::string& name) {
  // A queue, taken from the front and filled at the back, so a whole level is searched before its
  // children.
  std::vector<Window> pending{DefaultRootWindow(display)};
  auto previous = XSetErrorHandler(IgnoreErrors);
  Window found = 0;
  while (!pending.empty() && found == 0) {
    const Window window = pending.front();
    pending.erase(pending.begin());
    char* title = nullptr;
    if (XFetchName(display, window, &title) && title != nullptr) {
      if (name == title) found = window;
      XFree(title);
    }
    // Starts null so that the XFree below is skipped when the query is not made.
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (found == 0 && XQueryTree(display, window, &root, &parent, &children, &count)) {
      for (unsigned int i = 0; i < count; ++i) pending.push_back(children[i]);
    }
    if (children != nullptr) XFree(children);
  }
  XSetErrorHandler(previous);
  return found;
}

}  // namespace ov::test
