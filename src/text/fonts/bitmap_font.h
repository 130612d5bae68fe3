// Bitmap fonts: the built-in 8x8 face and fonts in the Amiga disk-font
// format (a ".font" contents file listing sizes, one hunk file per size,
// plain or with colour bit planes). Font files are outside input: every
// offset, count and name is checked against the bytes that were read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "text/fonts/font_record.h"

namespace ov {

struct BitmapGlyphLoc {
  uint16_t offset;  // bit offset into a strip row
  uint16_t width;   // pixels
};

struct BitmapFontData {
  int32_t ysize;
  int32_t style;     // 0x40: colour font
  int32_t flags;     // 0x20: proportional
  int32_t xsize;
  int32_t baseline;
  int32_t boldSmear;
  int32_t accessors;
  int32_t loChar, hiChar;
  const uint8_t* charData;  // plain fonts: ysize rows of modulo bytes
  int32_t modulo;
  BitmapGlyphLoc* charLoc;
  int16_t* charSpace;       // or null
  int16_t* charKern;        // or null
  int32_t count;            // hiChar - loChar + 2; the last glyph is the fallback
  BitmapHandle* stripMask;
  bool ownsStrip;           // false for the built-in strip
};

inline constexpr int32_t kBitmapStyleColour = 0x40;
inline constexpr int32_t kBitmapFlagProportional = 0x20;
inline constexpr uint32_t kColourFontKey = 0xEEE6D2;

// What a size file holds once checked; the tables are copies of the file's.
struct ParsedBitmapFont {
  BitmapFontData header{};
  std::vector<uint8_t> strip;           // plain fonts
  std::vector<BitmapGlyphLoc> locations;
  std::vector<int16_t> spaces, kerns;   // empty when the file has none
  std::vector<uint32_t> colourPixels;   // colour fonts: (modulo x 8) x ysize ARGB
};

// The size-file name of the first entry of the wanted size that is not
// "::incomplete"; false for a malformed file or no such entry.
bool ParseFontContents(const uint8_t* bytes, size_t size, int32_t wantedSize, std::string* entryName);
// False for anything the file does not hold in full or that contradicts
// itself (see the checks in the source).
bool ParseFontSizeFile(const uint8_t* bytes, size_t size, ParsedBitmapFont* out);

int32_t CreateTopazFont(FontRecord** out);
void FreeTopazFont(FontRecord* font);

// 1 with the found contents file's path in `out`, else 0.
int32_t FindBitmapFontFile(const char* name, std::string* out);
// 1 with the record filled, 0 on any failure (nothing kept).
int32_t LoadBitmapFont(const char* path, int32_t size, FontRecord* font, const char* askedName);

int32_t BitmapTextExtent(FontRecord* font, const char* text, int32_t length, TextExtentInfo* out);
int32_t BitmapRenderText(FontRecord* font, BitmapHandle* target, BitmapHandle* targetMask, int32_t x, int32_t y,
                         const char* text, int32_t length, const ClipRect& clip, int32_t colour);
void CloseBitmapFont(FontRecord* font);

// Folders searched first for font files, in the order added: the text the
// script gave (compared without case when it is added again) and the full
// path that is searched.
void AddFontFolder(const char* given, const char* fullPath);
bool HasFontFolder(const char* folder);
const std::vector<std::string>& FontFolders();
void ClearFontFolders();

}  // namespace ov
