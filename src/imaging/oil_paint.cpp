// Oil paint: every pixel takes the value of the pixel at which the most
// frequent intensity of its k x k neighbourhood (visited row by row, left to
// right) reached its final count. That pixel is the earliest, in visiting
// order, at which any intensity's count reached the largest count; small
// windows are visited directly, large ones keep one histogram per window row
// while the window slides, so a window of k rows costs O(k) per pixel, not
// O(k^2).
#include <algorithm>
#include <cstring>
#include <span>

#include "graphics/kernels/colour_filters.h"
#include "graphics/kernels/working_pixels.h"
#include "imaging/convolution.h"
#include "imaging/filter_frame.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

constexpr int32_t kDirectLimit = 15;  // widest window visited pixel by pixel

int32_t Clamp(int64_t v, int32_t lo, int32_t hi) { return int32_t(v < lo ? lo : v > hi ? hi : v); }

struct Window {
  const uint8_t* intensity;  // width x height, rows of width
  int32_t width, height, k;
  ScratchBuffer<int32_t> columns;  // extended column c -> source column
  ScratchBuffer<int32_t> lines;    // extended row r -> source row
  uint8_t At(int32_t extRow, int32_t extColumn) const {
    return intensity[intptr_t(lines[size_t(extRow)]) * width + columns[size_t(extColumn)]];
  }
};

// Source position (column, row) chosen for the output pixel (x, y).
struct Choice {
  int32_t column, row;
};

Choice VisitDirect(const Window& w, int32_t x, int32_t y, int32_t* counts) {
  int32_t largest = 0;
  Choice chosen{w.columns[size_t(x)], w.lines[size_t(y)]};
  for (int32_t j = 0; j < w.k; ++j)
    for (int32_t i = 0; i < w.k; ++i) {
      const int32_t c = ++counts[w.At(y + j, x + i)];
      if (c > largest) {
        largest = c;
        chosen = {w.columns[size_t(x + i)], w.lines[size_t(y + j)]};
      }
    }
  for (int32_t j = 0; j < w.k; ++j)
    for (int32_t i = 0; i < w.k; ++i) counts[w.At(y + j, x + i)] = 0;
  return chosen;
}

// Histograms of each window row over the window's columns, in a ring by
// extended row, with their sum.
class SlidingWindow {
 public:
  explicit SlidingWindow(const Window& w) : w_(w) {}
  // False when memory is short.
  bool Allocate() { return rows_.Allocate(uint64_t(w_.k) * 256); }

  void Start(int32_t x, int32_t y) {
    std::fill(rows_.get(), rows_.get() + rows_.size(), 0);
    std::fill(total_, total_ + 256, 0);
    x_ = x, y_ = y;
    for (int32_t j = 0; j < w_.k; ++j) AddRow(y + j, +1);
  }
  // The window moves one column right (dx = 1) or left (dx = -1).
  void MoveX(int32_t dx) {
    const int32_t leaving = dx > 0 ? x_ : x_ + w_.k - 1;
    const int32_t entering = dx > 0 ? x_ + w_.k : x_ - 1;
    for (int32_t j = 0; j < w_.k; ++j) {
      int32_t* h = Hist(y_ + j);
      const uint8_t out = w_.At(y_ + j, leaving), in = w_.At(y_ + j, entering);
      --h[out], --total_[out];
      ++h[in], ++total_[in];
    }
    x_ += dx;
  }
  void MoveDown() {
    AddRow(y_, -1);
    ++y_;
    AddRow(y_ + w_.k - 1, +1);
  }

  Choice Pick() {
    int32_t largest = 0;
    for (int32_t v = 0; v < 256; ++v) largest = std::max(largest, total_[v]);
    int32_t candidateCount = 0;
    for (int32_t v = 0; v < 256; ++v)
      if (total_[v] == largest) candidates_[candidateCount++] = v;
    const std::span<const int32_t> candidates(candidates_, size_t(candidateCount));
    // The first window row in which a candidate reaches the largest count.
    std::fill(seen_, seen_ + 256, 0);
    for (int32_t j = 0; j < w_.k; ++j) {
      const int32_t* h = Hist(y_ + j);
      bool completes = false;
      for (int32_t v : candidates) completes |= seen_[v] + h[v] >= largest;
      if (!completes) {
        for (int32_t v : candidates) seen_[v] += h[v];
        continue;
      }
      for (int32_t i = 0; i < w_.k; ++i) {
        const uint8_t v = w_.At(y_ + j, x_ + i);
        if (total_[v] == largest && ++seen_[v] == largest)
          return {w_.columns[size_t(x_ + i)], w_.lines[size_t(y_ + j)]};
      }
    }
    return {w_.columns[size_t(x_)], w_.lines[size_t(y_)]};
  }

