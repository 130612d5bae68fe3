// The nearest-neighbour walk shared by the pixel scaler and the scaled YUV
// converter: columns advance by a 16.16 integer step, rows by a float sum.
#pragma once

#include <cstdint>

namespace ov {

// Column step: the integer part of scale x 65536, multiplied in single
// precision. Kept 64-bit so that the running position of a wide source
// cannot overflow. With the source extent known (> 0), the step is held to
// one that keeps the last column inside the source, which only matters for
// destinations so wide that the rounding of the scale could leave it.
inline uint64_t NearestColumnStep(float scale, int32_t src_extent, int32_t dst_extent) {
  const float f = scale * 65536.0f;
  uint64_t step = 0;
  if (f > 0.0f) step = f < 1.8e19f ? uint64_t(f) : UINT64_MAX;
  if (src_extent > 0 && dst_extent > 1) {
    const uint64_t most = ((uint64_t(src_extent) << 16) - 1) / uint64_t(dst_extent - 1);
    if (step > most) step = most;
  }
  return step;
}

// Rows: destination row j reads the integer part of Y_j, with Y_0 = 0 and
// Y_(j+1) = Y_j + scale in single precision. Over thousands of rows the
// float sum may drift past the last source row; with the source extent
// known (> 0) the row stays inside it.
class NearestRows {
 public:
  NearestRows(float scale, int32_t src_extent) : scale_(scale), last_(src_extent - 1) {}

  int32_t Row() const {
    if (!(y_ > 0.0f)) return 0;
    if (last_ >= 0) return y_ >= float(last_) ? last_ : int32_t(y_);
    return y_ < 2147483520.0f ? int32_t(y_) : 2147483520;
  }
  void Advance() { y_ += scale_; }

 private:
  float y_ = 0.0f;
  float scale_;
  int32_t last_;
};

}  // namespace ov
