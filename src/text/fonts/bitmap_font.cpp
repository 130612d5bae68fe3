/*
 * Loads bitmap fonts stored as a ".font" contents file plus a file for each size, then measures
 * and draws text with them. LoadBitmapFont finds the entry for the wanted size, parses the file it
 * names and moves the result into a FontRecord, whose engineData holds the tables. The glyphs lie
 * side by side in one wide strip, each a range of columns. Measuring and drawing step the pen with
 * the same helpers, so their results agree. CloseBitmapFont releases what loading or
 * CreateTopazFont attached, and the folder lists are shared by searching and the calls that edit
 * them.
 */
#include "text/fonts/bitmap_font.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "core/arg_helpers.h"
#include "graphics/argb_arrays.h"
#include "graphics/bitmap.h"
#include "graphics/pixel_ops.h"
#include "graphics/plane_access.h"
#include "os/os_memory.h"
#include "os/os_paths.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"
#include "text/fonts/font_layer.h"
#include "text/fonts/topaz_glyphs.h"

namespace ov {

namespace {

// Offsets inside a size file are relative to the end of its hunk header.
constexpr size_t kHunkHeader = 32;
// An entry is a 256-byte name field, the size in two bytes, and two more bytes that are not read
// here.
constexpr size_t kContentsEntrySize = 260;
constexpr size_t kContentsNameField = 256;
// The last header field a plain font reads, and a colour font's.
constexpr size_t kPlainHeaderEnd = 142;
// The eight plane offsets of four bytes each start at 154, and 154 + 32 = 186.
constexpr size_t kColourHeaderEnd = 186;

// The folders as given (compared when one is added again) and their full
// paths (searched).
std::vector<std::string>& GivenFolders() {
  static std::vector<std::string> folders;
  return folders;
}
std::vector<std::string>& Folders() {
  static std::vector<std::string> folders;
  return folders;
}

uint16_t BE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// Each byte is widened before its shift, since a top byte of 0x80 or more shifted by 24 would not
// fit a signed int.
uint32_t BE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The file range of `count` items of `itemSize` bytes at a stored offset;
// false when any of it lies beyond the file.
bool InFile(size_t fileSize, uint32_t storedOffset, size_t itemSize, size_t count, size_t* start) {
  const size_t begin = kHunkHeader + static_cast<size_t>(storedOffset);
  if (begin > fileSize) return false;
  // Dividing the room left avoids an overflow in count * itemSize. In a 1000-byte file, offset 900
  // begins at 932 and leaves 68 bytes, enough for 17 items of 4.
  if (itemSize != 0 && count > (fileSize - begin) / itemSize) return false;
  *start = begin;
  return true;
}

bool ReadWholeFile(const char* name, std::vector<uint8_t>* out) {
  void* data = nullptr;
  int64_t size = 0;
  if (ReadFileToMemory(name, nullptr, nullptr, &data, &size, 1, 0) != 0) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->assign(bytes, bytes + size);
  OSFree(data);
  return true;
}

BitmapFontData* Data(FontRecord* font) { return static_cast<BitmapFontData*>(font->engineData); }

// Characters outside the font's range share the last glyph, which lies one past that of hiChar.
int32_t GlyphOf(const BitmapFontData& d, uint8_t c) {
  if (c >= d.loChar && c <= d.hiChar) return c - d.loChar;
  return d.count - 1;
}
int32_t Kern(const BitmapFontData& d, int32_t g) { return d.charKern ? d.charKern[g] : 0; }
// Without a spacing table each glyph advances by the fixed width.
int32_t Space(const BitmapFontData& d, int32_t g) { return d.charSpace ? d.charSpace[g] : d.xsize; }

// Where a size-file entry names a file linked into the applet:
// ":::chunk" / "::linkedfont", the offset digits, one character, the size,
// then "*" and the stored name.
bool LinkedSizeFileName(const std::string& entry, const char* contentsPath, std::string* out) {
  size_t prefix = 0;
  if (entry.rfind(":::chunk", 0) == 0) prefix = 8;
  else if (entry.rfind("::linkedfont", 0) == 0) prefix = 12;
  else return false;
  ChunkName holder;
  // A linked entry can be resolved only when the contents file is itself a chunk of an applet on
  // disk. Otherwise the result is true with an empty name, which tells SizeFilePath that the entry
  // was a linked one but cannot be used.
  if (!ParseChunkName(contentsPath, &holder) || holder.in_memory) {
    out->clear();
    return true;
  }
  size_t i = prefix;
  // At most 19 digits are read for each number, which keeps the sums within 64 bits.
  uint64_t offset = 0, size = 0;
  size_t digits = 0;
  while (i < entry.size() && entry[i] >= '0' && entry[i] <= '9' && digits < 19) offset = offset * 10 + (entry[i++] - '0'), ++digits;
  if (digits == 0 || i >= entry.size()) {
    out->clear();
    return true;
  }
  // Skips the single character that separates the offset from the size.
  ++i;
  digits = 0;
  while (i < entry.size() && entry[i] >= '0' && entry[i] <= '9' && digits < 19) size = size * 10 + (entry[i++] - '0'), ++digits;
  const size_t star = entry.find('*', i);
  std::string name = star == std::string::npos ? std::string() : entry.substr(star + 1);
  // For the ":::chunk" form the stored name ends at the first slash, so "Name.font/12" gives
  // "Name.font".
  if (prefix == 8) name = name.substr(0, name.find('/'));
  *out = MakeChunkName(name.c_str(), static_cast<int64_t>(offset), size, 0, holder.applet_path.c_str());
  return true;
}

std::string SizeFilePath(const std::string& entry, const char* contentsPath) {
  std::string linked;
  if (LinkedSizeFileName(entry, contentsPath, &linked)) return linked;
  // A contents file inside an applet has no folder to search, so a plain entry name leads nowhere.
  // An empty path makes LoadBitmapFont give up.
  if (IsChunkName(contentsPath)) return {};
  std::string folder(contentsPath);
  const size_t slash = folder.find_last_of('/');
  folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
  char joined[kPathBufferSize];
  std::snprintf(joined, sizeof joined, "%s", folder.c_str());
  if (!AddPart(joined, entry.c_str(), sizeof joined)) return {};
  return joined;
}

// Copies the glyph's part of a 1-bit strip into a mask at (x, y), ORing,
// clipped to the mask.
void OrGlyphIntoMask(const uint8_t* strip, int32_t modulo, const BitmapGlyphLoc& loc, int32_t rows,
                     BitmapHandle* mask, int32_t x, int32_t y) {
  const PlaneData m = MaskData(mask);
  if (!m.data) return;
  for (int32_t row = 0; row < rows; ++row) {
    const int32_t ty = y + row;
    if (ty < 0 || ty >= m.height) continue;
    for (int32_t i = 0; i < loc.width; ++i) {
      const int32_t tx = x + i;
      if (tx < 0 || tx >= m.width) continue;
      // The leftmost pixel is the top bit of its byte: column 10 is byte 1, bit 0x20.
      const int32_t bit = loc.offset + i;
      if (strip[row * modulo + (bit >> 3)] & (0x80 >> (bit & 7)))
        m.data[ty * m.bytesPerRow + (tx >> 3)] |= static_cast<uint8_t>(0x80 >> (tx & 7));
    }
  }
}

// The glyph rectangle (x, y, w, h) cut to the clip rectangle; the strip
// column and row advance with the cut.
bool ClipGlyph(const ClipRect& clip, int32_t* x, int32_t* y, int32_t* w, int32_t* h, int32_t* sx, int32_t* sy) {
  // The edges are worked out in 64 bits, as position plus size can pass the 32-bit range. A glyph
  // at x -3, 8 wide, from strip column 40, cut at clip x 0, becomes x 0, width 5, column 43. When
  // nothing is visible the arguments stay unchanged.
  const int64_t x0 = std::max<int64_t>(*x, clip.x), y0 = std::max<int64_t>(*y, clip.y);
  const int64_t x1 = std::min<int64_t>(int64_t{*x} + *w, int64_t{clip.x} + clip.width);
  const int64_t y1 = std::min<int64_t>(int64_t{*y} + *h, int64_t{clip.y} + clip.height);
  if (x1 <= x0 || y1 <= y0) return false;
  *sx += static_cast<int32_t>(x0 - *x);
  *sy += static_cast<int32_t>(y0 - *y);
  *x = static_cast<int32_t>(x0);
  *y = static_cast<int32_t>(y0);
  *w = static_cast<int32_t>(x1 - x0);
  *h = static_cast<int32_t>(y1 - y0);
  return true;
}

}  // namespace

bool ParseFontContents(const uint8_t* bytes, size_t size, int32_t wantedSize, std::string* entryName) {
  if (size < 4) return false;
  const uint16_t id = BE16(bytes);
  if (id != 0x0F00 && id != 0x0F02) return false;
  const size_t n = BE16(bytes + 2);
  // Checks the stated count against the file's real size, so the loop below cannot read past its
  // end.
  if (n > (size - 4) / kContentsEntrySize) return false;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* e = bytes + 4 + i * kContentsEntrySize;
    // The name must end within its field, because strcmp and assign below read up to the
    // terminator.
    const void* end = std::memchr(e, 0, kContentsNameField);
    if (!end) return false;  // a name without its terminator
    if (BE16(e + kContentsNameField) != wantedSize) continue;
    const char* name = reinterpret_cast<const char*>(e);
    // An unfinished entry is passed over, and a later one of the same size may still match.
    if (std::strcmp(name, "::incomplete") == 0) continue;
    entryName->assign(name);
    return true;
  }
  return false;
}

