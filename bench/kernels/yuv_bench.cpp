// Converting a 1920x1080 4:2:0 frame; the target for format 10 is 4 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "graphics/kernels/yuv.h"

namespace ov {
namespace {

void ConvertFrame(benchmark::State& state, int32_t format, int32_t bpp, bool scaled) {
  const int32_t w = 1920, h = 1080;
  std::vector<uint8_t> y(size_t(w) * h), u(size_t(w / 2) * (h / 2)), v(u.size());
  std::mt19937 rng(2);
  for (auto* plane : {&y, &u, &v})
    for (auto& b : *plane) b = uint8_t(rng());
  const uint8_t* planes[3] = {y.data(), u.data(), v.data()};
  const int32_t line_sizes[3] = {w, w / 2, w / 2};
  std::vector<uint32_t> dst(size_t(w) * h);
  const YUVFrameParams p{planes, line_sizes, dst.data(), w, h, w, h, w, format, bpp};
  for (auto _ : state) {
    if (scaled)
      YUV420ToPixelsScaled(p);
    else
      YUV420ToPixels(p);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}

void BM_YUV420ToFormat10(benchmark::State& s) { ConvertFrame(s, 10, 4, false); }
void BM_YUV420ToFormat13(benchmark::State& s) { ConvertFrame(s, 13, 4, false); }
void BM_YUV420ToFormat4(benchmark::State& s) { ConvertFrame(s, 4, 2, false); }
void BM_YUV420ScaledEqualSizeToFormat10(benchmark::State& s) { ConvertFrame(s, 10, 4, true); }
BENCHMARK(BM_YUV420ToFormat10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YUV420ToFormat13)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YUV420ToFormat4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YUV420ScaledEqualSizeToFormat10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ov
