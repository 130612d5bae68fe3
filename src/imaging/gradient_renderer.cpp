/*
 * Fills a rectangle of 16- or 32-bit pixels with a colour gradient. RenderGradientIntoBitmap locks
 * and clips, then passes a request to RenderGradient, which checks it and picks one of two paths.
 * A linear gradient without stops goes to an integer loop that mixes the channels itself. The rest
 * become a list of stops plus a function from pixel to 16.16 position, which RenderStops evaluates
 * before the colour lookup. Both paths count from the rectangle's corner; RowOf adds its offset in
 * the buffer.
 */
#include "imaging/gradient_renderer.h"

#include <algorithm>
#include <cmath>

#include "graphics/clip_rect.h"
#include "graphics/kernels/gradient.h"
#include "graphics/kernels/pixel_layouts.h"
#include "imaging/filter_frame.h"

namespace ov {

namespace {

constexpr double kPi = 3.14159265358979323846;

template <class Pixel>
Pixel* RowOf(const GradientRequest& r, int32_t j) {
  return static_cast<Pixel*>(r.pixels) + (intptr_t(r.y) + j) * r.rowLength + r.x;
}

// A 0x00RRGGBB colour (or RGB565 value) into the buffer's format.
uint32_t ToFormat32(const GradientRequest& r, uint32_t v) {
  return r.format == PIXFMT_ARGB32 ? v : PixelToNative32(r.format, v);
}
uint16_t ToFormat16(const GradientRequest& r, uint32_t v) {
  return uint16_t(r.format == PIXFMT_RGB16 ? v : PixelToNative16(r.format, v));
}

int32_t Channel(uint32_t colour, int32_t shift) { return int32_t((colour >> shift) & 0xFF); }

// Two colours, linear: the position of a pixel is a running integer sum, in
// 64 bits so that wide and tall rectangles (4K and more) do not wrap.
void RenderTwoColourLinear(const GradientRequest& r) {
  const GradientDef& g = *r.gradient;
  const int64_t w = r.width, h = r.height;
  const double radians = g.angle * (kPi / 180);
  // Cutting to integers turns the tiny residue of sin and cos at quarter turns into 0: 90 degrees
  // gives sa = 255 and ca = 0.
  const int64_t sa = int64_t(255 * std::sin(radians));
  const int64_t ca = int64_t(-255 * std::cos(radians));
  // % keeps the sign of its left side, so -90 becomes 270 only after the addition.
  const int32_t angle = ((g.angle % 360) + 360) % 360;
  int64_t p, q, sign, rr;
  // The quadrant picks signs and start so that t = n / d stays between 0 (start colour) and h (end
  // colour). At angle 0 with h = 4, d and stepY are both 1020 and the rows get t = 0, 1, 2, 3; at
  // 180 they get 4, 3, 2, 1.
  if (angle <= 90) p = 0, q = h, sign = 1, rr = 0;
  else if (angle <= 180) p = 0, q = -h, sign = -1, rr = h;
  else if (angle <= 270) p = h, q = h, sign = -1, rr = h;
  else p = h, q = -h, sign = 1, rr = 0;
  const int64_t k = q * ca;
  const int64_t d = sa * w - k;
  if (d == 0) return;
  const int32_t r0 = Channel(g.startColour, 16), g0 = Channel(g.startColour, 8), b0 = Channel(g.startColour, 0);
  const int64_t dr = Channel(g.endColour, 16) - r0, dg = Channel(g.endColour, 8) - g0,
                db = Channel(g.endColour, 0) - b0;
  const int64_t stepX = sign * q * sa, stepY = -sign * k;
  int64_t rowStart = p * sa * w - rr * k;
  for (int32_t j = 0; j < r.height; ++j, rowStart += stepY) {
    int64_t n = rowStart;
    uint32_t* row32 = r.bytesPerPixel == 4 ? RowOf<uint32_t>(r, j) : nullptr;
    uint16_t* row16 = r.bytesPerPixel == 2 ? RowOf<uint16_t>(r, j) : nullptr;
    for (int32_t i = 0; i < r.width; ++i, n += stepX) {
      const int64_t t = n / d;
      // The division truncates towards zero: from 255 down to 0 with h = 100, t = 50 gives 255 -
      // 127 = 128.
      const uint32_t red = uint32_t(r0 + t * dr / h), green = uint32_t(g0 + t * dg / h), blue = uint32_t(b0 + t * db / h);
      if (row32) row32[i] = ToFormat32(r, ((red & 0xFF) << 16) | ((green & 0xFF) << 8) | (blue & 0xFF));
      else row16[i] = ToFormat16(r, ((red << 8) & 0xF800) | ((green << 3) & 0x7E0) | ((blue >> 3) & 0x1F));
    }
  }
}

GradientStop StopOf(uint32_t colour, double position) {
  // NaN is tested first because std::clamp would hand it on. The limits keep the 16.16 value
  // inside int32_t (32767 * 65536 = 2147418112), and the factor 257 widens a channel to 16 bits,
  // 255 to 65535.
  const double p = std::isnan(position) ? 0.0 : std::clamp(position, -32767.0, 32767.0);
  return {int32_t(p * 65536), uint16_t(Channel(colour, 16) * 257), uint16_t(Channel(colour, 8) * 257),
          uint16_t(Channel(colour, 0) * 257), 0};
}

int32_t ToPosition(double v) {
  if (std::isnan(v)) return 0;
  return int32_t(std::clamp(v, -2147483648.0, 2147483647.0));
}

template <class Geometry>
void RenderStops(const GradientRequest& r, GradientState& state, Geometry position) {
  for (int32_t j = 0; j < r.height; ++j) {
    if (r.bytesPerPixel == 4) {
      uint32_t* row = RowOf<uint32_t>(r, j);
      for (int32_t i = 0; i < r.width; ++i) row[i] = ToFormat32(r, GradientColor32(state, position(i, j)));
    } else {
      uint16_t* row = RowOf<uint16_t>(r, j);
      for (int32_t i = 0; i < r.width; ++i) row[i] = ToFormat16(r, GradientColor16(state, position(i, j)));
    }
  }
}

void RenderWithStops(const GradientRequest& r) {
  const GradientDef& g = *r.gradient;
  GradientStop stops[kMaxGradientStops];
  int32_t count = 0;
  if (g.stopCount == 0) {
    if (g.type == GRADIENT_CONICAL) {
      // The end colour stands at both 0 and 1, where the circle closes, so the colours meet there
      // without a seam.
      stops[count++] = StopOf(g.endColour, 0.0);
      stops[count++] = StopOf(g.startColour, g.balance);
      stops[count++] = StopOf(g.endColour, 1.0);
    } else {
      stops[count++] = StopOf(g.startColour, 0.0);
      stops[count++] = StopOf(g.endColour, 1.0);
    }
  } else {
    // Stops past the limit are dropped; the others keep the caller's order, as nothing sorts them
    // here.
    count = int32_t(std::min<uint32_t>(g.stopCount, kMaxGradientStops));
    for (int32_t i = 0; i < count; ++i) stops[i] = StopOf(g.stops[i].colour, g.stops[i].position);
  }
  GradientState state{};
  // Points into the local array, so the state must not outlive this call.
  state.stops = stops;
  state.stop_count = count;
  state.spread = g.type == GRADIENT_CONICAL ? kGradientReflect : kGradientPad;
  state.invalid = 1;
  state.end = 0x10000;
  const double w = r.width, h = r.height;
  if (g.type == GRADIENT_RADIAL || g.type == GRADIENT_CONICAL) {
    const double cx = std::trunc(w * g.centreX * 65536) / 65536, cy = std::trunc(h * g.centreY * 65536) / 65536;
    if (g.type == GRADIENT_CONICAL) {
      const double turn = g.angle * (kPi / 180);
      RenderStops(r, state, [&](int32_t i, int32_t j) {
        // Rows grow downwards, so theta grows clockwise on screen and 1 - theta reverses it: at
        // angle 0 a pixel straight below the centre has theta = pi / 2 and position 0.75 * 65536 =
        // 49152. fmod keeps the sign of its dividend, so a large negative turn needs another 2 *
        // kPi.
        double theta = std::fmod(std::atan2(j + 0.5 - cy, i + 0.5 - cx) + 2 * kPi + turn, 2 * kPi);
        if (theta < 0) theta += 2 * kPi;
        return ToPosition((1 - theta / (2 * kPi)) * 65536);
      });
      return;
    }
    // A border of exactly 1 would leave no radius, so a hundredth is kept. A centred 300 x 400
    // rectangle without border has diagonal 500, reach 0.5 and radius 250.
    const double f = g.border == 1.0 ? 0.01 : 1 - g.border;
    const double reach = std::max(std::fabs(0.5 - g.centreX), std::fabs(0.5 - g.centreY)) + 0.5;
    const double radius = std::trunc(std::sqrt(w * w + h * h) * reach * f * 65536) / 65536;
    RenderStops(r, state, [&](int32_t i, int32_t j) {
      if (!(radius > 0)) return 0;
      return ToPosition(65536 * std::hypot(i + 0.5 - cx, j + 0.5 - cy) / radius);
    });
    return;
  }
  // Linear: the positions along the line from P1 to P2.
  double p1x = 0, p1y = 0, p2x = 0, p2y = h - 1;
  if (g.angle != 0) {
    const double cx = int32_t(w * 0.5), cy = int32_t(h * 0.5);
    const double b = (360 - (g.angle % 360)) * (kPi / 180);
    const double c = std::cos(b), s = std::sin(b);
    // Coordinates that miss a whole number only by the rounding of sin and
    // cos (a quarter turn gives -3.9999999999999996, not -4) count as that
    // number before they are truncated; otherwise the line tilts by a pixel.
    const auto whole = [](double v) {
      const double nearest = std::round(v);
      return std::trunc(std::fabs(v - nearest) < 1e-9 ? nearest : v);
    };
    const auto rotate = [&](double x, double y, double& ox, double& oy) {
      ox = whole(x * c - y * s) + cx;
      oy = whole(x * s + y * c) + cy;
    };
    // Turns the vertical line about the truncated centre. For 8 x 8 at 90 degrees the ends land on
    // (0, 8) and (7, 8), so the colours run left to right as in the integer renderer.
    rotate(-cx, -cy, p1x, p1y);
    rotate(-cx, h - 1 - cy, p2x, p2y);
  }
  const double dx = p2x - p1x, dy = p2y - p1y, length = dx * dx + dy * dy;
  // Projects the pixel's centre onto the line. length is the squared distance, so P1 gives 0 and
  // P2 gives 65536; pixels past the ends fall outside that range and are left to the pad spread.
  // One row at angle 0 makes P1 equal P2, hence the zero test.
  RenderStops(r, state, [&](int32_t i, int32_t j) {
    if (length == 0) return 0;
    return ToPosition(65536 * ((i + 0.5 - p1x) * dx + (j + 0.5 - p1y) * dy) / length);
  });
}

}  // namespace

void RenderGradient(const GradientRequest& request) {
  if (!request.gradient || !request.pixels || request.width < 1 || request.height < 1) return;
  if (request.bytesPerPixel != 2 && request.bytesPerPixel != 4) return;
  if (request.gradient->type == GRADIENT_LINEAR && request.gradient->stopCount == 0) RenderTwoColourLinear(request);
  else RenderWithStops(request);
}

void RenderGradientIntoBitmap(BitmapHandle* bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                              const GradientDef* gradient) {
  FilterLock lock(bitmap, nullptr);
  if (!lock.ok() || !gradient) return;
  // Callers pass rectangles inside the bitmap; one that is not is cut to it.
  if (!ClipToSize(&x, &y, &width, &height, lock->width, lock->height)) return;
  // Width and height are the clipped ones here, so the gradient spans the part that is left.
  RenderGradient({lock->pixels, lock->bytesPerPixel, lock->format, x, y, width, height, lock->rowLength, gradient});
}

void RegisterGradientRenderer() { SetGradientRenderer(&RenderGradientIntoBitmap); }

}  // namespace ov
