// TransformPixels rotating a 1920x1080 ARGB picture, beside OpenCV's
// warpAffine of the same pixels with the same inverse mapping, both on one
// core. Items processed are the picture's pixels (1920 x 1080 per call).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/bitmap_transform.h"

namespace ov {
namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;

struct Rotation {
  std::vector<uint32_t> src, dst;
  double matrix[6];
  int32_t outWidth = 0, outHeight = 0;

  explicit Rotation(double degrees) {
    src.resize(size_t(kWidth) * kHeight);
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) src[size_t(y) * kWidth + x] = uint32_t(x * 2654435761u ^ y * 40503u);
    const double a = degrees * 3.14159265358979323846 / 180;
    const double m[4] = {std::cos(a), std::sin(a), -std::sin(a), std::cos(a)};
    double left = 0, top = 0;
    ComputeTransformSize(m, kWidth, kHeight, &outWidth, &outHeight, &left, &top);
    for (int i = 0; i < 4; ++i) matrix[i] = m[i];
    matrix[4] = -left;
    matrix[5] = -top;
    dst.assign(size_t(outWidth) * outHeight, 0);
  }

  TransformRequest Request(int32_t smooth) {
    TransformRequest r{};
    r.src_pixels = src.data();
    r.dst_pixels = dst.data();
    r.width = kWidth;
    r.height = kHeight;
    r.src_row_length = kWidth;
    r.dst_width = outWidth;
    r.dst_height = outHeight;
    r.dst_row_length = outWidth;
    r.matrix = matrix;
    r.smooth = smooth;
    r.format = 10;
    r.bytes_per_pixel = 4;
    return r;
  }
};

void BM_TransformPixels(benchmark::State& state) {
  Rotation rot(double(state.range(0)));
  const TransformRequest r = rot.Request(int32_t(state.range(1)));
  for (auto _ : state) {
    TransformPixels(r);
    benchmark::DoNotOptimize(rot.dst.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_TransformPixels)->ArgNames({"degrees", "bilinear"})->Args({30, 1})->Args({90, 1})->Args({30, 0})
    ->Unit(benchmark::kMillisecond);

void BM_OpenCVWarpAffine(benchmark::State& state) {
  // One thread, as the transforms run; the thread count goes back after, or
  // the blur comparison that follows in the same binary would run OpenCV on
  // one thread too.
  const int threads = cv::getNumThreads();
  cv::setNumThreads(1);
  Rotation rot(double(state.range(0)));
  cv::Mat src(kHeight, kWidth, CV_8UC4, rot.src.data());
  cv::Mat dst(rot.outHeight, rot.outWidth, CV_8UC4, rot.dst.data());
  const cv::Mat forward = (cv::Mat_<double>(2, 3) << rot.matrix[0], rot.matrix[2], rot.matrix[4], rot.matrix[1],
                           rot.matrix[3], rot.matrix[5]);
  const int interpolation = state.range(1) ? cv::INTER_LINEAR : cv::INTER_NEAREST;
  for (auto _ : state) {
    cv::warpAffine(src, dst, forward, dst.size(), interpolation, cv::BORDER_TRANSPARENT);
    benchmark::DoNotOptimize(dst.data);
  }
  cv::setNumThreads(threads);
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_OpenCVWarpAffine)->ArgNames({"degrees", "bilinear"})->Args({30, 1})->Args({90, 1})->Args({30, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ov
