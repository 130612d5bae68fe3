// Drawing into display windows, read back from the server on a connection
// of the test's own: blits through plain images and shared memory, fills,
// lines and pixels, alpha-transparent windows, and screen grabs.
// GoogleTest comes before the X headers, whose None would clash with it.
#include "x11_test_support.h"

#include <X11/Xlib.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "display/display_primitives.h"
#include "graphics/bitmap.h"
#include "graphics/kernels/pixel_layouts.h"
#include "graphics/pixel_ops.h"
#include "graphics/safe_blt.h"
#include "graphics/soft_pixel_bitmap.h"
#include "ovgrab/window_pixels.h"
#include "platform/x11/desktop_libraries.h"
#include "platform/x11/platform.h"
#include "platform/x11/x11_back_end.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_shared_pixels.h"
#include "platform/x11/x_window.h"
#include "runtime/error_codes.h"

namespace ov::test {
namespace {

// A colour for every pixel that differs from its neighbours in every
// channel.
uint32_t Pattern(int32_t x, int32_t y) {
  return 0xFF000000u | (static_cast<uint32_t>(x * 7 & 0xFF) << 16) | (static_cast<uint32_t>(y * 11 & 0xFF) << 8) |
         static_cast<uint32_t>((x * 3 + y * 5) & 0xFF);
}

BitmapHandle* PatternBitmap(int32_t width, int32_t height, uint32_t flags = 0) {
  BitmapHandle* bitmap = CreateBitmap(width, height, flags, nullptr);
  BitmapLock lock{};
  if (bitmap == nullptr || !LockBitmapPixels(bitmap, 0, &lock)) return bitmap;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t pixel = ARGBToPixel(Pattern(x, y), lock.format, true);
      auto* at = static_cast<uint8_t*>(lock.pixels) + (static_cast<ptrdiff_t>(y) * lock.rowLength + x) * lock.bytesPerPixel;
      std::memcpy(at, &pixel, lock.bytesPerPixel);
    }
  }
  UnlockBitmapPixels(&lock);
  return bitmap;
}

// How many of `bytes` hold `value`. Pictures of tens of megabytes are
// compared a block at a time by the C library (this file's own code is not
// optimised, and under the sanitizers a byte at a time took most of a
// minute); only a block that differs is counted byte by byte.
std::ptrdiff_t CountOf(std::span<const uint8_t> bytes, uint8_t value) {
  static constexpr size_t kBlock = 1 << 16;
  std::vector<uint8_t> same(kBlock, value);
  std::ptrdiff_t count = 0;
  for (size_t at = 0; at < bytes.size(); at += kBlock) {
    const std::span<const uint8_t> part = bytes.subspan(at, std::min(kBlock, bytes.size() - at));
    if (std::memcmp(part.data(), same.data(), part.size()) == 0) {
      count += static_cast<std::ptrdiff_t>(part.size());
    } else {
      for (const uint8_t byte : part) count += byte == value;
    }
  }
  return count;
}

class XDrawing : public WindowTest {
 protected:
  // A display on the server (the shared one for ""), connected so that new
  // bitmaps take the server's pixel format, and opened.
  WindowedDisplay& OpenDisplay(int32_t width, int32_t height, const char* server = "",
                               const BitmapHandle* alpha = nullptr) {
    WindowedDisplay& d = NewDisplay(width, height, "drawing", server);
    EXPECT_EQ(ConnectXDisplay(&d.display), 0);
    EXPECT_EQ(d.Open(10, 10, true, nullptr, alpha), 0);
    return d;
  }
  // What the window shows, read by another client once the display's
  // connection has been served.
  WindowPixels ReadBack(WindowedDisplay& d, const char* server = "") {
    auto* w = static_cast<X11Window*>(d.display.platform_window);
    XSync(w->x_display, False);
    ::Display* reader = XOpenDisplay(server[0] ? server : nullptr);
    EXPECT_NE(reader, nullptr);
    auto pixels = GrabWindowPixels(reader, d.Window());
    XCloseDisplay(reader);
    EXPECT_TRUE(pixels.has_value());
    return pixels.value_or(WindowPixels{});
  }
  // Window pixels in the top-left width x height that differ from Pattern.
  int PixelsUnlikeThePattern(WindowedDisplay& d, int32_t width, int32_t height) {
    const WindowPixels pixels = ReadBack(d);
    int differing = 0;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        if (pixels.Rgb(x, y) != (Pattern(x, y) & 0xFFFFFF)) ++differing;
    return differing;
  }
};

