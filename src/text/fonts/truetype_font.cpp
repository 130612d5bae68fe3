#include "text/fonts/truetype_font.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H

#include "draw/freetype_library.h"
#include "graphics/bitmap.h"
#include "graphics/pixel_ops.h"
#include "graphics/plane_access.h"
#include "graphics/row_bands.h"
#include "os/os_files.h"
#include "os/os_memory.h"
#include "os/os_paths.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"
#include "text/fonts/builtin_faces.h"
#include "text/fonts/font_layer.h"
#include "text/fonts/glyph_bands.h"
#include "text/fonts/installed_fonts.h"
#include "text/text_style.h"

namespace ov {

namespace {

FT_Library g_library = nullptr;

struct GlyphCacheEntry {
  FT_Glyph glyph;
  FT_Pos advance;
};

struct TrueTypeFace {
  FT_StreamRec stream;
  FileHandle* file;
  uint32_t windowOffset;
  uint32_t windowSize;
  FT_Face face;
  char temporaryFile[kPathBufferSize];  // a collection member extracted for this face, deleted at close
  bool temporary;
  int32_t pixelSize;
  int32_t cacheEnabled;
  GlyphCacheEntry cache[2][256];  // [0] one-bit, [1] anti-aliased
  FT_Glyph banded;                // a glyph rendered in bands outside the cache, until the next is loaded
};

TrueTypeFace* Face(FontRecord* font) { return static_cast<TrueTypeFace*>(font->engineData); }

unsigned long FontStreamRead(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count) {
  auto* t = static_cast<TrueTypeFace*>(stream->descriptor.pointer);
  if (FileSeek64(t->file, static_cast<int64_t>(t->windowOffset) + static_cast<int64_t>(offset), SEEK_BEGINNING) < 0)
    return count ? 0 : 1;  // a failed pure seek answers non-zero
  if (count == 0) return 0;
  const int64_t n = FileRead(t->file, buffer, static_cast<int64_t>(count));
  return n > 0 ? static_cast<unsigned long>(n) : 0;
}

void DropBandedGlyph(TrueTypeFace* t) {
  if (t->banded) FT_Done_Glyph(t->banded);
  t->banded = nullptr;
}

void FreeCaches(TrueTypeFace* t) {
  for (auto& kind : t->cache)
    for (GlyphCacheEntry& e : kind) {
      if (e.glyph) FT_Done_Glyph(e.glyph);
      e = GlyphCacheEntry{};
    }
  DropBandedGlyph(t);
}

void CloseFace(TrueTypeFace* t) {
  if (!t) return;
  FreeCaches(t);
  if (t->face) FT_Done_Face(t->face);
  if (t->file) FileClose(t->file);
  if (t->temporary) OSDeleteFile(t->temporaryFile);
  OSFree(t);
}

// Ascent and descent of the rendered glyphs of the codes given. Loading a
// glyph sets the size its rendering will have; the rendering itself is
// left out (at a size of thousands of pixels each takes seconds).
bool LoadedExtent(FT_Face face, const uint32_t* codes, int n, int32_t* ascent, int32_t* descent) {
  bool any = false;
  *ascent = *descent = 0;
  for (int i = 0; i < n; ++i) {
    const FT_UInt index = FT_Get_Char_Index(face, codes[i]);
    if (!index || FT_Load_Glyph(face, index, FT_LOAD_NO_AUTOHINT)) continue;
    const FT_GlyphSlot g = face->glyph;
    // A glyph beyond the 16-bit coordinates of FreeType's renderers fails
    // to render, and counts for nothing.
    const int64_t left = g->bitmap_left, top = g->bitmap_top;
    if (left < -0x8000 || left + g->bitmap.width > 0x7FFF || top > 0x7FFF || top - g->bitmap.rows < -0x8000) continue;
    *ascent = std::max(*ascent, g->bitmap_top);
    *descent = std::max<int32_t>(*descent, static_cast<int32_t>(g->bitmap.rows) - g->bitmap_top);
    any = true;
  }
  return any;
}

int32_t ComputeBaseline(FT_Face face, int32_t height) {
  static const uint32_t kCodes[] = {65, 192, 196, 113};
  int32_t ascent = 0, descent = 0;
  if (!LoadedExtent(face, kCodes, 4, &ascent, &descent)) return static_cast<int32_t>(3 * int64_t{height} / 4);
  return static_cast<int32_t>((int64_t{height} + 1 + ascent - descent) / 2);
}

struct LoadedGlyph {
  FT_Bitmap* bitmap;
  int32_t left, top;
  FT_Pos advance;  // 26.6
};

bool LoadGlyph(TrueTypeFace* t, uint32_t code, FT_UInt index, int32_t style, LoadedGlyph* out) {
  const bool aa = (style & TEXTSTYLE_ANTIALIAS) != 0;
  const bool synthetic = (style & (TEXTSTYLE_BOLD | TEXTSTYLE_ITALIC)) != 0;
  GlyphCacheEntry* entry = t->cacheEnabled && !synthetic && code < 256 ? &t->cache[aa ? 1 : 0][code] : nullptr;
  if (entry && entry->glyph) {
    auto* bg = reinterpret_cast<FT_BitmapGlyph>(entry->glyph);
    *out = {&bg->bitmap, bg->left, bg->top, entry->advance};
    return true;
  }
  FT_Face face = t->face;
  // As a glyph in the slot, a glyph rendered in bands lasts until the next
  // is loaded: at most one is held.
  DropBandedGlyph(t);
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_AUTOHINT)) return false;
  FT_GlyphSlot slot = face->glyph;
  if (style & TEXTSTYLE_BOLD) FT_GlyphSlot_Embolden(slot);
  if ((style & TEXTSTYLE_ITALIC) && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Matrix shear{0x10000, 0x6000, 0, 0x10000};
    FT_Outline_Transform(&slot->outline, &shear);
  }
  // A large anti-aliased glyph takes seconds in one call: in bands, the
  // user's stop ends it, and the caller answers the stop.
  if (const int32_t bandRows = aa ? GlyphBandRows(slot) : 0) {
    FT_Glyph glyph = nullptr;
    if (RenderGlyphInBands(slot, bandRows, UserStopped, &glyph) != BandedRender::kRendered) return false;
    (entry ? entry->glyph : t->banded) = glyph;
    if (entry) entry->advance = slot->advance.x;
    auto* bg = reinterpret_cast<FT_BitmapGlyph>(glyph);
    *out = {&bg->bitmap, bg->left, bg->top, slot->advance.x};
    return true;
  }
  if (FT_Render_Glyph(slot, aa ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO)) return false;
  if (entry) {
    FT_Glyph glyph = nullptr;
    if (!FT_Get_Glyph(slot, &glyph) && glyph->format == FT_GLYPH_FORMAT_BITMAP) {
      entry->glyph = glyph;
      entry->advance = slot->advance.x;
      auto* bg = reinterpret_cast<FT_BitmapGlyph>(glyph);
      *out = {&bg->bitmap, bg->left, bg->top, entry->advance};
      return true;
    }
    if (glyph) FT_Done_Glyph(glyph);
  }
  *out = {&slot->bitmap, slot->bitmap_left, slot->bitmap_top, slot->advance.x};
  return true;
}

