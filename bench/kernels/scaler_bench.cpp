// Scaling a 1280x720 frame to 1920x1080; one frame time at 60 frames per
// second is 16.7 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "graphics/kernels/scaler.h"

namespace ov {
namespace {

// Times ScalePixels alone: the buffers, the random source and the request are made once, and the
// loop repeats the same call on them. Pixel sets the storage size and must agree with format, so
// formats 10 and 12 run with uint32_t and format 4 with uint16_t. The request holds raw pointers
// into the vectors, which therefore must not be resized while it is in use.
template <class Pixel>
void ScaleFrame(benchmark::State& state, bool interpolate, int32_t format) {
  const int32_t sw = 1280, sh = 720, dw = 1920, dh = 1080;
  std::vector<Pixel> src(size_t(sw) * sh), dst(size_t(dw) * dh);
  std::mt19937 rng(1);
  // The fixed seed gives the same picture in each run; for uint16_t the cast keeps the low 16
  // bits.
  for (auto& v : src) v = Pixel(rng());
  // One entry more than there are output columns or rows: 1921 and 1081. Allocated here, they add
  // nothing to the measured time.
  std::vector<int32_t> xf(dw + 1), xs(dw + 1), yf(dh + 1), ys(dh + 1);
  const ScaleParams p{.src_pixels = src.data(),
                      .dst_pixels = dst.data(),
                      .src_width = sw,
                      .src_height = sh,
                      .dst_width = dw,
                      .dst_height = dh,
                      .src_row_length = sw,
                      .dst_row_length = dw,
                      .interpolate = interpolate,
                      .format = format,
                      .bytes_per_pixel = int32_t(sizeof(Pixel)),
                      .x_fraction = xf.data(),
                      .y_fraction = yf.data(),
                      .x_step = xs.data(),
                      .y_step = ys.data()};
  for (auto _ : state) {
    ScalePixels(p);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  // Counts output pixels, 1920 x 1080 = 2,073,600 a call, not source pixels.
  state.SetItemsProcessed(state.iterations() * int64_t(dw) * dh);
}

void BM_ScaleNearest720to1080Format10(benchmark::State& s) { ScaleFrame<uint32_t>(s, false, 10); }
void BM_ScaleBilinear720to1080Format10(benchmark::State& s) { ScaleFrame<uint32_t>(s, true, 10); }
void BM_ScaleBilinear720to1080Format12(benchmark::State& s) { ScaleFrame<uint32_t>(s, true, 12); }
void BM_ScaleBilinear720to1080Format4(benchmark::State& s) { ScaleFrame<uint16_t>(s, true, 4); }
BENCHMARK(BM_ScaleNearest720to1080Format10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleBilinear720to1080Format10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleBilinear720to1080Format12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleBilinear720to1080Format4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ov
