// The OpenCV boundary of the shape code: polygons, closed outlines and lines
// drawn with 255 into 8-bit coverage memory (rows padded as the caller's
// alpha channels are), wrapped without a copy. Thicknesses outside 1..255
// are refused before OpenCV sees them, and OpenCV's exceptions end here.
#pragma once

#include <cstdint>

#include "draw/draw_buffers.h"

namespace ov {

inline constexpr int32_t kMaxCoverageThickness = 255;
// OpenCV keeps points in 16 bits below the pixel.
inline constexpr int32_t kMaxLineFractionBits = 16;

struct CoverageImage {
  uint8_t* data;
  int32_t rowBytes;
  int32_t width, height;
};

// Each answers false when nothing could be drawn.
bool CoverageFillPolygon(const CoverageImage& image, const IntPoint* points, int32_t count, bool antiAlias);
bool CoverageOutline(const CoverageImage& image, const IntPoint* points, int32_t count, int32_t thickness,
                     bool antiAlias);
// The line's ends may carry fractionBits (0..16) bits below the pixel.
bool CoverageLine(const CoverageImage& image, IntPoint from, IntPoint to, int32_t thickness, bool antiAlias,
                  int32_t fractionBits = 0);

}  // namespace ov
