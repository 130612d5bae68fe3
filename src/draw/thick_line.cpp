#include "draw/thick_line.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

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

void DrawThickLineWide(SpanContext* ctx, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  const int64_t ax = x2 > x1 ? x2 - x1 : x1 - x2;
  const int64_t ay = y2 > y1 ? y2 - y1 : y1 - y2;
  int32_t n = 1, o = 0;
  const bool steep = ax < ay;
  if (steep) RunOf(ctx->lineWidth, std::sin(std::atan2(static_cast<double>(ay), static_cast<double>(ax))), &n, &o);
  else if (ax != 0 || ay != 0)
    RunOf(ctx->lineWidth, std::cos(std::atan2(static_cast<double>(ay), static_cast<double>(ax))), &n, &o);
  // The walk runs along the major axis from the end with the smaller major
  // coordinate; runs lie across it.
  const bool secondFirst = steep ? y2 < y1 : x2 < x1;
  const int64_t major0 = steep ? (secondFirst ? y2 : y1) : (secondFirst ? x2 : x1);
  const int64_t minor0 = steep ? (secondFirst ? x2 : x1) : (secondFirst ? y2 : y1);
  const int64_t majorEnd = steep ? (secondFirst ? y1 : y2) : (secondFirst ? x1 : x2);
  const int64_t minorEnd = steep ? (secondFirst ? x1 : x2) : (secondFirst ? y1 : y2);
  const int64_t big = steep ? ay : ax, small = steep ? ax : ay;
  const int64_t stepMinor = minorEnd > minor0 ? 1 : (minorEnd < minor0 ? -1 : 0);
  const int64_t majorSize = steep ? ctx->destHeight : ctx->destWidth;
  const int64_t minorSize = steep ? ctx->destWidth : ctx->destHeight;
  // Steps outside the destination plot nothing: the walk starts at the
  // first one inside, where the minor coordinate and the decision term are
  // what stepping there from the end point would have made them (after k
  // steps the minor axis has moved floor((2 small k + big) / (2 big))
  // times), so a line reaching far outside puts every pixel where the whole
  // walk would.
  const int64_t first = std::max<int64_t>(major0, 0), last = std::min<int64_t>(majorEnd, majorSize - 1);
  if (first > last) return;
  const __int128 k = first - major0;
  int64_t moved = 0, d = 2 * small - big;
  if (big > 0) {
    moved = static_cast<int64_t>((2 * small * k + big) / (2 * big));
    d = static_cast<int64_t>(2 * small * (k + 1) - big - 2 * static_cast<__int128>(big) * moved);
  }
  int64_t minor = minor0 + stepMinor * moved;
  for (int64_t major = first;;) {
    for (int32_t i = 0; i < n; ++i) {
      const int64_t across = minor + o + i;
      if (across < 0 || across >= minorSize) continue;
      if (steep) BlendPlotPixel(ctx, static_cast<int32_t>(across), static_cast<int32_t>(major));
      else BlendPlotPixel(ctx, static_cast<int32_t>(major), static_cast<int32_t>(across));
    }
    if (major >= last) break;
    ++major;
    if (d < 0) {
      d += 2 * small;
    } else {
      minor += stepMinor;
      d += 2 * (small - big);
    }
  }
}

void DrawThickLine(SpanContext* ctx, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawThickLineWide(ctx, x1, y1, x2, y2);
}

void RegisterLinePlotter() { SetLinePlotter(&DrawThickLine); }

}  // namespace ov
