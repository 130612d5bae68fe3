/*
 * Moves pixels by looking up, for each target pixel, the source position it should show. Ripple
 * and Swirl turn their settings into a function giving that position, and Displace runs it over
 * the rectangle, carrying mask and alpha along or blending, depending on which planes are set. The
 * sine, cosine and distance tables in the request must be filled by the Init functions before the
 * pixel functions run. The two Bitmap functions do the whole sequence for a single picture: lock,
 * allocate, fill planes and tables, displace.
 */
#include "imaging/ripple_swirl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/kernels/geometric.h"
#include "graphics/kernels/int_sqrt.h"
#include "graphics/kernels/kernel_math.h"
#include "graphics/kernels/working_pixels.h"
#include "graphics/plane_access.h"
#include "imaging/filter_frame.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

static_assert(kWaveTableEntries >= kRippleWaveEntries, "the ripple reads up to its own table size");

// Entry i holds fn at about i * 0.001. Swirl finds its index by dividing by the same step, so both
// places must change together.
void FillWaveTable(double* table, double (*fn)(double)) {
  double angle = 0.0;
  for (int32_t i = 0; i < kWaveTableEntries; ++i, angle += 0.001) table[i] = fn(angle);
}

// floor(sqrt(n)) for any non-negative 64-bit n.
int64_t WideSqrt(int64_t n) {
  if (n <= INT32_MAX) return IntSqrt(int32_t(n));
  // Large n lose low bits as a double, so the root may land beside the true one; the loops step it
  // to the exact floor.
  int64_t r = int64_t(std::sqrt(double(n)));
  while (r * r > n) --r;
  while ((r + 1) * (r + 1) <= n) ++r;
  return r;
}

// The working copies of normal mode; empty pointers where the request
// brings its own plane or has none.
struct SourcePlanes {
  const void* pixels;
  int32_t rowLength;
  const uint8_t* mask;
  int32_t maskRowBytes;
  const uint8_t* alpha;
  int32_t alphaRowBytes;
};

