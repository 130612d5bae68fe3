/*
 * Opens fonts by name, caches them and hands measuring, drawing, scaling and closing to the bitmap
 * or TrueType code according to the record's kind. OpenFontCached turns a name into a cache key
 * and searches for it; on a miss OpenFontByName tries the loaders and the result is cached. The
 * cache and the single default font are shared state without a lock. GetDefaultFont starts the
 * engines on first use. At the end CloseCachedFonts has to run before FontsShutdown, because the
 * cache may hold the default font that FontsShutdown frees.
 */
#include "text/fonts/font_layer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

#include "core/arg_helpers.h"
#include "display/display_list.h"
#include "draw/vector_engine.h"
#include "os/os_memory.h"
#include "os/os_paths.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"
#include "text/fonts/bitmap_font.h"
#include "text/fonts/installed_fonts.h"
#include "text/fonts/truetype_font.h"

namespace ov {

namespace {

struct FontCacheEntry {
  std::string name;
  int32_t size;
  int32_t engine;
  int32_t cacheFlag;
  FontRecord* font;
};

std::vector<FontCacheEntry>& Cache() {
  static std::vector<FontCacheEntry> cache;
  return cache;
}

FontRecord* g_defaultFont = nullptr;
bool g_initialised = false;

bool HasDirectoryPart(const char* name) { return std::strchr(name, '/') || std::strchr(name, '\\'); }

bool EndsWithFontSuffix(const std::string& name) {
  return name.size() >= 5 && strcasecmp(name.c_str() + name.size() - 5, ".font") == 0;
}

// A font linked into the applet starts with a word of flags: 2 TrueType
// data follows (4: behind a skipped block of the given length), else bitmap
// font data. The name of the window behind the header goes to *inner.
int32_t ReadLinkedFontHeader(const char* name, std::string* inner, bool* trueType) {
  ChunkName chunk;
  // Ordinary names and in-memory chunks pass through unchanged and count as bitmap data; no header
  // is read for them.
  if (!ParseChunkName(name, &chunk) || chunk.in_memory) {
    *inner = name;
    *trueType = false;
    return 0;
  }
  FileHandle* f = FileOpen(name, FILEMODE_READ | FILEMODE_ADAPTERS, nullptr);
  if (!f) {
    SetErrorString(name);
    return ERR_READFILE;
  }
  uint8_t word[4];
  uint64_t header = 4;
  int32_t err = 0;
  if (FileRead(f, word, 4) != 4) err = ERR_READ;
  const uint32_t flags = static_cast<uint32_t>(word[0]) << 24 | word[1] << 16 | word[2] << 8 | word[3];
  if (!err && (flags & 4) && (flags & 2)) {
    // The skipped block is only seeked past, never read into memory.
    uint8_t len[4];
    if (FileRead(f, len, 4) != 4) {
      err = ERR_READ;
    } else {
      const uint64_t n = static_cast<uint64_t>(len[0]) << 24 | len[1] << 16 | len[2] << 8 | len[3];
      // The data begins behind the flag word, the length word and the block. A length of 100 gives
      // a header of 108, so a chunk at offset 1000 with 5000 bytes leaves a window at 1108 with
      // 4892 bytes. The sum is 64-bit, so a 32-bit length cannot wrap it.
      header = 8 + n;
      // A header larger than the chunk would make the window size below wrap around instead of
      // going negative.
      if (header > chunk.size) err = ERR_READ;
    }
  }
  FileClose(f);
  if (err) return err;
  *trueType = (flags & 2) != 0;
  *inner = MakeChunkName(chunk.stored_name.c_str(), static_cast<int64_t>(chunk.offset + header),
                         chunk.size - header, 0, chunk.applet_path.c_str());
  return 0;
}

int32_t CannotOpen(const char* name, int32_t size) {
  // The fixed words and the number fit into the 64 extra bytes, so a name that fits a name field
  // is shown whole; snprintf cuts a longer one.
  char text[kFontNameSize + 64];
  std::snprintf(text, sizeof text, "Cannot open font %s with size %ld!", name, static_cast<long>(size));
  SetErrorString(text);
  return ERR_OPENFONT;
}

}  // namespace

FontRecord* NewFontRecord() {
  auto* font = static_cast<FontRecord*>(OSAlloc(sizeof(FontRecord), 1));
  if (font) font->scaleX = font->scaleY = 1.0;
  return font;
}

bool CopyFontName(char (&field)[kFontNameSize], const char* name) {
  const size_t n = std::strlen(name);
  // The terminator needs a byte too: 1023 characters fit, 1024 are refused.
  if (n >= kFontNameSize) return false;
  std::memcpy(field, name, n + 1);
  return true;
}

int32_t GetDefaultFont(FontRecord** out) {
  if (!g_initialised) {
    // The font and the flag are tested separately because TrueTypeInit can fail after the font was
    // made. The next call then keeps that font and only tries the engine again.
    if (!g_defaultFont) {
      if (int32_t err = CreateTopazFont(&g_defaultFont)) return err;
    }
    if (int32_t err = TrueTypeInit()) return err;
    g_initialised = true;
  }
  *out = g_defaultFont;
  return 0;
}

// The null test matters before the first GetDefaultFont, when g_defaultFont is null as well and a
// null font would otherwise match.
bool IsDefaultFont(const FontRecord* font) { return font && font == g_defaultFont; }

void FontsShutdown() {
  FreeTopazFont(g_defaultFont);
  g_defaultFont = nullptr;
  TrueTypeShutdown();
  FreeFontList();
  // With the flag and the pointer reset, a later GetDefaultFont builds everything anew.
  g_initialised = false;
}

bool DisplayExistsForFonts() { return DisplayListHead() != nullptr; }

int32_t OpenFontByName(VMState*, const char* name, int32_t size, int32_t engine, int32_t cacheFlag, bool linked,
                       FontRecord** out) {
  FontRecord* defaultFont = nullptr;
  // Needed for every open, not just for topaz, since this call also starts the TrueType engine
  // that the loaders below use.
  if (int32_t err = GetDefaultFont(&defaultFont)) return err;
  std::string openName(name);
  bool bitmapAllowed = true, trueTypeAllowed = true;
  if (linked && IsChunkName(name)) {
    bool trueType = false;
    if (int32_t err = ReadLinkedFontHeader(name, &openName, &trueType)) return err;
    // The header settles the format, so just one loader may try a linked font. For other names
    // both stay allowed and bitmap goes first.
    bitmapAllowed = !trueType;
    trueTypeAllowed = trueType;
  }
  int32_t opened = 0;
  FontRecord* font = nullptr;
  // The caller gets the shared default record here, not a new one, so it must not free it. Topaz
  // in another size goes on to the loaders like any other name.
  if (engine == FONTENGINE_NATIVE && strcasecmp(name, "topaz") == 0 && size == 8) {
    *out = defaultFont;
    return 0;
  }
  // The loaders throw only before they give the record anything (names and
  // files read into memory): such a font is not opened.
  try {
    if (engine == FONTENGINE_NATIVE) {
      font = NewFontRecord();
      if (!font) return ERR_MEM;
      if (bitmapAllowed) {
        if (IsChunkName(openName.c_str())) {
          opened = LoadBitmapFont(openName.c_str(), size, font, nullptr);
        } else {
          std::string path;
          if (FindBitmapFontFile(openName.c_str(), &path)) opened = LoadBitmapFont(path.c_str(), size, font, name);
        }
      }
    }
    if (!opened && (engine == FONTENGINE_NATIVE || engine == FONTENGINE_INBUILT) && trueTypeAllowed) {
      // A record left from a failed bitmap attempt is used again; this relies on LoadBitmapFont
      // keeping nothing in it when it fails.
      if (!font) font = NewFontRecord();
      if (!font) return ERR_MEM;
      opened = OpenTrueTypeFace(openName.c_str(), size, cacheFlag, font);
    }
  } catch (const std::bad_alloc&) {
    OSFree(font);
    return ERR_MEM;
  }
  if (!opened) {
    OSFree(font);
    return CannotOpen(name, size);
  }
  *out = font;
  return 0;
}

namespace {

int32_t OpenFontCachedCore(VMState* L, const char* name, int32_t size, int32_t engine, int32_t cacheFlag,
                           bool linked, FontRecord** out) {
  std::string key(name);
  if (strcasecmp(name, ":::default_bitmap") == 0) {
    key = "topaz";
  } else if (strcasecmp(name, ":::default_truetype") == 0 || strcasecmp(name, ":::default_sans") == 0) {
    key = "Bitstream Vera Sans";
    engine = FONTENGINE_INBUILT;
  } else if (strcasecmp(name, ":::default_serif") == 0) {
    key = "Bitstream Vera Serif";
    engine = FONTENGINE_INBUILT;
  } else if (strcasecmp(name, ":::default_mono") == 0) {
    key = "Bitstream Vera Sans Mono";
    engine = FONTENGINE_INBUILT;
  } else if (!IsChunkName(name)) {
    // With the native engine a plain name must not carry a path; chunk names never reach this
    // test.
    if (engine != FONTENGINE_INBUILT && HasDirectoryPart(name)) return ERR_FONTPATH;
    // "Foo.font" and "Foo" become the same key and so share one cache entry.
    if (EndsWithFontSuffix(key)) key.resize(key.size() - 5);
  }
  // A name longer than the name fields is refused, never cut or copied past.
  if (key.size() >= kFontNameSize) return CannotOpen(key.c_str(), size);
  // An in-built request that fails is tried once more as a native one, including a new cache
  // search. The entry is stored under the engine that worked, so repeating the in-built request
  // first fails again and then finds the native entry.
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (const FontCacheEntry& e : Cache()) {
      if (e.cacheFlag == cacheFlag && e.engine == engine && e.size == size &&
          strcasecmp(e.name.c_str(), key.c_str()) == 0) {
        // The record is shared by everyone who opened this key, so a scale left by an earlier user
        // is undone, which also changes it for those still holding the font.
        SetFontScale(e.font, 1.0, 1.0);
        *out = e.font;
        return 0;
      }
    }
    // The cache's room is had before the font is opened: an open font is
    // always kept.
    FontCacheEntry entry{key, size, engine, cacheFlag, nullptr};
    Cache().reserve(Cache().size() + 1);
    const int32_t err = OpenFontByName(L, key.c_str(), size, engine, cacheFlag, linked, &entry.font);
    if (!err) {
      // The shared default record keeps its own requestedName. For other fonts the copy cannot
      // fail, as the key's length was checked above.
      if (!IsDefaultFont(entry.font)) CopyFontName(entry.font->requestedName, key.c_str());
      *out = entry.font;
      // Room is reserved and moving the entry allocates nothing, so no exception can lose the open
      // font here.
      Cache().push_back(std::move(entry));
      return 0;
    }
    if (engine != FONTENGINE_INBUILT) return err;
    engine = FONTENGINE_NATIVE;
  }
  return ERR_OPENFONT;
}

}  // namespace