// Offsets and counts from the file are checked against its size before use. A false result can
// leave out partly filled, so the caller must discard it.
bool ParseFontSizeFile(const uint8_t* bytes, size_t size, ParsedBitmapFont* out) {
  if (size < kPlainHeaderEnd || BE16(bytes + 50) != 0x0F80) return false;
  BitmapFontData& d = out->header;
  d = BitmapFontData{};
  d.ysize = BE16(bytes + 110);
  d.style = bytes[112];
  d.flags = bytes[113];
  d.xsize = BE16(bytes + 114);
  d.baseline = BE16(bytes + 116);
  d.boldSmear = BE16(bytes + 118);
  d.accessors = BE16(bytes + 120);
  d.loChar = bytes[122];
  d.hiChar = bytes[123];
  d.modulo = BE16(bytes + 128);
  if (d.ysize < 1 || d.modulo < 1 || d.hiChar < d.loChar) return false;
  // One glyph for each character plus one for those out of range: 32 to 126 gives 95 + 1 = 96.
  d.count = d.hiChar + 2 - d.loChar;
  const bool colour = (d.style & kBitmapStyleColour) != 0;
  if (colour && size < kColourHeaderEnd) return false;
  const size_t stripBytes = static_cast<size_t>(d.modulo) * d.ysize;
  const int32_t stripWidth = d.modulo * 8;

  size_t at = 0;
  if (!InFile(size, BE32(bytes + 130), 4, d.count, &at)) return false;
  out->locations.resize(d.count);
  const bool fixed = (d.flags & kBitmapFlagProportional) == 0;
  for (int32_t g = 0; g < d.count; ++g) {
    BitmapGlyphLoc& loc = out->locations[g];
    loc.offset = BE16(bytes + at + g * 4);
    loc.width = BE16(bytes + at + g * 4 + 2);
    // BitmapRenderText reads the strip at these columns without a test of its own, so it relies on
    // this one.
    if (int32_t{loc.offset} + loc.width > stripWidth) return false;  // beyond the strip
    // BitmapTextExtent may measure a fixed-width font as length times xsize, which a wider glyph
    // would overrun.
    if (fixed && loc.width > d.xsize) return false;                   // wider than the fixed width
  }
  for (auto [field, table] : {std::pair{134, &out->spaces}, std::pair{138, &out->kerns}}) {
    table->clear();
    const uint32_t offset = BE32(bytes + field);
    // A zero offset means the font has no such table; the empty vector later becomes a null
    // pointer, and Space or Kern uses its default.
    if (offset == 0) continue;
    if (!InFile(size, offset, 2, d.count, &at)) return false;
    table->resize(d.count);
    // The values are signed, so a stored 0xFFFE is -2 and moves the pen back.
    for (int32_t g = 0; g < d.count; ++g) (*table)[g] = static_cast<int16_t>(BE16(bytes + at + g * 2));
  }

  if (!colour) {
    if (!InFile(size, BE32(bytes + 124), stripBytes, 1, &at)) return false;
    out->strip.assign(bytes + at, bytes + at + stripBytes);
    return true;
  }
  // Colour font: the planes picked among the lowest `depth` bits.
  const int32_t depth = std::min<int32_t>(bytes[144], 8);
  const int32_t pick = bytes[148];
  int32_t planes = 0;
  // Counts the set bits of pick below depth: a depth of 3 with pick 5 gives two planes. The cap of
  // 8 on depth keeps the pixel index within the 256 palette entries and the plane offsets within
  // the header.
  for (int32_t i = 0; i < depth; ++i) planes += (pick >> i) & 1;
  size_t header = 0;
  if (!InFile(size, BE32(bytes + 150), 8, 1, &header)) return false;
  const uint16_t colourCount = BE16(bytes + header + 2);
  if (!InFile(size, BE32(bytes + header + 4), 2, colourCount, &at)) return false;
  uint32_t palette[256];
  for (uint32_t i = 0; i < 256; ++i) {
    // Indices beyond the file's colours are black.
    uint32_t c = 0;
    if (i < colourCount) {
      const uint16_t rgb = BE16(bytes + at + i * 2);
      const uint32_t r = (rgb >> 8) & 15, g = (rgb >> 4) & 15, b = rgb & 15;
      // Multiplying by 17 spreads 0 to 15 over 0 to 255, so 0x0F80 becomes 0xFF8800.
      c = (r * 17) << 16 | (g * 17) << 8 | b * 17;
    }
    palette[i] = c;
  }
  // Index 0 is the background. It takes the key colour that is later passed to BitmapFromARGB, and
  // this must come after the loop so that the file's own colour 0 is replaced.
  palette[0] = kColourFontKey;
  std::vector<const uint8_t*> planeData(planes, nullptr);
  for (int32_t p = 0; p < planes; ++p) {
    const uint32_t offset = BE32(bytes + 154 + p * 4);
    // A plane without data in the file holds no set bits.
    if (offset == 0) continue;
    if (!InFile(size, offset, stripBytes, 1, &at)) return false;
    planeData[p] = bytes + at;
  }
  // The plane pointers bound the strip only where a plane has data; a strip
  // larger than the whole file is not a font, and its pixels would be an
  // allocation the file cannot back.
  if (stripBytes > size) return false;
  out->colourPixels.assign(static_cast<size_t>(stripWidth) * d.ysize, 0);
  for (int32_t y = 0; y < d.ysize; ++y) {
    for (int32_t x = 0; x < stripWidth; ++x) {
      uint32_t index = 0;
      for (int32_t p = 0; p < planes; ++p)
        if (planeData[p] && (planeData[p][y * d.modulo + (x >> 3)] & (0x80 >> (x & 7)))) index |= 1u << p;
      out->colourPixels[static_cast<size_t>(y) * stripWidth + x] = 0xFF000000u | palette[index];
    }
  }
  return true;
}

