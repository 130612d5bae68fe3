// Straight lines of the span context's width: a Bresenham walk along the
// major axis plotting a run of pixels across the line at every step.
#pragma once

#include <cstdint>

#include "graphics/kernels/aa_lines.h"

namespace ov {

// Every pixel goes through BlendPlotPixel; no caps, joins or anti-aliasing.
void DrawThickLine(SpanContext* ctx, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The same for end points anywhere in 64 bits (within 2^62): a line that
// reaches far outside the destination is walked only where it can plot, and
// plots exactly the pixels the whole walk would there.
void DrawThickLineWide(SpanContext* ctx, int64_t x1, int64_t y1, int64_t x2, int64_t y2);

// Makes DrawThickLine the graphics core's software line plotter.
void RegisterLinePlotter();

}  // namespace ov
