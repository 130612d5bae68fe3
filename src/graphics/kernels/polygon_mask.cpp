#include "graphics/kernels/polygon_mask.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/kernels/format_dispatch.h"

namespace ov {

namespace {

// Sets the bits from..to (inclusive) of a row, a byte at a time where whole
// bytes are covered.
void SetMaskSpan(uint8_t* row, int64_t from, int64_t to) {
  if (from > to) return;
  const int64_t first = from >> 3, last = to >> 3;
  const auto head = static_cast<uint8_t>(0xFFu >> (from & 7));
  const auto tail = static_cast<uint8_t>(0xFFu << (7 - (to & 7)));
  if (first == last) {
    row[first] |= static_cast<uint8_t>(head & tail);
    return;
  }
  row[first] |= head;
  std::memset(row + first + 1, 0xFF, static_cast<size_t>(last - first - 1));
  row[last] |= tail;
}

}  // namespace

void FillPolygonBits(uint8_t* mask, int32_t maskRowBytes, int32_t maskHeight, int32_t* intersections,
                     const PolygonPoint* points, int32_t count) {
  if (count < 2) return;
  int32_t ymin = points[0].y, ymax = points[0].y;
  for (int32_t i = 1; i < count; ++i) {
    ymin = std::min(ymin, points[i].y);
    ymax = std::max(ymax, points[i].y);
  }
  const int64_t rowBits = static_cast<int64_t>(maskRowBytes) * 8;
  // Rows outside the mask would set nothing: walk only those inside it.
  const int64_t first = std::max<int64_t>(ymin, 0), last = std::min<int64_t>(ymax, int64_t{maskHeight} - 1);
  if (first > last) return;
  // The edges top end first, horizontal ones left out (they cross no row).
  struct Edge {
    PolygonPoint a, b;
  };
  std::vector<Edge> edges;
  edges.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    PolygonPoint a = points[i == 0 ? count - 1 : i - 1], b = points[i];
    if (a.y == b.y) continue;
    if (a.y > b.y) std::swap(a, b);
    edges.push_back({a, b});
  }
  std::stable_sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) { return l.a.y < r.a.y; });
  const auto crossing = [](const Edge& e, int64_t y) {
    // An edge across the whole 32-bit range makes a product beyond 64
    // bits; in double it is exact as long as it fits 53 bits, and near
    // enough beyond (the quotient is taken in single precision anyway).
    const double product = (static_cast<double>(e.b.x) - e.a.x) * static_cast<double>(y - e.a.y);
    const float q = static_cast<float>(product) / static_cast<float>(static_cast<int64_t>(e.b.y) - e.a.y);
    return static_cast<int32_t>(std::clamp(static_cast<double>(q) + 0.5 + e.a.x, -2147483648.0, 2147483647.0));
  };
  // The edges a row above the last crosses are those with a.y <= y < b.y:
  // they join the active list by their top and leave it below their bottom.
  // Both lists are made before the first bit is set.
  std::vector<const Edge*> active;
  active.reserve(edges.size());
  size_t next = 0;
  for (int64_t y = first; y <= last; ++y) {
    int32_t found = 0;
    if (y < ymax) {
      while (next < edges.size() && edges[next].a.y <= y) active.push_back(&edges[next++]);
      std::erase_if(active, [&](const Edge* e) { return e->b.y <= y; });
      for (const Edge* e : active) intersections[found++] = crossing(*e, y);
    } else {
      // The bottom row counts the edges that end on it.
      for (const Edge& e : edges)
        if (e.b.y == ymax) intersections[found++] = crossing(e, y);
    }
    // Insertion sort: the lists are short.
    for (int32_t i = 1; i < found; ++i) {
      const int32_t key = intersections[i];
      int32_t k = i - 1;
      for (; k >= 0 && intersections[k] > key; --k) intersections[k + 1] = intersections[k];
      intersections[k + 1] = key;
    }
    uint8_t* row = mask + y * maskRowBytes;
    for (int32_t i = 0; i + 1 < found; i += 2) {
      const int64_t from = std::max<int64_t>(intersections[i], 0);
      const int64_t to = std::min<int64_t>(intersections[i + 1], rowBits - 1);
      SetMaskSpan(row, from, to);
    }
  }
}

}  // namespace ov
