#include "text/styled_text.h"

#include <algorithm>
#include <cstring>

#include "graphics/bitmap.h"
#include "graphics/pixel_ops.h"
#include "graphics/plane_access.h"
#include "graphics/row_bands.h"
#include "runtime/error_codes.h"
#include "text/fonts/font_layer.h"
#include "text/text_style.h"

namespace ov {

namespace {

// Nothing of a block wider than any picture can be seen.
constexpr int32_t kMaxBlockWidth = kMaxBitmapSide;

bool Has(const TextStyle* s, int32_t flag) { return (s->style & TEXTSTYLE_NORMAL) == 0 && (s->style & flag) != 0; }

void ShadowOffset(int32_t dir, int32_t s, int32_t* dx, int32_t* dy) {
  static const int32_t kDx[8] = {0, 1, 1, 1, 0, -1, -1, -1}, kDy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
  if (dir < 0 || dir > 7) dir = 3;
  *dx = kDx[dir] * s;
  *dy = kDy[dir] * s;
}

// Coverage of the glyphs, one byte per pixel (0 or 255 for one-bit text).
struct Coverage {
  int32_t width, height;
  std::vector<uint8_t> v;
  uint8_t At(int32_t x, int32_t y) const {
    return x < 0 || y < 0 || x >= width || y >= height ? 0 : v[static_cast<size_t>(y) * width + x];
  }
};

// Bold and italic that the font does not have, made from its glyphs: bold
// by a one-pixel smear right, italic by shifting each row right, by
// baseline / 2 at the top and one pixel less every second row down (what
// falls left of the plane is cut). A colour plane, when given, moves with
// the coverage.
void SmearAndShear(const FontRecord* font, bool bold, bool italic, Coverage* glyphs, std::vector<uint32_t>* colours) {
  const int32_t w = glyphs->width, h = glyphs->height;
  Coverage styled{w, h, std::vector<uint8_t>(glyphs->v.size(), 0)};
  std::vector<uint32_t> moved(colours ? colours->size() : 0, 0);
  int32_t shift = italic ? font->baseline / 2 : 0;
  for (int32_t r = 0; r < h; ++r) {
    if (italic && ((font->baseline - 1 - r) & 1)) --shift;
    for (int32_t k = 0; k <= (bold ? 1 : 0); ++k)
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t c = glyphs->At(x, r);
        const int32_t tx = x + k + shift;
        if (!c || tx < 0 || tx >= w) continue;
        const size_t to = static_cast<size_t>(r) * w + tx;
        styled.v[to] = c;
        if (colours) moved[to] = (*colours)[static_cast<size_t>(r) * w + x];
      }
  }
  *glyphs = std::move(styled);
  if (colours) *colours = std::move(moved);
}

// The underline a font does not have: a bar below the baseline, a third of
// the descent tall (at least one row), `advance` wide from x0; in `rgb` in
// the colour plane when one is given.
void DrawUnderline(const FontRecord* font, int32_t x0, int32_t advance, Coverage* glyphs,
                   std::vector<uint32_t>* colours, uint32_t rgb) {
  const int32_t d = font->height - font->baseline, t = std::max(1, d / 3);
  const int32_t barTop = d > 0 ? font->baseline + t : font->baseline;
  for (int32_t y = std::max(barTop, 0); y < std::min(barTop + t, glyphs->height); ++y)
    for (int32_t x = std::max(x0, 0); x < std::min(x0 + advance, glyphs->width); ++x) {
      const size_t i = static_cast<size_t>(y) * glyphs->width + x;
      glyphs->v[i] = 255;
      if (colours) (*colours)[i] = rgb;
    }
}

// A colour font's glyphs in their own colours, drawn at x0 into planes of
// the given size: the colour plane and a coverage of 0 or 255.
int32_t ColourGlyphs(const char* text, int32_t length, int32_t encoding, const TextStyle* style, FontRecord* font,
                     int32_t x0, Coverage* glyphs, std::vector<uint32_t>* colours) {
  const int32_t w = glyphs->width, h = glyphs->height;
  BitmapHandle* bitmap = CreateBitmap(w, h, 0, nullptr);
  BitmapHandle* mask = CreateMask(nullptr, w, h, true, nullptr, 0);
  int32_t err = bitmap && mask ? 0 : ERR_MEM;
  if (!err) {
    FontRenderText(font, bitmap, mask, x0, 0, text, length, style->style, encoding, ClipRect{0, 0, w, h}, -1);
    glyphs->v.assign(static_cast<size_t>(w) * h, 0);
    colours->assign(glyphs->v.size(), 0);
    const PlaneData m = MaskData(mask);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        if (!(m.data[static_cast<intptr_t>(y) * m.bytesPerRow + (x >> 3)] & (0x80 >> (x & 7)))) continue;
        const size_t i = static_cast<size_t>(y) * w + x;
        glyphs->v[i] = 255;
        (*colours)[i] = ReadBitmapPixel(bitmap, x, y, false) & 0xFFFFFF;
      }
  }
  if (bitmap) DeleteBitmap(bitmap);
  if (mask) DeleteMaskBitmap(mask);
  return err;
}

}  // namespace