int32_t CreateTopazFont(FontRecord** out) {
  FontRecord* font = NewFontRecord();
  auto* d = static_cast<BitmapFontData*>(OSAlloc(sizeof(BitmapFontData), 1));
  auto* locs = static_cast<BitmapGlyphLoc*>(OSAlloc(sizeof(BitmapGlyphLoc) * kTopazGlyphs, 1));
  if (!font || !d || !locs) {
    OSFree(font);
    OSFree(d);
    OSFree(locs);
    return ERR_MEM;
  }
  d->ysize = kTopazRows;
  d->xsize = 8;
  d->baseline = 6;
  d->style = 0;
  d->flags = 0x40;
  d->boldSmear = 1;
  d->loChar = kTopazLoChar;
  d->hiChar = kTopazHiChar;
  // The strip is static data that CloseBitmapFont must not free. ownsStrip, charSpace and charKern
  // are not set here, and the rest of the code needs them false and null.
  d->charData = &kTopazStrip[0][0];
  d->modulo = kTopazModulo;
  d->count = kTopazGlyphs;
  // Each glyph is 8 pixels wide and kTopazCells says which cell holds it, so cell 5 starts at
  // column 40.
  for (int32_t g = 0; g < kTopazGlyphs; ++g) locs[g] = {static_cast<uint16_t>(kTopazCells[g] * 8), 8};
  d->charLoc = locs;
  d->stripMask = CreateMask(nullptr, kTopazModulo * 8, kTopazRows, false, const_cast<uint8_t*>(d->charData),
                            kTopazModulo);
  font->engineData = d;
  font->kind = FONTKIND_BITMAP;
  font->size = 8;
  font->height = font->unscaledHeight = 8;
  font->baseline = font->unscaledBaseline = 6;
  CopyFontName(font->faceName, "topaz");
  CopyFontName(font->requestedName, "topaz");
  *out = font;
  return 0;
}

