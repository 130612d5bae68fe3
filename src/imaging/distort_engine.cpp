/*
 * Computes distorted pictures backwards: for each output pixel it finds the source point that
 * belongs there, so the output has no holes. DistortBrushSetup turns the caller's arguments into
 * coefficients and an output box, both kept in the context. DistortBrushRender walks that box,
 * maps each pixel centre to a source position, samples the source there and passes the colour to
 * Store. Setup must succeed before Render, and the coefficients live until Render or
 * DistortBrushDiscard releases them. The matrix helpers serve the perspective fit.
 */
#include "imaging/distort_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/kernels/format_dispatch.h"
#include "graphics/kernels/pixel_layouts.h"
#include "graphics/kernels/working_pixels.h"
#include "os/os_memory.h"
#include "imaging/distort_resample.h"
#include "imaging/filter_frame.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegrees = kPi / 180;

// Starts inside out at infinity, so the first Add sets all four sides, and a box without points
// fails the finiteness test in SetOutput.
struct Bounds {
  double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
  void Add(double x, double y) {
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
};

// Rounds half away from zero.
double Round(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

// Returns false so that a setup can fail and return in one statement. The nulled coefficients also
// keep a later render from running.
bool Fail(DistortContext* c, int32_t error) {
  OSFree(c->coefficients);
  c->coefficients = nullptr;
  c->error = error;
  return false;
}

// On null the error is already recorded, so callers just return false.
double* Coefficients(DistortContext* c, int32_t count) {
  c->coefficients = static_cast<double*>(OSAlloc(sizeof(double) * size_t(count), 1));
  if (!c->coefficients) Fail(c, ERR_MEM);
  return c->coefficients;
}

// The output box of the bounds, refused when not finite or too large.
bool SetOutput(DistortContext* c, const Bounds& b) {
  // Leaves a margin of at least half a unit on every side. Bounds of 0 to 100 give x = floor(-0.5)
  // = -1 and w = ceil(100 + 1 + 0.5) = 102.
  const double x = std::floor(b.minX - 0.5), y = std::floor(b.minY - 0.5);
  const double w = std::ceil(b.maxX - x + 0.5), h = std::ceil(b.maxY - y + 0.5);
  // Tested as doubles, before the casts, because converting an out-of-range double to int32_t is
  // undefined. The negated form also refuses NaN, for which every comparison is false.
  if (!(std::isfinite(x) && std::isfinite(y) && w >= 1 && h >= 1 && w <= kDistortMaxSide && h <= kDistortMaxSide &&
        w * h <= double(kDistortMaxPixels) && std::fabs(x) < 1e9 && std::fabs(y) < 1e9))
    return Fail(c, ERR_WRONGUSAGE);
  c->outX = int32_t(x), c->outY = int32_t(y);
  c->outWidth = int32_t(w), c->outHeight = int32_t(h);
  return true;
}

bool AllFinite(const double* v, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

bool SetupPerspective(DistortContext* c) {
  if (c->argCount != 16 || !AllFinite(c->args, 16)) return Fail(c, ERR_WRONGUSAGE);
  double** matrix = AllocDoubleMatrix(8, 8);
  double** vectors = AllocDoubleMatrix(1, 8);
  if (!matrix || !vectors) {
    FreeDoubleMatrix(matrix, 8);
    FreeDoubleMatrix(vectors, 1);
    return Fail(c, ERR_MEM);
  }
  // Each group of four arguments is a source point (u, v) and the output point (x, y) it moves to.
  // Multiplying u = (k0 x + k1 y + k2) / (k6 x + k7 y + 1) out gives one linear equation, and v
  // gives another, so four points fix the eight unknowns. For u = 10, x = 20, y = 0 the first row
  // is 20, 0, 1, 0, 0, 0, -200, 0.
  for (int32_t i = 0; i < 4; ++i) {
    const double* p = c->args + 4 * i;
    const double u = p[0], v = p[1], x = p[2], y = p[3];
    const double t1[8] = {x, y, 1, 0, 0, 0, -x * u, -y * u};
    const double t2[8] = {0, 0, 0, x, y, 1, -x * v, -y * v};
    LeastSquaresAddTerms(matrix, vectors, t1, &u, 8, 1);
    LeastSquaresAddTerms(matrix, vectors, t2, &v, 8, 1);
  }
  const bool solved = GaussJordanSolve(matrix, vectors, 8, 1);
  double k[9] = {};
  if (solved) std::memcpy(k, vectors[0], sizeof(double) * 8);
  FreeDoubleMatrix(matrix, 8);
  FreeDoubleMatrix(vectors, 1);
  double inverse[8];
  // The coefficients lead from output to source, but the output box needs the source corners
  // carried the other way, hence the inverse.
  if (!solved || !AllFinite(k, 8) || !InvertPerspectiveCoefficients(k, inverse)) return Fail(c, ERR_WRONGUSAGE);
  // The sign of the denominator at the first output point. The render compares other points with
  // it to tell which side of the horizon they lie on.
  k[8] = k[6] * c->args[2] + k[7] * c->args[3] + 1 < 0 ? -1 : 1;
  Bounds b;
  const double x0 = c->source.x, y0 = c->source.y, w = c->source.width, h = c->source.height;
  for (const auto& [x, y] : {std::pair{x0, y0}, std::pair{x0 + w, y0}, std::pair{x0, y0 + h}, std::pair{x0 + w, y0 + h}}) {
    double px = inverse[0] * x + inverse[1] * y + inverse[2];
    double py = inverse[3] * x + inverse[4] * y + inverse[5];
    const double d = inverse[6] * x + inverse[7] * y + 1;
    if (std::fabs(d) > 1e-6) px /= d, py /= d;
    b.Add(px, py);
  }
  double* out = Coefficients(c, 9);
  if (!out) return false;
  std::memcpy(out, k, sizeof k);
  return SetOutput(c, b);
}

bool SetupArc(DistortContext* c) {
  const int32_t n = c->argCount;
  if (n < 1 || n > 4 || !AllFinite(c->args, n)) return Fail(c, ERR_WRONGUSAGE);
  const double* a = c->args;
  if (a[0] < 1e-6 || (n >= 3 && a[2] < 1e-6)) return Fail(c, ERR_WRONGUSAGE);
  double k[5];
  // Middle angle of the arc: straight up (-90 degrees, as y grows downward) plus the optional
  // rotation, then brought within half a turn of zero.
  k[0] = -kPi / 2 + (n >= 2 ? a[1] * kDegrees : 0);
  k[0] -= 2 * kPi * Round(k[0] / (2 * kPi));
  k[1] = a[0] * kDegrees;
  k[3] = c->source.height - 1;
  // Chooses the outer radius so that the arc halfway through the picture's thickness is as long as
  // the source is wide. For 300 x 101 and 60 degrees, 300 / 1.0472 = 286.5 is the middle radius
  // and 286.5 + 50 = 336.5 the outer one.
  k[2] = c->source.width / k[1] + k[3] / 2;
  if (n >= 3) {
    const double old = k[2];
    k[2] = a[2];
    // With an inner radius given the thickness is the difference of the two; otherwise it scales
    // with the outer radius to keep the proportions.
    k[3] = n >= 4 ? a[2] - a[3] : k[3] * a[2] / old;
  }
  k[4] = (c->source.width - 1) / 2.0;
  Bounds b;
  const double a0 = k[0] - k[1] / 2, a1 = k[0] + k[1] / 2;
  for (const double r : {k[2], k[2] - k[3]})
    for (const double t : {a0, a1}) b.Add(r * std::cos(t), r * std::sin(t));
  // The outermost points on the axes the sector passes; four quarter turns
  // reach every axis, however wide the arc.
  const double first = std::ceil(a0 / (kPi / 2));
  // For 60 degrees around -90 the sector runs from -120 to -60, so first is -1 and the single
  // point added is the top, at -90. The corners alone would cut that bulge off.
  for (int32_t i = 0; i < 4 && (first + i) * (kPi / 2) < a1; ++i) {
    const double t = (first + i) * (kPi / 2);
    b.Add(k[2] * std::cos(t), k[2] * std::sin(t));
  }
  // From here k[1] and k[3] change meaning, which is why the bounds come first: k[1] becomes
  // source columns per full turn and k[3] source rows per unit of radius.
  k[1] = 2 * kPi * c->source.width / k[1];
  k[3] = c->source.height / k[3];
  // A thickness of 0, as from equal radii or a source one row high without an inner radius, has
  // made k[3] infinite and is refused here.
  if (!AllFinite(k, 5)) return Fail(c, ERR_WRONGUSAGE);
  double* out = Coefficients(c, 5);
  if (!out) return false;
  std::memcpy(out, k, sizeof k);
  return SetOutput(c, b);
}

bool SetupPolar(DistortContext* c) {
  const int32_t n = c->argCount;
  // Three arguments are refused because the centre needs both its coordinates.
  if (n < 0 || n == 3 || n > 6 || !AllFinite(c->args, n)) return Fail(c, ERR_WRONGUSAGE);
  const double* a = c->args;
  const double w = c->source.width, h = c->source.height, x0 = c->source.x, y0 = c->source.y;
  double k[8];
  k[0] = n >= 1 ? a[0] : 0;
  k[1] = n >= 2 ? a[1] : 0;
  k[2] = n >= 4 ? a[2] : w / 2 + x0;
  k[3] = n >= 4 ? a[3] : h / 2 + y0;
  k[4] = n >= 5 ? a[4] * kDegrees : -kPi;
  k[5] = n >= 6 ? a[5] * kDegrees : k[4];
  // Equal angles mean a full turn. That covers the default and the case of a start angle without
  // an end angle.
  if (std::fabs(k[4] - k[5]) < 1e-6) k[5] = k[4] + 2 * kPi;
  // A radius of 0 asks for the distance from the centre to the nearest edge, and -1 for the
  // distance to the farthest corner.
  if (std::fabs(k[0]) < 1e-6) {
    k[0] = std::min({k[2] - x0, x0 + w - k[2], k[3] - y0, y0 + h - k[3]});
  } else if (std::fabs(k[0] + 1) < 1e-6) {
    const double dx = std::max(k[2] - x0, x0 + w - k[2]), dy = std::max(k[3] - y0, y0 + h - k[3]);
    k[0] = std::hypot(dx, dy);
  }
  if (k[0] < 1e-6 || k[1] < -1e-6 || k[0] - k[1] < 1e-6) return Fail(c, ERR_WRONGUSAGE);
  k[6] = w / (k[5] - k[4]);
  k[7] = h / (k[0] - k[1]);
  // Without a given centre the disc is drawn around the origin, but only after the radius was
  // measured from the picture's middle. A 200 x 100 source without arguments gets radius 50 and an
  // output box of 102 x 102 starting at -51.
  if (n < 2) k[2] = k[3] = 0;
  if (!AllFinite(k, 8)) return Fail(c, ERR_WRONGUSAGE);
  Bounds b;
  b.Add(k[2] - k[0], k[3] - k[0]);
  b.Add(k[2] + k[0], k[3] + k[0]);
  double* out = Coefficients(c, 8);
  if (!out) return false;
  std::memcpy(out, k, sizeof k);
  return SetOutput(c, b);
}

bool SetupBarrel(DistortContext* c) {
  const int32_t n = c->argCount;
  if ((n != 4 && n != 6 && n != 8 && n != 10) || !AllFinite(c->args, n)) return Fail(c, ERR_WRONGUSAGE);
  const double* a = c->args;
  // The caller's polynomial takes a radius of 1 at half the shorter side. Folding the scale into
  // the coefficients lets the render use pixel radii: with a shorter side of 200, s is 0.01, and a
  // cubic term of 0.2 stored as 2e-7 gives 0.2 again at r = 100.
  const double s = 2.0 / std::max(1, std::min(c->source.width, c->source.height));
  double k[10];
  const auto scaled = [&](const double* v, double* out) {
    out[0] = v[0] * s * s * s, out[1] = v[1] * s * s, out[2] = v[2] * s, out[3] = v[3];
  };
  scaled(a, k);
  // Eight or ten arguments bring a separate polynomial for y; otherwise y shares the one for x.
  if (n >= 8) scaled(a + 4, k + 4);
  else std::copy(k, k + 4, k + 4);
  k[8] = (c->source.width - 1) / 2.0 + c->source.x;
  k[9] = (c->source.height - 1) / 2.0 + c->source.y;
  if (n == 6) k[8] = a[4], k[9] = a[5];
  if (n == 10) k[8] = a[8], k[9] = a[9];
  double* out = Coefficients(c, 10);
  if (!out) return false;
  std::memcpy(out, k, sizeof k);
  // The output keeps the source's size, so no bounds are computed.
  c->outX = c->outY = 0;
  c->outWidth = c->source.width;
  c->outHeight = c->source.height;
  return true;
}

// Writes one output pixel and its mask bit or alpha byte.
void Store(DistortContext* c, int32_t i, int32_t j, const ColourSample& s) {
  const auto channel = [](double v) -> uint32_t {
    // Clamps before the cast, so overshoot from resampling cannot wrap: 254.6 becomes 255, and -3
    // becomes 0.
    const double r = v + 0.5;
    return r <= 0 ? 0 : r >= 255 ? 255 : uint32_t(r);
  };
  const uint32_t r = channel(s.r), g = channel(s.g), b = channel(s.b), a = channel(s.a);
  uint8_t* p = static_cast<uint8_t*>(c->output.pixels) + (intptr_t(j) * c->output.rowLength + i) * c->outputBytesPerPixel;
  switch (c->outputBytesPerPixel) {
    case 4: {
      const uint32_t v = c->outputFormat == PIXFMT_ARGB32 ? (a << 24) | (r << 16) | (g << 8) | b
                                                          : PixelToNative32(c->outputFormat, (r << 16) | (g << 8) | b);
      std::memcpy(p, &v, 4);
      break;
    }
    case 2: {
      const uint16_t v = uint16_t(PixelToNative16(c->outputFormat, Pack565(r, g, b)));
      std::memcpy(p, &v, 2);
      break;
    }
    case 3:
      if (c->outputFormat == PIXFMT_RGB24) p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b);
      else p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r);
      break;
    default: break;
  }
  // A mask has no partial coverage: any alpha that rounds to 1 or more sets the bit, so 0.5 counts
  // as opaque and 0.4 does not.
  if (c->outputMask) PutMaskBit(c->outputMask + intptr_t(j) * c->outputMaskRowBytes, i, a != 0);
  else if (c->outputAlpha) c->outputAlpha[intptr_t(j) * c->outputAlphaRowBytes + i] = uint8_t(a);
}

}  // namespace

