/*
 * Turns a picture into palette indices, losslessly if it has few enough distinct pixel values and
 * by median cut otherwise. QuantizeColors tries ExactPalette first; when that gives up, it counts
 * pixels in a coarse colour histogram, lets MedianCut split the occupied space into boxes and
 * averages each box into a palette colour. The histogram memory is then cleared and becomes a
 * cache from colour cell to nearest palette index, filled on demand by FillInverseColorMap. Pixels
 * are finally mapped through that cache, either directly or with error diffusion. Pixels of the
 * transparent colour stay out of the histogram and get the index behind the box colours.
 */
#include "graphics/codecs/quantizer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace ov {
namespace {

// Histogram geometry: 32 red x 64 green x 32 blue cells.
constexpr int kRedCells = 32, kGreenCells = 64, kBlueCells = 32;
constexpr int kCellCount = kRedCells * kGreenCells * kBlueCells;

// Takes cell coordinates, not channel values: 8-bit channels must first be shifted right by 3, 2
// and 3. Results then run from 0 to 65535, with blue varying fastest.
inline int CellIndex(int r, int g, int b) { return (r * kGreenCells + g) * kBlueCells + b; }

// Raw pixel value as the exact path compares it.
inline uint32_t RawPixelValue(const uint8_t* p, int bytes) {
  if (bytes == 3) return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
  if (bytes == 4) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Channels of a pixel value (2- and 4-byte values are native integers,
// 3-byte values b0 b1 b2 read most significant first).
void ValueToRGB(uint32_t v, int32_t format, int& r, int& g, int& b) {
  switch (format) {
    // Byte-swapped formats are put into native order and then share the case two numbers lower:
    // 0x00F8 in format 6 becomes 0xF800 in format 4, which gives red 248.
    case 2: case 3: case 6: case 7:
      v = ((v & 0xFF) << 8) | ((v >> 8) & 0xFF);
      format -= 2;
      break;
    default:
      break;
  }
  switch (format) {
    case 0: r = ((v >> 10) & 31) << 3; g = ((v >> 5) & 31) << 3; b = (v & 31) << 3; return;
    case 1: b = ((v >> 10) & 31) << 3; g = ((v >> 5) & 31) << 3; r = (v & 31) << 3; return;
    case 4: r = ((v >> 11) & 31) << 3; g = ((v >> 5) & 63) << 2; b = (v & 31) << 3; return;
    case 5: b = ((v >> 11) & 31) << 3; g = ((v >> 5) & 63) << 2; r = (v & 31) << 3; return;
    case 8: r = (v >> 16) & 255; g = (v >> 8) & 255; b = v & 255; return;
    case 9: b = (v >> 16) & 255; g = (v >> 8) & 255; r = v & 255; return;
    case 10: r = (v >> 16) & 255; g = (v >> 8) & 255; b = v & 255; return;
    case 11: b = (v >> 24) & 255; g = (v >> 16) & 255; r = (v >> 8) & 255; return;
    case 12: r = (v >> 24) & 255; g = (v >> 16) & 255; b = (v >> 8) & 255; return;
    case 13: b = (v >> 16) & 255; g = (v >> 8) & 255; r = v & 255; return;
    default: r = g = b = 0; return;
  }
}

// Answers 4 for unknown formats too, which is why QuantizeColors also checks the format range.
int BytesOf(int32_t format) {
  if (format >= 0 && format <= 7) return 2;
  if (format == 8 || format == 9) return 3;
  return 4;
}

// Inclusive cell ranges plus the two measures that choose the next split: volume is the squared
// weighted diagonal, 0 for a single cell, and count is the number of occupied cells, not of
// pixels.
struct ColorBox {
  int rmin, rmax, gmin, gmax, bmin, bmax;
  int64_t volume;
  int64_t count;
};

struct Palette {
  int count = 0;
  uint8_t r[256], g[256], b[256];
};

// Distinct raw values in first-seen order; a small open-addressed table keeps
// the lookup constant-time for large pictures.
class DistinctValues {
 public:
  // Index of v, adding it when new; -1 when it is new and the list is full.
  int Find(uint32_t v, int limit) {
    // The product wraps, and its top 10 bits pick the first slot. With limit at most 256, no more
    // than a quarter of the 1024 slots fill up, so probing always reaches a free slot; a larger
    // limit would overrun values_.
    uint32_t h = (v * 2654435761u) >> (32 - kBits);
    while (slot_used_[h]) {
      if (slot_value_[h] == v) return slot_index_[h];
      h = (h + 1) & (kSlots - 1);
    }
    if (count_ >= limit) return -1;
    slot_used_[h] = 1;
    slot_value_[h] = v;
    slot_index_[h] = static_cast<int16_t>(count_);
    values_[count_] = v;
    return count_++;
  }
  int count() const { return count_; }
  uint32_t value(int i) const { return values_[i]; }

 private:
  static constexpr int kBits = 10, kSlots = 1 << kBits;
  std::array<uint8_t, kSlots> slot_used_{};
  std::array<uint32_t, kSlots> slot_value_{};
  std::array<int16_t, kSlots> slot_index_{};
  std::array<uint32_t, 256> values_{};
  int count_ = 0;
};

// The entry a reserved slot holds: the transparent colour, or black.
uint32_t ReservedEntry(const QuantizeParams& q) {
  return q.transparent_color >= 0 ? static_cast<uint32_t>(q.transparent_color) & 0xFFFFFF : 0;
}

uint32_t ValueToEntry(uint32_t v, int32_t format) {
  int r, g, b;
  ValueToRGB(v, format, r, g, b);
  return (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

// With the reserve flag the entry behind the colours is kept as on the
// median-cut path: every pixel of the transparent colour maps to it, so
// writers that take the last entry as the transparent one can rely on it
// whether or not the picture holds that colour.
bool ExactPalette(QuantizeParams& q, int wanted) {
  // The first pass only collects values, so a picture with too many colours returns false with the
  // caller's buffers untouched. The second pass finds each value already listed and therefore
  // cannot get -1.
  const int bpp = q.bytes_per_pixel;
  const uint8_t* base = static_cast<const uint8_t*>(q.pixels);
  auto list = std::make_unique<DistinctValues>();
  const bool keyed = q.reserve && q.transparent_color >= 0;
  const int limit = std::min(wanted, q.reserve ? 255 : 256);
  const uint32_t key = ReservedEntry(q);
  // The list index of a raw value, or `keyed_index` for the transparent colour.
  auto index_of = [&](uint32_t v, int keyed_index) {
    // Compared after conversion to channels, so the top byte of a format 10 pixel does not keep it
    // from matching. In the first pass the index returned here is just a non-negative placeholder.
    if (keyed && ValueToEntry(v, q.pixel_format) == key) return keyed_index;
    return list->Find(v, limit);
  };
  for (int y = 0; y < q.height; y++) {
    const uint8_t* row = base + static_cast<size_t>(y) * q.row_stride * bpp;
    for (int x = 0; x < q.width; x++)
      if (index_of(RawPixelValue(row + static_cast<size_t>(x) * bpp, bpp), 0) < 0) return false;
  }
  const int colours = list->count();
  for (int y = 0; y < q.height; y++) {
    const uint8_t* row = base + static_cast<size_t>(y) * q.row_stride * bpp;
    uint8_t* out = q.indices + static_cast<size_t>(y) * q.width;
    for (int x = 0; x < q.width; x++)
      out[x] = static_cast<uint8_t>(index_of(RawPixelValue(row + static_cast<size_t>(x) * bpp, bpp), colours));
  }
  for (int i = 0; i < colours; i++) {
    q.palette[i] = ValueToEntry(list->value(i), q.pixel_format);
    if (q.transparent_color >= 0 && q.palette[i] == static_cast<uint32_t>(q.transparent_color)) q.transparent_index = i;
  }
  *q.color_count = colours;
  if (q.reserve) {
    // The reserved entry comes on top of the colours asked for: 16 wanted and 16 found report 17.
    // The limit of 255 colours keeps the total within 256.
    q.palette[colours] = key;
    if (keyed) q.transparent_index = colours;
    *q.color_count = colours + 1;
  }
  q.success = 1;
  return true;
}

// Shrinks the box to its occupied cells, then recomputes both measures. Each side moves in to the
// first plane holding a non-zero cell; a box without any keeps its bounds and gets count 0.
void UpdateColorBox(const uint16_t* hist, ColorBox& box) {
  auto any_in = [&](int r0, int r1, int g0, int g1, int b0, int b1) {
    for (int r = r0; r <= r1; r++)
      for (int g = g0; g <= g1; g++)
        for (int b = b0; b <= b1; b++)
          if (hist[CellIndex(r, g, b)]) return true;
    return false;
  };
  if (box.rmax > box.rmin)
    for (int r = box.rmin; r <= box.rmax; r++)
      if (any_in(r, r, box.gmin, box.gmax, box.bmin, box.bmax)) { box.rmin = r; break; }
  if (box.rmax > box.rmin)
    for (int r = box.rmax; r >= box.rmin; r--)
      if (any_in(r, r, box.gmin, box.gmax, box.bmin, box.bmax)) { box.rmax = r; break; }
  if (box.gmax > box.gmin)
    for (int g = box.gmin; g <= box.gmax; g++)
      if (any_in(box.rmin, box.rmax, g, g, box.bmin, box.bmax)) { box.gmin = g; break; }
  if (box.gmax > box.gmin)
    for (int g = box.gmax; g >= box.gmin; g--)
      if (any_in(box.rmin, box.rmax, g, g, box.bmin, box.bmax)) { box.gmax = g; break; }
  if (box.bmax > box.bmin)
    for (int b = box.bmin; b <= box.bmax; b++)
      if (any_in(box.rmin, box.rmax, box.gmin, box.gmax, b, b)) { box.bmin = b; break; }
  if (box.bmax > box.bmin)
    for (int b = box.bmax; b >= box.bmin; b--)
      if (any_in(box.rmin, box.rmax, box.gmin, box.gmax, b, b)) { box.bmax = b; break; }
  // The factors are cell width times channel weight: 8 x 2 for red, 4 x 3 for green, 8 x 1 for
  // blue. FillInverseColorMap uses the same 2, 3, 1 weights for its distances.
  int64_t dr = int64_t(box.rmax - box.rmin) * 16, dg = int64_t(box.gmax - box.gmin) * 12,
          db = int64_t(box.bmax - box.bmin) * 8;
  box.volume = dr * dr + dg * dg + db * db;
  int64_t populated = 0;
  for (int r = box.rmin; r <= box.rmax; r++)
    for (int g = box.gmin; g <= box.gmax; g++)
      for (int b = box.bmin; b <= box.bmax; b++)
        if (hist[CellIndex(r, g, b)]) populated++;
  box.count = populated;
}

// Splits one box at a time until there are `wanted` boxes or none can be divided, and returns how
// many were made. boxes must already hold `wanted` elements, because new ones are written in place
// and b1 and b2 are references into the vector.
int MedianCut(const uint16_t* hist, std::vector<ColorBox>& boxes, int wanted) {
  boxes[0] = {0, kRedCells - 1, 0, kGreenCells - 1, 0, kBlueCells - 1, 0, 0};
  UpdateColorBox(hist, boxes[0]);
  int n = 1;
  while (n < wanted) {
    int pick = -1;
    // Early splits go to the box with the most occupied cells, later ones to the largest. With 256
    // wanted, the change comes once there are more than 128 boxes.
    bool by_count = n * 2 <= wanted;
    int64_t best = 0;
    for (int i = 0; i < n; i++) {
      if (boxes[i].count <= 0 || boxes[i].volume <= 0) continue;
      int64_t key = by_count ? boxes[i].count : boxes[i].volume;
      if (key > best) { best = key; pick = i; }
    }
    if (pick < 0) break;
    ColorBox& b1 = boxes[pick];
    ColorBox& b2 = boxes[n];
    b2 = b1;
    // The cut is at the middle of the longest weighted side, with ties going to green. Red cells
    // 0-9 (9 x 16 = 144) beat green cells 0-11 (11 x 12 = 132) and split into 0-4 and 5-9. As the
    // box was trimmed, both halves hold occupied cells.
    int64_t lg = int64_t(b1.gmax - b1.gmin) * 12, lr = int64_t(b1.rmax - b1.rmin) * 16,
            lb = int64_t(b1.bmax - b1.bmin) * 8;
    int axis = 1;  // 0 red, 1 green, 2 blue
    int64_t longest = lg;
    if (lr > longest) { longest = lr; axis = 0; }
    if (lb > longest) axis = 2;
    int m;
    switch (axis) {
      case 0: m = (b1.rmax + b1.rmin) / 2; b1.rmax = m; b2.rmin = m + 1; break;
      case 1: m = (b1.gmax + b1.gmin) / 2; b1.gmax = m; b2.gmin = m + 1; break;
      default: m = (b1.bmax + b1.bmin) / 2; b1.bmax = m; b2.bmin = m + 1; break;
    }
    UpdateColorBox(hist, b1);
    UpdateColorBox(hist, b2);
    n++;
  }
  return n;
}

// Averages the cell centres weighted by pixel count, rounding to nearest. Two pixels in red cell
// 10 (centre 84) and one in cell 11 (centre 92) give (168 + 92 + 1) / 3 = 87. An empty box becomes
// white, which avoids dividing by zero.
void BoxColor(const uint16_t* hist, const ColorBox& box, uint8_t& r, uint8_t& g, uint8_t& b) {
  uint64_t total = 0, rs = 0, gs = 0, bs = 0;
  for (int ir = box.rmin; ir <= box.rmax; ir++)
    for (int ig = box.gmin; ig <= box.gmax; ig++)
      for (int ib = box.bmin; ib <= box.bmax; ib++) {
        uint64_t c = hist[CellIndex(ir, ig, ib)];
        if (!c) continue;
        total += c;
        rs += c * uint64_t(ir * 8 + 4);
        gs += c * uint64_t(ig * 4 + 2);
        bs += c * uint64_t(ib * 8 + 4);
      }
  if (!total) { r = g = b = 255; return; }
  r = static_cast<uint8_t>((rs + total / 2) / total);
  g = static_cast<uint8_t>((gs + total / 2) / total);
  b = static_cast<uint8_t>((bs + total / 2) / total);
}

// Fills the 4 x 8 x 4 block of cache cells around (r, g, b) with the index + 1
// of the nearest box colour, considering only colours that can win there.
void FillInverseColorMap(const Palette& pal, uint16_t* cache, int r, int g, int b) {
  // r, g and b are cell coordinates here. The block starts at r0, g0, b0, and the min and max
  // values are the centres of its outermost cells: red cell 13 lies in cells 12-15, with centres
  // from 100 to 124.
  const int r0 = (r >> 2) << 2, g0 = (g >> 3) << 3, b0 = (b >> 2) << 2;
  const int min0 = ((r >> 2) << 5) + 4, max0 = min0 + 24;
  const int min1 = ((g >> 3) << 5) + 2, max1 = min1 + 28;
  const int min2 = ((b >> 2) << 5) + 4, max2 = min2 + 24;
  // Adds one channel's squared distance from x to the nearest and to the farthest point of lo..hi.
  // For x = 90, range 100-124 and scale 2 that is 20 squared = 400 and 68 squared = 4624; inside
  // the range the nearest distance is 0.
  auto span_dist = [](int x, int lo, int hi, int scale, int64_t& mind, int64_t& maxd) {
    int64_t t;
    if (x < lo) {
      t = int64_t(x - lo) * scale; mind += t * t;
      t = int64_t(x - hi) * scale; maxd += t * t;
    } else if (x > hi) {
      t = int64_t(x - hi) * scale; mind += t * t;
      t = int64_t(x - lo) * scale; maxd += t * t;
    } else if (x <= ((lo + hi) >> 1)) {
      t = int64_t(x - hi) * scale; maxd += t * t;
    } else {
      t = int64_t(x - lo) * scale; maxd += t * t;
    }
  };
  int64_t mindist[256];
  int64_t minmax = INT64_MAX;
  for (int i = 0; i < pal.count; i++) {
    int64_t mn = 0, mx = 0;
    span_dist(pal.r[i], min0, max0, 2, mn, mx);
    span_dist(pal.g[i], min1, max1, 3, mn, mx);
    span_dist(pal.b[i], min2, max2, 1, mn, mx);
    mindist[i] = mn;
    if (mx < minmax) minmax = mx;
  }
  uint8_t candidates[256];
  int ncand = 0;
  // Some colour is within minmax of every cell in the block, so a colour whose nearest distance is
  // greater cannot win anywhere in it. That colour itself passes the test, so a non-empty palette
  // leaves at least one candidate.
  for (int i = 0; i < pal.count; i++)
    if (mindist[i] <= minmax) candidates[ncand++] = static_cast<uint8_t>(i);
  for (int ir = 0; ir < 4; ir++) {
    int cr = min0 + ir * 8;
    for (int ig = 0; ig < 8; ig++) {
      int cg = min1 + ig * 4;
      for (int ib = 0; ib < 4; ib++) {
        int cb = min2 + ib * 8;
        int64_t best = INT64_MAX;
        int winner = 0;
        for (int k = 0; k < ncand; k++) {
          int i = candidates[k];
          int64_t dr = int64_t(cr - pal.r[i]) * 2, dg = int64_t(cg - pal.g[i]) * 3, db = cb - pal.b[i];
          int64_t d = dr * dr + dg * dg + db * db;
          if (d < best) { best = d; winner = i; }
        }
        // Stored plus one because 0 marks a cell not yet filled; index 255 becomes 256, hence the
        // 16-bit cells.
        cache[CellIndex(r0 + ir, g0 + ig, b0 + ib)] = static_cast<uint16_t>(winner + 1);
      }
    }
  }
}

// Takes 8-bit channel values. The answer is the colour nearest to the centre of the cell, so all
// values sharing a cell get the same index.
inline int CachedIndex(const Palette& pal, uint16_t* cache, int r, int g, int b) {
  int rc = r >> 3, gc = g >> 2, bc = b >> 3;
  uint16_t& cell = cache[CellIndex(rc, gc, bc)];
  if (cell == 0) FillInverseColorMap(pal, cache, rc, gc, bc);
  return cell - 1;
}

// Error limit: full for small errors, damped for medium ones, capped at 32.
int LimitError(int e) {
  // Examples: 10 stays 10, 30 becomes 16 + 7 = 23, and 48 or more becomes 32; negative errors
  // mirror this.
  int a = e < 0 ? -e : e;
  int out = a < 16 ? a : a < 48 ? 16 + (a - 16) / 2 : 32;
  return e < 0 ? -out : out;
}

}  // namespace

void ReadPixelRGB(const void* pixel, int32_t format, int& r, int& g, int& b) {
  ValueToRGB(RawPixelValue(static_cast<const uint8_t*>(pixel), BytesOf(format)), format, r, g, b);
}

// success stays 0 on each early failure, and those returns come before anything is written to the
// indices, the palette or the colour count. An empty picture succeeds with 0 colours.
void QuantizeColors(QuantizeParams& q) {
  q.success = 0;
  q.transparent_index = -1;
  if (!q.color_count || !q.palette || (!q.indices && q.width > 0 && q.height > 0)) return;
  if (q.width <= 0 || q.height <= 0) {
    *q.color_count = 0;
    q.success = 1;
    return;
  }
  if (q.bytes_per_pixel != BytesOf(q.pixel_format) || q.pixel_format < 0 || q.pixel_format > 13) return;
  const int asked = std::max(1, *q.color_count);
  if (ExactPalette(q, asked)) return;

  const bool has_transparent = q.transparent_color >= 0;
  // Holding back one entry leaves index 255 at most for the transparent or reserved colour, so
  // every index still fits a byte.
  const int wanted = std::min(asked, (has_transparent || q.reserve) ? 255 : 256);
  const int tr = (q.transparent_color >> 16) & 255, tg = (q.transparent_color >> 8) & 255,
            tb = q.transparent_color & 255;
  const int bpp = q.bytes_per_pixel;
  const uint8_t* base = static_cast<const uint8_t*>(q.pixels);

  std::unique_ptr<uint16_t[]> hist(new (std::nothrow) uint16_t[kCellCount]());
  std::unique_ptr<Palette> pal(new (std::nothrow) Palette());
  std::vector<ColorBox> boxes;
  try {
    boxes.resize(wanted);
  } catch (const std::bad_alloc&) {
    return;
  }
  if (!hist || !pal) return;

  auto is_transparent = [&](int r, int g, int b) { return has_transparent && r == tr && g == tg && b == tb; };
  for (int y = 0; y < q.height; y++) {
    const uint8_t* row = base + static_cast<size_t>(y) * q.row_stride * bpp;
    for (int x = 0; x < q.width; x++) {
      int r, g, b;
      ReadPixelRGB(row + static_cast<size_t>(x) * bpp, q.pixel_format, r, g, b);
      if (is_transparent(r, g, b)) continue;
      uint16_t& c = hist[CellIndex(r >> 3, g >> 2, b >> 3)];
      // Stops at 65535; wrapping to 0 would make a heavily used cell look empty to the box
      // trimming.
      if (c != 0xFFFF) c++;
    }
  }
  const int nboxes = MedianCut(hist.get(), boxes, wanted);
  pal->count = nboxes;
  for (int i = 0; i < nboxes; i++) BoxColor(hist.get(), boxes[i], pal->r[i], pal->g[i], pal->b[i]);
  // Only now may the histogram be cleared, as BoxColor needed its counts. Zero then means an
  // unfilled cache cell.
  std::fill(hist.get(), hist.get() + kCellCount, 0);
  uint16_t* cache = hist.get();

  if (!q.dither) {
    for (int y = 0; y < q.height; y++) {
      const uint8_t* row = base + static_cast<size_t>(y) * q.row_stride * bpp;
      uint8_t* out = q.indices + static_cast<size_t>(y) * q.width;
      for (int x = 0; x < q.width; x++) {
        int r, g, b;
        ReadPixelRGB(row + static_cast<size_t>(x) * bpp, q.pixel_format, r, g, b);
        out[x] = static_cast<uint8_t>(is_transparent(r, g, b) ? nboxes : CachedIndex(*pal, cache, r, g, b));
      }
    }
  } else {
    // One row of pending errors in sixteenths, three channels per pixel, with a spare pixel at
    // either end so that the neighbours of edge pixels need no special case.
    std::vector<int16_t> errors;
    try {
      errors.assign((static_cast<size_t>(q.width) + 2) * 3, 0);
    } catch (const std::bad_alloc&) {
      return;
    }
    int limit_table[511];
    for (int e = -255; e <= 255; e++) limit_table[e + 255] = LimitError(e);
    auto limit = [&](int e) { return limit_table[std::clamp(e, -255, 255) + 255]; };
    const uint8_t* pr = pal->r;
    const uint8_t* pg = pal->g;
    const uint8_t* pb = pal->b;
    for (int y = 0; y < q.height; y++) {
      const uint8_t* row = base + static_cast<size_t>(y) * q.row_stride * bpp;
      uint8_t* out = q.indices + static_cast<size_t>(y) * q.width;
      // Rows alternate direction, so diffused error does not drift steadily to one side.
      const int dir = (y & 1) ? -1 : 1;
      int x = dir > 0 ? 0 : q.width - 1;
      int E[3] = {0, 0, 0}, P[3] = {0, 0, 0}, B[3] = {0, 0, 0};
      for (int n = 0; n < q.width; n++, x += dir) {
        int16_t* here = &errors[static_cast<size_t>(x + 1) * 3];
        // The slot of the pixel just left behind. Its old value has already been used, so it can
        // take the error for the next row, and a single row buffer is enough.
        int16_t* passed = &errors[static_cast<size_t>(x + 1 - dir) * 3];
        int c[3];
        ReadPixelRGB(row + static_cast<size_t>(x) * bpp, q.pixel_format, c[0], c[1], c[2]);
        if (is_transparent(c[0], c[1], c[2])) {
          out[x] = static_cast<uint8_t>(nboxes);
          // Clears what the row above left in this slot, which the next row would otherwise read
          // as its own error.
          passed[0] = passed[1] = passed[2] = 0;
          continue;
        }
        int v[3];
        // Adding 8 before the shift rounds the sixteenths. Carried and stored error together are
        // at most 16 x 255, so the sum stays within the limit table.
        for (int ch = 0; ch < 3; ch++)
          v[ch] = std::clamp(c[ch] + limit((E[ch] + here[ch] + 8) >> 4), 0, 255);
        int idx = CachedIndex(*pal, cache, v[0], v[1], v[2]);
        out[x] = static_cast<uint8_t>(idx);
        const int chosen[3] = {pr[idx], pg[idx], pb[idx]};
        for (int ch = 0; ch < 3; ch++) {
          int err = v[ch] - chosen[ch];
          // An error of 16 sends 7 to the next pixel and 3, 5 and 1 to the row below: behind,
          // beneath and ahead. P and B hold the last two shares until their slot is passed. The
          // stored sum is at most 9 x 255 = 2295, which fits int16_t.
          passed[ch] = static_cast<int16_t>(P[ch] + 3 * err);
          P[ch] = B[ch] + 5 * err;
          B[ch] = err;
          E[ch] = 7 * err;
        }
      }
      // The loop writes one slot behind, so the row's final pixel still needs its sum stored; the
      // share meant for beyond the edge is dropped.
      int16_t* last = &errors[static_cast<size_t>(x - dir + 1) * 3];
      for (int ch = 0; ch < 3; ch++) last[ch] = static_cast<int16_t>(P[ch]);
    }
  }

  for (int i = 0; i < nboxes; i++)
    q.palette[i] = (uint32_t(pal->r[i]) << 16) | (uint32_t(pal->g[i]) << 8) | pal->b[i];
  int count = nboxes;
  // The extra entry is made for a transparent colour even without the reserve flag, since its
  // pixels already carry index nboxes. Reserve alone adds black and leaves transparent_index at
  // -1.
  if (has_transparent || q.reserve) {
    q.palette[count] = ReservedEntry(q);
    if (has_transparent) q.transparent_index = nboxes;
    count++;
  }
  *q.color_count = count;
  q.success = 1;
}

}  // namespace ov
