/*
 * Runs the two blur passes: bytes become floats, a horizontal pass weights neighbours within a
 * row, and a vertical pass combines several such rows back into bytes. Each public function lets
 * an AVX2 routine take as many whole groups of eight as fit, and that routine returns how far it
 * got. The plain loop then finishes from that index, or does the whole row when no vector path
 * ran. Both paths must give identical values, since one row can be split between them.
 */
#include "imaging/blur_rows.h"

#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Enables AVX2 and FMA for the marked functions alone, so the rest can run on older processors.
// They may be called only once HasAvx2 has returned true.
#define ORVELLA_BLUR_AVX2 __attribute__((target("avx2,fma")))
#define ORVELLA_BLUR_VECTOR 1
#endif

namespace ov {

namespace {

// Read on each call, so a change affects only the rows processed afterwards.
bool g_plain = false;

// The sum is a non-negative integer at most 255 * 2^shift.
inline float Shifted(float sum, float scale) { return std::floor(sum * scale); }

void BytesToFloatsPlain(const uint8_t* bytes, float* out, int32_t begin, int32_t count) {
  for (int32_t j = begin; j < count; ++j) out[j] = float(bytes[j]);
}

void HorizontalPlain(const float* ext, float* out, int32_t begin, int32_t count, int32_t channels, const BlurTaps& t) {
  for (int32_t j = begin; j < count; ++j) {
    float sum = 0.0f;
    const float* p = ext + j;
    // Stepping by channels stays within one colour: with 3 channels and 3 taps, out[0] reads
    // ext[0], ext[3] and ext[6]. Weights 1, 2, 1 with scale 0.25 over 10, 20, 31 sum to 81, which
    // gives 20.
    for (int32_t i = 0; i < t.count; ++i) sum += t.weights[i] * p[intptr_t(i) * channels];
    // Flooring here keeps the value an integer, which the vertical pass needs for its own sums to
    // be exact.
    out[j] = Shifted(sum, t.scale);
  }
}

void VerticalPlain(const float* const* rows, uint8_t* out, int32_t begin, int32_t count, const BlurTaps& t,
                   uint32_t fourBytes) {
  uint8_t keep[4];
  std::memcpy(keep, &fourBytes, 4);
  for (int32_t j = begin; j < count; ++j) {
    float sum = 0.0f;
    for (int32_t i = 0; i < t.count; ++i) sum += t.weights[i] * rows[i][j];
    // The mask follows the absolute index j, so a tail that starts at a multiple of 8 is still in
    // step with the vector part.
    out[j] = uint8_t(uint8_t(Shifted(sum, t.scale)) & keep[j & 3]);
  }
}

#if ORVELLA_BLUR_VECTOR

bool HasAvx2() {
  // Checked once and kept. FMA is tested separately because it has its own processor flag.
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return has;
}

ORVELLA_BLUR_AVX2 int32_t BytesToFloatsAvx2(const uint8_t* bytes, float* out, int32_t count) {
  int32_t j = 0;
  // Each step loads exactly 8 bytes, so nothing past count is read.
  for (; j + 8 <= count; j += 8)
    _mm256_storeu_ps(out + j, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + j)))));
  return j;
}

// N accumulators of 8 floats: enough independent sums to keep both FMA
// units busy through the four cycles each addition waits for the last.
template <int N>
ORVELLA_BLUR_AVX2 inline void HorizontalBlock(const float* ext, float* out, int32_t channels, const BlurTaps& t,
                                              __m256 scale) {
  __m256 a[N];
#pragma GCC unroll 8
  for (int n = 0; n < N; ++n) a[n] = _mm256_setzero_ps();
  const float* p = ext;
  for (int32_t i = 0; i < t.count; ++i, p += channels) {
    const __m256 w = _mm256_broadcast_ss(t.weights + i);
#pragma GCC unroll 8
    // A fused multiply-add skips the rounding of the product. As all values here are exact
    // integers, the sum still equals that of the plain loop.
    for (int n = 0; n < N; ++n) a[n] = _mm256_fmadd_ps(w, _mm256_loadu_ps(p + 8 * n), a[n]);
  }
#pragma GCC unroll 8
  for (int n = 0; n < N; ++n) _mm256_storeu_ps(out + 8 * n, _mm256_floor_ps(_mm256_mul_ps(a[n], scale)));
}

