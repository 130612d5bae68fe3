/*
 * Combines rectangles of pixels under 8-bit alpha: blending, copying where alpha is not 0,
 * composing with a destination alpha, and drawing a colour or picture through coverage in several
 * modes. Each exported function picks a depth type, which supplies pixel size, conversion and
 * arithmetic to a shared template; format and mode are resolved once per call, outside the pixel
 * loops. Blends in 32-bit formats that need no conversion go to a row kernel chosen by processor
 * on first use. No bounds are checked here, so rectangles must already be clipped to every plane
 * they touch.
 */
#include "graphics/kernels/alpha_blend.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "graphics/kernels/format_dispatch.h"
#include "graphics/kernels/pixel_layouts.h"
#include "graphics/kernels/vector_lanes.h"

namespace ov {

namespace {

// The two pixel depths behind one set of kernel bodies.
struct Depth32 {
  using Pixel = uint32_t;
  // From and To convert between the stored value and the working layout, red in bits 16 to 23,
  // green in 8 to 15, blue in 0 to 7. Blending happens between the two calls.
  template <int32_t F>
  static uint32_t From(uint32_t p) { return PixelFromNative32(F, p); }
  template <int32_t F>
  static Pixel To(uint32_t v) { return PixelToNative32(F, v); }
  static uint32_t Blend(uint32_t d, uint32_t c, uint32_t a) { return Blend32(d, c, a); }
  static void Channels(uint32_t v, uint32_t ch[3]) {
    ch[0] = (v >> 16) & 0xFF;
    ch[1] = (v >> 8) & 0xFF;
    ch[2] = v & 0xFF;
  }
  // Each channel must be at most 255, or it spills into its neighbour; AlphaCompose clamps before
  // calling.
  static uint32_t Pack(const uint32_t ch[3]) { return (ch[0] << 16) | (ch[1] << 8) | ch[2]; }
  template <class Fn>
  static void WithFormat(int32_t format, Fn&& fn) { WithFormat32(format, fn); }
};

struct Depth16 {
  using Pixel = uint16_t;
  template <int32_t F>
  static uint32_t From(uint32_t p) { return PixelFromNative16(F, p); }
  template <int32_t F>
  static Pixel To(uint32_t v) { return static_cast<uint16_t>(PixelToNative16(F, v)); }
  static uint32_t Blend(uint32_t d, uint32_t c, uint32_t a) { return Blend565(d, c, static_cast<int32_t>(a)); }
  // Channels come out widened to 8 bits, so AlphaCompose can use the same arithmetic and limits as
  // at 32 bits; Pack narrows them again.
  static void Channels(uint32_t v, uint32_t ch[3]) {
    ch[0] = Red8Of565(v);
    ch[1] = Green8Of565(v);
    ch[2] = Blue8Of565(v);
  }
  static uint32_t Pack(const uint32_t ch[3]) { return Pack565(ch[0], ch[1], ch[2]); }
  template <class Fn>
  static void WithFormat(int32_t format, Fn&& fn) { WithFormat16(format, fn); }
};

// Rows of a blit: source, source alpha and destination advanced together.
template <class D, class RowFn>
void ForEachBlitRow(const AlphaBlitParams& p, RowFn&& row) {
  using P = typename D::Pixel;
  const P* s = RowAt(static_cast<const P*>(p.sourcePixels), p.sourceRowLength, p.sourceX, p.sourceY);
  P* d = RowAt(static_cast<P*>(p.destPixels), p.destRowLength, p.destX, p.destY);
  // The alpha plane has its own origin, and its stride counts bytes where the two pixel strides
  // count pixels.
  const uint8_t* a = ByteRowAt<uint8_t>(p.sourceAlpha, p.sourceAlphaRowBytes, p.alphaX, p.alphaY);
  for (int32_t j = 0; j < p.height; ++j) {
    // The row number is passed for callers that follow a further plane, as AlphaCompose does with
    // the destination alpha.
    row(j, s, a, d);
    s += p.sourceRowLength;
    d += p.destRowLength;
    a += p.sourceAlphaRowBytes;
  }
}

// Format 10 needs no conversion, so the row runs eight pixels per step in
// 16-bit lanes: per channel (d * (256 - a) + s * a) >> 8, the same number as
// d + (((s - d) * a) >> 8), never above 65280 before the shift. Alpha 0 keeps
// the destination and 255 takes the source value whole, top byte included:
// a block of eight clear pixels is skipped and one of eight opaque pixels
// copied, which is most of a cut-out picture.
__attribute__((always_inline)) inline U32x4 BlendFour(U32x4 sv, U32x4 dv, U32x4 alpha) {
  // The multiplication copies each alpha into all four bytes of its pixel, 0x80 becoming
  // 0x80808080, so every channel meets its own weight after widening.
  const U16x16 a16 = __builtin_convertvector(reinterpret_cast<U8x16>(alpha * 0x01010101u), U16x16);
  const U16x16 s16 = __builtin_convertvector(reinterpret_cast<U8x16>(sv), U16x16);
  const U16x16 d16 = __builtin_convertvector(reinterpret_cast<U8x16>(dv), U16x16);
  // For d = 100, s = 200 and a = 128 this is (12800 + 25600) >> 8 = 150.
  const U16x16 mixed = (d16 * (256 - a16) + s16 * a16) >> 8;
  U32x4 out = reinterpret_cast<U32x4>(__builtin_convertvector(mixed, U8x16)) & 0x00FFFFFFu;
  // The formula alone falls short at full alpha: s = 255 over d = 0 gives 65025 >> 8 = 254. Opaque
  // lanes therefore take the source itself.
  out = SelectLanes(reinterpret_cast<U32x4>(alpha == 255), sv, out);
  // At alpha 0 the channels would come out right, but the mask above has cleared the top byte;
  // taking the old pixel keeps it.
  return SelectLanes(reinterpret_cast<U32x4>(alpha == 0), dv, out);
}

__attribute__((always_inline)) inline void BlendRowBody(const uint32_t* s, const uint8_t* a, uint32_t* d,
                                                        int32_t width) {
  int32_t i = 0;
  for (; i + 8 <= width; i += 8) {
    uint64_t block;
    // Eight alphas are read as one number, so a single comparison settles a wholly clear or wholly
    // opaque block. memcpy allows any alignment.
    std::memcpy(&block, a + i, sizeof block);
    if (block == 0) continue;
    if (block == ~uint64_t{0}) {
      StoreLanes(d + i, LoadLanes<U32x4>(s + i));
      StoreLanes(d + i + 4, LoadLanes<U32x4>(s + i + 4));
      continue;
    }
    const U32x4 lo = {a[i], a[i + 1], a[i + 2], a[i + 3]};
    const U32x4 hi = {a[i + 4], a[i + 5], a[i + 6], a[i + 7]};
    StoreLanes(d + i, BlendFour(LoadLanes<U32x4>(s + i), LoadLanes<U32x4>(d + i), lo));
    StoreLanes(d + i + 4, BlendFour(LoadLanes<U32x4>(s + i + 4), LoadLanes<U32x4>(d + i + 4), hi));
  }
  // At most seven pixels are left. They follow the same three cases as the lanes, so a pixel's
  // result does not depend on its column.
  for (; i < width; ++i) {
    const uint32_t alpha = a[i];
    if (alpha == 255) d[i] = s[i];
    else if (alpha != 0) d[i] = Blend32(d[i], s[i], alpha);
  }
}

#if defined(__x86_64__)
// The same numbers with the processor's own operations: SSE2, which every
// x86-64 has, four pixels per register; AVX2 eight.
__attribute__((always_inline)) inline __m128i BlendFourSSE2(__m128i sv, __m128i dv, uint32_t alpha4) {
  const __m128i zero = _mm_setzero_si128();
  // alpha4 holds four alphas, the first pixel's in the lowest byte. Doubling bytes and then 16-bit
  // pairs turns a0 a1 a2 a3 into four copies of each.
  __m128i a = _mm_cvtsi32_si128(static_cast<int>(alpha4));
  a = _mm_unpacklo_epi8(a, a);
  a = _mm_unpacklo_epi16(a, a);  // each pixel's alpha in its four bytes
  const __m128i aLo = _mm_unpacklo_epi8(a, zero), aHi = _mm_unpackhi_epi8(a, zero);
  const __m128i k256 = _mm_set1_epi16(256);
  // The weights add up to 256, so the sum is at most 255 * 256 = 65280 and the low 16 bits that
  // mullo keeps are the whole product. The shift must be the logical one: sums above 32767 would
  // count as negative in an arithmetic shift.
  const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(dv, zero), _mm_sub_epi16(k256, aLo)),
                                                  _mm_mullo_epi16(_mm_unpacklo_epi8(sv, zero), aLo)),
                                    8);
  const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(dv, zero), _mm_sub_epi16(k256, aHi)),
                                                  _mm_mullo_epi16(_mm_unpackhi_epi8(sv, zero), aHi)),
                                    8);
  // After the shift each lane is at most 255, so the saturating pack changes no value.
  __m128i out = _mm_and_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(0x00FFFFFF));
  // The four bytes of a pixel in `a` are equal, so a 32-bit comparison selects whole pixels: all
  // ones means 255, all zeros means 0.
  const __m128i opaque = _mm_cmpeq_epi32(a, _mm_set1_epi32(-1));
  const __m128i clear = _mm_cmpeq_epi32(a, zero);
  out = _mm_or_si128(_mm_and_si128(opaque, sv), _mm_andnot_si128(opaque, out));
  return _mm_or_si128(_mm_and_si128(clear, dv), _mm_andnot_si128(clear, out));
}

