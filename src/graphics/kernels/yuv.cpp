#include "graphics/kernels/yuv.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "graphics/kernels/channel_lanes.h"
#include "graphics/kernels/nearest_walk.h"
#include "graphics/kernels/yuv_paths.h"

#if defined(__SSE2__)
#include <immintrin.h>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The eight-wide path is compiled for AVX2 whatever the build's baseline
// and entered only after the processor has been asked.
#define ORVELLA_YUV_AVX2 __attribute__((target("avx2")))
#endif
#endif

namespace ov {
namespace {

// numerator / divisor, truncated toward zero, limited to 0 ... 255. A
// negative quotient becomes 0 either way, so the numerator may be limited
// first and divided unsigned, which the compiler turns into a multiply.
template <int32_t kDivisor>
inline int32_t Channel(int32_t numerator) {
  static_assert(int64_t(kDivisor) * 255 < INT32_MAX);
  // Limited without branches: random chroma would defeat prediction.
  const int32_t limited = std::min(std::max(numerator, 0), 255 * kDivisor);
  return int32_t(uint32_t(limited) / uint32_t(kDivisor));
}

// The integer equations' terms of each channel: numerator = luma x kLuma +
// u x kU + v x kV + kConstant, divided by kDivisor.
struct RedTerms {
  static constexpr int32_t kLuma = 1904000, kU = 0, kV = 2609823, kConstant = -363703744, kDivisor = 1635200;
};
struct GreenTerms {
  static constexpr int32_t kLuma = 3827562, kU = -1287801, kV = -2672387, kConstant = 447306710, kDivisor = 3287200;
};
struct BlueTerms {
  static constexpr int32_t kLuma = 952000, kU = 1649289, kV = 0, kConstant = -225932192, kDivisor = 817600;
};

// The chroma parts of the three numerators, shared by the pixels of a
// chroma sample. Every partial sum stays inside 32 bits.
struct ChromaTerms {
  int32_t r;
  int32_t g;
  int32_t b;
};

template <class T>
inline int32_t ChromaPartOf(int32_t u, int32_t v) {
  return T::kU * u + T::kV * v + T::kConstant;
}

inline ChromaTerms ChromaOf(int32_t u, int32_t v) {
  return {ChromaPartOf<RedTerms>(u, v), ChromaPartOf<GreenTerms>(u, v), ChromaPartOf<BlueTerms>(u, v)};
}

template <class T>
inline int32_t ChannelOf(int32_t y, int32_t chroma_part) {
  return Channel<T::kDivisor>(T::kLuma * y + chroma_part);
}

inline Rgb8 ColourOf(int32_t y, const ChromaTerms& c) {
  return {ChannelOf<RedTerms>(y, c.r), ChannelOf<GreenTerms>(y, c.g), ChannelOf<BlueTerms>(y, c.b)};
}

// Stores one colour in pixel format F; 3-byte formats are addressed by byte.
template <int F>
struct PixelStore {
  static constexpr int kBytes = F <= 7 ? 2 : F <= 9 ? 3 : 4;
  using Unit = std::conditional_t<kBytes == 2, uint16_t, std::conditional_t<kBytes == 4, uint32_t, uint8_t>>;
  static constexpr ptrdiff_t kUnitsPerPixel = kBytes == 3 ? 3 : 1;

  static void Put(Unit* row, int32_t i, const Rgb8& c) {
    if constexpr (kBytes == 2) {
      row[i] = PixelToNative16(F, WorkingPixels16::Pack(c.r, c.g, c.b));
    } else if constexpr (kBytes == 4) {
      row[i] = PixelToNative32(F, WorkingPixels32::Pack(c.r, c.g, c.b));
    } else {
      uint8_t* p = row + ptrdiff_t(i) * 3;
      p[0] = uint8_t(F == 8 ? c.r : c.b);
      p[1] = uint8_t(c.g);
      p[2] = uint8_t(F == 8 ? c.b : c.r);
    }
  }
};

#if defined(__SSE2__)
// Four pixels (two chroma samples) at a time, in double precision: the
// quotient is formed as luma x (coefficient / divisor) + (chroma part + 0.5)
// / divisor. The exact value lies at least 0.5 / divisor (over 1e-7) from
// any integer and the rounding errors stay below 1e-12, so truncation gives
// the integer division's quotient; the saturating packs then limit it to
// 0 ... 255. The results are those of the integer equations, bit for bit.
template <class T>
inline __m128i Quotients(__m128d y01, __m128d y23, __m128d u, __m128d v) {
  __m128d numerator = _mm_set1_pd(T::kConstant + 0.5);
  if constexpr (T::kU != 0) numerator = _mm_add_pd(numerator, _mm_mul_pd(u, _mm_set1_pd(T::kU)));
  if constexpr (T::kV != 0) numerator = _mm_add_pd(numerator, _mm_mul_pd(v, _mm_set1_pd(T::kV)));
  const __m128d chroma = _mm_mul_pd(numerator, _mm_set1_pd(1.0 / T::kDivisor));
  const __m128d luma = _mm_set1_pd(double(T::kLuma) / T::kDivisor);
  const __m128i q01 = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(y01, luma), _mm_unpacklo_pd(chroma, chroma)));
  const __m128i q23 = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(y23, luma), _mm_unpackhi_pd(chroma, chroma)));
  return _mm_unpacklo_epi64(q01, q23);
}