// False when a working copy cannot be had; nothing is written then.
template <class Px, class Sample>
bool Displace(const DisplacePlanes& p, int32_t fade, Sample sample) {
  using Pixel = typename Px::Pixel;
  const int32_t w = p.width, h = p.height;
  if (!p.dest || w <= 0 || h <= 0) return true;
  const bool alphaMode = p.alphaMap != nullptr;
  // An alpha map needs a separate source and an alpha plane to write, because this mode makes no
  // copies; without them nothing is drawn, and that does not count as a failure.
  if (alphaMode && (!p.source || !p.destAlpha)) return true;
  ScratchBuffer<Pixel> pixelCopy;
  ScratchBuffer<uint8_t> maskCopy, alphaCopy;
  SourcePlanes s{p.source, p.sourceRowLength, p.sourceMask, p.sourceMaskRowBytes, nullptr, 0};
  if (!alphaMode) {
    // Without a source of its own the picture is read from a copy: written in place, later pixels
    // would sample ones already moved. The copy is packed, so its row length becomes w.
    if (!s.pixels) {
      if (!pixelCopy.Allocate(uint64_t(w) * uint64_t(h))) return false;
      for (int32_t y = 0; y < h; ++y)
        std::memcpy(pixelCopy.get() + intptr_t(y) * w, static_cast<const Pixel*>(p.dest) + intptr_t(y) * p.destRowLength,
                    size_t(w) * sizeof(Pixel));
      s.pixels = pixelCopy.get();
      s.rowLength = w;
    }
    if (!s.mask && p.destMask) {
      if (!maskCopy.Allocate(uint64_t(p.destMaskRowBytes) * uint64_t(h))) return false;
      std::memcpy(maskCopy.get(), p.destMask, maskCopy.size());
      s.mask = maskCopy.get();
      s.maskRowBytes = p.destMaskRowBytes;
    }
    if (p.destAlpha) {
      if (!alphaCopy.Allocate(uint64_t(p.destAlphaRowBytes) * uint64_t(h))) return false;
      std::memcpy(alphaCopy.get(), p.destAlpha, alphaCopy.size());
      s.alpha = alphaCopy.get();
      s.alphaRowBytes = p.destAlphaRowBytes;
    }
  }
  const auto* src = static_cast<const Pixel*>(s.pixels);
  const auto* blend = static_cast<const Pixel*>(p.blend);
  auto* dst = static_cast<Pixel*>(p.dest);
  const int32_t f = fade;
  // A stop takes effect between rows: the rows below keep their old pixels, and the result is
  // still true.
  for (int32_t y = 0; y < h && !FilterStopped(); ++y) {
    Pixel* d = dst + intptr_t(y) * p.destRowLength;
    for (int32_t x = 0; x < w; ++x) {
      int32_t sx = 0, sy = 0;
      // sample must give a position inside the source planes, as sx and sy are used below without
      // a check.
      sample(x, y, sx, sy);
      const Pixel from = src[intptr_t(sy) * s.rowLength + sx];
      if (alphaMode) {
        uint8_t& a = p.destAlpha[intptr_t(y) * p.destAlphaRowBytes + x];
        const int32_t v = p.alphaMap[intptr_t(sy) * p.sourceAlphaRowBytes + sx];
        // Where the map is 0 just the alpha is cleared; the colour underneath stays as it was.
        if (v == 0) {
          a = 0;
          continue;
        }
        d[x] = from;
        // Scales the map by the fade: v = 200 with f = 51 gives 40, or 160 when inverted.
        a = uint8_t((p.invertFade ? v * (255 - f) : v * f) / 255);
        continue;
      }
      // Both pictures are read at the same displaced position, so they move together while f mixes
      // them.
      if (blend) {
        const Rgb8 c = Px::Channels(Px::FromNative(p.format, from));
        const Rgb8 b = Px::Channels(Px::FromNative(p.format, blend[intptr_t(sy) * p.blendRowLength + sx]));
        d[x] = Px::ToNative(p.format, Px::Pack(BlendChannel(b.r, c.r, f), BlendChannel(b.g, c.g, f),
                                               BlendChannel(b.b, c.b, f)));
        continue;
      }
      d[x] = from;
      if (p.destMask && s.mask)
        PutMaskBit(p.destMask + intptr_t(y) * p.destMaskRowBytes, x,
                   MaskBit(s.mask + intptr_t(sy) * s.maskRowBytes, sx));
      if (p.destAlpha && s.alpha)
        p.destAlpha[intptr_t(y) * p.destAlphaRowBytes + x] = s.alpha[intptr_t(sy) * s.alphaRowBytes + sx];
    }
  }
  return true;
}

template <class Px>
bool Ripple(RippleRequest& r, int32_t frame) {
  const int32_t half = std::max(r.halfFrames, 1);
  // Runs from 0 at frame 0 to 255 at frame 2 * half; the product is taken in 64 bits so that it
  // cannot wrap.
  const int32_t fade = int32_t(int64_t(frame) * 255 / (2 * int64_t(half)));
  double phase = r.phase;
  double amplitude = r.amplitude;
  // Frame -1 keeps the phase and amplitude of the request. Other frames serve as the phase, and
  // the amplitude climbs to the middle and falls again: with half = 10, frame 15 has 5 steps, the
  // same as frame 5.
  if (frame != -1) {
    phase = frame;
    const int32_t step = frame < half ? frame : int32_t(2 * int64_t(half) - frame);
    amplitude = step * r.amplitudeStep;
  }
  RippleParams params{r.sineTable, r.wavelength, amplitude, r.planes.width, r.planes.height, r.centreX, r.centreY,
                      r.distances, std::max(r.dampingRadius, 1), 0, 0};
  return Displace<Px>(r.planes, fade, [&](int32_t x, int32_t y, int32_t& sx, int32_t& sy) {
    RipplePixel(phase, x, y, params);
    // The request also keeps the last position sampled.
    sx = r.sampleX = params.result_x;
    sy = r.sampleY = params.result_y;
  });
}

