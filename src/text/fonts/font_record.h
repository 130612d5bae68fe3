// The one record of an opened font, whatever engine draws it, and the
// operations that dispatch on its kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/clip_rect.h"

namespace ov {

struct BitmapHandle;
struct VectorFontNode;

inline constexpr size_t kFontNameSize = 1024;

enum FontKind : int32_t {
  FONTKIND_BITMAP = 1,
  FONTKIND_COLOR_BITMAP = 2,
  FONTKIND_PLATFORM = 3,
  FONTKIND_TRUETYPE = 4,
};

enum FontEngine : int32_t {
  FONTENGINE_NATIVE = 0,
  FONTENGINE_INBUILT = 4,
};

enum TextEncoding : int32_t {
  ENCODING_ISO8859_1 = 0,
  ENCODING_UTF8 = 1,
};

struct FontRecord {
  char faceName[kFontNameSize];
  char requestedName[kFontNameSize];
  int32_t size;
  int32_t height;
  int32_t baseline;
  int32_t unscaledHeight;
  int32_t unscaledBaseline;
  int32_t kind;
  int32_t scalable;
  int32_t antialias;
  int32_t native;
  double scaleX, scaleY;
  void* engineData;
  BitmapHandle* glyphBitmap;
  BitmapHandle* glyphMask;
  uint32_t* pendingPixels;
  int32_t pendingWidth, pendingHeight;
  VectorFontNode* vectorFonts;
};

// What measuring a text answers: the pen advance, the line height and the
// ink bounds relative to the pen start on the baseline.
struct TextExtentInfo {
  int32_t width;
  int32_t height;
  int32_t minX, maxX;
  int32_t minY, maxY;
};

int32_t FontTextExtent(FontRecord* font, const char* text, int32_t length, int32_t style, int32_t encoding,
                       TextExtentInfo* out);
// The measures of the pieces of one growing text that all begin at one
// place (a line laid out word by word, measured again at every word): each
// glyph is looked at once, not once per piece, and every piece measures
// what FontTextExtent answers for it. Kept by the caller between calls; the
// text before a piece's end must not change while its start stays.
struct TextPrefixExtent {
  // One glyph of the text from the start, with the measures of the piece
  // that ends with it.
  struct Step {
    int64_t penBefore;  // where the pen stands when the glyph is drawn
    int64_t alone;      // what the glyph moves the pen when it ends the piece
    int64_t minX, maxX, minY, maxY;
    bool seen;          // any ink up to here
    bool loaded;
    uint32_t glyph;
    int64_t advance;    // the engine's own advance
  };
  FontRecord* font = nullptr;
  const char* text = nullptr;
  size_t from = 0;
  int32_t style = 0, encoding = 0;
  size_t usable = 0;  // pieces longer than this are measured whole
  std::vector<Step> steps;
};
int32_t FontPrefixExtent(TextPrefixExtent* prefix, FontRecord* font, const char* text, size_t from, size_t to,
                         int32_t style, int32_t encoding, TextExtentInfo* out);
// Colour -1 ORs the glyphs into the target mask (unclipped: the caller
// sizes it); any other colour fills the glyphs into the target bitmap,
// clipped to the clip rectangle. A null font draws with the default font.
int32_t FontRenderText(FontRecord* font, BitmapHandle* target, BitmapHandle* targetMask, int32_t x, int32_t y,
                       const char* text, int32_t length, int32_t style, int32_t encoding, const ClipRect& clip,
                       int32_t colour);
int32_t FontKerning(FontRecord* font, const char* text, int32_t style, int32_t encoding);
int32_t FontHasStyle(FontRecord* font, int32_t style);
void SetFontScale(FontRecord* font, double sx, double sy);
void FreeFontGlyphCache(FontRecord* font);
void CloseFontRecord(FontRecord* font);

// `over` laid on `under` (both 0x00RRGGBB) with a coverage of 0..255.
inline uint32_t MixColour(uint32_t under, uint32_t over, uint32_t coverage) {
  uint32_t mixed = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t a = (over >> shift) & 255, u = (under >> shift) & 255;
    mixed |= ((a * coverage + u * (255 - coverage)) / 255) << shift;
  }
  return mixed;
}

// A new record with scales 1.0; null without memory.
FontRecord* NewFontRecord();
// Copies a name into a name field; false (nothing copied) when it does not
// fit with its terminator.
bool CopyFontName(char (&field)[kFontNameSize], const char* name);

}  // namespace ov