// Stores pixels of a 4-byte format from channel bytes (pixel i in byte i of
// each vector): the four bytes of each pixel in memory order, interleaved.
// Eight pixels when `eight`, else four.
template <int F>
inline void StoreBytes32(__m128i r, __m128i g, __m128i b, uint32_t* out, bool eight) {
  const __m128i z = _mm_setzero_si128();
  // Little-endian memory order of 0x00RRGGBB, 0xBBGGRR00, 0xRRGGBB00, 0x00BBGGRR.
  const __m128i c0 = F == 10 ? b : F == 13 ? r : z;
  const __m128i c1 = F == 10 ? g : F == 11 ? r : F == 12 ? b : g;
  const __m128i c2 = F == 10 ? r : F == 13 ? b : g;
  const __m128i c3 = F == 11 ? b : F == 12 ? r : z;
  const __m128i lo = _mm_unpacklo_epi8(c0, c1);
  const __m128i hi = _mm_unpacklo_epi8(c2, c3);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(lo, hi));
  if (eight) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(lo, hi));
}

// Channel bytes of eight pixels from their unlimited quotients (four in each
// half); the saturating packs limit them to 0 ... 255.
inline __m128i SaturatedBytes(__m128i q03, __m128i q47) {
  return _mm_packus_epi16(_mm_packs_epi32(q03, q47), _mm_setzero_si128());
}

// Packs four pixels from their unlimited quotients and stores them.
template <int F>
inline void StoreFour(__m128i r, __m128i g, __m128i b, typename PixelStore<F>::Unit* out) {
  if constexpr (PixelStore<F>::kBytes == 4) {
    StoreBytes32<F>(SaturatedBytes(r, r), SaturatedBytes(g, g), SaturatedBytes(b, b), out, false);
    return;
  }
  const __m128i zero = _mm_setzero_si128();
  // Saturating packs limit the channels to 0 ... 255: bytes r0-3 g0-3 b0-3.
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(r, g), _mm_packs_epi32(b, b));
  const __m128i rg = _mm_unpacklo_epi8(bytes, zero);
  const __m128i red = _mm_unpacklo_epi16(rg, zero);
  const __m128i green = _mm_unpackhi_epi16(rg, zero);
  const __m128i blue = _mm_unpacklo_epi16(_mm_unpackhi_epi8(bytes, zero), zero);
  if constexpr (PixelStore<F>::kBytes == 3) {
    alignas(16) int32_t cr[4], cg[4], cb[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(cr), red);
    _mm_store_si128(reinterpret_cast<__m128i*>(cg), green);
    _mm_store_si128(reinterpret_cast<__m128i*>(cb), blue);
    for (int32_t i = 0; i < 4; ++i) PixelStore<F>::Put(out, i, Rgb8{cr[i], cg[i], cb[i]});
  } else {
    StoreChannels4<F>(red, green, blue, out);
  }
}

inline __m128d BytesToDoubles(uint16_t two) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_cvtepi32_pd(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(two), zero), zero));
}