double** AllocDoubleMatrix(int32_t rows, int32_t columns) {
  if (rows <= 0 || columns <= 0) return nullptr;
  auto** m = static_cast<double**>(OSAlloc(sizeof(double*) * size_t(rows), 1));
  if (!m) return nullptr;
  for (int32_t i = 0; i < rows; ++i) {
    m[i] = static_cast<double*>(OSAlloc(sizeof(double) * size_t(columns), 1));
    if (!m[i]) {
      // Frees the whole table although later rows were never allocated, so the pointer table has
      // to start out as nulls.
      FreeDoubleMatrix(m, rows);
      return nullptr;
    }
  }
  return m;
}

// Accepts null, which lets SetupPerspective release both matrices when just one was allocated.
void FreeDoubleMatrix(double** matrix, int32_t rows) {
  if (!matrix) return;
  for (int32_t i = 0; i < rows; ++i) OSFree(matrix[i]);
  OSFree(matrix);
}

// Adds one equation to the normal equations: products of the terms into the matrix, terms times
// result into each vector. Both must hold zeros before the first call, since everything here
// accumulates.
void LeastSquaresAddTerms(double** matrix, double** vectors, const double* terms, const double* results, int32_t rank,
                          int32_t vectorCount) {
  for (int32_t j = 0; j < rank; ++j) {
    for (int32_t i = 0; i < rank; ++i) matrix[i][j] += terms[i] * terms[j];
    for (int32_t i = 0; i < vectorCount; ++i) vectors[i][j] += results[i] * terms[j];
  }
}

