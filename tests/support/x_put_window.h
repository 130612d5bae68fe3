// A window on the test X server that takes bitmap rectangles with
// XPutImage, as the display back end copies them: the stand-in window
// blitter of tests and benchmarks that drive SafeBlt and the display
// refresh without the display subsystem. Pixels are read back with
// XGetImage from a connection of their own.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

#include "graphics/bitmap.h"

namespace ov::test {

class XPutWindow {
 public:
  XPutWindow(int32_t width, int32_t height) : width_(width), height_(height) {
    x_ = XOpenDisplay(nullptr);
    reader_ = XOpenDisplay(nullptr);
    if (!x_ || !reader_) return;
    const int screen = DefaultScreen(x_);
    window_ = XCreateSimpleWindow(x_, RootWindow(x_, screen), 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), 0, 0, 0);
    XMapWindow(x_, window_);
    gc_ = XCreateGC(x_, window_, 0, nullptr);
    XSync(x_, False);
  }
  ~XPutWindow() {
    if (gc_) XFreeGC(x_, gc_);
    if (window_) XDestroyWindow(x_, window_);
    if (x_) XCloseDisplay(x_);
    if (reader_) XCloseDisplay(reader_);
  }
  XPutWindow(const XPutWindow&) = delete;
  XPutWindow& operator=(const XPutWindow&) = delete;

  bool ok() const { return window_ != 0; }

  // Copies a rectangle of a 32-bit bitmap to the window without a copy of
  // the pixels: the image describes the bitmap's own memory.
  void Put(const BitmapHandle* bitmap, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
    BitmapLock lock{};
    if (!LockBitmapPixels(bitmap, LOCKBITMAP_READ, &lock)) return;
    if (lock.bytesPerPixel == 4) {
      XImage* image = XCreateImage(x_, DefaultVisual(x_, DefaultScreen(x_)), 24, ZPixmap, 0,
                                   static_cast<char*>(lock.pixels), static_cast<unsigned>(lock.width),
                                   static_cast<unsigned>(lock.height), 32, lock.rowLength * 4);
      if (image) {
        XPutImage(x_, window_, gc_, image, sx, sy, dx, dy, static_cast<unsigned>(w), static_cast<unsigned>(h));
        image->data = nullptr;
        XDestroyImage(image);
      }
    }
    UnlockBitmapPixels(&lock);
  }
  void Sync() { XSync(x_, False); }

  // 0x00RRGGBB of a window pixel, read from the second connection.
  uint32_t Read(int32_t x, int32_t y) {
    Sync();
    XImage* image = XGetImage(reader_, window_, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xDEADBEEF;
    const uint32_t p = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return p;
  }

  ::Display* connection() const { return x_; }
  Window window() const { return window_; }
  GC gc() const { return gc_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

 private:
  ::Display* x_ = nullptr;
  ::Display* reader_ = nullptr;
  Window window_ = 0;
  GC gc_ = nullptr;
  int32_t width_, height_;
};

}  // namespace ov::test