namespace {

// What the style adds to the engine's measures of a piece.
void WidenByStyle(FontRecord* font, const TextStyle* style, StyledExtent* out) {
  TextExtentInfo& e = out->font;
  e.height = font->height;
  const bool aa = font->antialias && Has(style, TEXTSTYLE_ANTIALIAS);
  if (Has(style, TEXTSTYLE_BOLD) && !FontHasStyle(font, TEXTSTYLE_BOLD) && !aa) e.maxX += 1;
  if (Has(style, TEXTSTYLE_ITALIC) && !FontHasStyle(font, TEXTSTYLE_ITALIC)) {
    e.maxX += font->baseline / 2;
    e.minX -= (font->height - font->baseline) / 2;
  }
  out->boxWidth = std::max(e.width, e.maxX + 1);
  if (Has(style, TEXTSTYLE_EDGE)) {
    out->topExt = out->leftExt = -style->edgeSize;
    out->bottomExt = out->rightExt = style->edgeSize;
  }
  if (Has(style, TEXTSTYLE_SHADOW)) {
    int32_t dx = 0, dy = 0;
    ShadowOffset(style->shadowDir, style->shadowSize, &dx, &dy);
    if (dy < 0) out->topExt += dy;
    if (dy > 0) out->bottomExt += dy;
    if (dx < 0) out->leftExt += dx;
    if (dx > 0) out->rightExt += dx;
  }
}

}  // namespace

int32_t MeasureStyledText(const char* text, int32_t length, int32_t encoding, StyledExtent* out,
                          const TextStyle* style) {
  *out = StyledExtent{};
  FontRecord* font = style->font;
  if (!font && GetDefaultFont(&font)) return ERR_MEM;
  if (int32_t err = FontTextExtent(font, text, length, style->style, encoding, &out->font)) return err;
  WidenByStyle(font, style, out);
  return 0;
}

int32_t MeasureStyledPiece(TextPrefixExtent* prefix, const char* text, size_t from, size_t to, int32_t encoding,
                           StyledExtent* out, const TextStyle* style) {
  *out = StyledExtent{};
  FontRecord* font = style->font;
  if (!font && GetDefaultFont(&font)) return ERR_MEM;
  if (int32_t err = FontPrefixExtent(prefix, font, text, from, to, style->style, encoding, &out->font)) return err;
  WidenByStyle(font, style, out);
  return 0;
}

int64_t StyledRunRight(const StyledExtent& m) { return std::max<int64_t>(0, int64_t{m.boxWidth} + m.rightExt); }

RunBox StyledRunBox(const StyledExtent& m, FontRecord* font) {
  const int32_t minX0 = std::min(m.font.minX, 0);
  const int64_t left = std::min<int64_t>(0, int64_t{m.leftExt} + minX0);
  const int64_t right = StyledRunRight(m);
  const int32_t top = std::min(0, m.topExt), bottom = std::max(0, m.bottomExt);
  return RunBox{static_cast<int32_t>(left), top, static_cast<int32_t>(std::min<int64_t>(right - left, kMaxBlockWidth)),
                font->height + 1 - top + bottom, -minX0};
}

