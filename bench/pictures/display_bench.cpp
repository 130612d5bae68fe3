// DisplayBrush of an opaque 1920x1080 brush and Flip of a full 1080p double
// buffer through the display primitives and the X11 back end, each beside
// XPutImage and XShmPutImage of the same pixels into the same window of a
// private Xvfb. The display's buffers and the brush are in memory shared
// with the server, as the player makes them; the "shared:0" runs keep the
// display's buffers in ordinary memory, where a flip copies each frame into
// a segment. A third reference times XShmPutImage of pixels written just
// before it. Every run ends with XSync, so the server's work is counted.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "display/dirty_rects.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "graphics/bitmap.h"
#include "graphics/pixel_ops.h"
#include "graphics/safe_blt.h"
#include "graphics/soft_pixel_bitmap.h"
#include "os/os_memory.h"
#include "pictures/bgpic_record.h"
#include "pictures/brush_record.h"
#include "pictures/double_buffer.h"
#include "pictures/object_drawing.h"
#include "pictures/output_target.h"
#include "pictures/picture_groups.h"
#include "vm/vm.h"
#include "display/display_primitives.h"
#include "platform/x11/builtin_icons.h"
#include "platform/x11/desktop_libraries.h"
#include "platform/x11/platform.h"
#include "platform/x11/x_shared_pixels.h"
#include "platform/x11/x_window.h"
#include "support/windowed_display.h"
#include "xserver/xvfb_server.h"
// X11 last: its macros clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstring>

namespace ov {
namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;

// A private server, a window, the brush group and a display record shown as
// itself, made once for all benchmarks.
struct Scene {
  std::unique_ptr<test::XvfbServer> server;
  std::unique_ptr<test::WindowedDisplay> window;
  VMState* L = nullptr;
  Display* display = nullptr;
  BGPic picture{};
  BitmapHandle* brush = nullptr;
  XImage* image = nullptr;  // the reference: the brush's pixels as a plain image
  XImage* shared_image = nullptr;  // and in a shared segment
  XShmSegmentInfo segment{};
  ::Display* x = nullptr;
  GC gc = nullptr;
  BitmapHandle* shared_buffers[2]{};    // background and back, shared with the server
  BitmapHandle* ordinary_buffers[2]{};  // the same in ordinary memory

