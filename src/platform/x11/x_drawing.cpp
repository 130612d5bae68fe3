// Drawing into display windows and grabbing the screen. Every drawing call
// spares the rectangles of videos that play on the display, which their own
// threads draw, by clipping the window's GC for the call.
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "display/display_record.h"
#include "display/display_services.h"
#include "graphics/bitmap.h"
#include "graphics/display_adapter.h"
#include "graphics/safe_blt.h"
#include "graphics/soft_pixel_bitmap.h"
#include "platform/x11/x11_back_end.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_shared_pixels.h"
#include "platform/x11/x_window.h"

namespace ov {

namespace {

// Blits of at least this many pixels go through shared memory when the
// server offers it: below, the copy into the segment and the round trip
// cost more than sending the pixels.
constexpr int64_t kSharedMemoryPixels = 64 * 64;
constexpr int kMaxVideoRects = 64;

X11Window* WindowOf(const Display* display) { return static_cast<X11Window*>(display->platform_window); }

bool Drawable(const Display* display, const X11Window* w) {
  return display->state == DISPSTATE_OPEN && w != nullptr && w->x_display != nullptr && w->window != 0 &&
         !w->connection->lost.load();
}

int NativeByteOrder() { return std::endian::native == std::endian::little ? LSBFirst : MSBFirst; }

// Sizes in the requests are 16-bit.
constexpr int64_t kMaxProtocolSize = 65535;

// A rectangle given in the display's coordinates, moved by the letterbox
// into the window and cut to it; skip_x and skip_y are how far its origin
// moved. Only what lies inside the window is ever sent: nothing else shows,
// and so every position and size fits the protocol's fields whatever the
// caller asked (a display larger than the server takes is never made).
struct WindowCut {
  int32_t x = 0, y = 0, width = 0, height = 0;
  int64_t skip_x = 0, skip_y = 0;
};

bool CutToWindow(const Display* display, int64_t x, int64_t y, int64_t width, int64_t height, WindowCut* cut) {
  x += display->letterbox_left;
  y += display->letterbox_top;
  const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  const int64_t x1 = std::min<int64_t>(x + width, display->width);
  const int64_t y1 = std::min<int64_t>(y + height, display->height);
  if (x1 <= x0 || y1 <= y0) return false;
  *cut = {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
          static_cast<int32_t>(y1 - y0), x0 - x, y0 - y};
  return true;
}

// Clips the window's GC to the window minus the videos playing on the
// display; null when nothing was cut out (or with blit flag 0x20).
Region SetXVideoClip(const Display* display, X11Window* w, uint32_t flags) {
  auto rectangles = GetDisplayServices().video_rectangles;
  if ((flags & 0x20) || rectangles == nullptr) return nullptr;
  VideoRect videos[kMaxVideoRects];
  const int32_t count = rectangles(display, videos, kMaxVideoRects);
  if (count <= 0) return nullptr;
  Region region = XCreateRegion();
  XRectangle whole{0, 0, static_cast<unsigned short>(display->width), static_cast<unsigned short>(display->height)};
  XUnionRectWithRegion(&whole, region, region);
  for (int32_t i = 0; i < count; ++i) {
    Region video = XCreateRegion();
    XRectangle r{static_cast<short>(videos[i].x + display->letterbox_left),
                 static_cast<short>(videos[i].y + display->letterbox_top),
                 static_cast<unsigned short>(videos[i].width), static_cast<unsigned short>(videos[i].height)};
    XUnionRectWithRegion(&r, video, video);
    XXorRegion(region, video, region);
    XDestroyRegion(video);
  }
  XSetRegion(w->x_display, w->gc, region);
  return region;
}

void ClearXClip(X11Window* w, Region region) {
  if (region == nullptr) return;
  XSetClipMask(w->x_display, w->gc, None);
  XDestroyRegion(region);
}

void SetXForeground(X11Window* w, uint32_t colour) {
  const int32_t format = w->connection->pixel_format;
  XGCValues values{};
  values.foreground = format == PIXFMT_ARGB32 ? (colour & 0xFFFFFFu) : ARGBToPixel(colour, format, false);
  XChangeGC(w->x_display, w->gc, GCForeground, &values);
}

// The rectangle of an alpha-transparent window composed from the source:
// each pixel's colour channels scaled by the shape alpha, which becomes its
// alpha. Channels are taken by value, so any pixel format serves.
bool ComposeAlpha(X11Window* w, const BitmapLock& source, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                  int32_t width, int32_t height) {
  BitmapLock alpha{}, target{};
  if (!LockBitmapPixels(w->shape_alpha, LOCKBITMAP_READ, &alpha)) return false;
  if (!LockBitmapPixels(w->composition_bitmap, 0, &target)) {
    UnlockBitmapPixels(&alpha);
    return false;
  }
  const int32_t x0 = std::max({0, -dx, -sx}), y0 = std::max({0, -dy, -sy});
  const int32_t x1 = std::min({width, target.width - dx, alpha.width - dx, source.width - sx});
  const int32_t y1 = std::min({height, target.height - dy, alpha.height - dy, source.height - sy});
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* a = static_cast<const uint8_t*>(alpha.pixels) + static_cast<ptrdiff_t>(dy + y) * alpha.rowLength;
    for (int32_t x = x0; x < x1; ++x) {
      const uint32_t level = a[dx + x];
      const uint32_t rgb = ReadLockedPixel(source, sx + x, sy + y);
      const uint32_t r = ((rgb >> 16) & 0xFF) * level / 255, g = ((rgb >> 8) & 0xFF) * level / 255,
                     b = (rgb & 0xFF) * level / 255;
      const uint32_t pixel = ARGBToPixel((level << 24) | (r << 16) | (g << 8) | b, target.format, true);
      auto* out = static_cast<uint8_t*>(target.pixels) +
                  (static_cast<ptrdiff_t>(dy + y) * target.rowLength + dx + x) * target.bytesPerPixel;
      std::memcpy(out, &pixel, 4);
    }
  }
  UnlockBitmapPixels(&alpha);
  UnlockBitmapPixels(&target);
  return true;
}

// A shared-memory image of at least the given size on the window's
// connection, made on first use; null when the server cannot have one.
XImage* SharedImage(X11Window* w, int32_t depth, int32_t width, int32_t height) {
  if (w->shm_refused) return nullptr;
  if (w->shm_image != nullptr &&
      (w->shm_image->width < width || w->shm_image->height < height || w->shm_image->depth != depth)) {
    ReleaseXSharedImage(w);
  }
  if (w->shm_image != nullptr) return w->shm_image;
  ::Display* dpy = w->x_display;
  if (!XShmQueryExtension(dpy)) {
    w->shm_refused = 1;
    return nullptr;
  }
  XImage* image = XShmCreateImage(dpy, w->visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &w->shm_segment,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (image == nullptr) {
    w->shm_refused = 1;
    return nullptr;
  }
  const size_t bytes = static_cast<size_t>(image->bytes_per_line) * image->height;
  w->shm_segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  void* memory = w->shm_segment.shmid >= 0 ? shmat(w->shm_segment.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
  if (memory == reinterpret_cast<void*>(-1)) {
    if (w->shm_segment.shmid >= 0) shmctl(w->shm_segment.shmid, IPC_RMID, nullptr);
    XDestroyImage(image);
    w->shm_segment = XShmSegmentInfo{};
    w->shm_refused = 1;
    return nullptr;
  }
  w->shm_segment.shmaddr = image->data = static_cast<char*>(memory);
  w->shm_segment.readOnly = False;
  const bool attached = AttachSegmentQuietly(dpy, &w->shm_segment);
  // Marked for removal now: it goes when both sides have detached.
  shmctl(w->shm_segment.shmid, IPC_RMID, nullptr);
  if (!attached) {
    image->data = nullptr;
    XDestroyImage(image);
    shmdt(memory);
    w->shm_segment = XShmSegmentInfo{};
    w->shm_refused = 1;
    return nullptr;
  }
  w->shm_image = image;
  return image;
}

// Copies the rectangle of the locked pixels into the shared image and has
// the server draw it; false when shared memory is not available.
bool PutShared(X11Window* w, const BitmapLock& pixels, int32_t depth, int32_t sx, int32_t sy, int32_t dx,
               int32_t dy, int32_t width, int32_t height) {
  XImage* image = SharedImage(w, depth, width, height);
  if (image == nullptr || image->bits_per_pixel != pixels.bytesPerPixel * 8 || image->byte_order != NativeByteOrder()) {
    return false;
  }
  const auto* from = static_cast<const uint8_t*>(pixels.pixels);
  const size_t row_bytes = static_cast<size_t>(width) * pixels.bytesPerPixel;
  for (int32_t row = 0; row < height; ++row) {
    std::memcpy(image->data + static_cast<ptrdiff_t>(row) * image->bytes_per_line,
                from + (static_cast<ptrdiff_t>(sy + row) * pixels.rowLength + sx) * pixels.bytesPerPixel, row_bytes);
  }
  XShmPutImage(w->x_display, w->window, w->gc, image, 0, 0, dx, dy, static_cast<unsigned>(width),
               static_cast<unsigned>(height), False);
  // The segment is written again by the next blit: the server must be done
  // with it first.
  XSync(w->x_display, False);
  return true;
}

// Has the server draw the rectangle straight from the locked pixels when
// they live in memory it shares; false when they do not. Without waiting,
// the caller leaves these rows alone until a later put has been waited for.
bool PutFromSharedPixels(X11Window* w, const BitmapLock& pixels, int32_t depth, int32_t sx, int32_t sy, int32_t dx,
                         int32_t dy, int32_t width, int32_t height, bool wait) {
  // The request names the whole bitmap's size: rows longer than the
  // protocol holds go through a segment of the rectangle's own size.
  if (pixels.rowLength > kMaxProtocolSize || pixels.height > kMaxProtocolSize) return false;
  const size_t bytes = static_cast<size_t>(pixels.rowLength) * pixels.height * pixels.bytesPerPixel;
  XShmSegmentInfo info{};
  if (!SharedPixelSegment(w->connection, pixels.pixels, bytes, &info)) return false;
  XImage* image = XShmCreateImage(w->x_display, w->visual, static_cast<unsigned>(depth), ZPixmap,
                                  static_cast<char*>(pixels.pixels), &info, static_cast<unsigned>(pixels.rowLength),
                                  static_cast<unsigned>(pixels.height));
  if (image == nullptr) return false;
  const bool fits = image->bits_per_pixel == pixels.bytesPerPixel * 8 && image->byte_order == NativeByteOrder() &&
                    image->bytes_per_line == pixels.rowLength * pixels.bytesPerPixel;
  if (fits) {
    XShmPutImage(w->x_display, w->window, w->gc, image, sx, sy, dx, dy, static_cast<unsigned>(width),
                 static_cast<unsigned>(height), False);
    // The buffer is drawn into again at once: the server must be done
    // reading it first.
    if (wait) {
      XSync(w->x_display, False);
      w->shm_puts_unwaited = 0;
    } else {
      w->shm_puts_unwaited = 1;
    }
  }
  image->data = nullptr;
  XDestroyImage(image);
  return fits;
}

// The last put of a frame returns only once the server has read the puts
// made before it from shared pixels, which the caller may now write again.
void WaitForEarlierPuts(X11Window* w, uint32_t flags) {
  if (w == nullptr || !w->shm_puts_unwaited || (flags & WINDOWBLT_PUT_FOLLOWS)) return;
  w->shm_puts_unwaited = 0;
  if (w->x_display != nullptr && !w->connection->lost.load()) XSync(w->x_display, False);
}

}  // namespace

void ReleaseXSharedImage(X11Window* w) {
  if (w->shm_image == nullptr) return;
  if (w->x_display != nullptr && !w->connection->lost.load()) {
    XShmDetach(w->x_display, &w->shm_segment);
    XSync(w->x_display, False);
  }
  w->shm_image->data = nullptr;
  XDestroyImage(w->shm_image);
  shmdt(w->shm_segment.shmaddr);
  w->shm_image = nullptr;
  w->shm_segment = XShmSegmentInfo{};
}

void BltXBitMap(const BitmapHandle* source, int32_t source_x, int32_t source_y, Display* display, int32_t x,
                int32_t y, int32_t width, int32_t height, int32_t, int32_t, uint32_t flags) {
  X11Window* w = WindowOf(display);
  WindowCut cut;
  if (!Drawable(display, w) || w->moving || w->resizing || !CutToWindow(display, x, y, width, height, &cut)) {
    if (Drawable(display, w)) WaitForEarlierPuts(w, flags);
    return;
  }
  // The source moves with the cut; one moved past any bitmap's edge has
  // nothing to send.
  const int64_t cut_source_x = int64_t{source_x} + cut.skip_x, cut_source_y = int64_t{source_y} + cut.skip_y;
  BitmapLock lock{};
  if (cut_source_x > INT32_MAX || cut_source_y > INT32_MAX || !LockBitmapPixels(source, LOCKBITMAP_READ, &lock)) {
    WaitForEarlierPuts(w, flags);
    return;
  }
  const int32_t dx = cut.x, dy = cut.y;
  width = cut.width;
  height = cut.height;
  source_x = static_cast<int32_t>(cut_source_x);
  source_y = static_cast<int32_t>(cut_source_y);
  const bool alpha_window = w->shape_alpha != nullptr && w->composition_bitmap != nullptr;
  BitmapLock composed{};
  const BitmapLock* pixels = &lock;
  int32_t depth = lock.bytesPerPixel == 4 ? 24 : 16;
  int32_t from_x = source_x, from_y = source_y;
  if (alpha_window) {
    const bool ok = ComposeAlpha(w, lock, source_x, source_y, dx, dy, width, height);
    UnlockBitmapPixels(&lock);
    if (!ok || !LockBitmapPixels(w->composition_bitmap, LOCKBITMAP_READ, &composed)) return;
    pixels = &composed;
    depth = 32;
    from_x = dx;
    from_y = dy;
  }
  // Rows beyond the bitmap must not be read.
  width = std::min(width, pixels->width - from_x);
  height = std::min(height, pixels->height - from_y);
  Region clip = nullptr;
  if (width > 0 && height > 0 && from_x >= 0 && from_y >= 0) {
    clip = SetXVideoClip(display, w, flags);
    const bool large = static_cast<int64_t>(width) * height >= kSharedMemoryPixels;
    const bool shared =
        !alpha_window && large &&
        (PutFromSharedPixels(w, *pixels, depth, from_x, from_y, dx, dy, width, height,
                             !(flags & WINDOWBLT_PUT_FOLLOWS)) ||
         PutShared(w, *pixels, depth, from_x, from_y, dx, dy, width, height));
    if (!shared) {
      // The image wraps the bitmap's memory; nothing is copied.
      XImage* image = XCreateImage(w->x_display, w->visual, static_cast<unsigned>(depth), ZPixmap, 0,
                                   static_cast<char*>(pixels->pixels), static_cast<unsigned>(pixels->width),
                                   static_cast<unsigned>(pixels->height), pixels->bytesPerPixel == 4 ? 32 : 16,
                                   pixels->bytesPerPixel * pixels->rowLength);
      if (image != nullptr) {
        image->byte_order = NativeByteOrder();
        XPutImage(w->x_display, w->window, w->gc, image, from_x, from_y, dx, dy, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
        image->data = nullptr;
        XDestroyImage(image);
      }
    }
    XFlush(w->x_display);
    ClearXClip(w, clip);
  }
  WaitForEarlierPuts(w, flags);
  UnlockBitmapPixels(alpha_window ? &composed : &lock);
}

void FinishXPuts(Display* display) { WaitForEarlierPuts(WindowOf(display), 0); }

int32_t FillXRect(Display* display, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) {
  X11Window* w = WindowOf(display);
  WindowCut cut;
  if (!Drawable(display, w) || !CutToWindow(display, x, y, width, height, &cut)) return 0;
  Region clip = SetXVideoClip(display, w, 0);
  SetXForeground(w, colour);
  XFillRectangle(w->x_display, w->window, w->gc, cut.x, cut.y, static_cast<unsigned>(cut.width),
                 static_cast<unsigned>(cut.height));
  XFlush(w->x_display);
  ClearXClip(w, clip);
  return 0;
}

void DrawXLine(Display* display, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
  X11Window* w = WindowOf(display);
  if (!Drawable(display, w)) return;
  Region clip = SetXVideoClip(display, w, 0);
  SetXForeground(w, colour);
  XDrawLine(w->x_display, w->window, w->gc, x1 + display->letterbox_left, y1 + display->letterbox_top,
            x2 + display->letterbox_left, y2 + display->letterbox_top);
  XFlush(w->x_display);
  ClearXClip(w, clip);
}

void WriteXPixel(Display* display, int32_t x, int32_t y, uint32_t colour) {
  X11Window* w = WindowOf(display);
  if (!Drawable(display, w)) return;
  Region clip = SetXVideoClip(display, w, 0);
  SetXForeground(w, colour);
  XDrawPoint(w->x_display, w->window, w->gc, x + display->letterbox_left, y + display->letterbox_top);
  XFlush(w->x_display);
  ClearXClip(w, clip);
}

BitmapHandle* GrabXScreenPixels(Display* display, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return nullptr;
  ::Display* dpy = nullptr;
  bool own = false;
  if (ActiveDisplayAdapter() != nullptr) {
    dpy = XOpenDisplay(nullptr);
    own = true;
  } else {
    X11Window* w = display != nullptr ? WindowOf(display) : nullptr;
    X11Display* connection = w != nullptr ? w->connection : nullptr;
    if (connection == nullptr && OpenXConnection(display != nullptr ? display->x_server : nullptr, &connection) != 0) {
      return nullptr;
    }
    if (connection->lost.load()) return nullptr;
    dpy = connection->display;
  }
  if (dpy == nullptr) return nullptr;
  const int bytes_per_pixel = DefaultDepth(dpy, DefaultScreen(dpy)) == 16 ? 2 : 4;
  XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  BitmapHandle* bitmap = image != nullptr ? CreateBitmap(width, height, 0, nullptr) : nullptr;
  BitmapLock lock{};
  if (bitmap != nullptr && !LockBitmapPixels(bitmap, 0, &lock)) {
    DeleteBitmap(bitmap);
    bitmap = nullptr;
  }
  if (bitmap != nullptr) {
    const bool direct = image->byte_order == NativeByteOrder() && image->bits_per_pixel == bytes_per_pixel * 8 &&
                        lock.bytesPerPixel == bytes_per_pixel;
    for (int32_t row = 0; row < height; ++row) {
      auto* out = static_cast<uint8_t*>(lock.pixels) + static_cast<ptrdiff_t>(row) * lock.rowLength * lock.bytesPerPixel;
      const auto* in = reinterpret_cast<const uint8_t*>(image->data) + static_cast<ptrdiff_t>(row) * image->bytes_per_line;
      if (direct && (bytes_per_pixel == 2 || lock.format == PIXFMT_ARGB32)) {
        std::memcpy(out, in, static_cast<size_t>(width) * bytes_per_pixel);
        continue;
      }
      for (int32_t column = 0; column < width; ++column) {
        const auto value = static_cast<uint32_t>(XGetPixel(image, column, row));
        if (lock.bytesPerPixel == 2) {
          const auto pixel = static_cast<uint16_t>(value);
          std::memcpy(out + column * 2, &pixel, 2);
        } else {
          const uint32_t pixel = lock.format == PIXFMT_ARGB32 ? value : ARGBToPixel(value, lock.format, true);
          std::memcpy(out + column * 4, &pixel, 4);
        }
      }
    }
    UnlockBitmapPixels(&lock);
  }
  if (image != nullptr) XDestroyImage(image);
  if (own) XCloseDisplay(dpy);
  return bitmap;
}

}  // namespace ov
