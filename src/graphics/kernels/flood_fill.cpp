#include "graphics/kernels/flood_fill.h"

#include <vector>

#include "graphics/kernels/format_dispatch.h"

namespace ov {

namespace {

template <class T>
void FloodFill(const FloodFillArea& area, int32_t startX, int32_t startY, uint32_t compareMask) {
  const int32_t left = area.left, right = area.left + area.width;  // right is exclusive
  const int32_t top = area.top, bottom = area.top + area.height;
  const uint32_t border = area.border, fill = area.fill;
  const T fillValue = static_cast<T>(fill);
  const auto row = [&](int32_t y) { return RowAt(static_cast<T*>(area.pixels), area.rowLength, 0, y); };
  const auto v = [&](const T* r, int32_t x) { return static_cast<uint32_t>(r[x]) & compareMask; };

  if (startX < left || startX >= right || startY < top || startY >= bottom) return;
  if (v(row(startY), startX) == border) return;

  struct Seed {
    int32_t x, y;
  };
  std::vector<Seed> pending{{startX, startY}};
  bool first = true;
  while (!pending.empty()) {
    const Seed s = pending.back();
    pending.pop_back();
    T* r = row(s.y);
    // A seed whose pixel has the fill value by now lies in a span already
    // filled (seeds are only taken from pixels without it); the start always runs.
    if (!first && v(r, s.x) == fill) continue;
    first = false;

    int32_t l = s.x;
    r[l] = fillValue;
    while (l - 1 >= left && v(r, l - 1) != border) r[--l] = fillValue;
    int32_t rr = s.x;
    while (rr + 1 < right && v(r, rr + 1) != border) r[++rr] = fillValue;

    // Row below is pushed first so the row above is taken first.
    for (const int32_t ny : {s.y + 1, s.y - 1}) {
      if (ny < top || ny >= bottom) continue;
      const T* n = row(ny);
      bool ready = true;
      for (int32_t x = l; x <= rr; ++x) {
        const uint32_t value = v(n, x);
        if (value == border || value == fill) {
          ready = true;
        } else if (ready) {
          pending.push_back({x, ny});
          ready = false;
        }
      }
    }
  }
}

}  // namespace

void FloodFillPixels32(const FloodFillArea& area, int32_t x, int32_t y, uint32_t compareMask) {
  FloodFill<uint32_t>(area, x, y, compareMask);
}

void FloodFillPixels16(const FloodFillArea& area, int32_t x, int32_t y) {
  FloodFill<uint16_t>(area, x, y, 0xFFFFu);
}

}  // namespace ov
