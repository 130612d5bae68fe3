// Scanline polygon fill into mask bits (rotated or sheared clip regions).
#pragma once

#include <cstdint>

namespace ov {

struct PolygonPoint {
  int32_t x, y;
};

// Sets the mask bits inside the closed polygon (the last point joins the
// first); never clears bits, so the caller clears the mask first. The
// intersection buffer holds one entry per point. Rows outside 0..maskHeight-1
// and bits outside the row (maskRowBytes * 8 of them) are left alone.
void FillPolygonBits(uint8_t* mask, int32_t maskRowBytes, int32_t maskHeight, int32_t* intersections,
                     const PolygonPoint* points, int32_t count);

}  // namespace ov
