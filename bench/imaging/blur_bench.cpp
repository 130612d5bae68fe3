// Gaussian blur of a 1920 x 1080 ARGB picture with radius 10 (sigma 10/3, a
// 21-tap kernel, as the "blur" layer filter runs it) beside OpenCV's
// GaussianBlur of the same pixels with the same kernel size, sigma and
// replicated border. Both run once on all their threads (the filter cuts
// large pictures into bands of rows) and once on one.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "graphics/bitmap.h"
#include "graphics/soft_pixel_bitmap.h"
#include "imaging/convolution.h"
#include "imaging/gaussian_blur.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr double kRadius = 10, kSigma = 10 / 3.0;

// The same pseudo-random pixels for both.
void Fill(uint8_t* bytes, size_t count) {
  uint32_t state = 12345;
  for (size_t i = 0; i < count; ++i) {
    state = state * 1664525u + 1013904223u;
    bytes[i] = uint8_t(state >> 24);
  }
}

void Blur(benchmark::State& state, bool oneThread) {
  ov::SetBlurBandThreshold(oneThread ? INT64_MAX : 256 * 1024);
  ov::SetConfiguredPixelFormat(ov::PIXFMT_ARGB32);
  ov::BitmapHandle* bm = ov::CreateBitmap(kWidth, kHeight, 0, nullptr);
  ov::SetConfiguredPixelFormat(-1);
  ov::BitmapLock lock{};
  ov::LockBitmapPixels(bm, 0, &lock);
  Fill(static_cast<uint8_t*>(lock.pixels), size_t(lock.rowLength) * kHeight * 4);
  // Blurring the blurred picture again costs the same: the work does not
  // depend on the pixels.
  for (auto _ : state) {
    ov::ConvolveBitmap(ov::CONVOLVE_BLUR, bm, nullptr, kWidth, kHeight, &lock, kRadius, kSigma);
    benchmark::ClobberMemory();
  }
  ov::UnlockBitmapPixels(&lock);
  ov::DeleteBitmap(bm);
  ov::SetBlurBandThreshold(256 * 1024);
}
void BM_ConvolveBitmapBlur(benchmark::State& state) { Blur(state, false); }
void BM_ConvolveBitmapBlurOneThread(benchmark::State& state) { Blur(state, true); }
BENCHMARK(BM_ConvolveBitmapBlur)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvolveBitmapBlurOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void OpenCVBlur(benchmark::State& state, int threads) {
  const int before = cv::getNumThreads();
  if (threads > 0) cv::setNumThreads(threads);
  cv::Mat src(kHeight, kWidth, CV_8UC4), dst;
  Fill(src.data, src.total() * src.elemSize());
  const int k = 2 * int(kRadius) + 1;
  for (auto _ : state) {
    cv::GaussianBlur(src, dst, cv::Size(k, k), kSigma, kSigma, cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(dst.data);
  }
  cv::setNumThreads(before);
}
void BM_OpenCVGaussianBlur(benchmark::State& state) { OpenCVBlur(state, 0); }
void BM_OpenCVGaussianBlurOneThread(benchmark::State& state) { OpenCVBlur(state, 1); }
BENCHMARK(BM_OpenCVGaussianBlur)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCVGaussianBlurOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