// Reduces the matrix to the identity and leaves each solution in its vector, so both inputs are
// overwritten. The rows {0, 2} and {4, 0} with the vector {6, 8} swap to {4, 0}, {0, 2} and {8,
// 6}, then scale to the answer {2, 3}.
bool GaussJordanSolve(double** matrix, double** vectors, int32_t rank, int32_t vectorCount) {
  double largest = 0;
  for (int32_t i = 0; i < rank; ++i)
    for (int32_t j = 0; j < rank; ++j) largest = std::max(largest, std::fabs(matrix[i][j]));
  if (!(largest > 0) || !std::isfinite(largest)) return false;
  const double tiny = largest * 1e-13;
  for (int32_t col = 0; col < rank; ++col) {
    int32_t pivot = col;
    for (int32_t r = col + 1; r < rank; ++r)
      if (std::fabs(matrix[r][col]) > std::fabs(matrix[pivot][col])) pivot = r;
    // The threshold is relative to the largest entry, so the test for a singular system does not
    // depend on the picture's scale. A NaN pivot fails it too.
    if (!(std::fabs(matrix[pivot][col]) > tiny)) return false;
    if (pivot != col) {
      // Rows move by swapping pointers, so the table still owns each row once and can be freed as
      // usual. Vectors are stored the other way round and swap single elements.
      std::swap(matrix[pivot], matrix[col]);
      for (int32_t v = 0; v < vectorCount; ++v) std::swap(vectors[v][pivot], vectors[v][col]);
    }
    const double scale = 1.0 / matrix[col][col];
    for (int32_t j = 0; j < rank; ++j) matrix[col][j] *= scale;
    for (int32_t v = 0; v < vectorCount; ++v) vectors[v][col] *= scale;
    for (int32_t r = 0; r < rank; ++r) {
      if (r == col || matrix[r][col] == 0) continue;
      const double f = matrix[r][col];
      for (int32_t j = 0; j < rank; ++j) matrix[r][j] -= f * matrix[col][j];
      for (int32_t v = 0; v < vectorCount; ++v) vectors[v][r] -= f * vectors[v][col];
    }
  }
  return true;
}