// The characters of a text: code points of decoded UTF-8, else bytes.
struct Characters {
  uint32_t buffer[256];
  uint32_t* codes = nullptr;
  int32_t count = 0;
  bool allocated = false;
  const uint8_t* bytes = nullptr;
  Characters(const char* text, int32_t length, int32_t encoding) {
    if (!Utf8ToCodepoints(text, length, encoding, buffer, sizeof buffer, &codes, &count, &allocated)) {
      codes = nullptr;
      bytes = reinterpret_cast<const uint8_t*>(text);
      count = length;
    }
  }
  ~Characters() {
    if (allocated) FreeCodepoints(codes);
  }
  uint32_t operator[](int32_t i) const { return codes ? codes[i] : bytes[i]; }
};

// The unscaled kerning between two glyphs, 0 when the face has none or
// either glyph is missing.
int64_t PairKerning(FT_Face face, FT_UInt left, FT_UInt right) {
  if (!FT_HAS_KERNING(face) || !left || !right) return 0;
  FT_Vector k{};
  return FT_Get_Kerning(face, left, right, FT_KERNING_UNSCALED, &k) ? 0 : k.x;
}

// What a glyph of the given advance (26.6) moves the pen, with the
// kerning toward the next glyph.
int64_t PenStep(const FontRecord* font, const TrueTypeFace* t, FT_Pos glyphAdvance, int64_t kern) {
  const FT_Face face = t->face;
  const int64_t ppem = std::max<int64_t>(face->size->metrics.x_ppem, 1);
  // The face's transform has scaled the advance already; the pen scales
  // it once, with the kerning.
  const int64_t units = std::max<int64_t>(face->units_per_EM, 1);
  // Unscaled text (nearly all of it) needs no trip through floating point:
  // dividing and multiplying by 1 changes nothing.
  if (font->scaleX == 1.0) return (int64_t{glyphAdvance} * 1024 / ppem + kern * 65536 / units) * t->pixelSize / 65536;
  const int64_t advance = font->scaleX > 0 ? static_cast<int64_t>(static_cast<double>(glyphAdvance) / font->scaleX)
                                           : int64_t{glyphAdvance};
  const int64_t perEm = advance * 1024 / ppem + kern * 65536 / units;
  return static_cast<int64_t>(static_cast<double>(perEm * t->pixelSize / 65536) * font->scaleX);
}

