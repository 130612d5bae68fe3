// Kernel weights as integers with an exact total, so that filtering a flat
// area gives back its value instead of losing a level to rounding.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ov {

inline constexpr int64_t kBlurScale = 65536;  // 255 * 2^16 < 2^24: exact in float sums
inline constexpr int32_t kConvolveShift = 16;
inline constexpr int64_t kConvolveScale = int64_t(1) << kConvolveShift;
inline constexpr int64_t kSharpenScale = 4096;

// Integers close to ideal[i] * scale whose sum is the rounded sum of the
// ideal values times scale: each is rounded down, and the units still
// missing go to the largest fractions first. A symmetric kernel (odd size,
// ideal[i] = ideal[n - 1 - i]) stays symmetric: its units go by pairs, an odd
// one to the centre. False for weights that are not finite or too large to
// sum safely.
inline bool IntegerWeights(std::vector<double> ideal, int64_t scale, std::vector<int64_t>& out,
                           bool symmetric = false) {
  constexpr double kMax = double(int64_t(1) << 40);
  const size_t n = ideal.size();
  symmetric = symmetric && n % 2 == 1;
  if (symmetric)
    for (size_t i = 0; i < n / 2; ++i) ideal[i] = ideal[n - 1 - i] = (ideal[i] + ideal[n - 1 - i]) / 2;
  out.assign(n, 0);
  std::vector<double> fraction(n);
  double total = 0.0;
  int64_t sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const double v = ideal[i] * double(scale);
    if (!std::isfinite(v) || std::fabs(v) > kMax) return false;
    total += v;
    const double f = std::floor(v);
    out[i] = int64_t(f);
    fraction[i] = v - f;
    sum += out[i];
  }
  int64_t missing = std::llround(total) - sum;
  if (missing < 0 || missing > int64_t(n)) return false;
  std::vector<size_t> order;
  if (symmetric) {
    if (missing % 2 == 1) ++out[n / 2], --missing;
    for (size_t i = 0; i < n / 2; ++i) order.push_back(i);
  } else {
    for (size_t i = 0; i < n; ++i) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return fraction[a] > fraction[b]; });
  for (size_t i : order) {
    if (missing <= 0) break;
    ++out[i];
    --missing;
    if (symmetric) ++out[n - 1 - i], --missing;
  }
  return missing == 0;
}

}  // namespace ov