void FreeTopazFont(FontRecord* font) {
  if (!font) return;
  // CloseBitmapFont releases what hangs on the record but not the record itself.
  CloseBitmapFont(font);
  OSFree(font);
}

int32_t FindBitmapFontFile(const char* name, std::string* out) {
  std::string file(name);
  // The ending is matched without regard to case, so "Name.FONT" is kept as it is while "Name"
  // becomes "Name.font".
  if (file.size() < 5 || strcasecmp(file.c_str() + file.size() - 5, ".font") != 0) file += ".font";
  std::vector<std::string> candidates;
  for (const std::string& folder : Folders()) {
    char joined[kPathBufferSize];
    std::snprintf(joined, sizeof joined, "%s", folder.c_str());
    if (AddPart(joined, file.c_str(), sizeof joined)) candidates.emplace_back(joined);
  }
  // The added folders come first, then the name as given, then the usual font folders; the first
  // file that opens wins.
  candidates.push_back(file);
  for (const char* f : {"Fonts/", "FONTS/", "fonts/"}) candidates.push_back(f + file);
  for (const std::string& c : candidates) {
    FileHandle* h = FileOpen(c.c_str(), FILEMODE_READ | FILEMODE_ADAPTERS, nullptr);
    if (!h) continue;
    FileClose(h);
    *out = c;
    return 1;
  }
  return 0;
}