template <int F>
inline void ConvertFour(const uint8_t* y, const uint8_t* u, const uint8_t* v, typename PixelStore<F>::Unit* out) {
  uint16_t y01, y23, u2, v2;
  std::memcpy(&y01, y, 2);
  std::memcpy(&y23, y + 2, 2);
  std::memcpy(&u2, u, 2);
  std::memcpy(&v2, v, 2);
  const __m128d l01 = BytesToDoubles(y01), l23 = BytesToDoubles(y23);
  const __m128d cu = BytesToDoubles(u2), cv = BytesToDoubles(v2);
  StoreFour<F>(Quotients<RedTerms>(l01, l23, cu, cv), Quotients<GreenTerms>(l01, l23, cu, cv),
               Quotients<BlueTerms>(l01, l23, cu, cv), out);
}

#if defined(ORVELLA_YUV_AVX2)
// Eight pixels at a time, the same arithmetic four doubles wide; chosen at
// run time when the processor has AVX2. At a frame's own size pixel pairs
// share their chroma sample; the scaled converter gathers one per pixel.
template <class T>
ORVELLA_YUV_AVX2 inline __m256d ChromaPart(__m256d u, __m256d v) {
  __m256d numerator = _mm256_set1_pd(T::kConstant + 0.5);
  if constexpr (T::kU != 0) numerator = _mm256_add_pd(numerator, _mm256_mul_pd(u, _mm256_set1_pd(T::kU)));
  if constexpr (T::kV != 0) numerator = _mm256_add_pd(numerator, _mm256_mul_pd(v, _mm256_set1_pd(T::kV)));
  return _mm256_mul_pd(numerator, _mm256_set1_pd(1.0 / T::kDivisor));
}

template <class T>
ORVELLA_YUV_AVX2 inline __m128i QuotientsOf(__m256d y, __m256d chroma) {
  return _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(y, _mm256_set1_pd(double(T::kLuma) / T::kDivisor)), chroma));
}

ORVELLA_YUV_AVX2 inline __m256d FourBytesToDoubles(const uint8_t* p) {
  int32_t four;
  std::memcpy(&four, p, 4);
  return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(four)));
}

// The quotients of one channel for eight pixels: luma y[0..7]; chroma u[0..3]
// and v[0..3] for pixel pairs, or u[0..7] and v[0..7] for single pixels.
template <class T, bool kPerPixel>
ORVELLA_YUV_AVX2 inline void Quotients8(__m256d y03, __m256d y47, const uint8_t* u, const uint8_t* v, __m128i& lo,
                                        __m128i& hi) {
  if constexpr (kPerPixel) {
    lo = QuotientsOf<T>(y03, ChromaPart<T>(FourBytesToDoubles(u), FourBytesToDoubles(v)));
    hi = QuotientsOf<T>(y47, ChromaPart<T>(FourBytesToDoubles(u + 4), FourBytesToDoubles(v + 4)));
  } else {
    const __m256d chroma = ChromaPart<T>(FourBytesToDoubles(u), FourBytesToDoubles(v));
    lo = QuotientsOf<T>(y03, _mm256_permute4x64_pd(chroma, _MM_SHUFFLE(1, 1, 0, 0)));
    hi = QuotientsOf<T>(y47, _mm256_permute4x64_pd(chroma, _MM_SHUFFLE(3, 3, 2, 2)));
  }
}

template <int F, bool kPerPixel>
ORVELLA_YUV_AVX2 inline void ConvertEight(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                          typename PixelStore<F>::Unit* out) {
  const __m256d y03 = FourBytesToDoubles(y);
  const __m256d y47 = FourBytesToDoubles(y + 4);
  __m128i r0, r1, g0, g1, b0, b1;
  Quotients8<RedTerms, kPerPixel>(y03, y47, u, v, r0, r1);
  Quotients8<GreenTerms, kPerPixel>(y03, y47, u, v, g0, g1);
  Quotients8<BlueTerms, kPerPixel>(y03, y47, u, v, b0, b1);
  if constexpr (PixelStore<F>::kBytes == 4) {
    StoreBytes32<F>(SaturatedBytes(r0, r1), SaturatedBytes(g0, g1), SaturatedBytes(b0, b1), out, true);
  } else {
    StoreFour<F>(r0, g0, b0, out);
    StoreFour<F>(r1, g1, b1, out + 4 * PixelStore<F>::kUnitsPerPixel);
  }
}

