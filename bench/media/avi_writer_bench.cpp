// 1920x1080 frames into a Motion JPEG AVI file (BM_WriteAVIFrame1080p)
// beside libjpeg-turbo compressing the same frames alone
// (BM_CompressJPEG1080p): their ratio is what the AVI writer adds.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "graphics/codecs/jpeg_codec.h"
#include "media/anim/avi_writer.h"

namespace ov {
namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;

// Two frames with gradients and detail, alternated so that neither the
// writer nor the encoder sees the same picture twice in a row.
const std::vector<uint32_t>& Picture(int n) {
  static std::vector<uint32_t> made[2];
  if (made[0].empty()) {
    for (int k = 0; k < 2; ++k) {
      made[k].resize(size_t{kWidth} * kHeight);
      for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
          made[k][size_t(y) * kWidth + x] = 0xFF000000u | ((x + k * 40) & 255) << 16 | (y & 255) << 8 |
                                            (((x ^ y) * (k + 3)) & 255);
    }
  }
  return made[n & 1];
}

void BM_WriteAVIFrame1080p(benchmark::State& state) {
  const std::string path = "/tmp/ovbench_avi_" + std::to_string(getpid()) + ".avi";
  AVIWriter* writer = nullptr;
  if (OpenAVIWriter(path.c_str(), 25, kWidth, kHeight, 90, "bench", &writer) != 0) {
    state.SkipWithError("cannot open the AVI file");
    return;
  }
  int n = 0;
  for (auto _ : state) {
    const std::vector<uint32_t>& p = Picture(n++);
    if (WriteAVIFrame(writer, p.data(), kWidth * 4, kWidth, kHeight, false) != 0) {
      state.SkipWithError("frame not written");
      break;
    }
  }
  CloseAVIWriter(writer);
  std::remove(path.c_str());
}
BENCHMARK(BM_WriteAVIFrame1080p)->Unit(benchmark::kMillisecond);

void BM_CompressJPEG1080p(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    const std::vector<uint32_t>& p = Picture(n++);
    JPEGSaveParams params;
    params.pixels = p.data();
    params.row_bytes = kWidth * 4;
    params.width = kWidth;
    params.height = kHeight;
    params.quality = 90;
    SaveJPEGToMemory(params);
    benchmark::DoNotOptimize(params.data);
    FreeEncodedImage(params.image);
  }
}
BENCHMARK(BM_CompressJPEG1080p)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ov
