// The same work through the bitmap layer: locking, clipping and choosing the
// kernel once per rectangle on full-HD format-10 bitmaps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "graphics/pixel_ops.h"

namespace ov {
namespace {

// Times a copy, a fill, an alpha blend and a masked copy, with one whole-frame call per iteration.
// Each benchmark builds its own Frame before the timed loop, so allocating and drawing the shapes
// stays out of the result, and the Frame frees its bitmaps on return. Copy and fill report bytes
// at 4 per pixel, while the two shaped blits report pixels as items.
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int64_t kPixels = int64_t{kWidth} * kHeight;

struct Frame {
  BitmapHandle* source = CreateBitmap(kWidth, kHeight, 0, nullptr);
  BitmapHandle* dest = CreateBitmap(kWidth, kHeight, 0, nullptr);
  BitmapHandle* alpha = CreateAlphaChannel(kWidth, kHeight, false, nullptr, 0);
  BitmapHandle* mask = CreateMask(nullptr, kWidth, kHeight, false, nullptr, 0);
  Frame() {
    FillBitmapRect(source, 0, 0, kWidth, kHeight, 0x00336699);
    FillBitmapRect(dest, 0, 0, kWidth, kHeight, 0x00FFFFFF);
    auto* a = reinterpret_cast<uint8_t*>(GetBitmapAttr(alpha, BMATTR_ALPHA_PIXELS));
    auto* m = reinterpret_cast<uint8_t*>(GetBitmapAttr(mask, BMATTR_MASK_PIXELS));
    // Rows are stepped by the bitmap's own row length, which need not equal the width.
    const int32_t aRow = static_cast<int32_t>(GetBitmapAttr(alpha, BMATTR_ALPHA_BYTES_PER_ROW));
    const int32_t mRow = static_cast<int32_t>(GetBitmapAttr(mask, BMATTR_BYTES_PER_ROW));
    // The loop below only ORs mask bits in, so they must start clear; the alpha bytes are each
    // assigned and need no clearing.
    std::memset(m, 0, static_cast<size_t>(mRow) * kHeight);
    // A round cut-out with soft edges, the shape of a typical brush.
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) {
        // The edge ramps over 8 pixels inside radius 500: at distance 496, d is 4 and v is 128,
        // the first level that also sets the mask bit.
        const double d = 500 - std::hypot(x - kWidth / 2, y - kHeight / 2);
        const uint8_t v = static_cast<uint8_t>(d <= 0 ? 0 : d >= 8 ? 255 : d * 32);
        a[static_cast<size_t>(y) * aRow + x] = v;
        // The leftmost pixel is the top bit: x = 10 sets 0x20 in byte 1.
        if (v >= 128) m[static_cast<size_t>(y) * mRow + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
  }
  ~Frame() {
    DeleteBitmap(source);
    DeleteBitmap(dest);
    DeleteAlphaBitmap(alpha);
    DeleteMaskBitmap(mask);
  }
};

void BM_BltBitmap(benchmark::State& state) {
  Frame f;
  for (auto _ : state) {
    BltBitmap(f.source, 0, 0, f.dest, 0, 0, kWidth, kHeight);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kPixels * 4);
}
BENCHMARK(BM_BltBitmap);

void BM_FillBitmapRect(benchmark::State& state) {
  Frame f;
  for (auto _ : state) {
    FillBitmapRect(f.dest, 0, 0, kWidth, kHeight, 0x00123456);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kPixels * 4);
}
BENCHMARK(BM_FillBitmapRect);

void BM_BltBitmapAlpha(benchmark::State& state) {
  Frame f;
  for (auto _ : state) {
    BltBitmapAlpha(f.source, 0, 0, f.dest, 0, 0, kWidth, kHeight, f.alpha);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_BltBitmapAlpha);

void BM_BltBitmapMasked(benchmark::State& state) {
  Frame f;
  for (auto _ : state) {
    BltBitmapMasked(f.source, 0, 0, f.dest, 0, 0, kWidth, kHeight, f.mask);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_BltBitmapMasked);

}  // namespace
}  // namespace ov
