// Loading a large PNG or JPEG through the codecs against the library's own
// decode of the same bytes into memory. The codecs should cost at most 10 %
// more (compare the *_Codec and *_Library times); a JPEG at most 5 % more
// than the library alone decoding to RGB.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <random>
#include <vector>

#include "graphics/codecs/codec_support.h"
#include "graphics/codecs/jpeg_codec.h"
#include "graphics/codecs/png_codec.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

// Smooth shapes with grain, compressing like a photograph.
std::vector<uint32_t> PhotoLike() {
  std::vector<uint32_t> px(size_t(kWidth) * kHeight);
  std::mt19937 rng(1);
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) {
      const uint32_t grain = rng() & 7;
      const uint32_t r = (x * 255 / kWidth + grain) & 255, g = (y * 255 / kHeight + grain) & 255,
                     b = ((x ^ y) >> 4) & 255;
      px[size_t(y) * kWidth + x] = r << 16 | g << 8 | b;
    }
  return px;
}

const std::vector<uint8_t>& PNGFile() {
  static const std::vector<uint8_t> file = [] {
    auto px = PhotoLike();
    ov::MemoryImageSink sink;
    ov::SavePNG(sink, px.data(), kWidth * 4, kWidth, kHeight, false);
    return sink.bytes();
  }();
  return file;
}

const std::vector<uint8_t>& JPEGFile() {
  static const std::vector<uint8_t> file = [] {
    auto px = PhotoLike();
    ov::JPEGSaveParams p;
    p.pixels = px.data(), p.row_bytes = kWidth * 4, p.width = kWidth, p.height = kHeight, p.quality = 90;
    ov::SaveJPEGToMemory(p);
    std::vector<uint8_t> out(p.data, p.data + p.size);
    ov::FreeEncodedImage(p.image);
    return out;
  }();
  return file;
}

void BM_PNG_Codec(benchmark::State& state) {
  const auto& file = PNGFile();
  for (auto _ : state) {
    ov::MemoryImageStream s(file);
    int32_t w, h, alpha, rc;
    uint32_t* px = nullptr;
    ov::LoadPNG(s, false, &w, &h, &px, &alpha, &rc);
    if (rc) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(px);
    ov::FreeImageBuffer(px);
  }
}

struct MemoryReader {
  const uint8_t* data;
  size_t pos;
};

// The library on its own: RGB rows straight into one buffer, allocated as
// the codecs allocate pictures so that only the decoding differs.
void BM_PNG_Library(benchmark::State& state) {
  const auto& file = PNGFile();
  for (auto _ : state) {
    MemoryReader in{file.data(), 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &in, [](png_structp p, png_bytep d, size_t n) {
      auto* r = static_cast<MemoryReader*>(png_get_io_ptr(p));
      std::memcpy(d, r->data + r->pos, n);
      r->pos += n;
    });
    png_read_info(png, info);
    const size_t row = png_get_rowbytes(png, info);
    auto* out = static_cast<uint8_t*>(ov::AllocImageBuffer(row * kHeight));
    for (int y = 0; y < kHeight; y++) png_read_row(png, out + row * size_t(y), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(out);
    ov::FreeImageBuffer(out);
  }
}

void DecodeJPEGCodec(const std::vector<uint8_t>& file, benchmark::State& state) {
  int32_t w, h;
  uint32_t* px = nullptr;
  if (ov::LoadJPEG(file.data(), file.size(), false, &w, &h, &px)) state.SkipWithError("decode failed");
  benchmark::DoNotOptimize(px);
  ov::FreeImageBuffer(px);
}

void DecodeJPEGLibrary(const std::vector<uint8_t>& file) {
  jpeg_decompress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, file.data(), file.size());
  jpeg_read_header(&c, TRUE);
  c.out_color_space = JCS_RGB;
  jpeg_start_decompress(&c);
  const size_t row = size_t(c.output_width) * c.output_components;
  auto* out = static_cast<uint8_t*>(ov::AllocImageBuffer(row * c.output_height));
  while (c.output_scanline < c.output_height) {
    JSAMPROW r = out + row * c.output_scanline;
    jpeg_read_scanlines(&c, &r, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  benchmark::DoNotOptimize(out);
  ov::FreeImageBuffer(out);
}

void BM_JPEG_Codec(benchmark::State& state) {
  const auto& file = JPEGFile();
  for (auto _ : state) DecodeJPEGCodec(file, state);
}

void BM_JPEG_Library(benchmark::State& state) {
  const auto& file = JPEGFile();
  for (auto _ : state) DecodeJPEGLibrary(file);
}

double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Both decodes in turn, each timed by the processor time it used (page
// clearing in the kernel included): a shared, loaded machine shifts both
// alike, so the ratio holds where the separate wall times above wander.
// Reports the best and the median of each and the ratio of the medians.
void BM_JPEG_Interleaved(benchmark::State& state) {
  const auto& file = JPEGFile();
  std::vector<double> library, codec;
  for (auto _ : state) {
    double t = ThreadSeconds();
    DecodeJPEGLibrary(file);
    library.push_back(ThreadSeconds() - t);
    t = ThreadSeconds();
    DecodeJPEGCodec(file, state);
    codec.push_back(ThreadSeconds() - t);
  }
  auto best_median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return std::pair{v.front() * 1e3, v[v.size() / 2] * 1e3};
  };
  const auto [library_best, library_median] = best_median(library);
  const auto [codec_best, codec_median] = best_median(codec);
  state.counters["lib_best_ms"] = library_best;
  state.counters["lib_med_ms"] = library_median;
  state.counters["codec_best_ms"] = codec_best;
  state.counters["codec_med_ms"] = codec_median;
  state.counters["ratio"] = codec_median / library_median;
}

BENCHMARK(BM_PNG_Library)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PNG_Codec)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_JPEG_Library)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_JPEG_Codec)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_JPEG_Interleaved)->Unit(benchmark::kMillisecond)->MinTime(4.0);

}  // namespace
