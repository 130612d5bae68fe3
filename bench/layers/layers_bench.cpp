// A 1920 x 1080 picture with 16 layers of 256 x 256 pixels with alpha
// channels. BM_RecomposeFull composes the whole picture through the layer
// engine; BM_DirectBlends does the background copy and the 16 blends itself
// with the same blit, so that the ratio of the two is what composition adds.
// BM_MoveOneLayer moves one layer a pixel a step and recomposes only the
// rectangle it covered before and after, to be read beside BM_RecomposeFull.
// BM_BlurLayer builds the blurred view of a 512 x 512 layer anew, to be
// read beside BM_BlurKernel, the copy and the blur kernel on the same pixels.
#include <benchmark/benchmark.h>

#include "picture_scene.h"

#include <cstring>
#include <vector>

#include "display/display_record.h"
#include "graphics/bitmap.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/safe_blt.h"
#include "graphics/soft_pixel_bitmap.h"
#include "imaging/bitmap_scaling.h"
#include "imaging/convolution.h"
#include "layers/layer_decorations.h"
#include "layers/layer_engine_core.h"
#include "os/os_memory.h"
#include "pictures/bgpic_record.h"
#include "pictures/output_target.h"

namespace {

using bench::kH;
using bench::kW;
// The cases share one scene and differ in how much of the compositor they pass through: a full
// redraw, the bare blits, a small redraw after a move, and one layer's filter without any redraw.
// Setup stays outside the timed loops. The scene's bitmaps must be created while the pixel format
// is set to ARGB, which the base constructor begins and Done() ends.
constexpr int32_t kSize = 256, kLayers = 16;

// Adds the layers to the base's picture and keeps pointers to them in creation order; the
// picture's layer list does the freeing.
struct Scene : bench::PictureScene {
  std::vector<ov::ovLayer*> layers;

