#include "graphics/kernels/int_sqrt.h"

#include <array>
#include <cstddef>

namespace ov {

namespace {

// T[i] = floor(16 * sqrt(i)), the greatest t with t * t <= 256 * i.
constexpr std::array<int64_t, 256> MakeRootTable() {
  std::array<int64_t, 256> t{};
  int64_t r = 0;
  for (int64_t i = 0; i < 256; ++i) {
    while ((r + 1) * (r + 1) <= 256 * i) ++r;
    t[static_cast<std::size_t>(i)] = r;
  }
  return t;
}
constexpr std::array<int64_t, 256> kRoot = MakeRootTable();

int64_t T(int64_t i) { return kRoot[static_cast<std::size_t>(i)]; }

// r, less 1 when r * r passes n; r * r is formed in 64 bits (46341 squared
// does not fit 32).
int32_t Settle(int64_t r, int64_t n) { return static_cast<int32_t>(n < r * r ? r - 1 : r); }

}  // namespace

int32_t IntSqrt(int32_t value) {
  if (value < 0) return -1;
  const int64_t n = value;
  if (n < 256) return static_cast<int32_t>(T(n) >> 4);
  if (n < 65536) {
    int64_t r;
    if (n < 1024) r = (T(n >> 2) >> 3) + 1;
    else if (n < 4096) r = (T(n >> 4) >> 2) + 1;
    else if (n < 16384) r = (T(n >> 6) >> 1) + 1;
    else r = T(n >> 8) + 1;
    return Settle(r, n);
  }
  int64_t e;
  if (n < (1 << 24)) {
    if (n < (1 << 18)) e = T(n >> 10) * 2;
    else if (n < (1 << 20)) e = T(n >> 12) * 4;
    else if (n < (1 << 22)) e = T(n >> 14) * 8;
    else e = T(n >> 16) * 16;
    return Settle((e + 1 + n / e) >> 1, n);
  }
  if (n < (1 << 26)) e = T(n >> 18) * 32;
  else if (n < (1 << 28)) e = T(n >> 20) * 64;
  else if (n < (1 << 30)) e = T(n >> 22) * 128;
  else e = T(n >> 24) * 256;
  int64_t r = (e + 1 + n / e) >> 1;
  r = (r + 1 + n / r) >> 1;
  return Settle(r, n);
}

}  // namespace ov