bool IsPlainRun(const TextStyle* style, FontRecord* font) {
  const bool aa = font->antialias && Has(style, TEXTSTYLE_ANTIALIAS);
  const uint32_t transparency = static_cast<uint32_t>(style->color) >> 24;
  return font->kind != FONTKIND_COLOR_BITMAP && transparency == 0 && !Has(style, TEXTSTYLE_SHADOW) &&
         !Has(style, TEXTSTYLE_EDGE) && !(Has(style, TEXTSTYLE_UNDERLINED) && !FontHasStyle(font, TEXTSTYLE_UNDERLINED)) &&
         (aa || (!Has(style, TEXTSTYLE_BOLD) && !Has(style, TEXTSTYLE_ITALIC)));
}

bool RunDrawsWhole(const TextStyle* style, FontRecord* font) {
  if (font->antialias && Has(style, TEXTSTYLE_ANTIALIAS)) return false;
  const auto opaque = [](int32_t colour) { return (static_cast<uint32_t>(colour) >> 24) == 0; };
  return opaque(style->color) && (!Has(style, TEXTSTYLE_SHADOW) || opaque(style->shadowColor)) &&
         (!Has(style, TEXTSTYLE_EDGE) || opaque(style->edgeColor));
}

namespace {

// The eight bytes of the eight bits of a mask byte, leftmost first (in
// memory order).
struct BitBytes {
  uint64_t bytes[256];
  constexpr BitBytes() : bytes() {
    for (int v = 0; v < 256; ++v)
      for (int b = 0; b < 8; ++b)
        if (v & (0x80 >> b)) bytes[v] |= uint64_t{255} << (8 * b);
  }
};
constexpr BitBytes kBitBytes{};

// The glyphs of a run as the font draws them, at glyphX into a plane
// `width` by font height + 1: the coverage of anti-aliased text (an alpha
// channel), else a mask. Null when memory is short.
struct GlyphPlane {
  BitmapHandle* handle = nullptr;
  PlaneData data{};
  bool bytes = false;  // coverage bytes, else bits
  GlyphPlane(const char* text, int32_t length, int32_t encoding, const TextStyle* style, FontRecord* font,
             int32_t width, int32_t glyphX) {
    bytes = font->antialias && Has(style, TEXTSTYLE_ANTIALIAS);
    const int32_t workH = font->height + 1;
    handle = bytes ? CreateAlphaChannel(width, workH, true, nullptr, 0)
                   : CreateMask(nullptr, width, workH, true, nullptr, 0);
    if (!handle) return;
    FontRenderText(font, nullptr, handle, glyphX, 0, text, length, style->style, encoding,
                   ClipRect{0, 0, width, workH}, -1);
    data = bytes ? AlphaData(handle) : MaskData(handle);
  }
  ~GlyphPlane() { DeletePlaneOf(handle, bytes); }
  GlyphPlane(const GlyphPlane&) = delete;
  GlyphPlane& operator=(const GlyphPlane&) = delete;
  static void DeletePlaneOf(BitmapHandle* h, bool alpha) {
    if (alpha) DeleteAlphaBitmap(h);
    else DeleteMaskBitmap(h);
  }
  // Row y as one byte a pixel (0 or 255 for bits).
  void Row(int32_t y, int32_t width, uint8_t* out) const {
    const uint8_t* row = data.data + static_cast<intptr_t>(y) * data.bytesPerRow;
    if (bytes) {
      std::memcpy(out, row, static_cast<size_t>(width));
      return;
    }
    const int32_t whole = width >> 3;
    for (int32_t i = 0; i < whole; ++i) std::memcpy(out + 8 * i, &kBitBytes.bytes[row[i]], 8);
    for (int32_t x = whole << 3; x < width; ++x) out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
  }
};

// Lays coverage c of a colour onto a pixel of the canvas: where it covers,
// it takes the place of what lies below, so that a translucent text shows
// what is behind the block through it, not an edge or shadow, and an
// invisible text cuts its shape out of them.
[[gnu::always_inline]] inline void PaintPixel(TextCanvas* canvas, int32_t x, int32_t y, uint32_t c, uint32_t rgb, uint32_t opacity) {
  const uint32_t under = canvas->Opacity(x, y);
  // Both weights are on a scale of 255 * 255.
  const uint32_t kept = under * (255 - c), added = c * opacity;
  if (added && !kept) {
    canvas->SetColour(x, y, rgb);
  } else if (added) {
    const uint32_t colour = canvas->Colour(x, y), total = kept + added;
    uint32_t mixed = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const uint64_t below = (colour >> shift) & 255, over = (rgb >> shift) & 255;
      mixed |= static_cast<uint32_t>((below * kept + over * added) / total) << shift;
    }
    canvas->SetColour(x, y, mixed);
  }
  const uint8_t left = LaidOpacity(under, c, opacity);
  canvas->SetOpacity(x, y, left);
  if (left != 255) canvas->anyTranslucent = true;
  if (left == 0) canvas->anyCleared = true;
}

}  // namespace

