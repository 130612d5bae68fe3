// Four pixels at a time with SSE2 (the x86-64 baseline): placing 8-bit
// channels held in 32-bit lanes into the stored layout of a 2- or 4-byte
// pixel format. Shared by the vector paths of the YUV converter and the
// bilinear scaler; the bit placement is the one RGBBytesToPixel uses.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>

namespace ov {

// Where the top bits of each channel go in a pixel format.
struct ChannelPlacement {
  int32_t drop_r, drop_g, drop_b;  // low bits cut from the 8-bit channel
  int32_t shift_r, shift_g, shift_b;
  bool swap_bytes;  // 16-bit formats stored with their two bytes exchanged
};

constexpr ChannelPlacement PlacementOf(int32_t format) {
  switch (format) {
    case 0:
    case 2:
      return {3, 3, 3, 10, 5, 0, format == 2};
    case 1:
    case 3:
      return {3, 3, 3, 0, 5, 10, format == 3};
    case 4:
    case 6:
      return {3, 2, 3, 11, 5, 0, format == 6};
    case 5:
    case 7:
      return {3, 2, 3, 0, 5, 11, format == 7};
    case 11:
      return {0, 0, 0, 8, 16, 24, false};
    case 12:
      return {0, 0, 0, 24, 16, 8, false};
    case 13:
      return {0, 0, 0, 0, 8, 16, false};
    default:
      return {0, 0, 0, 16, 8, 0, false};
  }
}

// Stores four pixels of format F (0 to 7 or 10 to 13) from channels 0 to
// 255 in 32-bit lanes; `out` needs no alignment.
template <int32_t F>
inline void StoreChannels4(__m128i red, __m128i green, __m128i blue, void* out) {
  static_assert((F >= 0 && F <= 7) || (F >= 10 && F <= 13));
  constexpr ChannelPlacement p = PlacementOf(F);
  __m128i px = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_srli_epi32(red, p.drop_r), p.shift_r),
                                         _mm_slli_epi32(_mm_srli_epi32(green, p.drop_g), p.shift_g)),
                            _mm_slli_epi32(_mm_srli_epi32(blue, p.drop_b), p.shift_b));
  if constexpr (p.swap_bytes)
    px = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(px, _mm_set1_epi32(0xFF)), 8),
                      _mm_and_si128(_mm_srli_epi32(px, 8), _mm_set1_epi32(0xFF)));
  if constexpr (F >= 10) {
    _mm_storeu_si128(static_cast<__m128i*>(out), px);
  } else {
    // Sign-extended first so that the signed pack keeps all 16 bits.
    px = _mm_srai_epi32(_mm_slli_epi32(px, 16), 16);
    _mm_storel_epi64(static_cast<__m128i*>(out), _mm_packs_epi32(px, px));
  }
}

}  // namespace ov

#endif