template <class Px>
bool Swirl(SwirlRequest& r, int32_t angle) {
  constexpr double kPi = 3.14159265358979323846;
  const DisplacePlanes& p = r.planes;
  // Returns before the divisions by width and height below.
  if (p.width <= 0 || p.height <= 0) return true;
  const double cx = p.width / 2.0, cy = p.height / 2.0;
  const double radius = std::max({cx, cy, 1.0});
  // Taken before the angle is folded, so it keeps growing through both halves: 540 gives a fade of
  // 191 and then swirls by 180, on the way back to 0 at 720.
  const int32_t fade = int32_t(int64_t(angle) * 255 / 720);
  if (angle > 359) angle = 720 - angle;
  const double a = angle * kPi / 180.0;
  double xs = 1.0, ys = 1.0;
  // Stretches the shorter side so that the swirl is a circle in scaled coordinates and an ellipse
  // in the picture. At 200 x 100, ys is 2 and the radius 100, which reaches all four edges.
  if (p.width > p.height) ys = double(p.width) / p.height;
  else xs = double(p.height) / p.width;
  return Displace<Px>(p, fade, [&](int32_t x, int32_t y, int32_t& sx, int32_t& sy) {
    const double dx = (x - cx) * xs, dy = (y - cy) * ys;
    const double d2 = dx * dx + dy * dy;
    if (!(d2 < radius * radius)) {
      sx = x, sy = y;
      return;
    }
    const double dist = double(WideSqrt(int64_t(d2)));
    // The turn is full at the centre and fades with the square of the distance left to the rim:
    // halfway out q is 0.5, so 180 degrees become 45.
    const double q = 1.0 - dist / radius;
    const double turn = a * q * q;
    double sine, cosine;
    // The tables start at angle 0, so negative turns are computed directly.
    if (turn >= 0.0) {
      const int32_t i = TruncateToRange(turn / 0.001, kWaveTableEntries - 1);
      sine = r.sineTable[i];
      cosine = r.cosineTable[i];
    } else {
      sine = std::sin(turn);
      cosine = std::cos(turn);
    }
    // Undoes the stretch before adding the centre; the last column and row are passed as limits
    // for positions turned out of the picture.
    sx = TruncateToRange((cosine * dx - sine * dy) / xs + cx, p.width - 1);
    sy = TruncateToRange((sine * dx + cosine * dy) / ys + cy, p.height - 1);
  });
}

// The planes of a locked bitmap with its mask and alpha channel, each used
// only when it covers the rectangle.
bool FillPlanes(DisplacePlanes& p, const BitmapLock& lock, BitmapHandle* mask, BitmapHandle* alpha, int32_t width,
                int32_t height) {
  // Source, blend and alpha map stay null, which puts Displace into its normal mode, working from
  // copies.
  p = {};
  p.dest = lock.pixels;
  p.destRowLength = lock.rowLength;
  p.width = width;
  p.height = height;
  p.format = lock.format;
  const PlaneData m = MaskData(mask);
  // A mask smaller than the rectangle is left out and keeps its bits, while the pixels are still
  // filtered; the alpha channel below is treated alike.
  if (m.data && m.width >= width && m.height >= height) {
    p.destMask = m.data;
    p.destMaskRowBytes = p.sourceMaskRowBytes = m.bytesPerRow;
  }
  const PlaneData a = AlphaData(alpha);
  if (a.data && a.width >= width && a.height >= height) {
    p.destAlpha = a.data;
    p.destAlphaRowBytes = p.sourceAlphaRowBytes = a.bytesPerRow;
  }
  return true;
}

}  // namespace

// Needs the centre and the plane size set beforehand, and room for width * height distances. They
// are stored row by row without padding and rounded down: a pixel 1 right and 1 below the centre
// gets 1.
void InitRippleTables(RippleRequest& r) {
  FillWaveTable(r.sineTable, [](double v) { return std::sin(v); });
  int32_t* d = r.distances;
  for (int32_t y = 0; y < r.planes.height; ++y)
    for (int32_t x = 0; x < r.planes.width; ++x) {
      const int64_t dx = int64_t(x) - r.centreX, dy = int64_t(y) - r.centreY;
      const int64_t root = WideSqrt(dx * dx + dy * dy);
      *d++ = int32_t(std::min<int64_t>(root, INT32_MAX));
    }
}