// Returns 1 on success and 0 on any failure. The record must arrive with null bitmaps and pending
// pixels, since a failure after engineData is set hands it to CloseBitmapFont, which frees
// whatever is there. The record itself stays with the caller.
int32_t LoadBitmapFont(const char* path, int32_t size, FontRecord* font, const char* askedName) {
  std::string contentsPath(path);
  if (!IsChunkName(path) &&
      (contentsPath.size() < 5 || strcasecmp(contentsPath.c_str() + contentsPath.size() - 5, ".font") != 0))
    contentsPath += ".font";
  std::vector<uint8_t> contents, sizeFile;
  std::string entry;
  if (!ReadWholeFile(contentsPath.c_str(), &contents) ||
      !ParseFontContents(contents.data(), contents.size(), size, &entry))
    return 0;
  const std::string sizePath = SizeFilePath(entry, contentsPath.c_str());
  ParsedBitmapFont parsed;
  if (sizePath.empty() || !ReadWholeFile(sizePath.c_str(), &sizeFile) ||
      !ParseFontSizeFile(sizeFile.data(), sizeFile.size(), &parsed))
    return 0;

  auto* d = static_cast<BitmapFontData*>(OSAlloc(sizeof(BitmapFontData), 1));
  if (!d) return 0;
  *d = parsed.header;
  // Has to follow the copy of the header, which would overwrite it.
  d->ownsStrip = true;
  auto copy = [](const auto& v) {
    using T = typename std::decay_t<decltype(v)>::value_type;
    // Null stands for both an empty table and a failed allocation, so the check below tells them
    // apart by looking at the source vector.
    if (v.empty()) return static_cast<T*>(nullptr);
    auto* p = static_cast<T*>(OSAlloc(v.size() * sizeof(T), 0));
    if (p) std::memcpy(p, v.data(), v.size() * sizeof(T));
    return p;
  };
  d->charLoc = copy(parsed.locations);
  d->charSpace = copy(parsed.spaces);
  d->charKern = copy(parsed.kerns);
  // Attached before the remaining steps can fail, so that CloseBitmapFont finds all that was
  // allocated.
  font->engineData = d;
  bool ok = d->charLoc && (parsed.spaces.empty() || d->charSpace) && (parsed.kerns.empty() || d->charKern);
  const int32_t stripWidth = d->modulo * 8;
  if (ok && (d->style & kBitmapStyleColour) == 0) {
    font->kind = FONTKIND_BITMAP;
    uint8_t* strip = copy(parsed.strip);
    d->charData = strip;
    d->stripMask = strip ? CreateMask(nullptr, stripWidth, d->ysize, false, strip, d->modulo) : nullptr;
    ok = d->stripMask != nullptr;
  } else if (ok) {
    font->kind = FONTKIND_COLOR_BITMAP;
    // Without a display the pixels are kept until RealizeFontBitmaps turns them into a bitmap;
    // until then BitmapRenderText draws nothing for this font.
    if (!DisplayExistsForFonts()) {
      font->pendingPixels = copy(parsed.colourPixels);
      font->pendingWidth = stripWidth;
      font->pendingHeight = d->ysize;
      ok = font->pendingPixels != nullptr;
    } else {
      ok = BitmapFromARGB(parsed.colourPixels.data(), kColourFontKey, stripWidth, d->ysize, stripWidth, false, 0,
                          nullptr, &font->glyphBitmap, &font->glyphMask, nullptr) == 0;
    }
  }
  if (!ok) {
    CloseBitmapFont(font);
    return 0;
  }
  font->size = size;
  font->height = font->unscaledHeight = d->ysize;
  font->baseline = font->unscaledBaseline = d->baseline;
  font->antialias = 0;
  font->scalable = 0;
  const char* face = askedName && *askedName ? askedName : GetFilePart(path);
  // Falls back on the file's name when the asked name is not accepted.
  if (!CopyFontName(font->faceName, face)) CopyFontName(font->faceName, GetFilePart(path));
  return 1;
}

