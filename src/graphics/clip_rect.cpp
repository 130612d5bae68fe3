#include "graphics/clip_rect.h"

#include <algorithm>

namespace ov {

namespace {

// One axis: position p (destination) and q (source) with extent n, kept
// within [low, high) for p and [0, sourceLimit) for q.
void ClipAxis(int64_t& q, int64_t& p, int64_t& n, int64_t low, int64_t high, int64_t sourceLimit) {
  if (p < low) {
    const int64_t d = low - p;
    q += d;
    p = low;
    n -= d;
  }
  // A source position left of the source would read outside it.
  if (q < 0) {
    p -= q;
    n += q;
    q = 0;
  }
  if (q + n > sourceLimit) n = sourceLimit - q;
  if (p + n > high) n = high - p;
  if (n < 0) n = 0;
}

}  // namespace

void ClipBlitRect(const ClipRect* region, int32_t* sourceX, int32_t* sourceY, int32_t* destX, int32_t* destY,
                  int32_t* width, int32_t* height, int32_t sourceWidth, int32_t sourceHeight, int32_t destWidth,
                  int32_t destHeight, bool useClip) {
  int64_t left = 0, top = 0, right = destWidth, bottom = destHeight;
  if (region && useClip) {
    // The region's limits, never beyond the destination: a region larger
    // than the destination must not let the blit write outside it.
    left = std::max<int64_t>(region->x, 0);
    top = std::max<int64_t>(region->y, 0);
    right = std::min<int64_t>(int64_t{region->x} + region->width, destWidth);
    bottom = std::min<int64_t>(int64_t{region->y} + region->height, destHeight);
  }
  int64_t sx = *sourceX, sy = *sourceY, dx = *destX, dy = *destY, w = *width, h = *height;
  ClipAxis(sx, dx, w, left, right, sourceWidth);
  ClipAxis(sy, dy, h, top, bottom, sourceHeight);
  if (w == 0 || h == 0) w = h = 0;
  // Positions that were clipped away entirely stay as they were given.
  *sourceX = static_cast<int32_t>(std::clamp<int64_t>(sx, INT32_MIN, INT32_MAX));
  *sourceY = static_cast<int32_t>(std::clamp<int64_t>(sy, INT32_MIN, INT32_MAX));
  *destX = static_cast<int32_t>(std::clamp<int64_t>(dx, INT32_MIN, INT32_MAX));
  *destY = static_cast<int32_t>(std::clamp<int64_t>(dy, INT32_MIN, INT32_MAX));
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
}

bool ClipToSizes(BlitRect& r, int32_t sourceWidth, int32_t sourceHeight, int32_t destWidth, int32_t destHeight) {
  ClipBlitRect(nullptr, &r.sourceX, &r.sourceY, &r.destX, &r.destY, &r.width, &r.height, sourceWidth, sourceHeight,
               destWidth, destHeight, false);
  return r.width > 0 && r.height > 0;
}

bool ClipToSize(int32_t* x, int32_t* y, int32_t* width, int32_t* height, int32_t limitWidth, int32_t limitHeight,
                int32_t* pairedX, int32_t* pairedY) {
  int32_t px = pairedX ? *pairedX : 0, py = pairedY ? *pairedY : 0;
  // The paired position is the source: it has no limit of its own here.
  BlitRect r{px, py, *x, *y, *width, *height};
  ClipBlitRect(nullptr, &r.sourceX, &r.sourceY, &r.destX, &r.destY, &r.width, &r.height, INT32_MAX, INT32_MAX,
               limitWidth, limitHeight, false);
  *x = r.destX;
  *y = r.destY;
  *width = r.width;
  *height = r.height;
  if (pairedX) *pairedX = r.sourceX;
  if (pairedY) *pairedY = r.sourceY;
  return r.width > 0 && r.height > 0;
}

}  // namespace ov
