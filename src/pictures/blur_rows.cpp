/*
 * Blurs one row of bytes at a time, either along the row or down a stack of rows, by summing
 * weighted samples, scaling the sum and truncating it to a byte. On x86 the AVX2 loops take blocks
 * of 32 bytes and report how far they got, and the plain loops finish the row from there. The
 * plain loops do the whole row when the processor lacks AVX2 or FMA, or after
 * UsePlainBlurRows(true).
 */
#include "pictures/blur_rows.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORVELLA_BLUR_AVX2 __attribute__((target("avx2,fma")))
#define ORVELLA_BLUR_VECTOR 1
#endif

namespace ov {

namespace {

// Read at the start of each row call, so a change takes effect from the next row.
bool g_plain = false;

inline uint8_t ToByte(float sum, float scale) {
  // The sum is a non-negative integer at most 255 * 2^shift.
  return uint8_t(int32_t(sum * scale));
}

// Here count is in bytes, not pixels. Taps step by the channel count and so stay within one
// channel: with 4 channels and 3 taps, byte 5 sums ext[5], ext[9] and ext[13]. The extended row
// must hold count + (taps - 1) * channels floats.
void HorizontalPlain(const float* ext, uint8_t* out, int32_t begin, int32_t count, int32_t channels,
                     const BlurTaps& t) {
  for (int32_t j = begin; j < count; ++j) {
    float sum = 0.0f;
    const float* p = ext + j;
    for (int32_t i = 0; i < t.count; ++i) sum += t.weights[i] * p[intptr_t(i) * channels];
    out[j] = ToByte(sum, t.scale);
  }
}

// Needs one row pointer per tap, each with at least count readable bytes.
void VerticalPlain(const uint8_t* const* rows, uint8_t* out, int32_t begin, int32_t count, const BlurTaps& t) {
  for (int32_t j = begin; j < count; ++j) {
    float sum = 0.0f;
    for (int32_t i = 0; i < t.count; ++i) sum += t.weights[i] * float(rows[i][j]);
    out[j] = ToByte(sum, t.scale);
  }
}

#if ORVELLA_BLUR_VECTOR

// 32 sums scaled, truncated and stored as bytes in order.
ORVELLA_BLUR_AVX2 inline void Store32(uint8_t* out, __m256 a0, __m256 a1, __m256 a2, __m256 a3, __m256 scale) {
  // Truncates rather than rounds, to match the cast in ToByte.
  const __m256i i0 = _mm256_cvttps_epi32(_mm256_mul_ps(a0, scale));
  const __m256i i1 = _mm256_cvttps_epi32(_mm256_mul_ps(a1, scale));
  const __m256i i2 = _mm256_cvttps_epi32(_mm256_mul_ps(a2, scale));
  const __m256i i3 = _mm256_cvttps_epi32(_mm256_mul_ps(a3, scale));
  const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(i0, i1), _mm256_packus_epi32(i2, i3));
  // The pack instructions work within 128-bit halves, leaving the four low quarters first and the
  // four high ones after them. This order interleaves them back into a0, a1, a2, a3.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permutevar8x32_epi32(bytes, order));
}

// Returns the number of bytes written, a multiple of 32. For a count of 100 it returns 96, and the
// plain loop does the last 4.
ORVELLA_BLUR_AVX2 int32_t HorizontalAvx2(const float* ext, uint8_t* out, int32_t count, int32_t channels,
                                         const BlurTaps& t) {
  const __m256 scale = _mm256_set1_ps(t.scale);
  int32_t j = 0;
  for (; j + 32 <= count; j += 32) {
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    const float* p = ext + j;
    for (int32_t i = 0; i < t.count; ++i, p += channels) {
      const __m256 w = _mm256_broadcast_ss(t.weights + i);
      a0 = _mm256_fmadd_ps(w, _mm256_loadu_ps(p), a0);
      a1 = _mm256_fmadd_ps(w, _mm256_loadu_ps(p + 8), a1);
      a2 = _mm256_fmadd_ps(w, _mm256_loadu_ps(p + 16), a2);
      a3 = _mm256_fmadd_ps(w, _mm256_loadu_ps(p + 24), a3);
    }
    Store32(out + j, a0, a1, a2, a3, scale);
  }
  return j;
}

ORVELLA_BLUR_AVX2 inline __m256 Widen8(const uint8_t* p) {
  // Loads exactly 8 bytes, so the last call in a block does not read past its 32 bytes.
  return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

ORVELLA_BLUR_AVX2 int32_t VerticalAvx2(const uint8_t* const* rows, uint8_t* out, int32_t count, const BlurTaps& t) {
  const __m256 scale = _mm256_set1_ps(t.scale);
  int32_t j = 0;
  for (; j + 32 <= count; j += 32) {
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    for (int32_t i = 0; i < t.count; ++i) {
      const uint8_t* p = rows[i] + j;
      const __m256 w = _mm256_broadcast_ss(t.weights + i);
      a0 = _mm256_fmadd_ps(w, Widen8(p), a0);
      a1 = _mm256_fmadd_ps(w, Widen8(p + 8), a1);
      a2 = _mm256_fmadd_ps(w, Widen8(p + 16), a2);
      a3 = _mm256_fmadd_ps(w, Widen8(p + 24), a3);
    }
    Store32(out + j, a0, a1, a2, a3, scale);
  }
  return j;
}

bool HasAvx2() {
  // Tested once and remembered. Both features are needed because the vector functions are compiled
  // for both.
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return has;
}

#endif

}  // namespace

void UsePlainBlurRows(bool plain) { g_plain = plain; }

void BlurRowHorizontal(const float* extended, uint8_t* out, int32_t count, int32_t channels, const BlurTaps& taps) {
  int32_t done = 0;
#if ORVELLA_BLUR_VECTOR
  if (!g_plain && HasAvx2()) done = HorizontalAvx2(extended, out, count, channels, taps);
#endif
  HorizontalPlain(extended, out, done, count, channels, taps);
}

void BlurRowVertical(const uint8_t* const* rows, uint8_t* out, int32_t count, const BlurTaps& taps) {
  int32_t done = 0;
#if ORVELLA_BLUR_VECTOR
  if (!g_plain && HasAvx2()) done = VerticalAvx2(rows, out, count, taps);
#endif
  VerticalPlain(rows, out, done, count, taps);
}

}  // namespace ov