void BlendRowBaseline(const uint32_t* s, const uint8_t* a, uint32_t* d, int32_t width) {
  int32_t i = 0;
  for (; i + 8 <= width; i += 8) {
    uint64_t block;
    std::memcpy(&block, a + i, sizeof block);
    if (block == 0) continue;
    const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 4));
    if (block == ~uint64_t{0}) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), s0);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 4), s1);
      continue;
    }
    const __m128i d0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i d1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i + 4));
    // x86 is little-endian, so the low half of the block holds the alphas of the first four pixels
    // and the high half those of the next four.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), BlendFourSSE2(s0, d0, static_cast<uint32_t>(block)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 4), BlendFourSSE2(s1, d1, static_cast<uint32_t>(block >> 32)));
  }
  // Fewer than eight pixels remain, so only the scalar tail of BlendRowBody runs.
  BlendRowBody(s + i, a + i, d + i, width - i);
}

// The target attribute compiles this one function for AVX2 whatever the build flags are, so it may
// be called only after HasAVX2 has returned true.
__attribute__((target("avx2"))) void BlendRowAVX2(const uint32_t* s, const uint8_t* a, uint32_t* d, int32_t width) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i k256 = _mm256_set1_epi16(256);
  // The byte shuffle works inside each 128-bit half, which is why the indices run from 0 to 12
  // twice instead of continuing to 28.
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0, 0, 0, 0, 4, 4, 4, 4, 8,
                                          8, 8, 8, 12, 12, 12, 12);
  int32_t i = 0;
  for (; i + 8 <= width; i += 8) {
    uint64_t block;
    std::memcpy(&block, a + i, sizeof block);
    if (block == 0) continue;
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    if (block == ~uint64_t{0}) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), sv);
      continue;
    }
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    // Each of the eight alphas gets a 32-bit lane of its own. This form also serves the
    // comparisons with 255 and 0 below.
    const __m256i a32 = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(block)));
    const __m256i av = _mm256_shuffle_epi8(a32, spread);  // each pixel's alpha in its four bytes
    // Unpacking works within the 128-bit halves and so does the pack below; the two cancel out and
    // the pixels return in their original order.
    const __m256i aLo = _mm256_unpacklo_epi8(av, zero), aHi = _mm256_unpackhi_epi8(av, zero);
    const __m256i lo = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(dv, zero), _mm256_sub_epi16(k256, aLo)),
                         _mm256_mullo_epi16(_mm256_unpacklo_epi8(sv, zero), aLo)),
        8);
    const __m256i hi = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(dv, zero), _mm256_sub_epi16(k256, aHi)),
                         _mm256_mullo_epi16(_mm256_unpackhi_epi8(sv, zero), aHi)),
        8);
    __m256i out = _mm256_and_si256(_mm256_packus_epi16(lo, hi), _mm256_set1_epi32(0x00FFFFFF));
    // The comparison gives all ones or all zeros per pixel, so the bytewise select never mixes two
    // pixels. Source and destination are taken whole, top byte included.
    out = _mm256_blendv_epi8(out, sv, _mm256_cmpeq_epi32(a32, _mm256_set1_epi32(255)));
    out = _mm256_blendv_epi8(out, dv, _mm256_cmpeq_epi32(a32, zero));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), out);
  }
  BlendRowBody(s + i, a + i, d + i, width - i);
}
#else
// On other processors the portable lanes handle the whole row.
void BlendRowBaseline(const uint32_t* s, const uint8_t* a, uint32_t* d, int32_t width) { BlendRowBody(s, a, d, width); }
#endif

