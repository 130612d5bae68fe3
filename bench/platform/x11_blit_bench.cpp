// A full-HD blit of a format-10 bitmap into a window by the player's X11
// back end, beside XPutImage of the same pixels wrapped without a copy.
// Every iteration waits until the server has drawn (XSync), so the times
// compare what the screen gets, not what is merely queued. The back end
// uses MIT-SHM for large blits when the server offers it; the third
// benchmark shows the plain-image path it falls back to.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "display/display_list.h"
#include "display/display_record.h"
#include "graphics/bitmap.h"
#include "graphics/soft_pixel_bitmap.h"
#include "platform/x11/platform.h"
#include "platform/x11/x11_back_end.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_window.h"
#include "xserver/xvfb_server.h"

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;

struct Scene {
  std::unique_ptr<ov::test::XvfbServer> server;
  ov::Display display{};
  ov::BitmapHandle* bitmap = nullptr;
  ov::X11Window* window = nullptr;
};

// Shared by all benchmarks here; main sets it before they run and clears it afterwards.
Scene* g_scene = nullptr;

bool SetUpScene() {
  std::string error;
  auto server = ov::test::XvfbServer::Start({"1920x1080x24", false}, &error);
  if (!server) {
    std::fprintf(stderr, "x11_bench: %s\n", error.c_str());
    return false;
  }
  g_scene = new Scene;
  g_scene->server = std::move(server);
  ov::Display& d = g_scene->display;
  d.width = kWidth;
  d.height = kHeight;
  std::strcpy(d.title, "blit");
  // The record must name the private server before ConnectXDisplay is given it.
  std::strcpy(d.x_server, g_scene->server->DisplayName().c_str());
  ov::AllocX11Window(nullptr, &d);
  if (ov::ConnectXDisplay(&d) != 0 || ov::OpenXWindow(&d, 1, nullptr, nullptr) != 0) return false;
  d.state = ov::DISPSTATE_OPEN;
  g_scene->window = static_cast<ov::X11Window*>(d.platform_window);
  g_scene->bitmap = ov::CreateBitmap(kWidth, kHeight, 0, nullptr);
  ov::BitmapLock lock{};
  ov::LockBitmapPixels(g_scene->bitmap, 0, &lock);
  auto* pixels = static_cast<uint32_t*>(lock.pixels);
  // rowLength counts pixels, so this also fills any padding at the row ends. The product is formed
  // in 64 bits and cut to the low 32: i = 1 gives 2654435761 and i = 2 gives 1013904226.
  // Neighbouring pixels therefore differ.
  for (int64_t i = 0; i < static_cast<int64_t>(lock.rowLength) * kHeight; ++i) pixels[i] = static_cast<uint32_t>(i * 2654435761u);
  ov::UnlockBitmapPixels(&lock);
  return true;
}

// Does nothing without a scene. The window and the connections are closed while the server still
// runs; deleting the scene then destroys the server object.
void TearDownScene() {
  if (g_scene == nullptr) return;
  ov::DeleteBitmap(g_scene->bitmap);
  ov::FreeX11Window(&g_scene->display);
  ov::CloseXConnections();
  delete g_scene;
  g_scene = nullptr;
}

void BM_BltXBitMap(benchmark::State& state) {
  for (auto _ : state) {
    ov::BltXBitMap(g_scene->bitmap, 0, 0, &g_scene->display, 0, 0, kWidth, kHeight, 0, 0, 0);
    XSync(g_scene->window->x_display, False);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  // Read after the loop, so the label tells which path the blits ended up with.
  state.SetLabel(g_scene->window->shm_image != nullptr ? "MIT-SHM" : "plain image");
}

// Dropping the shared image alone would not do, as the next blit could make another; shm_refused
// keeps the back end on plain images. The flag is cleared after the loop so that later blits may
// share memory again.
void BM_BltXBitMapWithoutSharedMemory(benchmark::State& state) {
  ov::ReleaseXSharedImage(g_scene->window);
  g_scene->window->shm_refused = 1;
  for (auto _ : state) {
    ov::BltXBitMap(g_scene->bitmap, 0, 0, &g_scene->display, 0, 0, kWidth, kHeight, 0, 0, 0);
    XSync(g_scene->window->x_display, False);
  }
  g_scene->window->shm_refused = 0;
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// The XImage points straight at the bitmap's pixels, so the lock is held until the image is gone.
// Its row stride is rowLength * 4 bytes, which allows for padded rows.
void BM_XPutImage(benchmark::State& state) {
  ov::BitmapLock lock{};
  ov::LockBitmapPixels(g_scene->bitmap, ov::LOCKBITMAP_READ, &lock);
  ov::X11Window* w = g_scene->window;
  XImage* image = XCreateImage(w->x_display, w->visual, 24, ZPixmap, 0, static_cast<char*>(lock.pixels), kWidth,
                               kHeight, 32, lock.rowLength * 4);
  for (auto _ : state) {
    XPutImage(w->x_display, w->window, w->gc, image, 0, 0, 0, 0, kWidth, kHeight);
    XSync(w->x_display, False);
  }
  // XDestroyImage would free the data along with the image, but these pixels belong to the bitmap.
  image->data = nullptr;
  XDestroyImage(image);
  ov::UnlockBitmapPixels(&lock);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

BENCHMARK(BM_BltXBitMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XPutImage)->Unit(benchmark::kMillisecond);
// Registered last, so in the default order the shared image is released only after the other two
// have run.
BENCHMARK(BM_BltXBitMapWithoutSharedMemory)->Unit(benchmark::kMillisecond);

}  // namespace

// A main of its own, because the server and window must exist before the first benchmark and are
// set up once, outside all timing.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!SetUpScene()) return 1;
  benchmark::RunSpecifiedBenchmarks();
  TearDownScene();
  benchmark::Shutdown();
  return 0;
}
