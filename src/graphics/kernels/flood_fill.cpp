#include "graphics/kernels/flood_fill.h"

#include <cstddef>
#include <initializer_list>

#include "graphics/kernels/format_dispatch.h"
#include "os/os_memory.h"

namespace ov {

namespace {

struct Seed {
  int32_t x, y;
};

// The pending seeds: a stack that grows through the program's allocator and
// reports, instead of throwing, when it cannot.
class SeedStack {
 public:
  ~SeedStack() { OSFree(seeds_); }
  bool Push(Seed s) {
    if (count_ == capacity_) {
      const size_t capacity = capacity_ ? capacity_ * 2 : 1024;
      size_t bytes = 0;
      if (!OSMulSize(capacity, sizeof(Seed), &bytes)) return false;
      auto* grown = static_cast<Seed*>(OSRealloc(seeds_, bytes));
      if (!grown) return false;
      seeds_ = grown;
      capacity_ = capacity;
    }
    seeds_[count_++] = s;
    return true;
  }
  bool Empty() const { return count_ == 0; }
  Seed Pop() { return seeds_[--count_]; }

 private:
  Seed* seeds_ = nullptr;
  size_t count_ = 0, capacity_ = 0;
};

// The pixels the fill has reached, one bit each over the area.
class ReachedPlane {
 public:
  explicit ReachedPlane(const FloodFillArea& area) : left_(area.left), top_(area.top), width_(area.width) {
    const uint64_t bits = uint64_t(area.width) * uint64_t(area.height);
    bits_ = static_cast<uint8_t*>(OSAlloc(size_t((bits + 7) / 8), 1));
  }
  ~ReachedPlane() { OSFree(bits_); }
  ReachedPlane(const ReachedPlane&) = delete;
  ReachedPlane& operator=(const ReachedPlane&) = delete;
  explicit operator bool() const { return bits_ != nullptr; }
  bool Has(int32_t x, int32_t y) const {
    const uint64_t i = Index(x, y);
    return (bits_[i >> 3] >> (i & 7)) & 1;
  }
  void Mark(int32_t x, int32_t y) {
    const uint64_t i = Index(x, y);
    bits_[i >> 3] = uint8_t(bits_[i >> 3] | (1u << (i & 7)));
  }

 private:
  uint64_t Index(int32_t x, int32_t y) const { return uint64_t(y - top_) * uint64_t(width_) + uint64_t(x - left_); }
  uint8_t* bits_ = nullptr;
  int32_t left_, top_, width_;
};

// The region is found first, each pixel it reaches counting as filled from
// then on, and written once it is known: memory that runs short while it is
// being found leaves the pixels as they were.
template <class T>
bool FloodFill(const FloodFillArea& area, int32_t startX, int32_t startY, uint32_t compareMask) {
  const int32_t left = area.left, right = area.left + area.width;  // right is exclusive
  const int32_t top = area.top, bottom = area.top + area.height;
  const uint32_t border = area.border, fill = area.fill;
  const T fillValue = static_cast<T>(fill);
  const auto row = [&](int32_t y) { return RowAt(static_cast<T*>(area.pixels), area.rowLength, 0, y); };

  if (startX < left || startX >= right || startY < top || startY >= bottom) return true;
  if ((static_cast<uint32_t>(row(startY)[startX]) & compareMask) == border) return true;

  ReachedPlane reached(area);
  if (!reached) return false;
  // A pixel as the fill leaves it.
  const auto v = [&](const T* r, int32_t x, int32_t y) {
    return reached.Has(x, y) ? fill : static_cast<uint32_t>(r[x]) & compareMask;
  };
  SeedStack pending;
  if (!pending.Push({startX, startY})) return false;
  bool first = true;
  while (!pending.Empty()) {
    const Seed s = pending.Pop();
    const T* r = row(s.y);
    // A seed whose pixel has the fill value by now lies in a span already
    // filled (seeds are only taken from pixels without it); the start always runs.
    if (!first && v(r, s.x, s.y) == fill) continue;
    first = false;

    int32_t l = s.x;
    reached.Mark(l, s.y);
    while (l - 1 >= left && v(r, l - 1, s.y) != border) reached.Mark(--l, s.y);
    int32_t rr = s.x;
    while (rr + 1 < right && v(r, rr + 1, s.y) != border) reached.Mark(++rr, s.y);

    // Row below is pushed first so the row above is taken first.
    for (const int32_t ny : {s.y + 1, s.y - 1}) {
      if (ny < top || ny >= bottom) continue;
      const T* n = row(ny);
      bool ready = true;
      for (int32_t x = l; x <= rr; ++x) {
        const uint32_t value = v(n, x, ny);
        if (value == border || value == fill) {
          ready = true;
        } else if (ready) {
          if (!pending.Push({x, ny})) return false;
          ready = false;
        }
      }
    }
  }
  for (int32_t y = top; y < bottom; ++y) {
    T* r = row(y);
    for (int32_t x = left; x < right; ++x)
      if (reached.Has(x, y)) r[x] = fillValue;
  }
  return true;
}

}  // namespace

bool FloodFillPixels32(const FloodFillArea& area, int32_t x, int32_t y, uint32_t compareMask) {
  return FloodFill<uint32_t>(area, x, y, compareMask);
}

bool FloodFillPixels16(const FloodFillArea& area, int32_t x, int32_t y) {
  return FloodFill<uint16_t>(area, x, y, 0xFFFFu);
}

}  // namespace ov