// Inverts the 3 x 3 matrix whose last entry is an implied 1. Dividing by c0 c4 - c3 c1, the last
// entry of the adjugate, instead of the full determinant makes the inverse's last entry 1 as well.
// Doubling, with c0 = c4 = 2 and zeros elsewhere, gives 4 here and inverse[0] = 2 / 4 = 0.5.
bool InvertPerspectiveCoefficients(const double* c, double* inverse) {
  const double det = c[0] * c[4] - c[3] * c[1];
  if (!(std::fabs(det) > 1e-12)) return false;
  const double d = 1.0 / det;
  inverse[0] = d * (c[4] - c[7] * c[5]);
  inverse[1] = d * (c[7] * c[2] - c[1]);
  inverse[2] = d * (c[1] * c[5] - c[2] * c[4]);
  inverse[3] = d * (c[6] * c[5] - c[3]);
  inverse[4] = d * (c[0] - c[6] * c[2]);
  inverse[5] = d * (c[3] * c[2] - c[0] * c[5]);
  inverse[6] = d * (c[3] * c[7] - c[6] * c[4]);
  inverse[7] = d * (c[6] * c[1] - c[0] * c[7]);
  return AllFinite(inverse, 8);
}

// The outcome is read from error, as the setups' return values are ignored. A null args is
// accepted with a count of 0, which DISTORT_POLAR alone allows.
void DistortBrushSetup(DistortContext* c) {
  c->error = 0;
  c->coefficients = nullptr;
  if (c->source.width <= 0 || c->source.height <= 0 || (c->argCount > 0 && !c->args) || c->argCount < 0) {
    Fail(c, ERR_WRONGUSAGE);
    return;
  }
  switch (c->method) {
    case DISTORT_PERSPECTIVE: SetupPerspective(c); break;
    case DISTORT_ARC: SetupArc(c); break;
    case DISTORT_POLAR: SetupPolar(c); break;
    case DISTORT_BARREL: SetupBarrel(c); break;
    default: Fail(c, ERR_WRONGUSAGE); break;
  }
}