// Walks the text glyph by glyph, handing each loaded glyph and its pen x
// to fn, and answers the pen advance.
template <typename Fn>
int64_t WalkGlyphs(FontRecord* font, const char* text, int32_t length, int32_t style, int32_t encoding, Fn fn) {
  TrueTypeFace* t = Face(font);
  FT_Face face = t->face;
  const Characters chars(text, length, encoding);
  int64_t pen = 0;
  FT_UInt next = chars.count ? FT_Get_Char_Index(face, chars[0]) : 0;
  // A glyph of a large font takes a while: the user's stop leaves the
  // rest, and the caller answers it.
  for (int32_t i = 0; i < chars.count && !UserStopped(); ++i) {
    const FT_UInt index = next;
    next = i + 1 < chars.count ? FT_Get_Char_Index(face, chars[i + 1]) : 0;
    LoadedGlyph g{};
    if (!LoadGlyph(t, chars[i], index, style, &g)) continue;
    fn(chars[i], g, pen);
    pen += PenStep(font, t, g.advance, i + 1 < chars.count ? PairKerning(face, index, next) : 0);
  }
  return pen;
}

// The ink box of a glyph at a pen position widens the bounds (blanks show
// none).
struct InkBounds {
  int64_t minX = 10000, minY = 10000, maxX = 0, maxY = 0;
  bool seen = false;
  void Add(uint32_t code, const LoadedGlyph& g, int64_t pen) {
    if (code == 32) return;
    seen = true;
    const int64_t x0 = pen + g.left, y0 = -g.top;
    minX = std::min(minX, x0);
    maxX = std::max<int64_t>(maxX, x0 + g.bitmap->width);
    minY = std::min(minY, y0);
    maxY = std::max<int64_t>(maxY, y0 + g.bitmap->rows);
  }
};

TextExtentInfo ExtentOf(const FontRecord* font, int64_t advance, const InkBounds& b) {
  auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return TextExtentInfo{clamp(advance), font->height, b.seen ? clamp(b.minX) : 0, clamp(b.maxX),
                        b.seen ? clamp(b.minY) : 0, clamp(b.maxY)};
}

}  // namespace

int32_t TrueTypeInit() {
  if (g_library) return 0;
  if (FT_Init_FreeType(&g_library)) {
    g_library = nullptr;
    return ERR_FT2;
  }
  // One library for text and for the path engine.
  SetDrawFreeTypeLibrary(g_library);
  return 0;
}

void TrueTypeShutdown() {
  if (!g_library) return;
  SetDrawFreeTypeLibrary(nullptr);
  FT_Done_FreeType(g_library);
  g_library = nullptr;
}