 private:
  int32_t* Hist(int32_t extRow) { return rows_.get() + size_t(extRow % w_.k) * 256; }
  void AddRow(int32_t extRow, int32_t sign) {
    int32_t* h = Hist(extRow);
    for (int32_t i = 0; i < w_.k; ++i) {
      const uint8_t v = w_.At(extRow, x_ + i);
      h[v] += sign;
      total_[v] += sign;
    }
  }

  const Window& w_;
  ScratchBuffer<int32_t> rows_;
  int32_t total_[256] = {};
  int32_t candidates_[256] = {};
  int32_t seen_[256] = {};
  int32_t x_ = 0, y_ = 0;
};

// Every buffer is made before the first pixel is written: 0, or ERR_MEM with
// the pixels as they were.
template <class Px>
int32_t OilPaint(const OilPaintRequest& r) {
  using Pixel = typename Px::Pixel;
  if (!r.pixels || r.width <= 0 || r.height <= 0) return 0;
  const double radius = r.radius > 0.0 ? r.radius : 0.0;
  // A window wider than twice the picture only repeats its border.
  const int32_t limit = int32_t(std::min<int64_t>(2 * int64_t(std::max(r.width, r.height)) + 1, INT32_MAX));
  const int32_t k = GaussKernelWidth2D(radius, 0.5, limit);
  const uint64_t count = uint64_t(r.width) * uint64_t(r.height);
  ScratchBuffer<Pixel> copy(count);
  ScratchBuffer<uint8_t> intensity(count);
  Window w{intensity.get(), r.width, r.height, k, {}, {}};
  SlidingWindow slide(w);
  if (!copy || !intensity || !w.columns.Allocate(uint64_t(r.width) + uint64_t(k) - 1) ||
      !w.lines.Allocate(uint64_t(r.height) + uint64_t(k) - 1) || (k > kDirectLimit && !slide.Allocate()))
    return ERR_MEM;
  for (int32_t y = 0; y < r.height; ++y) {
    const Pixel* s = static_cast<const Pixel*>(r.pixels) + intptr_t(y) * r.rowLength;
    Pixel* c = copy.get() + intptr_t(y) * r.width;
    uint8_t* in = intensity.get() + intptr_t(y) * r.width;
    for (int32_t x = 0; x < r.width; ++x) {
      c[x] = s[x];
      const Rgb8 ch = Px::Channels(Px::FromNative(r.format, s[x]));
      in[x] = uint8_t(GreyLevel(ch.r, ch.g, ch.b));
    }
  }
  for (size_t c = 0; c < w.columns.size(); ++c) w.columns[c] = Clamp(int64_t(c) - k / 2, 0, r.width - 1);
  for (size_t c = 0; c < w.lines.size(); ++c) w.lines[c] = Clamp(int64_t(c) - k / 2, 0, r.height - 1);
  auto put = [&](int32_t x, int32_t y, Choice c) {
    static_cast<Pixel*>(r.pixels)[intptr_t(y) * r.rowLength + x] = copy[size_t(c.row) * size_t(r.width) + size_t(c.column)];
  };
  if (k <= kDirectLimit) {
    int32_t counts[256] = {};
    for (int32_t y = 0; y < r.height && !FilterStopped(); ++y)
      for (int32_t x = 0; x < r.width; ++x) put(x, y, VisitDirect(w, x, y, counts));
    return 0;
  }
  // Back and forth along the rows, so that each step moves the window by one.
  slide.Start(0, 0);
  for (int32_t y = 0; y < r.height && !FilterStopped(); ++y) {
    if (y > 0) slide.MoveDown();
    const bool forward = y % 2 == 0;
    for (int32_t n = 0; n < r.width; ++n) {
      const int32_t x = forward ? n : r.width - 1 - n;
      if (n > 0) slide.MoveX(forward ? 1 : -1);
      put(x, y, slide.Pick());
    }
  }
  return 0;
}

}  // namespace

int32_t OilPaintPixels32(const OilPaintRequest& request) { return OilPaint<WorkingPixels32>(request); }
int32_t OilPaintPixels16(const OilPaintRequest& request) { return OilPaint<WorkingPixels16>(request); }

int32_t OilPaintBitmap(BitmapHandle* bitmap, int32_t width, int32_t height, double radius) {
  if (!(radius > 0.0)) radius = 0.0;
  FilterLock lock(bitmap, nullptr);
  if (!lock.ok()) return ERR_LOCKBMAP;
  if (!LimitToLock(*lock, width, height)) return 0;
  const OilPaintRequest r{lock->pixels, width, height, lock->rowLength, lock->format, radius};
  if (lock->bytesPerPixel == 4) return OilPaintPixels32(r);
  if (lock->bytesPerPixel == 2) return OilPaintPixels16(r);
  return 0;
}

}  // namespace ov
