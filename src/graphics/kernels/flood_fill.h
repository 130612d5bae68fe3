// Boundary flood fill behind the FloodFill command.
#pragma once

#include <cstdint>

namespace ov {

struct FloodFillArea {
  void* pixels;          // top-left pixel of the bitmap
  int32_t width, height; // of the area
  int32_t rowLength;     // pixels
  uint32_t border;       // stored pixel values made without alpha
  uint32_t fill;
  int32_t left, top;     // of the area, in bitmap coordinates
};

// Compare masks of the 32-bit fill: the alpha byte is ignored.
inline constexpr uint32_t FloodCompareMask32(int32_t format) {
  return format == 11 || format == 12 ? 0xFFFFFF00u : 0x00FFFFFFu;
}

// Fills the 4-connected region of non-border pixels around (x, y), except
// parts reached only through pixels that already had the fill value. Pending
// spans live on a heap stack, so no region can exhaust the call stack. The
// region is found in a bit plane of the area before any pixel is written:
// false, with the pixels as they were, when memory for it runs short.
bool FloodFillPixels32(const FloodFillArea& area, int32_t x, int32_t y, uint32_t compareMask);
bool FloodFillPixels16(const FloodFillArea& area, int32_t x, int32_t y);

}  // namespace ov