int32_t OpenTrueTypeFace(const char* name, int32_t size, int32_t cacheFlag, FontRecord* font) {
  if (!g_library || size < 1) return 0;
  auto* t = static_cast<TrueTypeFace*>(OSAlloc(sizeof(TrueTypeFace), 1));
  if (!t) return 0;
  const size_t len = std::strlen(name);
  const bool filePath = len >= 4 && (strcasecmp(name + len - 4, ".ttf") == 0 || strcasecmp(name + len - 4, ".otf") == 0);
  int err = 1;
  if (const BuiltinFace* builtin = IsChunkName(name) ? nullptr : FindBuiltinFace(name)) {
    err = FT_New_Memory_Face(g_library, builtin->data, static_cast<FT_Long>(builtin->size), 0, &t->face);
  } else {
    // Any other name is looked up among the installed fonts.
    FoundFontFile found;
    try {
      if (IsChunkName(name) || filePath)
        found.path = name;
      else if (!FindFontFile(name, -1, 0, false, &found))
        found.path.clear();
    } catch (const std::bad_alloc&) {
      CloseFace(t);  // nothing of it is open yet
      throw;
    }
    if (found.temporary) {
      std::snprintf(t->temporaryFile, sizeof t->temporaryFile, "%s", found.path.c_str());
      t->temporary = true;
    }
    t->file = found.path.empty() ? nullptr : FileOpen(found.path.c_str(), FILEMODE_READ | FILEMODE_ADAPTERS, nullptr);
    const int64_t fileSize = t->file ? FileSize64(t->file) : -1;
    const int64_t windowSize = found.windowLength ? int64_t{found.windowLength} : fileSize - found.windowOffset;
    if (fileSize > 0 && windowSize > 0 && windowSize <= UINT32_MAX &&
        int64_t{found.windowOffset} + windowSize <= fileSize) {
      t->windowOffset = found.windowOffset;
      t->windowSize = static_cast<uint32_t>(windowSize);
      t->stream.size = t->windowSize;
      t->stream.descriptor.pointer = t;
      t->stream.read = FontStreamRead;
      FT_Open_Args args{};
      args.flags = FT_OPEN_STREAM;
      args.stream = &t->stream;
      err = FT_Open_Face(g_library, &args, 0, &t->face);
    }
  }
  if (err) {
    t->face = nullptr;
    CloseFace(t);
    return 0;
  }
  FT_Face face = t->face;
  int32_t ascent = 0, descent = 0;
  uint32_t codes[223];
  for (uint32_t c = 33; c <= 255; ++c) codes[c - 33] = c;
  if (FT_Set_Char_Size(face, 0, 6400, 72, 72) || !LoadedExtent(face, codes, 223, &ascent, &descent) ||
      ascent + descent <= 0) {
    CloseFace(t);
    return 0;
  }
  t->pixelSize = static_cast<int32_t>(int64_t{size} * 100 / (ascent + descent));
  if (t->pixelSize < 2 || FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(t->pixelSize - 1), 0)) {
    CloseFace(t);
    return 0;
  }
  t->cacheEnabled = cacheFlag;
  font->engineData = t;
  font->kind = FONTKIND_TRUETYPE;
  font->size = font->height = font->unscaledHeight = size;
  font->scalable = 1;
  font->antialias = 1;
  font->baseline = font->unscaledBaseline = ComputeBaseline(face, size);
  // Made in place: the face is the font's now, and nothing may fail after.
  const char* family = face->family_name ? face->family_name : GetFilePart(name);
  const char* styleName = face->style_name;
  bool plain = styleName == nullptr;
  static const char* const kPlain[] = {"regular", "plain", "normal", "book", "roman"};
  for (const char* p : kPlain) plain = plain || strcasecmp(styleName, p) == 0;
  char faceName[kFontNameSize];
  std::snprintf(faceName, sizeof faceName, "%s%s%s", family, plain ? "" : " ", plain ? "" : styleName);
  CopyFontName(font->faceName, faceName);
  return 1;
}

void CloseTrueTypeFont(FontRecord* font) {
  CloseFace(Face(font));
  font->engineData = nullptr;
}