int32_t LayRunGlyphCoverage(const char* text, int32_t length, int32_t encoding, const TextStyle* style,
                            FontRecord* font, int32_t width, int32_t glyphX,
                            const std::function<void(int32_t, const uint8_t*)>& lay) {
  const GlyphPlane plane(text, length, encoding, style, font, width, glyphX);
  if (!plane.handle) return ERR_MEM;
  std::vector<uint8_t> row(static_cast<size_t>(width));
  for (int32_t y = 0; y < font->height + 1; ++y) {
    if (UserStopped()) return ERR_USERABORT;
    plane.Row(y, width, row.data());
    lay(y, row.data());
  }
  return 0;
}

int32_t RenderStyledRun(const char* text, int32_t length, int32_t encoding, const TextStyle* style,
                        const StyledExtent* measured, TextCanvas* canvas, int64_t x, int64_t y) {
  FontRecord* font = style->font;
  if (!font && GetDefaultFont(&font)) return ERR_MEM;
  StyledExtent m;
  if (measured) m = *measured;
  else if (int32_t err = MeasureStyledText(text, length, encoding, &m, style)) return err;
  const TextExtentInfo& e = m.font;
  const bool aa = font->antialias && Has(style, TEXTSTYLE_ANTIALIAS);
  const RunBox box = StyledRunBox(m, font);
  const int32_t width = box.width, height = box.height;
  if (width <= 0 || height <= 0) return 0;
  // The part of the run's block that lies on the canvas.
  const int32_t x0 = static_cast<int32_t>(std::clamp<int64_t>(-x, 0, width));
  const int32_t x1 = static_cast<int32_t>(std::clamp<int64_t>(int64_t{canvas->width} - x, x0, width));
  const int32_t y0 = static_cast<int32_t>(std::clamp<int64_t>(-y, 0, height));
  const int32_t y1 = static_cast<int32_t>(std::clamp<int64_t>(int64_t{canvas->height} - y, y0, height));
  if (x0 == x1 || y0 == y1) return 0;
  // Where a pixel of the run's block lies on the canvas.
  const auto cx = [&](int32_t bx) { return static_cast<int32_t>(x + bx); };
  const auto cy = [&](int32_t by) { return static_cast<int32_t>(y + by); };

  // The glyphs into a work plane, at ox so that nothing starts left of 0.
  const int32_t ox = box.glyphX;
  const int32_t workW = width, workH = font->height + 1;
  const bool bold = Has(style, TEXTSTYLE_BOLD) && !FontHasStyle(font, TEXTSTYLE_BOLD);
  const bool italic = Has(style, TEXTSTYLE_ITALIC) && !FontHasStyle(font, TEXTSTYLE_ITALIC);
  const bool underline = Has(style, TEXTSTYLE_UNDERLINED) && !FontHasStyle(font, TEXTSTYLE_UNDERLINED);
  const int32_t bx = -ox - box.left, by = -box.top;
  if (font->kind == FONTKIND_COLOR_BITMAP) {
    // A colour font keeps its glyphs' colours: the underline comes in the
    // text colour and is smeared and sheared with them; the text colour's
    // transparency is theirs. It has no shadow and no edge. Its glyphs
    // cover in full: they take the place of what lies beneath.
    Coverage glyphs{workW, workH, {}};
    std::vector<uint32_t> colours;
    if (int32_t err = ColourGlyphs(text, length, encoding, style, font, ox, &glyphs, &colours)) return err;
    if (underline) DrawUnderline(font, ox, e.width, &glyphs, &colours, static_cast<uint32_t>(style->color) & 0xFFFFFF);
    if (bold || italic) SmearAndShear(font, bold, italic, &glyphs, &colours);
    const uint8_t opacity = static_cast<uint8_t>(255 - (static_cast<uint32_t>(style->color) >> 24));
    for (int32_t gy = 0; gy < workH; ++gy)
      for (int32_t gx = 0; gx < workW; ++gx) {
        const size_t from = static_cast<size_t>(gy) * workW + gx;
        if (!glyphs.v[from] || gy + by < y0 || gy + by >= y1 || gx + bx < x0 || gx + bx >= x1) continue;
        canvas->SetColour(cx(gx + bx), cy(gy + by), colours[from]);
        canvas->SetOpacity(cx(gx + bx), cy(gy + by), opacity);
        if (opacity != 255) canvas->anyTranslucent = true;
        if (opacity == 0) canvas->anyCleared = true;
      }
    return 0;
  }
  const GlyphPlane plane(text, length, encoding, style, font, workW, ox);
  if (!plane.handle) return ERR_MEM;
  if (UserStopped()) return ERR_USERABORT;

  // One-bit text: bold by a one-pixel smear right, italic by shifting each
  // row right, by baseline / 2 at the top and one pixel less every second
  // row down (what falls left of the plane is cut). Then the underline the
  // font does not have: a bar below the baseline, a third of the descent
  // tall (at least one row), as wide as the advance.
  const bool smear = !aa && (bold || italic);
  std::vector<int32_t> shifts(smear ? static_cast<size_t>(workH) : 0, 0);
  if (smear && italic) {
    int32_t shift = font->baseline / 2;
    for (int32_t r = 0; r < workH; ++r) {
      if ((font->baseline - 1 - r) & 1) --shift;
      shifts[static_cast<size_t>(r)] = shift;
    }
  }
  const int32_t descent = font->height - font->baseline, barRows = std::max(1, descent / 3);
  const int32_t barTop = descent > 0 ? font->baseline + barRows : font->baseline;
  std::vector<uint8_t> plain(smear ? static_cast<size_t>(workW) : 0);
  const auto glyphRow = [&](int32_t r, uint8_t* out) {
    if (!smear) {
      plane.Row(r, workW, out);
    } else {
      plane.Row(r, workW, plain.data());
      std::fill(out, out + workW, 0);
      for (int32_t k = 0; k <= (bold ? 1 : 0); ++k)
        for (int32_t gx = 0; gx < workW; ++gx) {
          const int32_t tx = gx + k + shifts[static_cast<size_t>(r)];
          if (plain[static_cast<size_t>(gx)] && tx >= 0 && tx < workW) out[tx] = plain[static_cast<size_t>(gx)];
        }
    }
    if (underline && r >= barTop && r < barTop + barRows)
      for (int32_t gx = std::max(ox, 0); gx < std::min(ox + e.width, workW); ++gx) out[gx] = 255;
  };

  // What is laid, in this order: the shadow (outlined when there is an
  // edge), the edge, the text; each the glyph coverage at every offset of a
  // square of radius r around (sx, sy) of the run's block.
  struct Layer {
    int32_t sx, sy, r, colour;
  };
  Layer layers[3];
  int32_t count = 0;
  const bool edge = Has(style, TEXTSTYLE_EDGE);
  const int32_t es = edge ? style->edgeSize : 0;
  if (Has(style, TEXTSTYLE_SHADOW)) {
    int32_t dx = 0, dy = 0;
    ShadowOffset(style->shadowDir, style->shadowSize, &dx, &dy);
    layers[count++] = Layer{bx + dx, by + dy, es, style->shadowColor};
  }
  if (edge) layers[count++] = Layer{bx, by, es, style->edgeColor};
  layers[count++] = Layer{bx, by, 0, style->color};
  int32_t lowest = by, highest = by;
  for (int32_t i = 0; i < count; ++i) {
    lowest = std::min(lowest, layers[i].sy - layers[i].r);
    highest = std::max(highest, layers[i].sy + layers[i].r);
  }

  // A band of the block's rows at a time, with the glyph rows it reaches;
  // the user's stop ends the work between rows.
  const int32_t bandRows = std::max(RowsPerBand(workW), 4 * (highest - lowest + 1));
  std::vector<uint8_t> rows, laid(static_cast<size_t>(x1 - x0));
  for (int32_t band = y0; band < y1; band += bandRows) {
    const int32_t bandEnd = std::min(y1, band + bandRows);
    const int32_t g0 = std::clamp(band - highest, 0, workH), g1 = std::clamp(bandEnd - lowest, g0, workH);
    rows.resize(static_cast<size_t>(g1 - g0) * workW);
    for (int32_t r = g0; r < g1; ++r) glyphRow(r, rows.data() + static_cast<size_t>(r - g0) * workW);
    const auto glyphs = [&](int32_t gy) -> const uint8_t* {
      return gy < g0 || gy >= g1 ? nullptr : rows.data() + static_cast<size_t>(gy - g0) * workW;
    };
    for (int32_t i = 0; i < count; ++i) {
      const Layer& l = layers[i];
      const uint32_t opacity = 255 - (static_cast<uint32_t>(l.colour) >> 24);
      const uint32_t rgb = static_cast<uint32_t>(l.colour) & 0xFFFFFF;
      const int32_t from = std::max(x0, l.sx), to = std::min<int64_t>(x1, int64_t{l.sx} + workW);
      for (int32_t ty = band; ty < bandEnd; ++ty) {
        if (UserStopped()) return ERR_USERABORT;
        if (l.r == 0) {
          const uint8_t* row = glyphs(ty - l.sy);
          if (!row) continue;
          if (canvas->opacityBits) {
            // Whole pixels of an opaque colour: each takes the place of
            // what was there.
            for (int32_t lx = from; lx < to; ++lx)
              if (row[lx - l.sx]) {
                canvas->SetColour(cx(lx), cy(ty), rgb);
                canvas->SetOpacity(cx(lx), cy(ty), 255);
              }
            continue;
          }
          for (int32_t lx = from; lx < to; ++lx)
            if (const uint8_t c = row[lx - l.sx]) PaintPixel(canvas, cx(lx), cy(ty), c, rgb, opacity);
          continue;
        }
        std::fill(laid.begin(), laid.end(), 0);
        for (int32_t j = -l.r; j <= l.r; ++j) {
          const uint8_t* row = glyphs(ty - l.sy - j);
          if (!row) continue;
          for (int32_t gx = 0; gx < workW; ++gx) {
            const uint8_t c = row[gx];
            if (!c) continue;
            const int32_t lo = std::max(x0, l.sx + gx - l.r), hi = std::min(x1 - 1, l.sx + gx + l.r);
            for (int32_t tx = lo; tx <= hi; ++tx) {
              uint8_t& d = laid[static_cast<size_t>(tx - x0)];
              d = std::max(d, c);
            }
          }
        }
        for (int32_t lx = x0; lx < x1; ++lx)
          if (const uint8_t c = laid[static_cast<size_t>(lx - x0)]) PaintPixel(canvas, cx(lx), cy(ty), c, rgb, opacity);
      }
    }
  }
  return 0;
}

}  // namespace ov