ORVELLA_BLUR_AVX2 int32_t HorizontalAvx2(const float* ext, float* out, int32_t count, int32_t channels,
                                         const BlurTaps& t) {
  const __m256 scale = _mm256_set1_ps(t.scale);
  int32_t j = 0;
  // Wide blocks first, then single vectors: a count of 100 is done as one block of 64 and four of
  // 8, leaving entries 96 to 99 to the plain loop.
  for (; j + 64 <= count; j += 64) HorizontalBlock<8>(ext + j, out + j, channels, t, scale);
  for (; j + 8 <= count; j += 8) HorizontalBlock<1>(ext + j, out + j, channels, t, scale);
  return j;
}

// Eight sums truncated to bytes, in order, masked.
ORVELLA_BLUR_AVX2 inline void StoreBytes8(uint8_t* out, __m256 sum, __m256 scale, __m128i keep) {
  // Truncation equals the floor of the plain path because the sums are never negative.
  const __m256i v = _mm256_cvttps_epi32(_mm256_mul_ps(sum, scale));
  // The two halves are packed as separate 128-bit registers to keep sums 0 to 3 ahead of 4 to 7. A
  // 256-bit pack works within each half and would mix the order.
  const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_and_si128(_mm_packus_epi16(words, words), keep));
}

template <int N>
ORVELLA_BLUR_AVX2 inline void VerticalBlock(const float* const* rows, int32_t j, uint8_t* out, const BlurTaps& t,
                                            __m256 scale, __m128i keep) {
  __m256 a[N];
#pragma GCC unroll 8
  for (int n = 0; n < N; ++n) a[n] = _mm256_setzero_ps();
  for (int32_t i = 0; i < t.count; ++i) {
    // The caller has already advanced out by j, but rows is a list of pointers, so the offset is
    // added to each row here.
    const float* p = rows[i] + j;
    const __m256 w = _mm256_broadcast_ss(t.weights + i);
#pragma GCC unroll 8
    for (int n = 0; n < N; ++n) a[n] = _mm256_fmadd_ps(w, _mm256_loadu_ps(p + 8 * n), a[n]);
  }
#pragma GCC unroll 8
  for (int n = 0; n < N; ++n) StoreBytes8(out + 8 * n, a[n], scale, keep);
}

ORVELLA_BLUR_AVX2 int32_t VerticalAvx2(const float* const* rows, uint8_t* out, int32_t count, const BlurTaps& t,
                                       uint32_t fourBytes) {
  const __m256 scale = _mm256_set1_ps(t.scale);
  // Repeats the four mask bytes in memory order. Steps of 8 and 64 are multiples of 4, so each
  // block starts at the first mask byte, matching keep[j & 3].
  const __m128i keep = _mm_set1_epi32(int32_t(fourBytes));
  int32_t j = 0;
  for (; j + 64 <= count; j += 64) VerticalBlock<8>(rows, j, out + j, t, scale, keep);
  for (; j + 8 <= count; j += 8) VerticalBlock<1>(rows, j, out + j, t, scale, keep);
  return j;
}

#endif

}  // namespace

void UsePlainBlurRows(bool plain) { g_plain = plain; }

void BytesToFloats(const uint8_t* bytes, float* out, int32_t count) {
  int32_t done = 0;
#if ORVELLA_BLUR_VECTOR
  if (!g_plain && HasAvx2()) done = BytesToFloatsAvx2(bytes, out, count);
#endif
  BytesToFloatsPlain(bytes, out, done, count);
}

void BlurRowHorizontal(const float* extended, float* out, int32_t count, int32_t channels, const BlurTaps& taps) {
  int32_t done = 0;
#if ORVELLA_BLUR_VECTOR
  if (!g_plain && HasAvx2()) done = HorizontalAvx2(extended, out, count, channels, taps);
#endif
  HorizontalPlain(extended, out, done, count, channels, taps);
}

void BlurRowVertical(const float* const* rows, uint8_t* out, int32_t count, const BlurTaps& taps,
                     uint32_t fourBytes) {
  int32_t done = 0;
#if ORVELLA_BLUR_VECTOR
  if (!g_plain && HasAvx2()) done = VerticalAvx2(rows, out, count, taps, fourBytes);
#endif
  VerticalPlain(rows, out, done, count, taps, fourBytes);
}

}  // namespace ov
