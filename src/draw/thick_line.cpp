#include "draw/thick_line.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "draw/shape_geometry.h"
#include "graphics/pixel_ops.h"

namespace ov {

namespace {

// Run length across the line for a width and the sine or cosine of its
// angle, and the run's offset from the centre pixel.
void RunOf(int32_t width, double factor, int32_t* n, int32_t* offset) {
  int32_t len = 0;
  if (factor != 0) {
    const double v = width / factor;
    len = v >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(v);
  }
  if (len <= 0) len = 1;
  *n = len;
  *offset = -(len / 2);
}

}  // namespace

void DrawThickLine(SpanContext* ctx, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // A line reaching far outside the destination is cut to a margin around
  // it first, so that the walk stays bounded by the destination's size.
  const int32_t margin = 65536 + (ctx->lineWidth > 0 ? ctx->lineWidth : 1);
  const auto limit = [&](int32_t size) { return static_cast<int32_t>(std::min<int64_t>(int64_t{size} + margin, INT32_MAX)); };
  const int32_t maxX = limit(ctx->destWidth), maxY = limit(ctx->destHeight);
  const auto far = [&](int32_t v, int32_t max) { return v < -margin || v > max; };
  if (far(x1, maxX) || far(x2, maxX) || far(y1, maxY) || far(y2, maxY)) {
    if (!ClipSegmentToXRange(&x1, &y1, &x2, &y2, -margin, maxX)) return;
    if (!ClipSegmentToXRange(&y1, &x1, &y2, &x2, -margin, maxY)) return;
  }
  const int64_t ax = std::llabs(static_cast<int64_t>(x2) - x1);
  const int64_t ay = std::llabs(static_cast<int64_t>(y2) - y1);
  const int32_t w = ctx->lineWidth;
  int32_t n = 1, o = 0;
  if (ax < ay) {
    RunOf(w, std::sin(std::atan2(static_cast<double>(ay), static_cast<double>(ax))), &n, &o);
    int64_t x = y2 < y1 ? x2 : x1, y = y2 < y1 ? y2 : y1;
    const int64_t endY = y2 < y1 ? y1 : y2, endX = y2 < y1 ? x1 : x2;
    const int64_t stepX = endX > x ? 1 : (endX < x ? -1 : 0);
    int64_t d = 2 * ax - ay;
    for (;;) {
      for (int32_t i = 0; i < n; ++i) BlendPlotPixel(ctx, static_cast<int32_t>(x + o + i), static_cast<int32_t>(y));
      if (y >= endY) break;
      ++y;
      if (d < 0) {
        d += 2 * ax;
      } else {
        x += stepX;
        d += 2 * (ax - ay);
      }
    }
    return;
  }
  if (ax != 0 || ay != 0) RunOf(w, std::cos(std::atan2(static_cast<double>(ay), static_cast<double>(ax))), &n, &o);
  int64_t x = x2 < x1 ? x2 : x1, y = x2 < x1 ? y2 : y1;
  const int64_t endX = x2 < x1 ? x1 : x2, endY = x2 < x1 ? y1 : y2;
  const int64_t stepY = endY > y ? 1 : (endY < y ? -1 : 0);
  int64_t d = 2 * ay - ax;
  for (;;) {
    for (int32_t i = 0; i < n; ++i) BlendPlotPixel(ctx, static_cast<int32_t>(x), static_cast<int32_t>(y + o + i));
    if (x >= endX) break;
    ++x;
    if (d < 0) {
      d += 2 * ay;
    } else {
      y += stepY;
      d += 2 * (ay - ax);
    }
  }
}

void RegisterLinePlotter() { SetLinePlotter(&DrawThickLine); }

}  // namespace ov
