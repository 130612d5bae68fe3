// DisplayBrush of an opaque 1920x1080 brush and Flip of a full 1080p double
// buffer, each beside XPutImage of the same pixels into the same window of
// a private Xvfb. The window copy is XPutImage over the bitmap's own memory,
// as the display back end makes it; every run ends with XSync, so the
// server's work is counted.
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
#include "os/os_memory.h"
#include "pictures/bgpic_record.h"
#include "pictures/brush_record.h"
#include "pictures/double_buffer.h"
#include "pictures/object_drawing.h"
#include "pictures/output_target.h"
#include "pictures/picture_groups.h"
#include "vm/vm.h"
#include "xserver/xvfb_server.h"
// X11 last: its macros clash with names above.
#include "support/x_put_window.h"

namespace ov {
namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;

test::XPutWindow* g_window = nullptr;

// A private server, a window, the brush group and a display record shown as
// itself, made once for all benchmarks.
struct Scene {
  std::unique_ptr<test::XvfbServer> server;
  std::unique_ptr<test::XPutWindow> window;
  VMState* L = nullptr;
  Display* display = nullptr;
  BGPic picture{};
  BitmapHandle* brush = nullptr;

  Scene() {
    std::string error;
    server = test::XvfbServer::Start({"1920x1080x24", false}, &error);
    if (!server) return;
    setenv("DISPLAY", server->DisplayName().c_str(), 1);
    window = std::make_unique<test::XPutWindow>(kWidth, kHeight);
    g_window = window.get();
    L = VMOpen();
    VMPushValue(L, PSEUDO_GLOBALS);
    OpenBrushLib(L);
    BlitDisplayServices s = GetBlitDisplayServices();
    s.dispBltBitMap = [](const BitmapHandle* b, int32_t sx, int32_t sy, void*, int32_t dx, int32_t dy, int32_t w,
                         int32_t h, int32_t, int32_t, uint32_t, const BitmapHandle*, const BitmapHandle*) {
      g_window->Put(b, sx, sy, dx, dy, w, h);
    };
    SetBlitDisplayServices(s);
    display = static_cast<Display*>(OSAlloc(sizeof(Display), 1));
    display->output_kind = OUTPUT_DISPLAY;
    display->state = DISPSTATE_OPEN;
    display->background_buffer = CreateBitmap(kWidth, kHeight, 0, nullptr);
    display->back_buffer = CreateBitmap(kWidth, kHeight, 0, nullptr);
    SetBGPicBitmaps(&picture, OBJ_BGPIC, nullptr, 0, nullptr, display->background_buffer, nullptr, nullptr, kWidth,
                    kHeight, true);
    display->bgpic = &picture;
    CurrentDisplay = display;
    ObjectID id{1, nullptr};
    CreateBrushObject(&id, kWidth, kHeight, 0xFF336699, false, false, false, false, false, nullptr);
    BrushRecord* b = nullptr;
    GetBrush(L, id, &b, 0);
    brush = b->bitmap;
  }
  bool ok() const { return window && window->ok() && brush; }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void BM_XPutImage1080p(benchmark::State& state) {
  Scene& s = TheScene();
  if (!s.ok()) return state.SkipWithError("no X server");
  for (auto _ : state) {
    s.window->Put(s.brush, 0, 0, 0, 0, kWidth, kHeight);
    s.window->Sync();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_DisplayBrush1080p(benchmark::State& state) {
  Scene& s = TheScene();
  if (!s.ok()) return state.SkipWithError("no X server");
  for (auto _ : state) {
    DisplayBrushCore(s.L, ObjectID{1, nullptr}, 0, 0, 0);
    s.window->Sync();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_Flip1080p(benchmark::State& state) {
  Scene& s = TheScene();
  if (!s.ok()) return state.SkipWithError("no X server");
  if (BeginDoubleBufferCore(s.L, s.display, false) != 0) return state.SkipWithError("no double buffer");
  DisplayBrushCore(s.L, ObjectID{1, nullptr}, 0, 0, 0);
  for (auto _ : state) {
    SetAllDirty(&s.display->dirty_rects);
    FlipCore(s.L, s.display, false);
    s.window->Sync();
  }
  EndDoubleBufferCore(s.L, s.display);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

BENCHMARK(BM_XPutImage1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayBrush1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Flip1080p)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ov
