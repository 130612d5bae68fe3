// Fixed-width vectors through the compiler's vector extensions (GCC and
// Clang): the rows of the hot kernels run several pixels per step on any
// x86-64 without depending on the optimiser's choices.
#pragma once

#include <cstdint>
#include <cstring>

namespace ov {

using U8x16 = uint8_t __attribute__((vector_size(16)));
using U16x16 = uint16_t __attribute__((vector_size(32)));
using U16x8 = uint16_t __attribute__((vector_size(16)));
using U32x4 = uint32_t __attribute__((vector_size(16)));

template <class V>
inline V LoadLanes(const void* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class V>
inline void StoreLanes(void* p, V v) {
  std::memcpy(p, &v, sizeof v);
}

// Lane-wise choice: where `mask` lanes are all ones take a, else b.
template <class V>
inline V SelectLanes(V mask, V a, V b) {
  return (a & mask) | (b & ~mask);
}

// The 16-byte vector of a pixel type.
template <class T>
struct LanesOf;
template <>
struct LanesOf<uint32_t> {
  using Type = U32x4;
};
template <>
struct LanesOf<uint16_t> {
  using Type = U16x8;
};
template <>
struct LanesOf<uint8_t> {
  using Type = U8x16;
};

// Fills n values, 32 bytes per step.
template <class T>
inline void FillLanes(T* d, int32_t n, T value) {
  using V = typename LanesOf<T>::Type;
  constexpr int32_t kLanes = static_cast<int32_t>(sizeof(V) / sizeof(T));
  const V v = V{} + value;
  int32_t i = 0;
  for (; i + 2 * kLanes <= n; i += 2 * kLanes) {
    StoreLanes(d + i, v);
    StoreLanes(d + i + kLanes, v);
  }
  for (; i < n; ++i) d[i] = value;
}

}  // namespace ov