// Names that memory cannot hold fail before anything is opened, and an
// opened font always finds its place in the cache: running short of memory
// is this call's ERR_MEM, with nothing opened or cached.
int32_t OpenFontCached(VMState* L, const char* name, int32_t size, int32_t engine, int32_t cacheFlag, bool linked,
                       FontRecord** out) {
  try {
    return OpenFontCachedCore(L, name, size, engine, cacheFlag, linked, out);
  } catch (const std::bad_alloc&) {
    return ERR_MEM;
  }
}

bool CachedFontKey(const FontRecord* font, const char** name, int32_t* engine, int32_t* cacheFlag) {
  for (const FontCacheEntry& e : Cache()) {
    // The name handed out points into the cache entry; opening another font or emptying the cache
    // can invalidate it.
    if (e.font != font) continue;
    *name = e.name.c_str();
    *engine = e.engine;
    *cacheFlag = e.cacheFlag;
    return true;
  }
  return false;
}

void CloseCachedFonts() {
  // Records handed out earlier are gone after this, except the default font, which CloseFontRecord
  // leaves alone.
  for (FontCacheEntry& e : Cache()) CloseFontRecord(e.font);
  Cache().clear();
}

int32_t CountCachedFonts() { return static_cast<int32_t>(Cache().size()); }

