// Resampling of the distortion engine: reading a source pixel with its
// opacity, bilinear interpolation, and the elliptical weighted average over
// the footprint of an output pixel with a Gaussian weight table.
#pragma once

#include <cstdint>

namespace ov {

struct DistortSource {
  const uint8_t* pixels;
  int32_t width;
  int32_t height;
  int32_t rowLength;  // pixels
  int32_t bytesPerPixel;
  int32_t format;
  const uint8_t* mask;  // or null
  int32_t maskRowBytes;
  const uint8_t* alpha;  // or null
  int32_t alphaRowBytes;
};

// Channels 0 ... 255 as doubles (sums are divided later).
struct ColourSample {
  double r, g, b, a;
};

// The pixel (x, y) with its opacity (255 without mask or alpha channel);
// transparent black outside the source.
ColourSample SourcePixel(const DistortSource& source, int64_t x, int64_t y);

// The pixel under the point (x, y): the one whose centre is nearest. (Taking
// the centre at or left of the point instead would shift a computed
// identity, whose points land on the centres give or take rounding, by a
// pixel at random.)
ColourSample NearestPixel(const DistortSource& source, double x, double y);

// Bilinear from the 2 x 2 pixels around (x - 0.5, y - 0.5), colours weighted
// by their opacity; transparent black outside.
ColourSample InterpolatePixel(const DistortSource& source, double x, double y);

class ResampleFilter {
 public:
  explicit ResampleFilter(const DistortSource& source);
  // The footprint of the next output pixel from the local derivatives of the
  // inverse mapping (the identity is 1, 0, 0, 1).
  void Scale(double ux, double uy, double vx, double vy);
  // The resampled colour at (x, y) with the current footprint.
  ColourSample Sample(double x, double y) const;

 private:
  const DistortSource& source_;
  double weights_[1024];
  double ka_ = 0, kb_ = 0, kc_ = 0;
  double reachX_ = 0, reachY_ = 0, halfWidth_ = 0, slope_ = 0;
  double area_;
  bool interpolate_ = false;
  bool tooLarge_ = false;
};

}  // namespace ov