int32_t BitmapTextExtent(FontRecord* font, const char* text, int32_t length, TextExtentInfo* out) {
  const BitmapFontData& d = *Data(font);
  *out = TextExtentInfo{};
  out->height = d.ysize;
  out->minY = -d.baseline;
  // The bounds are inclusive and relative to the baseline: 8 rows with baseline 6 span -6 to 1.
  out->maxY = d.ysize - 1 - d.baseline;
  if ((d.flags & kBitmapFlagProportional) == 0 && !d.charSpace && !d.charKern) {
    const int64_t advance = int64_t{length} * d.xsize;
    out->width = static_cast<int32_t>(std::min<int64_t>(advance, INT32_MAX));
    out->maxX = out->width - 1;
    return 0;
  }
  int64_t x = 0, minX = 0, maxX = 0;
  for (int32_t i = 0; i < length; ++i) {
    const int32_t g = GlyphOf(d, static_cast<uint8_t>(text[i]));
    // Kerning shifts the glyph and the pen together, and then the spacing moves the pen on. From
    // 0, a kern of -1, a width of 8 and a spacing of 7 leave the pen at 6, with minX -1 and maxX
    // 6.
    const int64_t k = x + Kern(d, g);
    minX = std::min({minX, k, k + d.charLoc[g].width});
    maxX = std::max({maxX, k, k + d.charLoc[g].width});
    x = k + Space(d, g);
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
  }
  auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  out->width = clamp(x);
  out->minX = clamp(minX);
  out->maxX = clamp(maxX - 1);
  return 0;
}