FontRecord* CachedFontAt(int32_t index) {
  // The null past the last entry is what ends the loop in ForEachCachedFont.
  if (index < 0 || index >= CountCachedFonts()) return nullptr;
  return Cache()[index].font;
}

// --- Dispatch by kind ---

int32_t FontTextExtent(FontRecord* font, const char* text, int32_t length, int32_t style, int32_t encoding,
                       TextExtentInfo* out) {
  // Bitmap fonts ignore style and encoding. A kind without a case, such as FONTKIND_PLATFORM,
  // measures as all zeros.
  switch (font->kind) {
    case FONTKIND_BITMAP:
    case FONTKIND_COLOR_BITMAP: return BitmapTextExtent(font, text, length, out);
    case FONTKIND_TRUETYPE: return TrueTypeTextExtent(font, text, length, style, encoding, out);
    default: *out = TextExtentInfo{}; return 0;
  }
}

int32_t FontPrefixExtent(TextPrefixExtent* prefix, FontRecord* font, const char* text, size_t from, size_t to,
                         int32_t style, int32_t encoding, TextExtentInfo* out) {
  if (font->kind == FONTKIND_TRUETYPE && to > from) {
    // The steps belong to one start, font, style and encoding. Measuring 0..3 and then 0..7 of the
    // same text keeps them; a change in one of these starts over. The text is compared by address,
    // not by content.
    if (prefix->font != font || prefix->text != text || prefix->from != from || prefix->style != style ||
        prefix->encoding != encoding) {
      prefix->font = font;
      prefix->text = text;
      prefix->from = from;
      prefix->style = style;
      prefix->encoding = encoding;
      prefix->usable = SIZE_MAX;
      prefix->steps.clear();
    }
    // When the stepwise measure declines, the piece is measured whole below.
    if (TrueTypePrefixExtent(prefix, to - from, out)) return 0;
  }
  return FontTextExtent(font, text + from, static_cast<int32_t>(to - from), style, encoding, out);
}

