#include "text/fonts/glyph_bands.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include FT_OUTLINE_H

namespace ov {

namespace {

// The cells FreeType's rasterizer may walk for one band. It walks each line
// of the outline that crosses the rows it renders from end to end, once for
// each stretch of rows its small pool of cells holds, which for an outline
// of many strokes is a row or two: a band of rows times the outline's
// length bounds the work, a few tens of milliseconds at most.
constexpr int64_t kBandCells = int64_t{1} << 23;

// The spans of FreeType's rows hold 16-bit columns.
constexpr FT_Pos kMaxBandedWidth = 0x7FFF;

}  // namespace

int32_t GlyphBandRows(FT_GlyphSlot slot) {
  const FT_Outline& o = slot->outline;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || (o.flags & FT_OUTLINE_OVERLAP) || o.n_points <= 0) return 0;
  // Ordinary glyphs end here, by the size FreeType found for the glyph when
  // it loaded it (twice over, for a glyph made bold or slanted since): no
  // line of the outline is longer, and it has no more rows.
  const int64_t span = 2 * (int64_t{slot->bitmap.width} + slot->bitmap.rows) + 16;
  if (span * span * o.n_points <= kBandCells) return 0;
  // The length of the control polygon (26.6), which the lines of the
  // flattened curves do not exceed, and the outline's extent.
  int64_t length = 0;
  FT_Pos low = o.points[0].y, high = low, leftmost = o.points[0].x, rightmost = leftmost;
  int first = 0;
  for (int c = 0; c < o.n_contours; ++c) {
    const int last = o.contours[c];
    if (last < first || last >= o.n_points) return 0;
    for (int i = first; i <= last; ++i) {
      const FT_Vector& a = o.points[i];
      const FT_Vector& b = o.points[i == last ? first : i + 1];
      length += std::abs(b.x - a.x) + std::abs(b.y - a.y);
      low = std::min(low, a.y);
      high = std::max(high, a.y);
      leftmost = std::min(leftmost, a.x);
      rightmost = std::max(rightmost, a.x);
    }
    first = last + 1;
  }
  if (((rightmost + 63) >> 6) - (leftmost >> 6) > kMaxBandedWidth) return 0;
  const int64_t rows = ((high + 63) >> 6) - (low >> 6);
  const int64_t bandRows = std::max<int64_t>(1, kBandCells / std::max<int64_t>(length >> 6, 1));
  return rows > bandRows ? static_cast<int32_t>(bandRows) : 0;
}

BandedRender RenderGlyphInBands(FT_GlyphSlot slot, int32_t bandRows, bool (*stopped)(), FT_Glyph* out) {
  *out = nullptr;
  FT_Outline* outline = &slot->outline;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || bandRows < 1) return BandedRender::kFailed;
  // The whole pixels the outline reaches, as FreeType sizes an anti-aliased
  // glyph; beyond 16-bit coordinates it renders none.
  FT_BBox box;
  FT_Outline_Get_CBox(outline, &box);
  const FT_Pos left = box.xMin >> 6, bottom = box.yMin >> 6, right = (box.xMax + 63) >> 6, top = (box.yMax + 63) >> 6;
  if (left < -0x8000 || right > 0x7FFF || bottom < -0x8000 || top > 0x7FFF) return BandedRender::kFailed;
  const FT_Pos width = right - left, rows = top - bottom;
  if (width > kMaxBandedWidth) return BandedRender::kFailed;
  FT_Glyph glyph = nullptr;
  if (FT_New_Glyph(slot->library, FT_GLYPH_FORMAT_BITMAP, &glyph)) return BandedRender::kFailed;
  auto* made = reinterpret_cast<FT_BitmapGlyph>(glyph);
  FT_Bitmap& bitmap = made->bitmap;
  bitmap.width = static_cast<unsigned>(width);
  bitmap.rows = static_cast<unsigned>(rows);
  bitmap.pitch = static_cast<int>(width);
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  bitmap.num_grays = 256;
  made->left = static_cast<FT_Int>(left);
  made->top = static_cast<FT_Int>(top);
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(rows);
  if (bytes) {
    // The face's memory is the library's, which frees the glyph.
    const FT_Memory memory = slot->face->memory;
    bitmap.buffer = static_cast<unsigned char*>(memory->alloc(memory, static_cast<long>(bytes)));
    if (!bitmap.buffer) {
      FT_Done_Glyph(glyph);
      return BandedRender::kFailed;
    }
  }
  // The outline lies where one call puts it, its bitmap's bottom left
  // corner at the origin: moved elsewhere it would round differently where
  // its coordinates turn negative. Each band is a clip of its rows, whose
  // spans are written into the bitmap.
  FT_Outline_Translate(outline, -left * 64, (rows - top) * 64);
  FT_Raster_Params params{};
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = [](int y, int count, const FT_Span* spans, void* user) {
    const FT_Bitmap& to = *static_cast<const FT_Bitmap*>(user);
    unsigned char* row = to.buffer + (static_cast<size_t>(to.rows) - 1 - static_cast<size_t>(y)) * to.width;
    for (const FT_Span* s = spans; s < spans + count; ++s) std::memset(row + s->x, s->coverage, s->len);
  };
  params.user = &bitmap;
  BandedRender result = BandedRender::kRendered;
  for (FT_Pos row = 0; bytes && row < rows; row += bandRows) {
    if (stopped()) {
      result = BandedRender::kStopped;
      break;
    }
    const FT_Pos n = std::min<FT_Pos>(bandRows, rows - row);
    std::memset(bitmap.buffer + static_cast<size_t>(row) * static_cast<size_t>(width), 0,
                static_cast<size_t>(n) * static_cast<size_t>(width));
    params.clip_box = FT_BBox{0, rows - row - n, width, rows - row};
    if (FT_Outline_Render(slot->library, outline, &params)) {
      result = BandedRender::kFailed;
      break;
    }
  }
  FT_Outline_Translate(outline, left * 64, -(rows - top) * 64);
  if (result != BandedRender::kRendered) {
    FT_Done_Glyph(glyph);
    return result;
  }
  *out = glyph;
  return result;
}

}  // namespace ov