bool HasAVX2() {
#if defined(__x86_64__)
  // Fills in the processor data the next call reads; this is required if the code should run
  // before static constructors have finished.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// Chosen once, at the first blend, by a plain test of the processor: no
// loader-time resolver, which would run before sanitizer run-times are ready.
BlendRowFn ChooseBlendRow() {
#if defined(__x86_64__)
  if (HasAVX2()) return BlendRowAVX2;
#endif
  return BlendRowBaseline;
}

void BlendRowARGB(const uint32_t* s, const uint8_t* a, uint32_t* d, int32_t width) {
  // A function-local static is initialised once, even when several threads make the first call
  // together.
  static const BlendRowFn row = ChooseBlendRow();
  row(s, a, d, width);
}

template <class D>
void AlphaBlend(const AlphaBlitParams& p) {
  using P = typename D::Pixel;
  if constexpr (sizeof(P) == 4) {
    // The row kernels treat the stored value as the working layout and clear the top byte of mixed
    // pixels. A further 32-bit format that needs conversion must be added to this test, or its
    // pixels would be mixed unconverted.
    if (p.format != PIXFMT_BGRA32 && p.format != PIXFMT_RGBA32 && p.format != PIXFMT_ABGR32) {
      ForEachBlitRow<D>(p, [&](int32_t, const P* s, const uint8_t* a, P* d) { BlendRowARGB(s, a, d, p.width); });
      return;
    }
  }
  D::WithFormat(p.format, [&](auto f) {
    constexpr int32_t F = decltype(f)::value;
    ForEachBlitRow<D>(p, [&](int32_t, const P* s, const uint8_t* a, P* d) {
      for (int32_t i = 0; i < p.width; ++i) {
        const uint32_t alpha = a[i];
        if (alpha == 0) continue;
        // Opaque pixels are copied in stored form, which skips two conversions and keeps bits the
        // working layout does not carry.
        if (alpha == 255) {
          d[i] = s[i];
          continue;
        }
        // Both pixels are converted, mixed in the working layout and converted back. F is a
        // compile-time constant, so the format is not tested per pixel.
        d[i] = D::template To<F>(D::Blend(D::template From<F>(d[i]), D::template From<F>(s[i]), alpha));
      }
    });
  });
}

// Alpha acts as a yes-or-no mask: 1 copies as surely as 255. Stored values move unchanged, so no
// format is needed.
template <class D>
void AlphaCopy(const AlphaBlitParams& p) {
  using P = typename D::Pixel;
  ForEachBlitRow<D>(p, [&](int32_t, const P* s, const uint8_t* a, P* d) {
    // Pixels with alpha 0 are written back with their own value, so the whole rectangle is stored
    // to, not just the copied part.
    for (int32_t i = 0; i < p.width; ++i) d[i] = a[i] ? s[i] : d[i];
  });
}

// The composed alpha of a over d: min(255, (255a + 127 + (255 - a)d) / 255).
inline uint32_t ComposedAlpha(uint32_t a, uint32_t d) { return std::min<uint32_t>(255, (255 * a + 127 + (255 - a) * d) / 255); }

// Puts the source over a destination that has its own transparency, weighing each colour by its
// share of the combined alpha. The destination alpha is only read, never updated here.
template <class D>
void AlphaCompose(const AlphaBlitParams& p) {
  using P = typename D::Pixel;
  D::WithFormat(p.format, [&](auto f) {
    constexpr int32_t F = decltype(f)::value;
    ForEachBlitRow<D>(p, [&](int32_t j, const P* s, const uint8_t* a, P* d) {
      const uint8_t* da =
          p.destAlpha ? ByteRowAt<uint8_t>(p.destAlpha, p.destAlphaRowBytes, p.destX, p.destY + j) : nullptr;
      for (int32_t i = 0; i < p.width; ++i) {
        const uint32_t alpha = a[i];
        // Leaving at 0 also protects the division below: from alpha 1 upwards A is at least 1.
        if (alpha == 0) continue;
        if (alpha == 255) {
          d[i] = s[i];
          continue;
        }
        const uint32_t dAlpha = da ? da[i] : 0;
        const uint32_t A = ComposedAlpha(alpha, dAlpha);
        // The destination's share is what the source lets through. With alpha 128 over 128, A is
        // 49023 / 255 = 192 and w is 16383 / 255 = 64.
        const uint32_t w = ((255 - alpha) * dAlpha + 127) / 255;
        uint32_t sc[3], tc[3], out[3];
        D::Channels(D::template From<F>(s[i]), sc);
        D::Channels(D::template From<F>(d[i]), tc);
        // With those weights, source 200 over destination 100 gives (25600 + 6400 + 127) / 192 =
        // 167. The clamp keeps a channel within the 8 bits Pack relies on.
        for (int k = 0; k < 3; ++k) out[k] = std::min<uint32_t>(255, (sc[k] * alpha + tc[k] * w + 127) / A);
        d[i] = D::template To<F>(D::Pack(out));
      }
    });
  });
}

// The new destination alpha where a pixel is blended over existing alpha d:
// ((((a - d) * a) >> 8) + d) * intensity / 255.
inline uint8_t BuiltAlpha(int32_t a, int32_t d, int32_t intensity) {
  // With a = 128 over d = 64 at intensity 255 the result is 64 + 32 = 96; at intensity 128 it is
  // 48. When a is below d the alpha falls: 64 over 128 gives 112.
  return static_cast<uint8_t>(((((a - d) * a) >> 8) + d) * intensity / 255);
}

// The drawing mode as a compile-time constant, chosen once per call.
template <class Fn>
void WithDrawMode(int32_t mode, Fn&& fn) {
  // FormatTag serves here as a plain carrier for an integer constant. A mode not listed is drawn
  // as a copy.
  switch (mode) {
    case DRAWALPHA_BLEND: fn(FormatTag<DRAWALPHA_BLEND>{}); break;
    case DRAWALPHA_BUILD_ALPHA: fn(FormatTag<DRAWALPHA_BUILD_ALPHA>{}); break;
    case DRAWALPHA_WORDS_BUILD_ALPHA: fn(FormatTag<DRAWALPHA_WORDS_BUILD_ALPHA>{}); break;
    case DRAWALPHA_65_LEVELS: fn(FormatTag<DRAWALPHA_65_LEVELS>{}); break;
    default: fn(FormatTag<DRAWALPHA_COPY>{}); break;
  }
}

// Draws one colour, or the pixels of a colour source, where a coverage plane allows it. Intensity
// affects only the alpha stored by the two building modes; the others leave the destination alpha
// untouched.
template <class D>
void DrawThroughAlpha(const AlphaDrawParams& p) {
  using P = typename D::Pixel;
  D::WithFormat(p.format, [&](auto f) {
    WithDrawMode(p.mode, [&](auto m) {
      constexpr int32_t F = decltype(f)::value;
      constexpr int32_t M = decltype(m)::value;
      // At 16 bits the cast keeps the low half of the colour. Converting it here, once, spares
      // blendK the work for every pixel of a plain colour.
      const P colourValue = static_cast<P>(p.colour);
      const uint32_t colourWorking = D::template From<F>(colourValue);
      const int32_t intensity = p.intensity;
      P* d = RowAt(static_cast<P*>(p.destPixels), p.destRowLength, p.destX, p.destY);
      for (int32_t j = 0; j < p.height; ++j, d += p.destRowLength) {
        // Coverage bytes, coverage words and the colour source share the source coordinates; the
        // destination alpha follows the destination's.
        const int32_t sy = p.sourceY + j;
        const uint8_t* cov =
            p.sourceAlpha ? ByteRowAt<uint8_t>(p.sourceAlpha, p.sourceAlphaRowBytes, p.sourceX, sy) : nullptr;
        const uint16_t* words =
            p.coverageWords ? RowAt(p.coverageWords, p.coverageWordsRowLength, p.sourceX, sy) : nullptr;
        const P* src = p.colourSource
                           ? RowAt(static_cast<const P*>(p.colourSource), p.colourSourceRowLength, p.sourceX, sy)
                           : nullptr;
        uint8_t* da =
            p.destAlpha ? ByteRowAt<uint8_t>(p.destAlpha, p.destAlphaRowBytes, p.destX, p.destY + j) : nullptr;
        // Each mode needs its own coverage plane: words for the word mode, bytes for the others.
        // Without it, nothing is drawn.
        if (M != DRAWALPHA_WORDS_BUILD_ALPHA && !cov) continue;
        if (M == DRAWALPHA_WORDS_BUILD_ALPHA && !words) continue;
        for (int32_t i = 0; i < p.width; ++i) {
          // K is in stored form, for writing whole; blendK works from the converted colour
          // instead.
          const P K = src ? src[i] : colourValue;
          const auto blendK = [&](uint32_t a) {
            const uint32_t k = src ? D::template From<F>(src[i]) : colourWorking;
            d[i] = D::template To<F>(D::Blend(D::template From<F>(d[i]), k, a));
          };
          if constexpr (M == DRAWALPHA_BLEND || M == DRAWALPHA_65_LEVELS) {
            uint32_t a = cov[i];
            if constexpr (M == DRAWALPHA_65_LEVELS) {
              // Here 0x40 stands for full coverage. Lower levels are multiplied by four, 32
              // becoming 128 and 63 becoming 252, so 255 does not occur and full coverage needs
              // this case of its own.
              if (a == 0x40) {
                d[i] = K;
                continue;
              }
              a = (a & 0x3F) << 2;
            }
            if (a == 0) continue;
            if (a == 255) d[i] = K;
            else blendK(a);
          } else if constexpr (M == DRAWALPHA_BUILD_ALPHA || M == DRAWALPHA_WORDS_BUILD_ALPHA) {
            // Mode 3 weighs by coverage words and always draws the colour field.
            constexpr bool kWords = M == DRAWALPHA_WORDS_BUILD_ALPHA;
            const int32_t v = kWords ? words[i] : cov[i];
            if (v == 0) continue;
            // No alpha plane counts as alpha 0, so covered pixels then take the first branch and
            // are replaced.
            const int32_t dAlpha = da ? da[i] : 0;
            if (dAlpha == 0) {
              // Over a clear pixel the old colour must not show through, so the new one is stored
              // whole and its coverage goes into the alpha: 128 at intensity 128 stores 64.
              d[i] = kWords ? colourValue : K;
              if (da) da[i] = static_cast<uint8_t>(v * intensity / 255);
            } else {
              // Only the low byte of a coverage word serves as the weight.
              const int32_t a = v & 0xFF;
              if (kWords) d[i] = D::template To<F>(D::Blend(D::template From<F>(d[i]), colourWorking, static_cast<uint32_t>(a)));
              else blendK(static_cast<uint32_t>(a));
              // A nonzero dAlpha can only have come from the plane, so `da` is not null in this
              // branch.
              da[i] = BuiltAlpha(a, dAlpha, intensity);
            }
          } else {
            // Any coverage other than 0 stores the pixel whole, with no mixing.
            if (cov[i]) d[i] = K;
          }
        }
      }
    });
  });
}

}  // namespace