int32_t TrueTypeTextExtent(FontRecord* font, const char* text, int32_t length, int32_t style, int32_t encoding,
                           TextExtentInfo* out) {
  InkBounds bounds;
  const int64_t advance = WalkGlyphs(font, text, length, style, encoding,
                                     [&](uint32_t code, const LoadedGlyph& g, int64_t pen) { bounds.Add(code, g, pen); });
  *out = ExtentOf(font, advance, bounds);
  return 0;
}

bool TrueTypePrefixExtent(TextPrefixExtent* prefix, size_t count, TextExtentInfo* out) {
  if (count > prefix->usable) return false;
  FontRecord* font = prefix->font;
  TrueTypeFace* t = Face(font);
  const auto* bytes = reinterpret_cast<const uint8_t*>(prefix->text + prefix->from);
  std::vector<TextPrefixExtent::Step>& steps = prefix->steps;
  while (steps.size() < count) {
    const size_t i = steps.size();
    const uint32_t code = bytes[i];
    // Decoded UTF-8 is measured whole: only a piece of plain ASCII reads
    // the same byte by byte.
    if (prefix->encoding != ENCODING_ISO8859_1 && code >= 0x80) {
      prefix->usable = i;
      return false;
    }
    TextPrefixExtent::Step s{};
    InkBounds bounds;
    if (i > 0) {
      const TextPrefixExtent::Step& before = steps[i - 1];
      bounds = InkBounds{before.minX, before.minY, before.maxX, before.maxY, before.seen};
      s.penBefore = before.penBefore;
    }
    s.glyph = FT_Get_Char_Index(t->face, code);
    if (i > 0 && steps[i - 1].loaded)
      s.penBefore += PenStep(font, t, steps[i - 1].advance, PairKerning(t->face, steps[i - 1].glyph, s.glyph));
    LoadedGlyph g{};
    s.loaded = LoadGlyph(t, code, s.glyph, prefix->style, &g);
    if (s.loaded) {
      s.advance = g.advance;
      s.alone = PenStep(font, t, g.advance, 0);
      bounds.Add(code, g, s.penBefore);
    }
    s.minX = bounds.minX;
    s.minY = bounds.minY;
    s.maxX = bounds.maxX;
    s.maxY = bounds.maxY;
    s.seen = bounds.seen;
    steps.push_back(s);
  }
  const TextPrefixExtent::Step& last = steps[count - 1];
  *out = ExtentOf(font, last.penBefore + last.alone, InkBounds{last.minX, last.minY, last.maxX, last.maxY, last.seen});
  return true;
}

