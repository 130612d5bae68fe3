#include "graphics/kernels/yuv.h"

#include <cstddef>
#include <type_traits>
#include <utility>

#include "graphics/kernels/nearest_walk.h"

namespace ov {
namespace {

// numerator / divisor, truncated toward zero, limited to 0 ... 255. A
// negative quotient becomes 0 either way, so the numerator may be limited
// first and divided unsigned, which the compiler turns into a multiply.
template <int32_t kDivisor>
inline int32_t Channel(int32_t numerator) {
  static_assert(int64_t(kDivisor) * 255 < INT32_MAX);
  if (numerator <= 0) return 0;
  if (numerator >= 255 * kDivisor) return 255;
  return int32_t(uint32_t(numerator) / uint32_t(kDivisor));
}

// The chroma parts of the three numerators, shared by the pixels of a
// chroma sample. Every partial sum stays inside 32 bits.
struct ChromaTerms {
  int32_t r;
  int32_t g;
  int32_t b;
};

inline ChromaTerms ChromaOf(int32_t u, int32_t v) {
  return {2609823 * v - 363703744, 447306710 - 1287801 * u - 2672387 * v, 1649289 * u - 225932192};
}

inline Rgb8 ColourOf(int32_t y, const ChromaTerms& c) {
  return {Channel<1635200>(1904000 * y + c.r), Channel<3287200>(3827562 * y + c.g),
          Channel<817600>(952000 * y + c.b)};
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

template <int F>
void ConvertSameSize(const YUVFrameParams& p) {
  using Store = PixelStore<F>;
  auto* dst = static_cast<typename Store::Unit*>(p.pixels);
  const int32_t w = p.src_width;
  for (int32_t r = 0; r < p.src_height; ++r) {
    const Planes s = RowPlanes(p, r);
    auto* d = dst + ptrdiff_t(r) * p.row_length * Store::kUnitsPerPixel;
    int32_t c = 0;
    for (; c + 1 < w; c += 2) {
      const ChromaTerms k = ChromaOf(s.u[c >> 1], s.v[c >> 1]);
      Store::Put(d, c, ColourOf(s.y[c], k));
      Store::Put(d, c + 1, ColourOf(s.y[c + 1], k));
    }
    if (c < w) Store::Put(d, c, ColourOf(s.y[c], ChromaOf(s.u[c >> 1], s.v[c >> 1])));
  }
}

template <int F>
void ConvertScaled(const YUVFrameParams& p) {
  using Store = PixelStore<F>;
  auto* dst = static_cast<typename Store::Unit*>(p.pixels);
  const uint64_t step = NearestColumnStep(float(p.src_width) / float(p.dst_width), p.src_width, p.dst_width);
  NearestRows rows(float(p.src_height) / float(p.dst_height), p.src_height);
  for (int32_t j = 0; j < p.dst_height; ++j, rows.Advance()) {
    const Planes s = RowPlanes(p, rows.Row());
    auto* d = dst + ptrdiff_t(j) * p.row_length * Store::kUnitsPerPixel;
    uint64_t x = 0;
    for (int32_t i = 0; i < p.dst_width; ++i, x += step)
      Store::Put(d, i, ColourOf(s.y[x >> 16], ChromaOf(s.u[x >> 17], s.v[x >> 17])));
  }
}

using Converter = void (*)(const YUVFrameParams&);

template <size_t... F>
constexpr auto MakeTables(std::index_sequence<F...>) {
  struct Tables {
    Converter same_size[sizeof...(F)];
    Converter scaled[sizeof...(F)];
    int32_t bytes[sizeof...(F)];
  };
  return Tables{{&ConvertSameSize<int(F)>...}, {&ConvertScaled<int(F)>...}, {PixelStore<int(F)>::kBytes...}};
}

constexpr auto kConverters = MakeTables(std::make_index_sequence<14>());

bool Usable(const YUVFrameParams& p) {
  return p.planes && p.line_sizes && p.planes[0] && p.planes[1] && p.planes[2] && p.pixels && p.format >= 0 &&
         p.format <= 13 && p.src_width > 0 && p.src_height > 0;
}

}  // namespace

Rgb8 YUVToRGB(int32_t y, int32_t u, int32_t v) { return ColourOf(y, ChromaOf(u, v)); }

void YUV420ToPixels(const YUVFrameParams& p) {
  if (!Usable(p) || p.bytes_per_pixel != kConverters.bytes[p.format]) return;
  kConverters.same_size[p.format](p);
}

void YUV420ToPixelsScaled(const YUVFrameParams& p) {
  if (!Usable(p) || p.dst_width <= 0 || p.dst_height <= 0) return;
  kConverters.scaled[p.format](p);
}

}  // namespace ov