void InitSwirlTables(SwirlRequest& r) {
  FillWaveTable(r.sineTable, [](double v) { return std::sin(v); });
  FillWaveTable(r.cosineTable, [](double v) { return std::cos(v); });
}

bool RipplePixels32(RippleRequest& request, int32_t frame) { return Ripple<WorkingPixels32>(request, frame); }
bool RipplePixels16(RippleRequest& request, int32_t frame) { return Ripple<WorkingPixels16>(request, frame); }
bool SwirlPixels32(SwirlRequest& request, int32_t angle) { return Swirl<WorkingPixels32>(request, angle); }
bool SwirlPixels16(SwirlRequest& request, int32_t angle) { return Swirl<WorkingPixels16>(request, angle); }

int32_t WaterRippleBitmap(BitmapHandle* bitmap, BitmapHandle* mask, BitmapHandle* alpha, int32_t width,
                          int32_t height, int32_t wavelength, int32_t amplitude, int32_t phase, double centreX,
                          double centreY) {
  FilterLock lock(bitmap, nullptr);
  if (!lock.ok()) return ERR_LOCKBMAP;
  if (!LimitToLock(*lock, width, height)) return 0;
  RippleRequest r{};
  r.wavelength = wavelength >= 1 ? double(wavelength) : 1.0;
  r.amplitude = amplitude;
  r.phase = phase;
  r.halfFrames = 1;
  // NaN would pass through std::clamp, and converting it to an integer below would be undefined.
  const double fx = std::isnan(centreX) ? 0.0 : std::clamp(centreX, 0.0, 1.0);
  const double fy = std::isnan(centreY) ? 0.0 : std::clamp(centreY, 0.0, 1.0);
  r.centreX = int32_t(width * fx);
  r.centreY = int32_t(height * fy);
  // At least 1: a centre in the corner of a 1 x 1 picture has no distance.
  r.dampingRadius = std::max({r.centreX, r.centreY, 1});
  // Sized after LimitToLock has settled width and height, the same values FillPlanes puts into the
  // request.
  ScratchBuffer<int32_t> distances(uint64_t(width) * uint64_t(height));
  ScratchBuffer<double> sine(kWaveTableEntries);
  if (!distances || !sine) return ERR_MEM;
  r.distances = distances.get();
  r.sineTable = sine.get();
  // Must come before InitRippleTables, which takes its loop bounds from the planes.
  FillPlanes(r.planes, *lock, mask, alpha, width, height);
  InitRippleTables(r);
  bool done = true;
  // Other pixel sizes leave the bitmap unchanged and still return 0.
  if (lock->bytesPerPixel == 4) done = RipplePixels32(r, -1);
  else if (lock->bytesPerPixel == 2) done = RipplePixels16(r, -1);
  return done ? 0 : ERR_MEM;
}

int32_t SwirlBitmap(BitmapHandle* bitmap, BitmapHandle* mask, BitmapHandle* alpha, int32_t width, int32_t height,
                    int32_t angle) {
  // Staying within 359 keeps the angle clear of the folding in Swirl, which is meant for animation
  // angles up to 720.
  angle = std::clamp(angle, -359, 359);
  // Allocated before the lock, so a shortage of memory is reported without touching the bitmap.
  ScratchBuffer<double> sine(kWaveTableEntries), cosine(kWaveTableEntries);
  if (!sine || !cosine) return ERR_MEM;
  FilterLock lock(bitmap, nullptr);
  if (!lock.ok()) return ERR_LOCKBMAP;
  if (!LimitToLock(*lock, width, height)) return 0;
  SwirlRequest r{};
  r.sineTable = sine.get();
  r.cosineTable = cosine.get();
  FillPlanes(r.planes, *lock, mask, alpha, width, height);
  InitSwirlTables(r);
  bool done = true;
  if (lock->bytesPerPixel == 4) done = SwirlPixels32(r, angle);
  else if (lock->bytesPerPixel == 2) done = SwirlPixels16(r, angle);
  return done ? 0 : ERR_MEM;
}

}  // namespace ov
