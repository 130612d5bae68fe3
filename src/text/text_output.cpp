#include "text/text_output.h"

#include <algorithm>

#include "display/display_list.h"
#include "display/display_record.h"
#include "draw/draw_target.h"
#include "graphics/bitmap.h"
#include "graphics/pixel_ops.h"
#include "graphics/plane_access.h"
#include "runtime/error_codes.h"
#include "text/fonts/font_layer.h"
#include "text/styled_text.h"
#include "text/text_style.h"

namespace ov {

namespace {

// The pieces of a rendered run: the colour, the glyph mask and, for a
// colour with transparency, an alpha channel.
struct RunPieces {
  BitmapHandle* bitmap = nullptr;
  BitmapHandle* mask = nullptr;
  BitmapHandle* alpha = nullptr;
  ~RunPieces() {
    if (bitmap) DeleteBitmap(bitmap);
    if (mask) DeleteMaskBitmap(mask);
    if (alpha) DeleteAlphaBitmap(alpha);
  }
};

int32_t NextTabStop(const Display* d, int32_t x) {
  for (int32_t i = 0; i < d->tab_count; ++i)
    if (d->tab_stops[i] > x) return d->tab_stops[i];
  return -1;
}

// Colour fonts keep their palette: the glyphs are copied with their mask.
int32_t DrawColourFontRun(VMState* L, int32_t x, int32_t y, const char* text, int32_t length) {
  FontRecord* font = GetTextStyle()->font;
  TextExtentInfo ext{};
  FontTextExtent(font, text, length, 0, 0, &ext);
  const int32_t left = std::min(0, ext.minX);
  const int32_t width = static_cast<int32_t>(std::min<int64_t>(int64_t{std::max(ext.width, ext.maxX + 1)} - left, 65535));
  if (width <= 0 || font->height <= 0) return 0;
  RunPieces p;
  p.bitmap = CreateBitmap(width, font->height, 0, nullptr);
  p.mask = CreateMask(nullptr, width, font->height, true, nullptr, 0);
  if (!p.bitmap || !p.mask) return ERR_MEM;
  FontRenderText(font, p.bitmap, p.mask, -left, 0, text, length, 0, 0, ClipRect{0, 0, width, font->height}, -1);
  return DeliverToTarget(L, p.bitmap, &p.mask, &p.alpha, x + left, y, width, font->height, nullptr);
}

}  // namespace

int32_t DrawTextRun(VMState* L, int32_t x, int32_t y, const char* text, int32_t length) {
  if (length <= 0) return 0;
  if (int32_t e = PrepareDrawTarget(L)) return e;
  const DrawTarget t = CurrentDrawTarget();
  if (int32_t e = LayersRefusal(t)) return e;
  if (!t.display) return 0;
  TextStyle* style = GetTextStyle();
  if (style->font && style->font->kind == FONTKIND_COLOR_BITMAP) return DrawColourFontRun(L, x, y, text, length);
  TextBlock block;
  if (int32_t e = RenderStyledRun(text, length, GetDefaultEncoding(), style, &block)) return e;
  if (block.width <= 0 || block.height <= 0) return 0;
  RunPieces p;
  p.bitmap = CreateBitmap(block.width, block.height, 0, nullptr);
  if (!p.bitmap) return ERR_MEM;
  if (block.anyTranslucent) p.alpha = CreateAlphaChannel(block.width, block.height, true, nullptr, 0);
  else p.mask = CreateMask(nullptr, block.width, block.height, true, nullptr, 0);
  if (!p.mask && !p.alpha) return ERR_MEM;
  const PlaneData plane = p.alpha ? AlphaData(p.alpha) : MaskData(p.mask);
  for (int32_t row = 0; row < block.height; ++row) {
    for (int32_t col = 0; col < block.width; ++col) {
      const size_t i = static_cast<size_t>(row) * block.width + col;
      const uint8_t o = block.opacity[i];
      if (!o) continue;
      WriteBitmapPixel(p.bitmap, col, row, block.colour[i], false);
      if (p.alpha) plane.data[row * plane.bytesPerRow + col] = o;
      else plane.data[row * plane.bytesPerRow + (col >> 3)] |= static_cast<uint8_t>(0x80 >> (col & 7));
    }
  }
  return DeliverToTarget(L, p.bitmap, &p.mask, &p.alpha, x + block.left, y + block.top, block.width, block.height,
                         nullptr);
}

int32_t PrintText(VMState* L, const char* text, int32_t length) {
  Display* d = CurrentDisplay;
  if (!d) return 0;
  FontRecord* font = GetCurrentFont();
  if (!font && GetDefaultFont(&font)) return ERR_MEM;
  int32_t start = 0;
  auto flush = [&](int32_t end) -> int32_t {
    if (end <= start) return 0;
    if (int32_t e = DrawTextRun(L, d->cursor_x, d->cursor_y, text + start, end - start)) return e;
    TextExtentInfo ext{};
    FontTextExtent(font, text + start, end - start, GetTextStyle()->style, GetDefaultEncoding(), &ext);
    d->cursor_x = static_cast<int32_t>(std::min<int64_t>(int64_t{d->cursor_x} + ext.width, INT32_MAX));
    return 0;
  };
  for (int32_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c != '\n' && c != '\t') continue;
    if (int32_t e = flush(i)) return e;
    start = i + 1;
    if (c == '\n') {
      d->cursor_x = d->left_margin;
      d->cursor_y += font->height;
    } else {
      const int32_t stop = NextTabStop(d, d->cursor_x);
      if (stop >= 0) d->cursor_x = stop;
    }
  }
  return flush(length);
}

}  // namespace ov
