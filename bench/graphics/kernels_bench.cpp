// Copy, fill, alpha blend and masked copy of full-HD 32-bit pictures, with
// the machine's memcpy and memset measured in the same run for comparison,
// and pixman's OVER beside the alpha blend when pixman is installed
// (bench/setup). Every buffer is aligned as the bitmaps align their planes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/kernels/alpha_blend.h"
#include "graphics/kernels/copy_fill.h"
#include "graphics/soft_pixel_bitmap.h"
#include "os/os_memory.h"

#ifdef ORVELLA_BENCH_PIXMAN
#include <pixman.h>
#endif

namespace ov {
namespace {

// Measures the pixel kernels directly on plain vectors, without bitmap objects, locking or
// clipping. Pictures, alpha planes and masks are generated from fixed seeds or formulas before
// each timed loop, so runs see the same data. The alpha blend and the masked copy each go through
// a shared Run function that takes the alpha plane, so the shapes differ only in their coverage.
// Copies and fills report bytes; blends and masked copies report pixels as items.
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int64_t kPixels = int64_t{kWidth} * kHeight;
constexpr size_t kBytes = static_cast<size_t>(kPixels) * 4;

// Allocates as the bitmaps allocate their planes.
template <class T>
struct PlaneAllocator {
  using value_type = T;
  PlaneAllocator() = default;
  // Lets a container convert the allocator to another element type; there is no state to carry
  // over.
  template <class U>
  PlaneAllocator(const PlaneAllocator<U>&) {}
  T* allocate(size_t n) {
    void* p = OSAllocAligned(n * sizeof(T), kPlaneAlignment, 0);
    // A standard container expects allocate to throw on failure and does not test for null.
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { OSFree(p); }
  // With no state, memory from one instance can be freed through another, so vectors may hand over
  // their buffers when moved.
  bool operator==(const PlaneAllocator&) const { return true; }
};
template <class T>
using Plane = std::vector<T, PlaneAllocator<T>>;

Plane<uint32_t> Picture(uint32_t seed) {
  Plane<uint32_t> p(static_cast<size_t>(kPixels));
  std::mt19937 rng(seed);
  for (auto& v : p) v = rng();
  return p;
}

// Alpha with every level: a soft ramp across each row.
Plane<uint8_t> RampAlpha() {
  Plane<uint8_t> a(static_cast<size_t>(kPixels));
  // The level wraps at 256 and shifts by 3 on each row: at y = 1, x = 252 gives 255 and x = 253
  // gives 0.
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) a[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>((x + y * 3) & 0xFF);
  return a;
}

// Alpha like a cut-out brush: opaque inside, clear outside, soft edges.
Plane<uint8_t> ShapeAlpha() {
  Plane<uint8_t> a(static_cast<size_t>(kPixels));
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      const int32_t dx = x - kWidth / 2, dy = y - kHeight / 2;
      // Distance is truncated to whole pixels, so the edge takes only the levels 32 to 224 in
      // steps of 32: 397 pixels from the centre, d is 3 and alpha 96. The squares sum to at most
      // 1,213,200, well within 32 bits.
      const int32_t d = 400 - static_cast<int32_t>(std::sqrt(double(dx * dx + dy * dy)));
      a[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(d <= 0 ? 0 : d >= 8 ? 255 : d * 32);
    }
  return a;
}

// Neighbouring pixels get unrelated levels, so long clear or opaque runs, which fill most of the
// shape, hardly occur here.
Plane<uint8_t> RandomAlpha() {
  Plane<uint8_t> a(static_cast<size_t>(kPixels));
  std::mt19937 rng(7);
  for (auto& v : a) v = static_cast<uint8_t>(rng());
  return a;
}

void BM_Memcpy(benchmark::State& state) {
  auto src = Picture(1), dst = Picture(2);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kBytes);
    // Together these two calls make the compiler treat the written pixels as used, so it can't
    // drop the copy as dead work.
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kBytes});
}
BENCHMARK(BM_Memcpy);

void BM_CopyRect32(benchmark::State& state) {
  auto src = Picture(1), dst = Picture(2);
  for (auto _ : state) {
    CopyRect32(src.data(), dst.data(), 0, 0, 0, 0, kWidth, kHeight, kWidth, kWidth);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kBytes});
}
BENCHMARK(BM_CopyRect32);

void BM_Memset(benchmark::State& state) {
  auto dst = Picture(2);
  for (auto _ : state) {
    std::memset(dst.data(), 0x5A, kBytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kBytes});
}
BENCHMARK(BM_Memset);

void BM_FillRect32(benchmark::State& state) {
  auto dst = Picture(2);
  for (auto _ : state) {
    FillRect32(dst.data(), kWidth, 0, 0, kWidth, kHeight, 0x00123456u);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kBytes});
}
BENCHMARK(BM_FillRect32);

