#include "imaging/convolution.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "graphics/kernels/working_pixels.h"
#include "imaging/gaussian_blur.h"
#include "imaging/filter_frame.h"
#include "imaging/integer_weights.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

constexpr double kSqrtTwoPi = 2.5066282746310002;
constexpr double kPi = 3.14159265358979323846;

int32_t OddLimit(int32_t limit) { return limit < 1 ? 1 : (limit | 1) == limit ? limit : limit - 1; }

// 2 ceil(radius) + 1, or the limit when that is larger (or not a number).
int32_t WidthOfRadius(double radius, int32_t limit) {
  const double w = 2.0 * std::ceil(radius) + 1.0;
  return w < double(limit) ? int32_t(w) : limit;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Column (row) c of an edge-extended copy of n entries is source entry c - k/2
// limited to 0 ... n - 1. False when memory is short.
bool ClampedIndices(int32_t n, int32_t k, ScratchBuffer<int32_t>& index) {
  if (!index.Allocate(uint64_t(n) + uint64_t(k) - 1)) return false;
  for (size_t c = 0; c < index.size(); ++c) index[c] = Clamp(int32_t(int64_t(c) - k / 2), 0, n - 1);
  return true;
}

template <class T>
T* ExtendEdges(const T* source, int32_t width, int32_t height, int32_t rowLength, int32_t k, T* buffer,
               int32_t* outRowLength, int64_t copyRow) {
  if (!source || width <= 0 || height <= 0 || k <= 0 || copyRow > INT32_MAX) return nullptr;
  const uint64_t rows = uint64_t(height) + uint64_t(k);
  if (!buffer) {
    size_t bytes = 0;
    if (!OSMulSize(size_t(rows) * size_t(copyRow), sizeof(T), &bytes)) return nullptr;
    buffer = static_cast<T*>(OSAlloc(bytes, 0));
    if (!buffer) return nullptr;
  }
  for (uint64_t r = 0; r < rows; ++r) {
    const T* s = source + intptr_t(Clamp(int32_t(int64_t(r) - k / 2), 0, height - 1)) * rowLength;
    T* d = buffer + intptr_t(r) * copyRow;
    for (int64_t c = 0; c < int64_t(width) + k; ++c) d[c] = s[Clamp(int32_t(c - k / 2), 0, width - 1)];
  }
  if (outRowLength) *outRowLength = int32_t(copyRow);
  return buffer;
}

// ---- working channel planes -------------------------------------------------

// The rectangle as int channels: 3 per pixel (red, green, blue) for pixels,
// 1 for alpha bytes; rows of width * channels values.
struct ChannelPlane {
  ScratchBuffer<int32_t> values;
  int32_t width = 0, height = 0, channels = 0;
  int32_t* Row(int32_t y) const { return values.get() + intptr_t(y) * width * channels; }
};

template <class Px>
void ReadPixels(const ConvolveRequest& r, ChannelPlane& plane) {
  for (int32_t y = 0; y < r.height; ++y) {
    const auto* s = static_cast<const typename Px::Pixel*>(r.pixels) + intptr_t(y) * r.rowLength;
    int32_t* d = plane.Row(y);
    for (int32_t x = 0; x < r.width; ++x, d += 3) {
      const Rgb8 c = Px::Channels(Px::FromNative(r.format, s[x]));
      d[0] = c.r, d[1] = c.g, d[2] = c.b;
    }
  }
}

template <class Px>
void WritePixels(const ConvolveRequest& r, const ChannelPlane& plane) {
  for (int32_t y = 0; y < r.height; ++y) {
    auto* d = static_cast<typename Px::Pixel*>(r.pixels) + intptr_t(y) * r.rowLength;
    const int32_t* s = plane.Row(y);
    for (int32_t x = 0; x < r.width; ++x, s += 3) d[x] = Px::ToNative(r.format, Px::Pack(s[0], s[1], s[2]));
  }
}

bool LoadPixels(const ConvolveRequest& r, ChannelPlane& plane) {
  plane.width = r.width, plane.height = r.height, plane.channels = 3;
  if (!plane.values.Allocate(uint64_t(r.width) * uint64_t(r.height) * 3)) return false;
  if (r.bytesPerPixel == 4) ReadPixels<WorkingPixels32>(r, plane);
  else ReadPixels<WorkingPixels16>(r, plane);
  return true;
}

void StorePixels(const ConvolveRequest& r, const ChannelPlane& plane) {
  if (r.bytesPerPixel == 4) WritePixels<WorkingPixels32>(r, plane);
  else WritePixels<WorkingPixels16>(r, plane);
}

bool LoadAlpha(const ConvolveRequest& r, ChannelPlane& plane) {
  plane.width = r.width, plane.height = r.height, plane.channels = 1;
  if (!plane.values.Allocate(uint64_t(r.width) * uint64_t(r.height))) return false;
  for (int32_t y = 0; y < r.height; ++y) {
    const uint8_t* s = r.alpha + intptr_t(y) * r.alphaRowBytes;
    std::copy(s, s + r.width, plane.Row(y));
  }
  return true;
}

void StoreAlpha(const ConvolveRequest& r, const ChannelPlane& plane) {
  for (int32_t y = 0; y < r.height; ++y) {
    const int32_t* s = plane.Row(y);
    std::copy(s, s + r.width, r.alpha + intptr_t(y) * r.alphaRowBytes);
  }
}

// ---- edge, emboss and sharpen -----------------------------------------------

uint8_t ClampByte(int64_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Every entry -1, the centre k^2 - 1: k^2 times the pixel less the sum of
// its k x k square, by running sums along rows and then columns. False when
// memory is short.
bool EdgePlane(ChannelPlane& plane, int32_t k) {
  const int32_t w = plane.width, h = plane.height, ch = plane.channels;
  const int64_t count = int64_t(w) * ch;
  ScratchBuffer<int64_t> rowSums, column;
  ScratchBuffer<int32_t> columns, lines;
  if (!rowSums.Allocate(uint64_t(count) * uint64_t(h)) || !column.Allocate(uint64_t(count), true) ||
      !ClampedIndices(w, k, columns) || !ClampedIndices(h, k, lines))
    return false;
  for (int32_t y = 0; y < h && !FilterStopped(); ++y) {
    const int32_t* s = plane.Row(y);
    int64_t* d = rowSums.get() + intptr_t(y) * count;
    for (int32_t c = 0; c < ch; ++c) {
      int64_t sum = 0;
      for (int32_t i = 0; i < k; ++i) sum += s[intptr_t(columns[size_t(i)]) * ch + c];
      for (int32_t x = 0; x < w; ++x) {
        d[intptr_t(x) * ch + c] = sum;
        if (x + 1 == w) break;
        sum += s[intptr_t(columns[size_t(x) + size_t(k)]) * ch + c] - s[intptr_t(columns[size_t(x)]) * ch + c];
      }
    }
  }
  for (int32_t i = 0; i < k; ++i) {
    const int64_t* s = rowSums.get() + intptr_t(lines[size_t(i)]) * count;
    for (int64_t j = 0; j < count; ++j) column[size_t(j)] += s[j];
  }
  const int64_t k2 = int64_t(k) * k;
  for (int32_t y = 0; y < h && !FilterStopped(); ++y) {
    int32_t* d = plane.Row(y);
    for (int64_t j = 0; j < count; ++j) d[j] = ClampByte(k2 * d[j] - column[size_t(j)]);
    if (y + 1 == h) break;
    const int64_t* in = rowSums.get() + intptr_t(lines[size_t(y) + size_t(k)]) * count;
    const int64_t* out = rowSums.get() + intptr_t(lines[size_t(y)]) * count;
    for (int64_t j = 0; j < count; ++j) column[size_t(j)] += in[j] - out[j];
  }
  return true;
}

// Only the anti-diagonal of the emboss kernel is not 0: k taps per pixel.
// False when memory is short.
bool EmbossPlane(ChannelPlane& plane, int32_t k, double s) {
  const int32_t r = k / 2;
  std::vector<double> kernel(static_cast<size_t>(k));
  double total = 0.0;
  for (int32_t u = -r; u <= r; ++u) {
    const int32_t v = -u;
    const double g = std::exp(-double(u * u + v * v) / (2.0 * s * s)) / (2.0 * kPi * s * s);
    kernel[size_t(u + r)] = (u < 0 || v < 0 ? -8.0 : 8.0) * g;
    total += kernel[size_t(u + r)];
  }
  const double factor = std::fabs(total) <= 1e-10 ? 1.0 : 1.0 / total;
  for (double& v : kernel) v *= factor;
  std::vector<int64_t> weights;
  if (!IntegerWeights(kernel, kConvolveScale, weights)) return true;  // nothing to apply
  const int32_t w = plane.width, h = plane.height, ch = plane.channels;
  ChannelPlane out;
  ScratchBuffer<int32_t> columns, lines;
  if (!out.values.Allocate(plane.values.size()) || !ClampedIndices(w, k, columns) || !ClampedIndices(h, k, lines))
    return false;
  out.width = w, out.height = h, out.channels = ch;
  for (int32_t y = 0; y < h && !FilterStopped(); ++y) {
    int32_t* d = out.Row(y);
    for (int32_t x = 0; x < w; ++x) {
      for (int32_t c = 0; c < ch; ++c) {
        int64_t sum = 0;
        // Tap u sits at column x + u and row y - u of the picture.
        for (int32_t i = 0; i < k; ++i)
          sum += weights[size_t(i)] *
                 plane.Row(lines[size_t(y) + size_t(k - 1 - i)])[intptr_t(columns[size_t(x) + size_t(i)]) * ch + c];
        d[intptr_t(x) * ch + c] = ClampByte(sum >= 0 ? sum >> kConvolveShift : -1);
      }
    }
  }
  plane.values.swap(out.values);
  return true;
}

// The sharpen kernel is minus the Gaussian G(u) G(v) with the centre replaced
// by twice the Gaussian's total; normalised, the result is
// (C p - G*G p) / T with C = 2 A^2 + g0^2 and T = A^2 + g0^2 for integer
// weights g summing to A: one separable pass, exact in integers. False when
// memory is short.
bool SharpenPlane(ChannelPlane& plane, int32_t k, double s) {
  const int32_t r = k / 2;
  std::vector<double> g(static_cast<size_t>(k));
  double sum = 0.0;
  for (int32_t u = -r; u <= r; ++u) sum += g[size_t(u + r)] = std::exp(-double(u) * u / (2.0 * s * s));
  if (!std::isfinite(sum) || sum <= 0.0) return true;  // nothing to apply
  for (double& v : g) v /= sum;
  std::vector<int64_t> a;
  if (!IntegerWeights(g, kSharpenScale, a, true)) return true;
  const int64_t total = kSharpenScale, g0 = a[size_t(r)];
  const int64_t c = 2 * total * total + g0 * g0, t = total * total + g0 * g0;
  const int32_t w = plane.width, h = plane.height, ch = plane.channels;
  const int64_t count = int64_t(w) * ch;
  ScratchBuffer<int64_t> across, blurred;
  ScratchBuffer<int32_t> columns, lines;
  if (!across.Allocate(uint64_t(count) * uint64_t(h)) || !blurred.Allocate(uint64_t(count)) ||
      !ClampedIndices(w, k, columns) || !ClampedIndices(h, k, lines))
    return false;
  for (int32_t y = 0; y < h && !FilterStopped(); ++y) {
    const int32_t* src = plane.Row(y);
    int64_t* d = across.get() + intptr_t(y) * count;
    for (int32_t x = 0; x < w; ++x)
      for (int32_t cc = 0; cc < ch; ++cc) {
        int64_t v = 0;
        for (int32_t i = 0; i < k; ++i) v += a[size_t(i)] * src[intptr_t(columns[size_t(x) + size_t(i)]) * ch + cc];
        d[intptr_t(x) * ch + cc] = v;
      }
  }
  for (int32_t y = 0; y < h && !FilterStopped(); ++y) {
    std::fill(blurred.get(), blurred.get() + blurred.size(), 0);
    for (int32_t i = 0; i < k; ++i) {
      const int64_t* s2 = across.get() + intptr_t(lines[size_t(y) + size_t(i)]) * count;
      for (int64_t j = 0; j < count; ++j) blurred[size_t(j)] += a[size_t(i)] * s2[j];
    }
    int32_t* d = plane.Row(y);
    for (int64_t j = 0; j < count; ++j) {
      const int64_t v = c * d[j] - blurred[size_t(j)];
      d[j] = ClampByte(v < 0 ? -1 : v / t);
    }
  }
  return true;
}

// Both planes are filtered in working copies and written back only when
// both are done: memory that runs short on the way leaves the picture as it
// was.
int32_t Convolve2D(const ConvolveRequest& r) {
  const int32_t k = r.kernel == CONVOLVE_EDGE ? GaussKernelWidth1D(r.radius, 0.5, kKernelWidthLimit)
                                              : GaussKernelWidth2D(r.radius, r.sigma, kKernelWidthLimit);
  if (k % 2 == 0 || k > r.width || k > r.height) return 0;
  const double s = std::fabs(r.sigma) <= 1e-10 || !std::isfinite(r.sigma) ? 1.0 : r.sigma;
  const auto run = [&](ChannelPlane& plane) {
    if (r.kernel == CONVOLVE_EDGE) return EdgePlane(plane, k);
    if (r.kernel == CONVOLVE_EMBOSS) return EmbossPlane(plane, k, s);
    return SharpenPlane(plane, k, s);
  };
  const bool pixels = r.pixels && (r.bytesPerPixel == 4 || r.bytesPerPixel == 2);
  ChannelPlane pixelPlane, alphaPlane;
  // The alpha plane first: its copy is the smaller one to hold while the
  // pixels are filtered.
  if (r.alpha && (!LoadAlpha(r, alphaPlane) || !run(alphaPlane))) return ERR_MEM;
  if (pixels && (!LoadPixels(r, pixelPlane) || !run(pixelPlane))) return ERR_MEM;
  if (pixels) StorePixels(r, pixelPlane);
  if (r.alpha) StoreAlpha(r, alphaPlane);
  return 0;
}

}  // namespace

int32_t GaussKernelWidth1D(double radius, double sigma, int32_t limit) {
  limit = OddLimit(limit);
  if (radius > 0.0) return WidthOfRadius(radius, limit);
  if (!(std::fabs(sigma) > 1e-10)) return 1;
  // The sum over -r ... r grows by two terms per step instead of being
  // summed anew, so a wide kernel costs its width, not its square.
  const double norm = sigma * kSqrtTwoPi;
  const auto term = [&](int32_t x) { return std::exp(-double(x) * x / (2.0 * sigma * sigma)) / norm; };
  double sum = term(0) + 2 * term(1) + 2 * term(2);
  for (int32_t w = 5;; w += 2) {
    const int32_t r = w / 2;
    if (r > 2) sum += 2 * term(r);
    if (int32_t(255.0 * term(r) / sum) < 1) return std::min(w - 2, limit);
    if (w >= limit) return limit;
  }
}

int32_t GaussKernelWidth2D(double radius, double sigma, int32_t limit) {
  limit = OddLimit(limit);
  if (radius > 0.0) return WidthOfRadius(radius, limit);
  if (!(std::fabs(sigma) > 1e-10)) return 1;
  // The square's sum is the square of the row sum over 2 pi sigma^2.
  const auto e = [&](int32_t x) { return std::exp(-double(x) * x / (2.0 * sigma * sigma)); };
  double row = e(0) + 2 * e(1) + 2 * e(2);
  for (int32_t w = 5;; w += 2) {
    const int32_t r = w / 2;
    if (r > 2) row += 2 * e(r);
    const double square = row * row / (2.0 * kPi * sigma * sigma);
    if (e(r) / (sigma * kSqrtTwoPi) / square < 1.0 / 255.0) return std::min(w - 2, limit);
    if (w >= limit) return limit;
  }
}

uint16_t* ExtendEdges16(const uint16_t* pixels, int32_t width, int32_t height, int32_t rowLength, int32_t k,
                        uint16_t* buffer, int32_t* outRowLength) {
  return ExtendEdges(pixels, width, height, rowLength, k, buffer, outRowLength, (int64_t(width) + k) / 4 * 4 + 4);
}

uint32_t* ExtendEdges32(const uint32_t* pixels, int32_t width, int32_t height, int32_t rowLength, int32_t k,
                        uint32_t* buffer, int32_t* outRowLength) {
  return ExtendEdges(pixels, width, height, rowLength, k, buffer, outRowLength, (int64_t(width) + k) / 4 * 4 + 4);
}

uint8_t* ExtendEdges8(const uint8_t* bytes, int32_t width, int32_t height, int32_t rowBytes, int32_t k,
                      uint8_t* buffer, int32_t* outRowBytes) {
  return ExtendEdges(bytes, width, height, rowBytes, k, buffer, outRowBytes, (int64_t(width) + k + 3) / 4 * 4);
}

int32_t ConvolvePixels(const ConvolveRequest& request) {
  if (request.width <= 0 || request.height <= 0) return 0;
  // The kernels' small tables (weights, their order) are vectors; the
  // picture is written only after every one of them was made.
  try {
    if (request.kernel == CONVOLVE_BLUR) return GaussianBlur(request);
    if (request.kernel == CONVOLVE_EDGE || request.kernel == CONVOLVE_EMBOSS || request.kernel == CONVOLVE_SHARPEN)
      return Convolve2D(request);
  } catch (const std::bad_alloc&) {
    return ERR_MEM;
  }
  return 0;
}

int32_t ConvolveBitmap(int32_t kernel, BitmapHandle* bitmap, const BitmapHandle* alpha, int32_t width, int32_t height,
                       BitmapLock* lock, double radius, double sigma) {
  ConvolveRequest r{};
  FilterLock pixels(bitmap, lock);
  if (bitmap) {
    if (!pixels.ok()) return ERR_LOCKBMAP;
    if (!LimitToLock(*pixels, width, height)) return 0;
    r.pixels = pixels->pixels;
    r.rowLength = pixels->rowLength;
    r.format = pixels->format;
    r.bytesPerPixel = pixels->bytesPerPixel;
  }
  if (!(radius > 0.0)) radius = 0.0;  // NaN too
  if (radius == 0.0) sigma = 1.0;
  if (alpha && alpha->kind == BITMAPKIND_ALPHA) {
    width = std::min(width, alpha->width);
    height = std::min(height, alpha->height);
    r.alpha = reinterpret_cast<uint8_t*>(GetBitmapAttr(alpha, BMATTR_ALPHA_PIXELS));
    r.alphaRowBytes = int32_t(GetBitmapAttr(alpha, BMATTR_ALPHA_BYTES_PER_ROW));
  }
  r.width = width;
  r.height = height;
  r.radius = radius;
  r.sigma = sigma;
  r.kernel = kernel;
  return ConvolvePixels(r);
}

}  // namespace ov
