// The brush distortion engine: a new picture from a brush's pixels by a
// geometric distortion. For every output pixel an inverse mapping gives the
// source point, where the source is resampled: the nearest pixel, or with
// the smooth flag an elliptical weighted average (EWA) over the footprint of
// the output pixel. Methods: 4 perspective, 9 arc, 10 polar, 12 barrel.
#pragma once

#include <cstdint>

namespace ov {

enum DistortMethod : int32_t {
  DISTORT_PERSPECTIVE = 4,
  DISTORT_ARC = 9,
  DISTORT_POLAR = 10,
  DISTORT_BARREL = 12,
};

// The largest output the engine makes: a distortion whose output box grows
// past it (an unbounded polar radius, a perspective reaching the horizon) is
// refused with ERR_WRONGUSAGE instead of allocating without limit.
inline constexpr int32_t kDistortMaxSide = 16384;
inline constexpr int64_t kDistortMaxPixels = int64_t(1) << 24;

struct DistortGeometry {
  int32_t width;
  int32_t height;
  int32_t x;  // offset, 0 for brushes
  int32_t y;
  void* pixels;
  int32_t rowLength;  // pixels
};

struct DistortContext {
  int32_t method;  // DistortMethod
  int32_t argCount;
  const double* args;
  DistortGeometry source;
  DistortGeometry output;  // filled by the caller after the setup
  double* coefficients;    // made by the setup, released by the render
  int32_t outWidth;
  int32_t outHeight;
  int32_t outX;
  int32_t outY;
  int32_t smooth;  // non-zero: elliptical weighted average
  int32_t error;   // 0, ERR_WRONGUSAGE or ERR_MEM
  const uint8_t* sourceMask;
  uint8_t* outputMask;
  const uint8_t* sourceAlpha;
  uint8_t* outputAlpha;
  int32_t sourceMaskRowBytes;
  int32_t outputMaskRowBytes;
  int32_t sourceAlphaRowBytes;
  int32_t outputAlphaRowBytes;
  int32_t sourceBytesPerPixel;  // 2, 3 or 4
  int32_t outputBytesPerPixel;
  int32_t sourceFormat;
  int32_t outputFormat;
};

// Checks the arguments, computes the coefficients and the output geometry;
// an error lands in context->error.
void DistortBrushSetup(DistortContext* context);
// Fills the output pixels and the output mask or alpha; releases the
// coefficients.
void DistortBrushRender(DistortContext* context);
// Releases the coefficients of a setup whose render will not run.
void DistortBrushDiscard(DistortContext* context);

// Least squares: the normal equations of `rank` unknowns and `vectors`
// right-hand sides, built one equation at a time and solved in place.
double** AllocDoubleMatrix(int32_t rows, int32_t columns);
void FreeDoubleMatrix(double** matrix, int32_t rows);
void LeastSquaresAddTerms(double** matrix, double** vectors, const double* terms, const double* results, int32_t rank,
                          int32_t vectorCount);
// False for a singular matrix; the solutions replace the vectors.
bool GaussJordanSolve(double** matrix, double** vectors, int32_t rank, int32_t vectorCount);

// The inverse of the perspective mapping of 8 coefficients; false when it
// has none.
bool InvertPerspectiveCoefficients(const double* coefficients, double* inverse);

}  // namespace ov
