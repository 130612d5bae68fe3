// Converting 4:2:0 frames; the target for a 1920x1080 frame in format 10 at
// its own size is 4 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "graphics/kernels/yuv.h"

namespace ov {
namespace {

// Fills three planes with repeatable noise and times one converter on them, the scaling one or the
// plain one, always into a 1920 x 1080 output. The plain converter is run only with a source of
// that same size. Running the scaling one at equal size too shows what its path costs before any
// real scaling.
void ConvertFrame(benchmark::State& state, int32_t format, int32_t bpp, bool scaled, int32_t sw, int32_t sh) {
  const int32_t dw = 1920, dh = 1080;
  // Chroma is halved both ways, so sw and sh should be even: 1920 x 1080 gives 960 x 540 = 518,400
  // bytes. v takes its size from u, which must be declared first.
  std::vector<uint8_t> y(size_t(sw) * sh), u(size_t(sw / 2) * (sh / 2)), v(u.size());
  std::mt19937 rng(2);
  for (auto* plane : {&y, &u, &v})
    for (auto& b : *plane) b = uint8_t(rng());
  const uint8_t* planes[3] = {y.data(), u.data(), v.data()};
  const int32_t line_sizes[3] = {sw, sw / 2, sw / 2};
  std::vector<uint32_t> dst(size_t(dw) * dh);
  // Filled by position, so the order must follow the struct's fields.
  const YUVFrameParams p{planes, line_sizes, dst.data(), sw, sh, dw, dh, dw, format, bpp};
  for (auto _ : state) {
    if (scaled)
      YUV420ToPixelsScaled(p);
    else
      YUV420ToPixels(p);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(dw) * dh);
}

void BM_YUV420ToFormat10(benchmark::State& s) { ConvertFrame(s, 10, 4, false, 1920, 1080); }
void BM_YUV420ToFormat13(benchmark::State& s) { ConvertFrame(s, 13, 4, false, 1920, 1080); }
void BM_YUV420ToFormat4(benchmark::State& s) { ConvertFrame(s, 4, 2, false, 1920, 1080); }
void BM_YUV420ScaledEqualSizeToFormat10(benchmark::State& s) { ConvertFrame(s, 10, 4, true, 1920, 1080); }
void BM_YUV420Scaled720To1080Format10(benchmark::State& s) { ConvertFrame(s, 10, 4, true, 1280, 720); }
BENCHMARK(BM_YUV420ToFormat10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YUV420ToFormat13)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YUV420ToFormat4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YUV420ScaledEqualSizeToFormat10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YUV420Scaled720To1080Format10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ov