  Scene() {
    std::string error;
    server = test::XvfbServer::Start({"1920x1080x24", false}, &error);
    if (!server) return;
    setenv("DISPLAY", server->DisplayName().c_str(), 1);
    LoadSystemLibraries();
    SwapIconBlock();
    window = std::make_unique<test::WindowedDisplay>(1, kWidth, kHeight, "bench");
    if (ConnectXDisplay(&window->display) != 0 || window->Open(0, 0, true) != 0) return;
    L = VMOpen();
    VMPushValue(L, PSEUDO_GLOBALS);
    OpenBrushLib(L);
    display = &window->display;
    display->output_kind = OUTPUT_DISPLAY;
    display->state = DISPSTATE_OPEN;
    for (int i = 0; i < 2; ++i) {
      shared_buffers[i] = CreateBitmap(kWidth, kHeight, CREATEBITMAP_WINDOW_SHARED, nullptr);
      ordinary_buffers[i] = CreateBitmap(kWidth, kHeight, 0, nullptr);
    }
    UseBuffers(true);
    display->bgpic = &picture;
    CurrentDisplay = display;
    ObjectID id{1, nullptr};
    CreateBrushObject(&id, kWidth, kHeight, 0xFF336699, false, false, false, false, false, nullptr);
    BrushRecord* b = nullptr;
    GetBrush(L, id, &b, 0);
    brush = b->bitmap;
    auto* w = static_cast<X11Window*>(display->platform_window);
    x = w->x_display;
    gc = XCreateGC(x, w->window, 0, nullptr);
    BitmapLock lock{};
    LockBitmapPixels(brush, LOCKBITMAP_READ, &lock);
    image = XCreateImage(x, DefaultVisual(x, DefaultScreen(x)), 24, ZPixmap, 0, static_cast<char*>(lock.pixels),
                         kWidth, kHeight, 32, lock.rowLength * 4);
    MakeSharedImage(lock);
  }
  void MakeSharedImage(const BitmapLock& lock) {
    shared_image = XShmCreateImage(x, DefaultVisual(x, DefaultScreen(x)), 24, ZPixmap, nullptr, &segment, kWidth,
                                   kHeight);
    segment.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(shared_image->bytes_per_line) * kHeight, IPC_CREAT | 0600);
    segment.shmaddr = shared_image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    segment.readOnly = True;
    XShmAttach(x, &segment);
    XSync(x, False);
    shmctl(segment.shmid, IPC_RMID, nullptr);
    for (int32_t row = 0; row < kHeight; ++row)
      std::memcpy(shared_image->data + row * shared_image->bytes_per_line,
                  static_cast<const char*>(lock.pixels) + row * lock.rowLength * 4, kWidth * 4);
  }
  // The display's buffers, and so the buffers a double buffer makes, in
  // shared or in ordinary memory.
  void UseBuffers(bool shared) {
    BitmapHandle** buffers = shared ? shared_buffers : ordinary_buffers;
    display->background_buffer = buffers[0];
    display->back_buffer = buffers[1];
    SetBGPicBitmaps(&picture, OBJ_BGPIC, nullptr, 0, nullptr, display->background_buffer, nullptr, nullptr, kWidth,
                    kHeight, true);
    if (shared) OfferSharedPixelMemory();
    else SetSharedPixelMemory(SharedPixelMemory{});
  }
  bool ok() const { return image != nullptr; }
  void Sync() { XSync(x, False); }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void BM_XPutImage1080p(benchmark::State& state) {
  Scene& s = TheScene();
  if (!s.ok()) return state.SkipWithError("no X server");
  for (auto _ : state) {
    XPutImage(s.x, static_cast<X11Window*>(s.display->platform_window)->window, s.gc, s.image, 0, 0, 0, 0, kWidth,
              kHeight);
    s.Sync();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_XShmPutImage1080p(benchmark::State& state) {
  Scene& s = TheScene();
  if (!s.ok()) return state.SkipWithError("no X server");
  for (auto _ : state) {
    XShmPutImage(s.x, static_cast<X11Window*>(s.display->platform_window)->window, s.gc, s.shared_image, 0, 0, 0, 0,
                 kWidth, kHeight, False);
    s.Sync();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// The same put of pixels written just before it, as every new frame is: the
// server then reads them from memory or another core's cache, not from its
// own. Only the put is timed.
void BM_XShmPutImage1080pAfterWrite(benchmark::State& state) {
  Scene& s = TheScene();
  if (!s.ok()) return state.SkipWithError("no X server");
  BitmapLock lock{};
  LockBitmapPixels(s.brush, LOCKBITMAP_READ, &lock);
  for (auto _ : state) {
    for (int32_t row = 0; row < kHeight; ++row)
      std::memcpy(s.shared_image->data + row * s.shared_image->bytes_per_line,
                  static_cast<const char*>(lock.pixels) + row * lock.rowLength * 4, kWidth * 4);
    const auto start = std::chrono::steady_clock::now();
    XShmPutImage(s.x, static_cast<X11Window*>(s.display->platform_window)->window, s.gc, s.shared_image, 0, 0, 0, 0,
                 kWidth, kHeight, False);
    s.Sync();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  UnlockBitmapPixels(&lock);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_DisplayBrush1080p(benchmark::State& state) {
  Scene& s = TheScene();
  if (!s.ok()) return state.SkipWithError("no X server");
  s.UseBuffers(state.range(0) != 0);
  for (auto _ : state) {
    DisplayBrushCore(s.L, ObjectID{1, nullptr}, 0, 0, 0);
    s.Sync();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_Flip1080p(benchmark::State& state) {
  Scene& s = TheScene();
  if (!s.ok()) return state.SkipWithError("no X server");
  s.UseBuffers(state.range(0) != 0);
  if (BeginDoubleBufferCore(s.L, s.display, false) != 0) return state.SkipWithError("no double buffer");
  DisplayBrushCore(s.L, ObjectID{1, nullptr}, 0, 0, 0);
  for (auto _ : state) {
    SetAllDirty(&s.display->dirty_rects);
    FlipCore(s.L, s.display, false);
    s.Sync();
  }
  EndDoubleBufferCore(s.L, s.display);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

BENCHMARK(BM_XPutImage1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XShmPutImage1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XShmPutImage1080pAfterWrite)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayBrush1080p)->ArgName("shared")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Flip1080p)->ArgName("shared")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ov
