// TrueType and OpenType faces through FreeType: sizing so that the tallest
// glyphs fill the requested size, glyph caches, synthetic bold and italic,
// kerning and scaling.
#pragma once

#include <cstdint>

#include "text/fonts/font_record.h"

typedef struct FT_FaceRec_* FT_Face;

namespace ov {

int32_t TrueTypeInit();
void TrueTypeShutdown();

// 1 with the record filled, 0 on any failure (nothing kept).
int32_t OpenTrueTypeFace(const char* name, int32_t size, int32_t cacheFlag, FontRecord* font);
void CloseTrueTypeFont(FontRecord* font);

int32_t TrueTypeTextExtent(FontRecord* font, const char* text, int32_t length, int32_t style, int32_t encoding,
                           TextExtentInfo* out);
// The piece of `count` glyphs from the prefix's start; false when its text
// is not taken byte by byte (decoded UTF-8) and must be measured whole.
bool TrueTypePrefixExtent(TextPrefixExtent* prefix, size_t count, TextExtentInfo* out);
// Colour -1 writes one-bit glyphs into `targetPlane` as a mask and
// anti-aliased glyphs as an alpha channel; a colour draws into the target.
int32_t TrueTypeRenderText(FontRecord* font, BitmapHandle* target, BitmapHandle* targetPlane, int32_t x, int32_t y,
                           const char* text, int32_t length, int32_t style, int32_t encoding, const ClipRect& clip,
                           int32_t colour);
int32_t TrueTypeKerning(FontRecord* font, const char* text, int32_t style, int32_t encoding);
void TrueTypeSetScale(FontRecord* font, double sx, double sy);
void TrueTypeFreeGlyphCache(FontRecord* font);
FT_Face GetFontFace(FontRecord* font);

}  // namespace ov