// Converts whole groups of eight pixels of a row and returns how many were
// done. Pixel pairs share a chroma sample unless kPerPixel.
template <int F, bool kPerPixel>
ORVELLA_YUV_AVX2 int32_t ConvertRowAvx2(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                        typename PixelStore<F>::Unit* out, int32_t width) {
  int32_t c = 0;
  for (; c + 8 <= width; c += 8) {
    const int32_t chroma = kPerPixel ? c : c >> 1;
    ConvertEight<F, kPerPixel>(y + c, u + chroma, v + chroma, out + c * PixelStore<F>::kUnitsPerPixel);
  }
  return c;
}
#endif
#endif

struct Planes {
  const uint8_t* y;
  const uint8_t* u;
  const uint8_t* v;
};

inline Planes RowPlanes(const YUVFrameParams& p, int32_t row) {
  const int32_t chroma = row >> 1;
  return {p.planes[0] + ptrdiff_t(row) * p.line_sizes[0], p.planes[1] + ptrdiff_t(chroma) * p.line_sizes[1],
          p.planes[2] + ptrdiff_t(chroma) * p.line_sizes[2]};
}

template <int F, YUVVectorPath kPath>
void ConvertSameSize(const YUVFrameParams& p) {
  using Store = PixelStore<F>;
  auto* dst = static_cast<typename Store::Unit*>(p.pixels);
  const int32_t w = p.src_width;
  for (int32_t r = 0; r < p.src_height; ++r) {
    const Planes s = RowPlanes(p, r);
    auto* d = dst + ptrdiff_t(r) * p.row_length * Store::kUnitsPerPixel;
    int32_t c = 0;
#if defined(ORVELLA_YUV_AVX2)
    if constexpr (kPath == YUVVectorPath::kAvx2) c = ConvertRowAvx2<F, false>(s.y, s.u, s.v, d, w);
#endif
#if defined(__SSE2__)
    if constexpr (kPath != YUVVectorPath::kScalar)
      for (; c + 4 <= w; c += 4) ConvertFour<F>(s.y + c, s.u + (c >> 1), s.v + (c >> 1), d + c * Store::kUnitsPerPixel);
#endif
    for (; c + 1 < w; c += 2) {
      const ChromaTerms k = ChromaOf(s.u[c >> 1], s.v[c >> 1]);
      Store::Put(d, c, ColourOf(s.y[c], k));
      Store::Put(d, c + 1, ColourOf(s.y[c + 1], k));
    }
    if (c < w) Store::Put(d, c, ColourOf(s.y[c], ChromaOf(s.u[c >> 1], s.v[c >> 1])));
  }
}

// Samples gathered for the vector path of the scaled converter, per chunk.
constexpr int32_t kGatherChunk = 256;

template <int F, YUVVectorPath kPath>
void ConvertScaled(const YUVFrameParams& p) {
  using Store = PixelStore<F>;
  auto* dst = static_cast<typename Store::Unit*>(p.pixels);
  const uint64_t step = NearestColumnStep(float(p.src_width) / float(p.dst_width), p.src_width, p.dst_width);
  NearestRows rows(float(p.src_height) / float(p.dst_height), p.src_height);
  const ptrdiff_t stride = ptrdiff_t(p.row_length) * Store::kUnitsPerPixel;
  const size_t row_bytes = size_t(p.dst_width) * Store::kBytes;
  int32_t previous_row = -1;
  for (int32_t j = 0; j < p.dst_height; ++j, rows.Advance()) {
    auto* d = dst + j * stride;
    // Enlarging repeats source rows and columns: a repeated sample has the
    // colour already stored beside it.
    const int32_t r = rows.Row();
    if (r == previous_row) {
      std::memmove(d, d - stride, row_bytes);
      continue;
    }
    previous_row = r;
    const Planes s = RowPlanes(p, r);
    uint64_t x = 0;
#if defined(ORVELLA_YUV_AVX2)
    if constexpr (kPath == YUVVectorPath::kAvx2) {
      for (int32_t i0 = 0; i0 < p.dst_width; i0 += kGatherChunk) {
        const int32_t n = p.dst_width - i0 < kGatherChunk ? p.dst_width - i0 : kGatherChunk;
        uint8_t ys[kGatherChunk], us[kGatherChunk], vs[kGatherChunk];
        for (int32_t k = 0; k < n; ++k, x += step) {
          const uint64_t column = x >> 16;
          ys[k] = s.y[column];
          us[k] = s.u[column >> 1];
          vs[k] = s.v[column >> 1];
        }
        auto* out = d + i0 * Store::kUnitsPerPixel;
        for (int32_t k = ConvertRowAvx2<F, true>(ys, us, vs, out, n); k < n; ++k)
          Store::Put(out, k, ColourOf(ys[k], ChromaOf(us[k], vs[k])));
      }
      continue;
    }
#endif
    uint64_t previous_column = UINT64_MAX;
    for (int32_t i = 0; i < p.dst_width; ++i, x += step) {
      const uint64_t column = x >> 16;
      if (column == previous_column) {
        std::memcpy(d + i * Store::kUnitsPerPixel, d + (i - 1) * Store::kUnitsPerPixel, Store::kBytes);
        continue;
      }
      previous_column = column;
      Store::Put(d, i, ColourOf(s.y[column], ChromaOf(s.u[column >> 1], s.v[column >> 1])));
    }
  }
}