int32_t TrueTypeRenderText(FontRecord* font, BitmapHandle* target, BitmapHandle* targetPlane, int32_t x, int32_t y,
                           const char* text, int32_t length, int32_t style, int32_t encoding, const ClipRect& clip,
                           int32_t colour) {
  const PlaneData plane = targetPlane ? (targetPlane->kind == BITMAPKIND_ALPHA ? AlphaData(targetPlane)
                                                                               : MaskData(targetPlane))
                                      : PlaneData{};
  const bool alpha = targetPlane && targetPlane->kind == BITMAPKIND_ALPHA;
  WalkGlyphs(font, text, length, style, encoding, [&](uint32_t, const LoadedGlyph& g, int64_t pen) {
    const FT_Bitmap& b = *g.bitmap;
    const int64_t gx = x + pen + g.left, gy = int64_t{y} + font->baseline - g.top;
    const bool mono = b.pixel_mode == FT_PIXEL_MODE_MONO;
    // The glyph's rows and columns inside the clip (and, for a plane, inside
    // the plane).
    int64_t row0 = std::max<int64_t>(0, clip.y - gy), row1 = std::min<int64_t>(b.rows, int64_t{clip.y} + clip.height - gy);
    int64_t col0 = std::max<int64_t>(0, clip.x - gx), col1 = std::min<int64_t>(b.width, int64_t{clip.x} + clip.width - gx);
    if (colour == -1) {
      if (!plane.data) return;
      row0 = std::max(row0, -gy);
      row1 = std::min(row1, plane.height - gy);
      col0 = std::max(col0, -gx);
      col1 = std::min(col1, plane.width - gx);
    }
    // A glyph of thousands of rows takes a while to lay, the plane's memory
    // taken as it is written: the user's stop leaves the rest, and the
    // caller answers it.
    if (colour == -1 && mono && !alpha) {
      // One-bit glyphs into a mask: eight pixels at a time.
      for (int64_t row = row0; row < row1 && col0 < col1 && !UserStopped(); ++row) {
        const uint8_t* src = b.buffer + row * b.pitch;
        uint8_t* dst = plane.data + (gy + row) * plane.bytesPerRow;
        for (int64_t at = col0 >> 3; at <= (col1 - 1) >> 3; ++at) {
          uint32_t bits = src[at];
          if (col0 > at * 8) bits &= 0xFFu >> (col0 - at * 8);
          if (col1 < at * 8 + 8) bits &= (0xFFu << (at * 8 + 8 - col1)) & 0xFFu;
          if (!bits) continue;
          const int64_t px = gx + at * 8, to = px >> 3;
          const int shift = static_cast<int>(px & 7);
          if (to >= 0) dst[to] |= static_cast<uint8_t>(bits >> shift);
          if (shift && to + 1 < plane.bytesPerRow) dst[to + 1] |= static_cast<uint8_t>(bits << (8 - shift));
        }
      }
      return;
    }
    for (int64_t row = row0; row < row1 && !UserStopped(); ++row) {
      const uint8_t* src = b.buffer + row * b.pitch;
      const int64_t py = gy + row;
      uint8_t* dst = colour == -1 ? plane.data + py * plane.bytesPerRow : nullptr;
      for (int64_t col = col0; col < col1; ++col) {
        const uint8_t coverage = mono ? ((src[col >> 3] & (0x80 >> (col & 7))) ? 255 : 0) : src[col];
        if (!coverage) continue;
        const int64_t px = gx + col;
        if (colour == -1) {
          if (alpha) dst[px] = coverage;
          else dst[px >> 3] |= static_cast<uint8_t>(0x80 >> (px & 7));
        } else if (target) {
          uint32_t c = static_cast<uint32_t>(colour) & 0xFFFFFF;
          const int32_t tx = static_cast<int32_t>(px), ty = static_cast<int32_t>(py);
          if (coverage != 255) c = MixColour(ReadBitmapPixel(target, tx, ty, false), c, coverage);
          WriteBitmapPixel(target, tx, ty, c, false);
        }
      }
    }
  });
  return 0;
}

int32_t TrueTypeKerning(FontRecord* font, const char* text, int32_t, int32_t encoding) {
  TrueTypeFace* t = Face(font);
  const Characters chars(text, static_cast<int32_t>(std::strlen(text)), encoding);
  if (!FT_HAS_KERNING(t->face) || chars.count != 2) return 0;
  const FT_UInt a = FT_Get_Char_Index(t->face, chars[0]), b = FT_Get_Char_Index(t->face, chars[1]);
  FT_Vector k{};
  if (!a || !b || FT_Get_Kerning(t->face, a, b, FT_KERNING_UNSCALED, &k)) return 0;
  return static_cast<int32_t>(int64_t{k.x} * 65536 / std::max<int64_t>(t->face->units_per_EM, 1) * t->pixelSize / 65536);
}

void TrueTypeSetScale(FontRecord* font, double sx, double sy) {
  TrueTypeFace* t = Face(font);
  FreeCaches(t);
  FT_Matrix m{static_cast<FT_Fixed>(sx * 65536), 0, 0, static_cast<FT_Fixed>(sy * 65536)};
  FT_Set_Transform(t->face, &m, nullptr);
  font->baseline = ComputeBaseline(t->face, font->height);
}

void TrueTypeFreeGlyphCache(FontRecord* font) { FreeCaches(Face(font)); }

FT_Face GetFontFace(FontRecord* font) { return font && font->kind == FONTKIND_TRUETYPE ? Face(font)->face : nullptr; }

}  // namespace ov