// A colour of -1 selects the mask drawing, which does not use the clip rectangle: plain glyphs are
// ORed into targetMask, and colour glyphs also go to target if there is one.
int32_t BitmapRenderText(FontRecord* font, BitmapHandle* target, BitmapHandle* targetMask, int32_t x, int32_t y,
                         const char* text, int32_t length, const ClipRect& clip, int32_t colour) {
  const BitmapFontData& d = *Data(font);
  const bool colourFont = font->kind == FONTKIND_COLOR_BITMAP;
  if (colourFont && !font->glyphBitmap) return 0;  // not realized yet: nothing to draw
  int64_t penX = x;
  for (int32_t i = 0; i < length; ++i) {
    const int32_t g = GlyphOf(d, static_cast<uint8_t>(text[i]));
    penX += Kern(d, g);
    const BitmapGlyphLoc& loc = d.charLoc[g];
    // Leaves room for the widest glyph, 65535 columns, so that gx plus a column fits in 32 bits. A
    // glyph out of range is skipped but still moves the pen.
    if (penX > INT32_MIN && penX < INT32_MAX - 0xFFFF) {
      const int32_t gx = static_cast<int32_t>(penX);
      if (!colourFont && colour == -1) {
        OrGlyphIntoMask(d.charData, d.modulo, loc, d.ysize, targetMask, gx, y);
      } else if (!colourFont) {
        int32_t cx = gx, cy = y, w = loc.width, h = d.ysize, sx = loc.offset, sy = 0;
        if (target && ClipGlyph(clip, &cx, &cy, &w, &h, &sx, &sy))
          FillColorThroughMask(d.stripMask, sx, sy, target, cx, cy, w, h, static_cast<uint32_t>(colour), d.charData,
                               d.modulo);
      } else {
        int32_t cx = gx, cy = y, w = loc.width, h = d.ysize, sx = loc.offset, sy = 0;
        const bool unclipped = colour == -1;
        const bool visible =
            unclipped || ClipGlyph(clip, &cx, &cy, &w, &h, &sx, &sy);
        if (visible) {
          for (int32_t row = 0; row < h; ++row) {
            for (int32_t col = 0; col < w; ++col) {
              // Pixels unset in the glyph mask are background and leave the target as it was.
              if (!ReadBitmapPixel(font->glyphMask, sx + col, sy + row, true)) continue;
              if (target)
                WriteBitmapPixel(target, cx + col, cy + row, ReadBitmapPixel(font->glyphBitmap, sx + col, sy + row, false),
                                 false);
              if (unclipped && targetMask) WriteBitmapPixel(targetMask, cx + col, cy + row, 0, true);
            }
          }
        }
      }
    }
    penX += Space(d, g);
  }
  return 0;
}

// Also works on a half-loaded font, and a second call finds nothing left to free because the
// pointers are cleared.
void CloseBitmapFont(FontRecord* font) {
  auto* d = Data(font);
  if (font->glyphBitmap) DeleteBitmap(font->glyphBitmap);
  if (font->glyphMask) DeleteMaskBitmap(font->glyphMask);
  OSFree(font->pendingPixels);
  font->glyphBitmap = font->glyphMask = nullptr;
  font->pendingPixels = nullptr;
  if (!d) return;
  // The mask was created over the strip's bytes, so it goes before them.
  if (d->stripMask) DeleteMaskBitmap(d->stripMask);
  if (d->ownsStrip) OSFree(const_cast<uint8_t*>(d->charData));
  OSFree(d->charLoc);
  OSFree(d->charSpace);
  OSFree(d->charKern);
  OSFree(d);
  font->engineData = nullptr;
}

void AddFontFolder(const char* given, const char* fullPath) {
  // Both lists keep the folder or neither does.
  std::string a(given), b(fullPath);
  // What can throw comes before the first push_back; with room reserved, moving a string in cannot
  // fail, so the lists stay the same length.
  GivenFolders().reserve(GivenFolders().size() + 1);
  Folders().reserve(Folders().size() + 1);
  GivenFolders().push_back(std::move(a));
  Folders().push_back(std::move(b));
}
// Compares the folder as it was given, ignoring case, so another spelling of the same place counts
// as a different folder.
bool HasFontFolder(const char* folder) {
  for (const std::string& f : GivenFolders())
    if (strcasecmp(f.c_str(), folder) == 0) return true;
  return false;
}
// This is the live list, so a reference to one of its strings does not survive a later add or
// clear.
const std::vector<std::string>& FontFolders() { return Folders(); }
void ClearFontFolders() {
  GivenFolders().clear();
  Folders().clear();
}

}  // namespace ov