void RunAlphaBlend(benchmark::State& state, const Plane<uint8_t>& alpha) {
  auto src = Picture(1), dst = Picture(2);
  // The values go in by position, so they must follow the parameter order of AlphaBlitParams. The
  // struct holds a raw pointer into alpha, which the callers pass as a temporary that lives until
  // this function returns.
  AlphaBlitParams p{src.data(), 0, 0, 0, 0, kWidth, dst.data(), 0, 0, kWidth, kWidth, kHeight,
                    alpha.data(), nullptr, kWidth, 0, 10};
  for (auto _ : state) {
    AlphaBlendPixels32(p);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
void BM_AlphaBlend32_Ramp(benchmark::State& state) { RunAlphaBlend(state, RampAlpha()); }
void BM_AlphaBlend32_Random(benchmark::State& state) { RunAlphaBlend(state, RandomAlpha()); }
void BM_AlphaBlend32_Shape(benchmark::State& state) { RunAlphaBlend(state, ShapeAlpha()); }
BENCHMARK(BM_AlphaBlend32_Ramp);
BENCHMARK(BM_AlphaBlend32_Random);
BENCHMARK(BM_AlphaBlend32_Shape);

#ifdef ORVELLA_BENCH_PIXMAN
// pixman's OVER of a premultiplied a8r8g8b8 picture carrying the same alpha
// onto the same destination: the reference for the blend above.
void RunPixmanOver(benchmark::State& state, const Plane<uint8_t>& alpha) {
  auto src = Picture(1), dst = Picture(2);
  for (size_t i = 0; i < src.size(); ++i) {
    const uint32_t a = alpha[i];
    // OVER expects colour already multiplied by alpha: red 200 at alpha 128 becomes 100. Dividing
    // by 255 leaves colour unchanged at full alpha and keeps each channel no larger than its
    // alpha.
    const uint32_t r = ((src[i] >> 16) & 0xFF) * a / 255, g = ((src[i] >> 8) & 0xFF) * a / 255, b = (src[i] & 0xFF) * a / 255;
    src[i] = a << 24 | r << 16 | g << 8 | b;
  }
  // The images use the vectors' memory in place, so src and dst must outlive them. The last
  // argument is the row stride in bytes, not pixels.
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, src.data(), kWidth * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, dst.data(), kWidth * 4);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
  state.SetItemsProcessed(state.iterations() * kPixels);
}
void BM_PixmanOver_Ramp(benchmark::State& state) { RunPixmanOver(state, RampAlpha()); }
void BM_PixmanOver_Random(benchmark::State& state) { RunPixmanOver(state, RandomAlpha()); }
void BM_PixmanOver_Shape(benchmark::State& state) { RunPixmanOver(state, ShapeAlpha()); }
BENCHMARK(BM_PixmanOver_Ramp);
BENCHMARK(BM_PixmanOver_Random);
BENCHMARK(BM_PixmanOver_Shape);
#endif

// Mask bits from alpha: set where the alpha is at least 128.
Plane<uint8_t> MaskFrom(const Plane<uint8_t>& alpha, int32_t rowBytes) {
  // The vector starts zeroed, so only the set bits need writing.
  Plane<uint8_t> m(static_cast<size_t>(rowBytes) * kHeight);
  // Bits run from the top of each byte: x = 11 sets 0x10 in byte 1.
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x)
      if (alpha[static_cast<size_t>(y) * kWidth + x] >= 128) m[static_cast<size_t>(y) * rowBytes + x / 8] |= 0x80 >> (x % 8);
  return m;
}

void RunMaskedCopy(benchmark::State& state, const Plane<uint8_t>& alpha, int32_t sourceX) {
  auto src = Picture(1), dst = Picture(2);
  // Rounds the mask row up to a whole number of 16-bit units: 1920 pixels give 241, then 240 bytes
  // after clearing the low bit.
  const int32_t rowBytes = ((kWidth + 15) >> 3) & ~1;
  auto mask = MaskFrom(alpha, rowBytes);
  // Narrowing by the offset keeps the source columns inside the row: from 3, the 1917 pixels end
  // at column 1919.
  const int32_t width = kWidth - sourceX;
  for (auto _ : state) {
    CopyRectThroughMask32(src.data(), dst.data(), mask.data(), sourceX, 0, 0, 0, width, kHeight, kWidth, rowBytes,
                          kWidth);
    benchmark::ClobberMemory();
  }
  // Counts the narrowed width, so the rate per pixel stays comparable with the runs that start at
  // column 0.
  state.SetItemsProcessed(state.iterations() * width * kHeight);
}
void BM_MaskedCopy32_Random(benchmark::State& state) { RunMaskedCopy(state, RandomAlpha(), 0); }
void BM_MaskedCopy32_Shape(benchmark::State& state) { RunMaskedCopy(state, ShapeAlpha(), 0); }
// Column 3 has its bit in the middle of a mask byte, unlike column 0 in the runs above.
void BM_MaskedCopy32_ShapeUnaligned(benchmark::State& state) { RunMaskedCopy(state, ShapeAlpha(), 3); }
BENCHMARK(BM_MaskedCopy32_Random);
BENCHMARK(BM_MaskedCopy32_Shape);
BENCHMARK(BM_MaskedCopy32_ShapeUnaligned);

}  // namespace
}  // namespace ov
