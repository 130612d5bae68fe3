// The font layer: the default font, opening fonts by name, the font cache
// every script-level open goes through, and the UTF-8 decoding every engine
// shares.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/fonts/font_record.h"

namespace ov {

struct VMState;

// The built-in face, made (with the engines started) on first use.
int32_t GetDefaultFont(FontRecord** out);
bool IsDefaultFont(const FontRecord* font);
// Frees the default font and stops the engines.
void FontsShutdown();

int32_t OpenFontByName(VMState* L, const char* name, int32_t size, int32_t engine, int32_t cacheFlag, bool linked,
                       FontRecord** out);
int32_t OpenFontCached(VMState* L, const char* name, int32_t size, int32_t engine, int32_t cacheFlag, bool linked,
                       FontRecord** out);
// The name, engine and cache flag the cache opened the font under; false
// for a font that no open went through.
bool CachedFontKey(const FontRecord* font, const char** name, int32_t* engine, int32_t* cacheFlag);
// Closes every cached font and empties the cache.
void CloseCachedFonts();
int32_t CountCachedFonts();
// Calls fn for every cached font, in opening order.
template <typename Fn>
void ForEachCachedFont(Fn fn);
FontRecord* CachedFontAt(int32_t index);

// Whether colour glyph strips can become bitmaps now (a display exists).
bool DisplayExistsForFonts();

// Decodes UTF-8 into code points. False (nothing to free) when the text is
// to be taken byte by byte: ISO-8859-1, or invalid UTF-8. `buffer` serves
// when large enough, else a block is allocated and *allocated set
// (FreeCodepoints).
bool Utf8ToCodepoints(const char* text, int32_t length, int32_t encoding, uint32_t* buffer, size_t bufferBytes,
                      uint32_t** out, int32_t* count, bool* allocated);
void FreeCodepoints(uint32_t* codepoints);

template <typename Fn>
void ForEachCachedFont(Fn fn) {
  for (int32_t i = 0;; ++i) {
    FontRecord* f = CachedFontAt(i);
    if (!f) return;
    fn(f);
  }
}

}  // namespace ov