// Lists the usable row kernels, the one AlphaBlend uses first, and returns how many were written,
// at most `max`. With `max` 0 nothing is written.
int32_t BlendRowKernels(BlendRowFn* out, int32_t max) {
  int32_t n = 0;
  if (n < max) out[n++] = ChooseBlendRow();
#if defined(__x86_64__)
  // When `max` is at least 1, out[0] has been filled above, and the `n < max` test stops it being
  // read otherwise. The baseline is added only if it was not the one chosen.
  if (n < max && out[0] != BlendRowBaseline) out[n++] = BlendRowBaseline;
#endif
  return n;
}

// The depth in the name must match the buffers, since it sets the size of every pixel read and
// written; `format` only chooses a layout within that depth.
void AlphaBlendPixels32(const AlphaBlitParams& p) { AlphaBlend<Depth32>(p); }
void AlphaBlendPixels16(const AlphaBlitParams& p) { AlphaBlend<Depth16>(p); }
void AlphaCopyPixels32(const AlphaBlitParams& p) { AlphaCopy<Depth32>(p); }
void AlphaCopyPixels16(const AlphaBlitParams& p) { AlphaCopy<Depth16>(p); }
void AlphaComposePixels32(const AlphaBlitParams& p) { AlphaCompose<Depth32>(p); }
void AlphaComposePixels16(const AlphaBlitParams& p) { AlphaCompose<Depth16>(p); }
// These take coverage and an optional colour source in place of a source picture, and choose the
// drawing mode at run time from the parameters.
void DrawThroughAlpha32(const AlphaDrawParams& p) { DrawThroughAlpha<Depth32>(p); }
void DrawThroughAlpha16(const AlphaDrawParams& p) { DrawThroughAlpha<Depth16>(p); }

}  // namespace ov
