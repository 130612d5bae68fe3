// A watch on the pixel kernels the transition renderers call, for tools that
// measure an effect against the kernels it stands on. Null in the player:
// each call costs one compare.
#pragma once

#include <algorithm>
#include <cstdint>

namespace ov {

struct FxKernelCall {
  enum class Kind { Scale, Pixelate } kind;
  // Scale: the part (sourceX, sourceY, sourceWidth x sourceHeight) of the
  // picture scaled to destWidth x destHeight, of which the window (column,
  // row, columns x rows) stays on screen. Pixelate: blocks of `block` over
  // the top-left columns x rows of a picture of sourceWidth x sourceHeight.
  int32_t sourceX, sourceY, sourceWidth, sourceHeight;
  int32_t destWidth, destHeight;
  int32_t column, row, columns, rows;
  int32_t block;
};

using FxKernelObserver = void (*)(const FxKernelCall& call);

inline FxKernelObserver g_fxKernelObserver = nullptr;

inline void FxObserveKernel(const FxKernelCall& call) {
  if (g_fxKernelObserver != nullptr) g_fxKernelObserver(call);
}

// A scale of (sx, sy, sw x sh) to dw x dh placed at (dx, dy) of an area of
// areaWidth x areaHeight: the part that lands in the area is what is seen.
inline void FxObserveScale(int32_t areaWidth, int32_t areaHeight, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                           int32_t dx, int32_t dy, int32_t dw, int32_t dh) {
  if (g_fxKernelObserver == nullptr) return;
  const int32_t left = std::max(dx, 0), top = std::max(dy, 0);
  const int32_t right = std::min(dx + dw, areaWidth), bottom = std::min(dy + dh, areaHeight);
  if (right > left && bottom > top)
    g_fxKernelObserver({FxKernelCall::Kind::Scale, sx, sy, sw, sh, dw, dh, left - dx, top - dy, right - left,
                        bottom - top, 0});
}

}  // namespace ov