void DistortBrushDiscard(DistortContext* c) {
  // Clearing the pointer afterwards keeps a second discard, or a later Fail, from freeing the
  // block again.
  OSFree(c->coefficients);
  c->coefficients = nullptr;
}

// Uses the coefficients up: every way out releases them, so another run needs a new setup. Without
// coefficients or pixels it returns with error unchanged.
void DistortBrushRender(DistortContext* c) {
  const double* k = c->coefficients;
  if (!k || !c->output.pixels || !c->source.pixels) {
    DistortBrushDiscard(c);
    return;
  }
  const DistortSource source{static_cast<const uint8_t*>(c->source.pixels), c->source.width, c->source.height,
                             c->source.rowLength, c->sourceBytesPerPixel, c->sourceFormat, c->sourceMask,
                             c->sourceMaskRowBytes, c->sourceAlpha, c->sourceAlphaRowBytes};
  ResampleFilter filter(source);
  const int32_t width = std::min(c->outWidth, c->output.width), height = std::min(c->outHeight, c->output.height);
  const double twoPi = 2 * kPi;
  for (int32_t j = 0; j < height; ++j) {
    // Half a picture is no result: the distortion fails instead.
    if (FilterStopped()) {
      Fail(c, ERR_USERABORT);
      return;
    }
    for (int32_t i = 0; i < width; ++i) {
      // Maps the pixel's centre, hence the half, in the coordinates of the output box: column 0
      // with outX = -51 is -50.5.
      const double dx = i + c->outX + 0.5, dy = j + c->outY + 0.5;
      double sx = 0, sy = 0, validity = 1;
      // Rates of change of the source position per output pixel: ux and uy for sx, vx and vy for
      // sy. They tell the filter how much source one output pixel covers.
      double ux = 1, uy = 0, vx = 0, vy = 1;
      switch (c->method) {
        case DISTORT_PERSPECTIVE: {
          const double r = k[6] * dx + k[7] * dy + 1;
          validity = r * k[8] >= 0 ? 1 : 0;
          const double limit = std::max(std::fabs(k[6]), std::fabs(k[7]));
          if (2 * std::fabs(r) < limit) validity = 0.5 - k[8] * r / limit;
          if (validity > 0) {
            const double p = k[0] * dx + k[1] * dy + k[2], q = k[3] * dx + k[4] * dy + k[5];
            sx = p / r, sy = q / r;
            const double r2 = r * r;
            ux = (k[0] * r - p * k[6]) / r2, uy = (k[1] * r - p * k[7]) / r2;
            vx = (k[3] * r - q * k[6]) / r2, vy = (k[4] * r - q * k[7]) / r2;
          }
          break;
        }
        case DISTORT_ARC: {
          double a = (std::atan2(dy, dx) - k[0]) / twoPi;
          // Leaves the shortest way round from the middle angle, -0.5 to 0.5 turns, so the seam
          // falls opposite the middle of the arc.
          a -= Round(a);
          const double radius = std::hypot(dx, dy);
          // With 300 columns over 60 degrees k[1] is 1800, so 15 degrees past the middle is 1/24
          // turn, or 75 columns, and sx = 75 + 149.5 + 0.5 = 225.
          sx = a * k[1] + k[4] + c->source.x + 0.5;
          sy = (k[2] - radius) * k[3] + c->source.y;
          // These rates are taken along the arc and along the radius, not along x and y. A step
          // along the arc covers more source the nearer it is to the centre, and the fixed value
          // avoids dividing by zero there.
          ux = radius > 1e-6 ? k[1] / (twoPi * radius) : 2.0 * c->outWidth, uy = 0, vx = 0, vy = k[3];
          break;
        }
        case DISTORT_POLAR: {
          const double px = dx - k[2], py = dy - k[3];
          // With px as the first argument of atan2, angle 0 points down and grows toward the
          // right, unlike in the arc case.
          double a = (std::atan2(px, py) - (k[4] + k[5]) / 2) / twoPi;
          a -= Round(a);
          const double radius = std::hypot(px, py);
          sx = a * twoPi * k[6] + c->source.width / 2.0 + c->source.x;
          // The source's top row lies at the inner radius and its bottom at the outer one, the
          // reverse of the arc.
          sy = (radius - k[1]) * k[7] + c->source.y;
          ux = radius > 1e-6 ? k[6] / (twoPi * radius) : 2.0 * c->outWidth, uy = 0, vx = 0, vy = k[7];
          break;
        }
        case DISTORT_BARREL: {
          const double px = dx - k[8], py = dy - k[9];
          const double r = std::hypot(px, py);
          // At the centre the polynomial reduces to its constant term, and the slopes below would
          // divide by zero.
          if (r <= 1e-6) {
            sx = k[8], sy = k[9];
            ux = k[3], uy = 0, vx = 0, vy = k[7];
            break;
          }
          const double fx = ((k[0] * r + k[1]) * r + k[2]) * r + k[3];
          const double fy = ((k[4] * r + k[5]) * r + k[6]) * r + k[7];
          // The polynomial's derivative divided by r. As r changes by px / r per step in x, the
          // product rule gives ux = fx + gx px px and the mixed terms gx px py and gy px py.
          const double gx = ((3 * k[0] * r + 2 * k[1]) * r + k[2]) / r;
          const double gy = ((3 * k[4] * r + 2 * k[5]) * r + k[6]) / r;
          sx = px * fx + k[8], sy = py * fy + k[9];
          ux = gx * px * px + fx, uy = gx * px * py, vx = gy * px * py, vy = gy * py * py + fy;
          break;
        }
        default: validity = 0; break;
      }
      sx -= c->source.x, sy -= c->source.y;
      ColourSample colour{0, 0, 0, 0};
      // Pixels without a source point are still stored, as transparent black, so their mask bit or
      // alpha byte is written as well.
      if (validity > 0) {
        if (!c->smooth) {
          colour = NearestPixel(source, sx, sy);
        } else {
          // The mapping's rates differ from pixel to pixel, so the filter is scaled anew before
          // each sample.
          filter.Scale(ux, uy, vx, vy);
          colour = filter.Sample(sx, sy);
        }
      }
      Store(c, i, j, colour);
    }
  }
  DistortBrushDiscard(c);
}

}  // namespace ov