using Converter = void (*)(const YUVFrameParams&);

template <size_t... F>
constexpr auto MakeTables(std::index_sequence<F...>) {
  struct Tables {
    Converter scalar[sizeof...(F)];
    Converter sse2[sizeof...(F)];
    Converter avx2[sizeof...(F)];
    Converter scaled_scalar[sizeof...(F)];
    Converter scaled_avx2[sizeof...(F)];
    int32_t bytes[sizeof...(F)];
  };
  return Tables{
      {&ConvertSameSize<int(F), YUVVectorPath::kScalar>...}, {&ConvertSameSize<int(F), YUVVectorPath::kSse2>...},
      {&ConvertSameSize<int(F), YUVVectorPath::kAvx2>...},   {&ConvertScaled<int(F), YUVVectorPath::kScalar>...},
      {&ConvertScaled<int(F), YUVVectorPath::kAvx2>...},     {PixelStore<int(F)>::kBytes...}};
}

constexpr auto kConverters = MakeTables(std::make_index_sequence<14>());

bool Usable(const YUVFrameParams& p) {
  return p.planes && p.line_sizes && p.planes[0] && p.planes[1] && p.planes[2] && p.pixels && p.format >= 0 &&
         p.format <= 13 && p.src_width > 0 && p.src_height > 0;
}

}  // namespace

Rgb8 YUVToRGB(int32_t y, int32_t u, int32_t v) { return ColourOf(y, ChromaOf(u, v)); }

bool YUVVectorPathAvailable(YUVVectorPath path) {
  switch (path) {
    case YUVVectorPath::kScalar:
      return true;
#if defined(__SSE2__)
    case YUVVectorPath::kSse2:
      return true;
#endif
#if defined(ORVELLA_YUV_AVX2)
    case YUVVectorPath::kAvx2:
      return __builtin_cpu_supports("avx2");
#endif
    default:
      return false;
  }
}

YUVVectorPath BestYUVVectorPath() {
  static const YUVVectorPath best = YUVVectorPathAvailable(YUVVectorPath::kAvx2)   ? YUVVectorPath::kAvx2
                                    : YUVVectorPathAvailable(YUVVectorPath::kSse2) ? YUVVectorPath::kSse2
                                                                                   : YUVVectorPath::kScalar;
  return best;
}

void YUV420ToPixelsUsing(const YUVFrameParams& p, YUVVectorPath path) {
  if (!Usable(p) || p.bytes_per_pixel != kConverters.bytes[p.format]) return;
  if (!YUVVectorPathAvailable(path)) path = YUVVectorPath::kScalar;
  const auto& table = path == YUVVectorPath::kAvx2   ? kConverters.avx2
                      : path == YUVVectorPath::kSse2 ? kConverters.sse2
                                                     : kConverters.scalar;
  table[p.format](p);
}

void YUV420ToPixels(const YUVFrameParams& p) { YUV420ToPixelsUsing(p, BestYUVVectorPath()); }

void YUV420ToPixelsScaledUsing(const YUVFrameParams& p, YUVVectorPath path) {
  if (!Usable(p) || p.dst_width <= 0 || p.dst_height <= 0) return;
  // Scaling gathers its samples one by one; only the eight-wide path pays.
  if (path == YUVVectorPath::kAvx2 && YUVVectorPathAvailable(path))
    kConverters.scaled_avx2[p.format](p);
  else
    kConverters.scaled_scalar[p.format](p);
}

void YUV420ToPixelsScaled(const YUVFrameParams& p) { YUV420ToPixelsScaledUsing(p, BestYUVVectorPath()); }

}  // namespace ov