int32_t FontRenderText(FontRecord* font, BitmapHandle* target, BitmapHandle* targetMask, int32_t x, int32_t y,
                       const char* text, int32_t length, int32_t style, int32_t encoding, const ClipRect& clip,
                       int32_t colour) {
  // If the default font cannot be made, nothing is drawn and the answer is still 0.
  if (!font && GetDefaultFont(&font)) return 0;
  switch (font->kind) {
    case FONTKIND_BITMAP:
    case FONTKIND_COLOR_BITMAP: return BitmapRenderText(font, target, targetMask, x, y, text, length, clip, colour);
    case FONTKIND_TRUETYPE:
      return TrueTypeRenderText(font, target, targetMask, x, y, text, length, style, encoding, clip, colour);
    default: return 0;
  }
}

int32_t FontKerning(FontRecord* font, const char* text, int32_t style, int32_t encoding) {
  return font->kind == FONTKIND_TRUETYPE ? TrueTypeKerning(font, text, style, encoding) : 0;
}
int32_t FontHasStyle(FontRecord*, int32_t) { return 0; }
void SetFontScale(FontRecord* font, double sx, double sy) {
  if (font->kind != FONTKIND_TRUETYPE) return;
  if (font->scaleX == sx && font->scaleY == sy) return;
  font->scaleX = sx;
  font->scaleY = sy;
  // Scaling starts from the unscaled measures, so rounding never adds up over several calls: 15 at
  // 1.5 is 22.5 and becomes 23, and going back to 1.0 gives 15 again.
  font->height = static_cast<int32_t>(std::ceil(font->unscaledHeight * sy));
  font->baseline = static_cast<int32_t>(std::ceil(font->unscaledBaseline * sy));
  TrueTypeSetScale(font, sx, sy);
}
void FreeFontGlyphCache(FontRecord* font) {
  if (font->kind == FONTKIND_TRUETYPE) TrueTypeFreeGlyphCache(font);
}