TEST_F(XDrawing, BlitsOnA24BitScreenReadBackPixelForPixel) {
  WindowedDisplay& d = OpenDisplay(200, 120);
  BitmapHandle* bitmap = PatternBitmap(200, 120);
  ASSERT_EQ(GetBitmapAttr(bitmap, BMATTR_FORMAT), static_cast<uintptr_t>(PIXFMT_ARGB32));
  // The whole bitmap (through shared memory), then a small part of it
  // elsewhere (through a plain image).
  BltXBitMap(bitmap, 0, 0, &d.display, 0, 0, 200, 120, 0, 0, 0);
  BltXBitMap(bitmap, 30, 40, &d.display, 150, 5, 20, 10, 0, 0, 0);
  const WindowPixels pixels = ReadBack(d);
  ASSERT_EQ(pixels.width, 200);
  int differing = 0;
  for (int32_t y = 0; y < 120; ++y) {
    for (int32_t x = 0; x < 200; ++x) {
      const bool copied = x >= 150 && x < 170 && y >= 5 && y < 15;
      const uint32_t want = copied ? Pattern(x - 150 + 30, y - 5 + 40) : Pattern(x, y);
      if (pixels.Rgb(x, y) != (want & 0xFFFFFF)) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
  DeleteBitmap(bitmap);
}

// The pixels of a bitmap as one span of bytes, padding included.
std::span<uint8_t> BytesOf(BitmapHandle* bitmap) {
  BitmapLock lock{};
  if (!LockBitmapPixels(bitmap, 0, &lock)) return {};
  const std::span<uint8_t> bytes(static_cast<uint8_t*>(lock.pixels),
                                 static_cast<size_t>(lock.rowLength) * lock.height * lock.bytesPerPixel);
  UnlockBitmapPixels(&lock);
  return bytes;
}

// The shared segment of a bitmap's pixels as the display's connection sees
// it; -1 for pixels in ordinary memory.
int SegmentOf(WindowedDisplay& d, BitmapHandle* bitmap) {
  const std::span<uint8_t> bytes = BytesOf(bitmap);
  XShmSegmentInfo info{};
  if (!SharedPixelSegment(static_cast<X11Window*>(d.display.platform_window)->connection, bytes.data(), bytes.size(),
                          &info))
    return -1;
  return info.shmid;
}

TEST_F(XDrawing, SharedBuffersAreSentFromTheirOwnSegment) {
  WindowedDisplay& d = OpenDisplay(198, 150);
  auto* w = static_cast<X11Window*>(d.display.platform_window);
  // An odd width, so rows are padded and the row length is not the width.
  BitmapHandle* bitmap = PatternBitmap(198, 150, CREATEBITMAP_WINDOW_SHARED);
  const std::span<uint8_t> bytes = BytesOf(bitmap);
  XShmSegmentInfo info{};
  ASSERT_TRUE(SharedPixelSegment(w->connection, bytes.data(), bytes.size(), &info));
  // The whole bitmap, then a large part of it from an offset.
  BltXBitMap(bitmap, 0, 0, &d.display, 0, 0, 198, 150, 0, 0, 0);
  BltXBitMap(bitmap, 20, 30, &d.display, 100, 70, 90, 80, 0, 0, 0);
  const WindowPixels pixels = ReadBack(d);
  int differing = 0;
  for (int32_t y = 0; y < 150; ++y) {
    for (int32_t x = 0; x < 198; ++x) {
      const bool copied = x >= 100 && x < 190 && y >= 70;
      const uint32_t want = copied ? Pattern(x - 100 + 20, y - 70 + 30) : Pattern(x, y);
      if (pixels.Rgb(x, y) != (want & 0xFFFFFF)) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
  DeleteBitmap(bitmap);
  EXPECT_FALSE(SharedPixelSegment(w->connection, bytes.data(), bytes.size(), &info));
}

// A picture larger than a segment is made gets one of its own, just its
// size: freed, it is all the segment holds, which no other picture then takes.
constexpr int32_t kOwnSegmentWidth = 3100, kOwnSegmentHeight = 3000;

TEST_F(XDrawing, AFreedBlockServesTheNextBufferZeroFilled) {
  WindowedDisplay& d = OpenDisplay(198, 150);
  BitmapHandle* first = CreateBitmap(kOwnSegmentWidth, kOwnSegmentHeight, CREATEBITMAP_WINDOW_SHARED, nullptr);
  const std::span<uint8_t> firstPixels = BytesOf(first);
  std::memset(firstPixels.data(), 0xAB, firstPixels.size());
  const int firstSegment = SegmentOf(d, first);
  ASSERT_NE(firstSegment, -1);
  BltXBitMap(first, 0, 0, &d.display, 0, 0, 198, 150, 0, 0, 0);
  DeleteBitmap(first);
  // The same pixels again, cleared, and still readable by the server.
  BitmapHandle* second = CreateBitmap(kOwnSegmentWidth, kOwnSegmentHeight, CREATEBITMAP_WINDOW_SHARED, nullptr);
  const std::span<uint8_t> secondPixels = BytesOf(second);
  EXPECT_EQ(secondPixels.data(), firstPixels.data());
  EXPECT_EQ(SegmentOf(d, second), firstSegment);
  EXPECT_EQ(CountOf(secondPixels, 0), static_cast<std::ptrdiff_t>(secondPixels.size()));
  BltXBitMap(second, 0, 0, &d.display, 0, 0, 198, 150, 0, 0, 0);
  const WindowPixels pixels = ReadBack(d);
  int differing = 0;
  for (int32_t y = 0; y < 150; ++y)
    for (int32_t x = 0; x < 198; ++x)
      if (pixels.Rgb(x, y) != 0) ++differing;
  EXPECT_EQ(differing, 0);
  DeleteBitmap(second);
}

TEST_F(XDrawing, LargePicturesShareMemoryWithTheServerAndSmallOnesDoNot) {
  struct Case {
    int32_t width, height;
    bool shared;
  };
  WindowedDisplay& d = OpenDisplay(198, 150);
  for (const Case& c : {Case{512, 512, true}, Case{1920, 1080, true}, Case{500, 500, false}, Case{64, 64, false}}) {
    BitmapHandle* bitmap = PatternBitmap(c.width, c.height);
    EXPECT_EQ(SegmentOf(d, bitmap) != -1, c.shared) << c.width << "x" << c.height;
    // Sent from wherever they are, pixel for pixel.
    BltXBitMap(bitmap, 0, 0, &d.display, 0, 0, 198, 150, 0, 0, 0);
    EXPECT_EQ(PixelsUnlikeThePattern(d, 198, 150), 0) << c.width << "x" << c.height;
    DeleteBitmap(bitmap);
  }
}

TEST_F(XDrawing, PicturesMadeAndFreedInTurnNeverShareTheirPixels) {
  WindowedDisplay& d = OpenDisplay(198, 150);
  // Sizes that fill segments unevenly, freed in an order that leaves holes
  // between pictures still held, then filled again by pictures of other sizes.
  const std::pair<int32_t, int32_t> sizes[] = {{1920, 1080}, {800, 600}, {1280, 720}, {2000, 1500}, {640, 480},
                                               {1024, 1024}, {3000, 1200}, {700, 700}};
  std::vector<std::pair<BitmapHandle*, uint8_t>> held;
  uint8_t value = 1;
  const auto make = [&](int32_t width, int32_t height) {
    BitmapHandle* bitmap = CreateBitmap(width, height, 0, nullptr);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_NE(SegmentOf(d, bitmap), -1) << width << "x" << height;
    const std::span<uint8_t> bytes = BytesOf(bitmap);
    std::memset(bytes.data(), value, bytes.size());
    held.emplace_back(bitmap, value++);
  };
  for (const auto& [w, h] : sizes) make(w, h);
  std::vector<std::pair<BitmapHandle*, uint8_t>> kept;
  for (size_t i = 0; i < held.size(); ++i) {
    if (i % 2 == 0) DeleteBitmap(held[i].first);
    else kept.push_back(held[i]);
  }
  held = std::move(kept);
  for (const auto& [w, h] : sizes) make(h, w);
  for (const auto& [bitmap, expected] : held) {
    const std::span<uint8_t> bytes = BytesOf(bitmap);
    EXPECT_EQ(CountOf(bytes, expected), static_cast<std::ptrdiff_t>(bytes.size()))
        << int(expected);
    DeleteBitmap(bitmap);
  }
}

TEST_F(XDrawing, OneEmptiedSegmentIsKeptForTheNextPictureAndAnyOtherGoes) {
  WindowedDisplay& d = OpenDisplay(198, 150);
  auto* w = static_cast<X11Window*>(d.display.platform_window);
  BitmapHandle* first = CreateBitmap(kOwnSegmentWidth, kOwnSegmentHeight, 0, nullptr);
  BitmapHandle* second = CreateBitmap(kOwnSegmentWidth, kOwnSegmentHeight, 0, nullptr);
  const int segments[] = {SegmentOf(d, first), SegmentOf(d, second)};
  ASSERT_NE(segments[0], -1);
  ASSERT_NE(segments[0], segments[1]);
  BltXBitMap(first, 0, 0, &d.display, 0, 0, 198, 150, 0, 0, 0);
  BltXBitMap(second, 0, 0, &d.display, 0, 0, 198, 150, 0, 0, 0);
  DeleteBitmap(first);
  DeleteBitmap(second);
  // Once both sides have let go, the segment emptied first is gone.
  XSync(w->x_display, False);
  shmid_ds status{};
  EXPECT_NE(shmctl(segments[0], IPC_STAT, &status), 0);
  EXPECT_EQ(shmctl(segments[1], IPC_STAT, &status), 0);
  BitmapHandle* third = CreateBitmap(kOwnSegmentHeight, kOwnSegmentWidth, 0, nullptr);
  EXPECT_EQ(SegmentOf(d, third), segments[1]);
  DeleteBitmap(third);
}

// A picture larger than those of the largest screens is seldom made again
// at once: its segment, emptied, goes back at once, so that the next load
// does not decode beside its memory.
TEST_F(XDrawing, AnEmptiedSegmentLargerThanAScreensPictureGoesAtOnce) {
  WindowedDisplay& d = OpenDisplay(198, 150);
  auto* w = static_cast<X11Window*>(d.display.platform_window);
  BitmapHandle* kept = CreateBitmap(kOwnSegmentWidth, kOwnSegmentHeight, 0, nullptr);
  BitmapHandle* large = CreateBitmap(6000, 6000, CREATEBITMAP_WRITTEN_GRADUALLY, nullptr);
  const int segments[] = {SegmentOf(d, kept), SegmentOf(d, large)};
  ASSERT_NE(segments[0], -1);
  ASSERT_NE(segments[1], -1);
  BltXBitMap(large, 0, 0, &d.display, 0, 0, 198, 150, 0, 0, 0);
  DeleteBitmap(kept);
  DeleteBitmap(large);
  XSync(w->x_display, False);
  shmid_ds status{};
  EXPECT_EQ(shmctl(segments[0], IPC_STAT, &status), 0);
  EXPECT_NE(shmctl(segments[1], IPC_STAT, &status), 0);
}

TEST_F(XDrawing, AFramesEndWaitsForThePutsLeftUnwaited) {
  // Rows put from the shared pixels without waiting, then the frame's end:
  // a last band of one row (too small for shared memory, it goes as a plain
  // image), or a flip's end after its last rectangle.
  struct Case {
    std::vector<std::pair<int32_t, int32_t>> unwaited;  // first row, rows
    bool lastRowPlain;
  };
  for (const Case& c : {Case{{{0, 100}, {100, 49}}, true}, Case{{{0, 70}, {70, 80}}, false}}) {
    WindowedDisplay& d = OpenDisplay(198, 150);
    auto* w = static_cast<X11Window*>(d.display.platform_window);
    BitmapHandle* bitmap = PatternBitmap(198, 150, CREATEBITMAP_WINDOW_SHARED);
    for (const auto& [top, rows] : c.unwaited)
      BltXBitMap(bitmap, 0, top, &d.display, 0, top, 198, rows, 0, 0, WINDOWBLT_PUT_FOLLOWS);
    if (c.lastRowPlain) BltXBitMap(bitmap, 0, 149, &d.display, 0, 149, 198, 1, 0, 0, 0);
    else FinishXPuts(&d.display);
    // The caller may write the pixels again: every request sent has been served.
    EXPECT_EQ(LastKnownRequestProcessed(w->x_display), NextRequest(w->x_display) - 1) << c.lastRowPlain;
    EXPECT_EQ(w->shm_puts_unwaited, 0u);
    EXPECT_EQ(PixelsUnlikeThePattern(d, 198, 150), 0);
    DeleteBitmap(bitmap);
  }
}

TEST_F(XDrawing, BlitsOnA16BitScreenKeepThe565Values) {
  XvfbServer* server = Server("640x480x16");
  const std::string name = server->DisplayName();
  WindowedDisplay& d = OpenDisplay(80, 70, name.c_str());
  EXPECT_EQ(ConfiguredPixelFormat(), PIXFMT_RGB16);
  BitmapHandle* bitmap = PatternBitmap(80, 70);
  ASSERT_EQ(GetBitmapAttr(bitmap, BMATTR_FORMAT), static_cast<uintptr_t>(PIXFMT_RGB16));
  BltXBitMap(bitmap, 0, 0, &d.display, 0, 0, 80, 70, 0, 0, 0);  // shared memory
  BltXBitMap(bitmap, 0, 0, &d.display, 60, 60, 10, 10, 0, 0, 0);  // a plain image
  const WindowPixels pixels = ReadBack(d, name.c_str());
  BitmapLock lock{};
  ASSERT_TRUE(LockBitmapPixels(bitmap, LOCKBITMAP_READ, &lock));
  int differing = 0;
  for (int32_t y = 0; y < 70; ++y) {
    for (int32_t x = 0; x < 80; ++x) {
      const bool copied = x >= 60 && x < 70 && y >= 60;
      const int32_t sx = copied ? x - 60 : x, sy = copied ? y - 60 : y;
      const uint16_t stored = static_cast<const uint16_t*>(lock.pixels)[sy * lock.rowLength + sx];
      if (pixels.Raw(x, y) != stored) ++differing;
    }
  }
  UnlockBitmapPixels(&lock);
  EXPECT_EQ(differing, 0);
  DeleteBitmap(bitmap);
}

TEST_F(XDrawing, FillsLinesAndPixelsUseTheScreensFormat) {
  XvfbServer* server = Server("640x480x16");
  const std::string name = server->DisplayName();
  WindowedDisplay& sixteen = OpenDisplay(40, 30, name.c_str());
  FillXRect(&sixteen.display, 0, 0, 40, 30, 0xFF0000);
  WriteXPixel(&sixteen.display, 5, 5, 0x00FF00);
  DrawXLine(&sixteen.display, 0, 20, 39, 20, 0x0000FF);
  const WindowPixels small = ReadBack(sixteen, name.c_str());
  EXPECT_EQ(small.Raw(1, 1), 0xF800u);
  EXPECT_EQ(small.Raw(5, 5), 0x07E0u);
  EXPECT_EQ(small.Raw(30, 20), 0x001Fu);
}

TEST_F(XDrawing, DrawingOffsetsByTheLetterboxAndSkipsClosedDisplays) {
  WindowedDisplay& d = OpenDisplay(60, 40);
  FillXRect(&d.display, 0, 0, 60, 40, 0x000000);
  d.display.letterbox_left = 10;
  d.display.letterbox_top = 5;
  FillXRect(&d.display, 0, 0, 4, 4, 0x123456);
  d.display.letterbox_left = d.display.letterbox_top = 0;
  d.display.state = DISPSTATE_MINIMIZED;
  FillXRect(&d.display, 30, 30, 4, 4, 0xFFFFFF);
  BitmapHandle* bitmap = PatternBitmap(8, 8);
  BltXBitMap(bitmap, 0, 0, &d.display, 40, 0, 8, 8, 0, 0, 0);
  d.display.state = DISPSTATE_OPEN;
  // While the user drags the window, blits wait for the refresh after it.
  static_cast<X11Window*>(d.display.platform_window)->moving = 1;
  BltXBitMap(bitmap, 0, 0, &d.display, 40, 20, 8, 8, 0, 0, 0);
  static_cast<X11Window*>(d.display.platform_window)->moving = 0;
  const WindowPixels pixels = ReadBack(d);
  EXPECT_EQ(pixels.Rgb(10, 5), 0x123456u);
  EXPECT_EQ(pixels.Rgb(13, 8), 0x123456u);
  EXPECT_EQ(pixels.Rgb(0, 0), 0u);
  EXPECT_EQ(pixels.Rgb(31, 31), 0u);
  EXPECT_EQ(pixels.Rgb(41, 1), 0u);
  EXPECT_EQ(pixels.Rgb(41, 21), 0u);
  DeleteBitmap(bitmap);
}

TEST_F(XDrawing, TheDisplayPrimitivesReachTheWindow) {
  WindowedDisplay& d = OpenDisplay(30, 20);
  DispRectFill(&d.display, 0, 0, 30, 20, 0x00FF00);
  BitmapHandle* bitmap = PatternBitmap(10, 10);
  DispBltBitMap(bitmap, 0, 0, &d.display, 5, 5, 10, 10, 0, 0, 0, nullptr, nullptr);
  const WindowPixels pixels = ReadBack(d);
  EXPECT_EQ(pixels.Rgb(0, 0), 0x00FF00u);
  EXPECT_EQ(pixels.Rgb(5, 5), Pattern(0, 0) & 0xFFFFFF);
  EXPECT_EQ(pixels.Rgb(14, 14), Pattern(9, 9) & 0xFFFFFF);
  DeleteBitmap(bitmap);
}

TEST_F(XDrawing, AlphaWindowsAreComposedByChannelValues) {
  BitmapHandle* alpha = CreateAlphaChannel(4, 1, true, nullptr, 0);
  BitmapLock lock{};
  ASSERT_TRUE(LockBitmapPixels(alpha, 0, &lock));
  const uint8_t levels[4] = {0, 128, 255, 64};
  std::memcpy(lock.pixels, levels, 4);
  UnlockBitmapPixels(&lock);
  WindowedDisplay& d = OpenDisplay(4, 1, "", alpha);
  BitmapHandle* colour = CreateBitmap(4, 1, 0, nullptr);
  FillBitmapRect(colour, 0, 0, 4, 1, 0xFF8040);
  BltXBitMap(colour, 0, 0, &d.display, 0, 0, 4, 1, 0, 0, 0);
  const WindowPixels pixels = ReadBack(d);
  EXPECT_EQ(pixels.depth, 32);
  EXPECT_EQ(pixels.Raw(0, 0), 0x00000000u);
  EXPECT_EQ(pixels.Raw(1, 0), 0x80804020u);  // each channel x 128 / 255
  EXPECT_EQ(pixels.Raw(2, 0), 0xFFFF8040u);
  EXPECT_EQ(pixels.Raw(3, 0), 0x40402010u);
  DeleteBitmap(colour);
  DeleteAlphaBitmap(alpha);
}

TEST_F(XDrawing, ScreenGrabsCopyTheScreensPixels) {
  WindowedDisplay& d = OpenDisplay(50, 40);
  BitmapHandle* bitmap = PatternBitmap(50, 40);
  BltXBitMap(bitmap, 0, 0, &d.display, 0, 0, 50, 40, 0, 0, 0);
  XSync(static_cast<X11Window*>(d.display.platform_window)->x_display, False);
  BitmapHandle* grabbed = GrabXScreenPixels(&d.display, 10, 10, 50, 40);
  ASSERT_NE(grabbed, nullptr);
  BitmapLock lock{};
  ASSERT_TRUE(LockBitmapPixels(grabbed, LOCKBITMAP_READ, &lock));
  int differing = 0;
  for (int32_t y = 0; y < 40; ++y) {
    for (int32_t x = 0; x < 50; ++x) differing += ReadLockedPixel(lock, x, y) != (Pattern(x, y) & 0xFFFFFF);
  }
  UnlockBitmapPixels(&lock);
  EXPECT_EQ(differing, 0);
  BitmapHandle* grabbed_too = nullptr;
  EXPECT_EQ(DispGrabScreenPixels(&d.display, 10, 10, 5, 5, 0, 0, &grabbed_too), 0);
  DeleteBitmap(grabbed_too);
  EXPECT_EQ(DispGrabScreenPixels(&d.display, 10, 10, 0, 5, 0, 0, &grabbed_too), ERR_GRABSCREEN);
  DeleteBitmap(grabbed);
  DeleteBitmap(bitmap);
}

TEST_F(XDrawing, ScreenGrabsOnA16BitScreenKeepThe565Values) {
  XvfbServer* server = Server("640x480x16");
  const std::string name = server->DisplayName();
  WindowedDisplay& d = OpenDisplay(20, 20, name.c_str());
  FillXRect(&d.display, 0, 0, 20, 20, 0x00FF00);
  XSync(static_cast<X11Window*>(d.display.platform_window)->x_display, False);
  BitmapHandle* grabbed = GrabXScreenPixels(&d.display, 12, 12, 4, 4);
  ASSERT_NE(grabbed, nullptr);
  BitmapLock lock{};
  ASSERT_TRUE(LockBitmapPixels(grabbed, LOCKBITMAP_READ, &lock));
  EXPECT_EQ(lock.bytesPerPixel, 2);
  EXPECT_EQ(static_cast<const uint16_t*>(lock.pixels)[0], 0x07E0);
  UnlockBitmapPixels(&lock);
  DeleteBitmap(grabbed);
}

}  // namespace
}  // namespace ov::test