  Scene() {
    for (int32_t i = 0; i < kLayers; ++i) {
      ov::BitmapHandle* bm = ov::CreateBitmap(kSize, kSize, 0, nullptr);
      ov::BitmapHandle* alpha = ov::CreateAlphaChannel(kSize, kSize, true, nullptr, 0);
      // Opacity rises from 64 for the first layer to 184 for the last, so none is fully
      // transparent or opaque and a real blend is needed.
      ov::FillAlphaRect(alpha, 0, 0, kSize, kSize, static_cast<uint8_t>(64 + i * 8));
      auto* view = static_cast<ov::LayerData*>(ov::OSAlloc(sizeof(ov::LayerData), 1));
      // Two rows of eight. Columns are 220 apart but layers are 256 wide, so neighbours overlap by
      // 36 pixels. The last one ends at 1796 x 756, inside the picture.
      const int32_t x = (i % 8) * 220, y = (i / 8) * 400 + 100;
      view->x = x;
      view->y = y;
      view->width = view->height = kSize;
      ov::ovLayer* l = nullptr;
      ov::AddLayer(nullptr, &pic, ov::OBJ_BRUSH, nullptr, x, y, kSize, kSize, nullptr, nullptr, bm, nullptr, alpha, view,
                   -1, 0, &l);
      layers.push_back(l);
    }
    // Only after the last CreateBitmap, since this resets the pixel format.
    Done();
  }
  // Runs before the base destructor, so the layers go while the picture, its background and the
  // fallback display still exist.
  ~Scene() {
    ov::FreeLayerList(nullptr, &pic, false, false);
  }
};

void BM_RecomposeFull(benchmark::State& state) {
  Scene s;
  for (auto _ : state) {
    ov::RedrawLayers(nullptr, nullptr, &s.pic, s.dest, 0, 0, kW, kH, ov::REDRAWLAYERS_OWN_BACKGROUND);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RecomposeFull)->Unit(benchmark::kMillisecond);

void BM_DirectBlends(benchmark::State& state) {
  Scene s;
  constexpr uint32_t kFlags = ov::SAFEBLT_NO_SPRITES | ov::SAFEBLT_NO_DISPLAY_OK;
  for (auto _ : state) {
    ov::SafeBlt(nullptr, s.background, 0, 0, s.dest, 0, 0, kW, kH, kW, kH, kW, kH, kFlags | ov::SAFEBLT_NO_CLIP,
                nullptr, nullptr, nullptr);
    // Creation order matters where neighbours overlap, as a later blend covers an earlier one.
    for (const ov::ovLayer* l : s.layers) {
      const ov::LayerData* v = l->sourceView;
      ov::SafeBlt(nullptr, v->srcBitmap, 0, 0, s.dest, v->drawX, v->drawY, kSize, kSize, kSize, kSize, kW, kH,
                  kFlags, nullptr, v->srcAlpha, nullptr);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DirectBlends)->Unit(benchmark::kMillisecond);

void BM_MoveOneLayer(benchmark::State& state) {
  Scene s;
  ov::ovLayer* l = s.layers[5];
  int32_t step = 1;
  for (auto _ : state) {
    const ov::LayerData* v = l->displayedView;
    // Turns round at the edges: at x = 1664 a step of 1 would give 1664 + 256 + 1 = 1921 > 1920,
    // so the step becomes -1; at x = 0 it turns back to 1.
    if (v->x + kSize + step > kW || v->x + step < 0) step = -step;
    // Saved before the move, because v is read again afterwards for the new position.
    const int32_t ox = v->drawX, oy = v->drawY;
    ov::SetLayerPosition(nullptr, l, nullptr, step, 0, true, 3, nullptr);
    // Starts from the old rectangle and grows to take in the new one: a move from 1100 to 1101
    // gives x = 1100, w = 257.
    int32_t x = ox, y = oy, w = kSize, h = kSize;
    ov::UnionRect(&x, &y, &w, &h, v->drawX, v->drawY, kSize, kSize);
    ov::RedrawLayers(nullptr, nullptr, &s.pic, s.dest, x, y, w, h, ov::REDRAWLAYERS_OWN_BACKGROUND);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MoveOneLayer)->Unit(benchmark::kMillisecond);

constexpr int32_t kBlurSize = 512;

void BM_BlurLayer(benchmark::State& state) {
  Scene s;
  // The scene's constructor has already reset the format, so it is set again for this one bitmap.
  ov::SetConfiguredPixelFormat(ov::PIXFMT_ARGB32);
  ov::BitmapHandle* bm = ov::CreateBitmap(kBlurSize, kBlurSize, 0, nullptr);
  ov::SetConfiguredPixelFormat(-1);
  auto* view = static_cast<ov::LayerData*>(ov::OSAlloc(sizeof(ov::LayerData), 1));
  view->width = view->height = kBlurSize;
  ov::ovLayer* l = nullptr;
  // This layer joins the picture's list but not s.layers; the scene's destructor frees it with the
  // others.
  ov::AddLayer(nullptr, &s.pic, ov::OBJ_BRUSH, nullptr, 0, 0, kBlurSize, kBlurSize, nullptr, nullptr, bm, nullptr,
               nullptr, view, -1, 0, &l);
  l->filters[0] = ov::DefaultFilterSlot(0);
  l->filters[0].enabled = 1;
  for (auto _ : state) {
    // Dropping the layer's built bitmaps first makes each pass blur again instead of finding the
    // view ready.
    ov::FreeLayerBitmaps(l);
    ov::EnsureFilteredView(nullptr, l, l->displayedView, false);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BlurLayer)->Unit(benchmark::kMillisecond);

void BM_BlurKernel(benchmark::State& state) {
  ov::SetConfiguredPixelFormat(ov::PIXFMT_ARGB32);
  ov::BitmapHandle* bm = ov::CreateBitmap(kBlurSize, kBlurSize, 0, nullptr);
  ov::SetConfiguredPixelFormat(-1);
  // Taken from the same default slot that BM_BlurLayer enables, so both blur with one radius;
  // sigma is a third of it, as 10 gives 3.33.
  const float radius = ov::DefaultFilterSlot(0).floatArgs[0];
  for (auto _ : state) {
    ov::BitmapHandle *copy = nullptr, *mask = nullptr, *alpha = nullptr;
    // The blur overwrites its bitmap, so each pass works on a new copy; making and deleting it is
    // part of the measured time.
    ov::CopyBitmapPart(bm, nullptr, nullptr, 0, 0, kBlurSize, kBlurSize, false, nullptr, nullptr, &copy, &mask, &alpha);
    ov::ConvolveBitmap(ov::CONVOLVE_BLUR, copy, nullptr, kBlurSize, kBlurSize, nullptr, radius, radius / 3.0);
    ov::DeleteBitmap(copy);
    benchmark::ClobberMemory();
  }
  ov::DeleteBitmap(bm);
}
BENCHMARK(BM_BlurKernel)->Unit(benchmark::kMillisecond);

}  // namespace