void CloseFontRecord(FontRecord* font) {
  // The default font is freed by FontsShutdown alone. Nothing here removes a cache entry, so a
  // cached font has to be closed through CloseCachedFonts or its entry would point at freed
  // memory.
  if (!font || IsDefaultFont(font)) return;
  // Paths drawn later must not reach a face that is gone.
  FreeVectorFontList(&font->vectorFonts);
  switch (font->kind) {
    case FONTKIND_BITMAP:
    case FONTKIND_COLOR_BITMAP: CloseBitmapFont(font); break;
    case FONTKIND_TRUETYPE: CloseTrueTypeFont(font); break;
    default: break;
  }
  OSFree(font);
}

// --- UTF-8 ---

bool Utf8ToCodepoints(const char* text, int32_t length, int32_t encoding, uint32_t* buffer, size_t bufferBytes,
                      uint32_t** out, int32_t* count, bool* allocated) {
  *allocated = false;
  *out = nullptr;
  *count = 0;
  if (encoding == ENCODING_ISO8859_1) return false;
  // Every code point uses up at least one byte of text, so four bytes of room per text byte always
  // suffice and the loop needs no bounds check on cps.
  const size_t need = static_cast<size_t>(length) * 4;
  uint32_t* cps = buffer;
  if (need > bufferBytes || !buffer) {
    // Empty text without a buffer still gets a small block, so success never comes with a null
    // result.
    cps = static_cast<uint32_t*>(OSAlloc(need ? need : 4, 0));
    if (!cps) return false;
    *allocated = true;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  int32_t n = 0;
  for (int32_t i = 0; i < length;) {
    const uint8_t lead = p[i];
    if (lead < 0x80) {
      cps[n++] = lead;
      ++i;
      continue;
    }
    // The number of leading one bits is the sequence length. E2 82 AC has three: the mask leaves
    // 2, then 2 * 64 + 2 = 130 and 130 * 64 + 44 = 8364, the euro sign U+20AC.
    int32_t len = 0;
    while (len < 8 && (lead & (0x80 >> len))) ++len;
    static constexpr uint8_t kMasks[6] = {0, 0, 0x1F, 0x0F, 0x07, 0x03};
    // Length 1 is a continuation byte without a lead. Refusing 6 and more keeps the index inside
    // kMasks, and the last test stops a cut-off sequence from reading past the text.
    bool bad = len == 1 || len >= 6 || i + len > length;
    uint32_t value = bad ? 0 : lead & kMasks[len];
    for (int32_t k = 1; !bad && k < len; ++k) {
      if ((p[i + k] & 0x80) == 0) bad = true;
      else value = value << 6 | (p[i + k] & 0x3F);
    }
    // One bad sequence rejects the whole text, so a string is never half decoded.
    if (bad) {
      if (*allocated) OSFree(cps);
      *allocated = false;
      return false;
    }
    cps[n++] = value;
    i += len;
  }
  *out = cps;
  *count = n;
  return true;
}

// Meant for blocks reported through *allocated; otherwise the code points lie in the caller's own
// buffer.
void FreeCodepoints(uint32_t* codepoints) { OSFree(codepoints); }

}  // namespace ov
