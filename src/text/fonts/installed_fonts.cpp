/*
 * Builds one list of installed font faces for the process and answers look-ups from it. A scan
 * goes from folder to file to a scanner for the file's kind, which reads each face's names and
 * hands them on to be entered. A full name already present is not entered again, so the order in
 * which folders are visited decides which file serves a name. A look-up starts the scan itself
 * when the list is empty. Faces inside other files are described by offsets into them, and a
 * collection member that is looked up is copied into a temporary file of its own.
 */
#include "text/fonts/installed_fonts.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "os/os_files.h"
#include "os/os_host.h"
#include "os/os_paths.h"
#include "runtime/file_layer.h"
#include "text/fonts/bitmap_font.h"

namespace ov {

namespace {

// Kept in the order of the scan, with full names unique regardless of case. Empty also means "not
// built yet": a scan that finds no fonts is repeated at the next look-up.
std::vector<FontEntry> g_fonts;

// The system's font folders keep each family in a folder of its own, so
// they are searched this deep; other folders hold their fonts directly.
constexpr int kSystemFolderDepth = 8;
constexpr uint32_t kMaxNameLength = 511;
constexpr size_t kContentsEntrySize = 260;  // name[256], size u16, style, flags

// `slant` tells which of the two results `value` belongs to: the slant when true, the weight when
// false.
struct StyleWord {
  const char* word;
  bool slant;
  int32_t value;
};
constexpr StyleWord kStyleWords[] = {
    {"Thin", false, 0},         {"Extralight", false, 40},  {"Extra-light", false, 40}, {"Ultralight", false, 40},
    {"Ultra-light", false, 40}, {"Light", false, 50},       {"Book", false, 75},        {"Normal", false, 80},
    {"Regular", false, 80},     {"Medium", false, 100},     {"Semibold", false, 180},   {"Semi-bold", false, 180},
    {"Semi", false, 180},       {"Demibold", false, 180},   {"Demi-bold", false, 180},  {"Demi", false, 180},
    {"Bold", false, 200},       {"Extrabold", false, 205},  {"Extra-bold", false, 205}, {"Ultrabold", false, 205},
    {"Ultra-bold", false, 205}, {"Heavy", false, 210},      {"Black", false, 210},      {"Extrablack", false, 215},
    {"Extra-black", false, 215}, {"Ultrablack", false, 215}, {"Ultra-black", false, 215}, {"Roman", true, 0},
    {"Italic", true, 100},      {"Oblique", true, 110},
};

// An empty style is not regular here; AddFace needs no second entry for it, as its full name is
// the bare family already.
bool IsRegularStyle(const std::string& style) {
  for (const char* word : {"regular", "plain", "normal", "book", "roman"})
    if (strcasecmp(style.c_str(), word) == 0) return true;
  return false;
}

// The length test comes first, as the pointer arithmetic would otherwise step before the start of
// a short name.
bool EndsWith(const std::string& name, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return name.size() >= n && strcasecmp(name.c_str() + name.size() - n, suffix) == 0;
}

uint16_t BE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// Each byte is widened before the shift: as a plain int, a first byte of 0x80 or more would not
// fit when shifted by 24.
uint32_t BE32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// A short read counts as failure, so callers may use the whole buffer after true. Each call seeks
// for itself, and no caller depends on where the last one left the file.
bool ReadAt(FileHandle* file, int64_t position, void* buffer, int64_t count) {
  return position >= 0 && FileSeek64(file, position, SEEK_BEGINNING) >= 0 && FileRead(file, buffer, count) == count;
}

// `entry` brings the place of the face in its file; names, weight and slant are filled in here. An
// empty style gives weight 80 and slant 0.
void AddFontEntry(const std::string& family, const std::string& style, const std::string& path, FontEntry entry) {
  entry.family = family;
  entry.fullName = style.empty() ? family : family + " " + style;
  entry.path = path;
  for (const FontEntry& e : g_fonts)
    if (strcasecmp(e.fullName.c_str(), entry.fullName.c_str()) == 0) return;  // the first file found wins
  StyleWeightAndSlant(style, &entry.weight, &entry.slant);
  g_fonts.push_back(std::move(entry));
}

// A face found in a file: listed under its full name and, when the
// look-up list is built, under its family alone when the style is regular.
void AddFace(const std::string& family, const std::string& style, const std::string& path, const FontEntry& where,
             bool listing) {
  AddFontEntry(family, style, path, where);
  // The second entry takes the default weight: family "Foo" with style "Book" gives "Foo Book" at
  // weight 75 and "Foo" at 80, so a search for the family at 80 finds it too.
  if (!listing && IsRegularStyle(style)) AddFontEntry(family, "", path, where);
}

void ScanBitmapContents(FileHandle* file, const std::string& name, const std::string& path) {
  uint8_t head[4];
  if (!ReadAt(file, 0, head, 4)) return;
  const uint16_t id = BE16(head);
  if (id != 0x0F00 && id != 0x0F02 && id != 0x0F03) return;
  FontEntry entry;
  // The id 0x0F03 gives an entry that is not marked as a bitmap font and has no sizes.
  entry.bitmap = id != 0x0F03;
  if (entry.bitmap) {
    const uint16_t count = BE16(head + 2);
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t size[2];
      // The size follows the 256-byte name in each entry, after the 4-byte head: for the second
      // entry at 4 + 260 + 256 = 520. A file that ends early keeps the sizes read so far.
      if (!ReadAt(file, 4 + int64_t{i} * kContentsEntrySize + 256, size, 2)) break;
      const uint8_t value = static_cast<uint8_t>(BE16(size));
      bool seen = false;
      for (uint8_t s : entry.sizes) seen = seen || s == value;
      if (!seen) entry.sizes.push_back(value);
    }
  }
  // Cuts the five characters of ".font"; ScanFontFile has made sure that the name is longer.
  AddFontEntry(name.substr(0, name.size() - 5), "", path, std::move(entry));
}

void ScanCollection(FileHandle* file, const std::string& path, bool listing) {
  uint8_t head[12];
  if (!ReadAt(file, 0, head, 12) || std::memcmp(head, "ttcf", 4) != 0) return;
  const uint32_t count = BE32(head + 8);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t offset[4];
    // A count larger than the file holds ends here, at the first offset that can't be read.
    if (!ReadAt(file, 12 + int64_t{i} * 4, offset, 4)) return;
    FontEntry where;
    where.collectionOffset = BE32(offset);
    std::string family, style;
    // The header lies at the member's offset, but its table offsets count from the start of the
    // whole file, hence base 0. Offset 0 is skipped because in a FontEntry it means "not a
    // collection member".
    if (where.collectionOffset && ReadFontNames(file, where.collectionOffset, 0, &family, &style))
      AddFace(family, style, path, where, listing);
  }
}

// Walks blocks that each start with a 4-byte length, from byte 256 on. A length of 1000 there puts
// the data at 260 and the next length at 1260. Blocks that hold no sfnt fail in ReadFontNames and
// are passed over.
void ScanResourceFile(FileHandle* file, const std::string& path, bool listing) {
  const int64_t size = FileSize64(file);
  int64_t at = 256;
  uint8_t length[4];
  while (at + 4 <= size && ReadAt(file, at, length, 4)) {
    const int64_t start = at + 4;
    const uint32_t n = BE32(length);
    FontEntry where;
    where.windowOffset = static_cast<uint32_t>(start);
    where.windowLength = n;
    std::string family, style;
    // Here table offsets count from the block's own start, so it serves as base too. A start
    // beyond 32 bits would not fit windowOffset.
    if (start <= UINT32_MAX && ReadFontNames(file, start, start, &family, &style))
      AddFace(family, style, path, where, listing);
    // Moves on by at least the four length bytes, so the walk ends even when blocks are empty.
    at = start + n;
  }
}

}  // namespace

void ScanFontFile(const std::string& name, const std::string& path, bool listing) {
  const bool contents = EndsWith(name, ".font"), sfnt = EndsWith(name, ".ttf") || EndsWith(name, ".otf");
  const bool collection = EndsWith(name, ".ttc"), resources = EndsWith(name, ".dfont");
  // Refusing names of five characters or fewer also keeps a bare ".font" from becoming a font with
  // an empty name.
  if (name.size() <= 5 || !(contents || sfnt || collection || resources)) return;
  FileHandle* file = FileOpen(path.c_str(), FILEMODE_READ, nullptr);
  if (!file) return;
  if (contents) {
    ScanBitmapContents(file, name, path);
  } else if (sfnt) {
    std::string family, style;
    if (ReadFontNames(file, 0, 0, &family, &style)) AddFace(family, style, path, FontEntry{}, listing);
  } else if (collection) {
    ScanCollection(file, path, listing);
  } else {
    ScanResourceFile(file, path, listing);
  }
  FileClose(file);
}

namespace {

// `depth` is how many levels of subfolders may still be entered; 0 takes the folder's own files
// only. A folder that can't be locked adds nothing.
void ScanFontFolder(const std::string& folder, bool listing, int depth) {
  LockRecord* lock = LockPath(folder.c_str(), LOCK_SHARED_READ, nullptr);
  if (!lock) return;
  int scan = 0;
  if (CheckDirLock(lock, &scan) == 0 && scan) {
    std::vector<std::string> subfolders;
    const char* name = nullptr;
    int directory = 0;
    while (NextLockedDirEntry(lock, nullptr, &name, &directory, nullptr)) {
      char path[kPathBufferSize];
      std::snprintf(path, sizeof path, "%s", folder.c_str());
      if (!AddPart(path, name, sizeof path)) continue;
      if (!directory)
        ScanFontFile(name, path, listing);
      else if (depth > 0)
        subfolders.emplace_back(path);
    }
    // Each folder's own files come before those of its subfolders.
    for (const std::string& sub : subfolders) ScanFontFolder(sub, listing, depth - 1);
  }
  // The lock is held while the subfolders are scanned, so a depth of 8 can hold nine locks at
  // once.
  UnlockPath(lock);
}

// Copies a member of a collection into a single-face file of its own.
bool ExtractCollectionMember(FileHandle* in, uint32_t offset, FileHandle* out) {
  uint8_t count[2];
  if (!ReadAt(in, int64_t{offset} + 4, count, 2)) return false;
  const size_t tables = BE16(count);
  // The 12-byte header and a 16-byte record for each table: 172 bytes for ten tables. The size is
  // a multiple of four, so the first table starts aligned.
  std::vector<uint8_t> directory(12 + 16 * tables);
  if (!ReadAt(in, offset, directory.data(), static_cast<int64_t>(directory.size()))) return false;
  // A member's tables are pieces of its file: records that together name
  // more than twice the file (each may name all of it) would make a copy
  // many times the file's size, and are refused before anything is written.
  const int64_t fileSize = FileSize64(in);
  int64_t named = 0;
  for (size_t t = 0; t < tables; ++t) {
    named += BE32(directory.data() + 12 + 16 * t + 12);
    if (fileSize < 0 || named > 2 * fileSize) return false;
  }
  // Written with the old offsets for now, to take up its room; the final offsets are known only
  // once the tables are copied.
  if (FileWrite(out, directory.data(), static_cast<int64_t>(directory.size())) !=
      static_cast<int64_t>(directory.size()))
    return false;
  int64_t written = static_cast<int64_t>(directory.size());
  std::array<uint8_t, 65536> buffer{};
  for (size_t t = 0; t < tables; ++t) {
    uint8_t* record = directory.data() + 12 + 16 * t;
    // The old offset must be read before the record is overwritten with the new one below.
    int64_t from = BE32(record + 8);
    int64_t left = BE32(record + 12);
    // A table's offset is a 32-bit field, so a table can't start beyond that.
    if (written > UINT32_MAX) return false;
    PutBE32(record + 8, static_cast<uint32_t>(written));
    while (left > 0) {
      const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(buffer.size()));
      if (!ReadAt(in, from, buffer.data(), n) || FileWrite(out, buffer.data(), n) != n) return false;
      from += n;
      left -= n;
      written += n;
    }
    // Tables start on four-byte boundaries.
    static constexpr uint8_t kPad[3] = {0, 0, 0};
    // With 173 bytes written the remainder is 1 and the padding 3; the outer remainder turns a
    // padding of 4 into 0.
    const int64_t pad = (4 - written % 4) % 4;
    if (pad && FileWrite(out, kPad, pad) != pad) return false;
    written += pad;
  }
  // Goes back and replaces the directory with the one that holds the new offsets.
  return FileSeek64(out, 0, SEEK_BEGINNING) >= 0 &&
         FileWrite(out, directory.data(), static_cast<int64_t>(directory.size())) ==
             static_cast<int64_t>(directory.size());
}

bool ExtractToTemporaryFile(const FontEntry& entry, std::string* path) {
  char name[kPathBufferSize];
  if (OSTempFileName(name) != 0) return false;
  FileHandle* in = FileOpen(entry.path.c_str(), FILEMODE_READ, nullptr);
  FileHandle* out = in ? FileOpen(name, FILEMODE_WRITE, nullptr) : nullptr;
  bool ok = out && ExtractCollectionMember(in, entry.collectionOffset, out);
  // FileClose stands first so that the file is closed even after a failed copy; a failed close
  // counts as a failed extraction.
  if (out) ok = FileClose(out) != 0 && ok;
  if (in) FileClose(in);
  if (!ok) {
    OSDeleteFile(name);
    return false;
  }
  *path = name;
  return true;
}

}  // namespace

// Each word is matched whole, and a later word of the same kind replaces an earlier one: "Bold
// Italic" gives weight 200 and slant 100. Unknown words, and the empty ones between double blanks,
// change nothing.
void StyleWeightAndSlant(const std::string& style, int32_t* weight, int32_t* slant) {
  *weight = 80;
  *slant = 0;
  size_t at = 0;
  while (at < style.size()) {
    size_t end = style.find(' ', at);
    if (end == std::string::npos) end = style.size();
    const std::string word = style.substr(at, end - at);
    for (const StyleWord& w : kStyleWords) {
      if (strcasecmp(word.c_str(), w.word) != 0) continue;
      *(w.slant ? slant : weight) = w.value;
      break;
    }
    at = end + 1;
  }
}

bool ReadFontNames(FileHandle* file, int64_t start, int64_t base, std::string* family, std::string* style) {
  family->clear();
  style->clear();
  uint8_t head[12];
  if (!ReadAt(file, start, head, 12)) return false;
  const uint32_t version = BE32(head);
  if (version != 0x00010000 && std::memcmp(head, "OTTO", 4) != 0 && std::memcmp(head, "true", 4) != 0) return false;
  const uint16_t tables = BE16(head + 4);
  int64_t nameTable = -1;
  for (uint32_t i = 0; i < tables && nameTable < 0; ++i) {
    uint8_t record[16];
    if (!ReadAt(file, start + 12 + int64_t{i} * 16, record, 16)) return false;
    if (strncasecmp(reinterpret_cast<const char*>(record), "name", 4) == 0) nameTable = base + BE32(record + 8);
  }
  if (nameTable < 0) return false;
  uint8_t header[4];
  if (!ReadAt(file, nameTable + 2, header, 4)) return false;
  const uint16_t count = BE16(header);
  const int64_t storage = nameTable + BE16(header + 2);
  // Until both names are set, a later accepted record replaces an earlier one with the same id.
  for (uint32_t i = 0; i < count && (family->empty() || style->empty()); ++i) {
    uint8_t r[12];
    if (!ReadAt(file, nameTable + 6 + int64_t{i} * 12, r, 12)) return false;
    const uint16_t platform = BE16(r), language = BE16(r + 4), id = BE16(r + 6), length = BE16(r + 8);
    // Id 1 is the family and id 2 the style.
    if (id != 1 && id != 2) continue;
    // On platform 1 (Macintosh) language 0 is English; platform 3 (Windows) has an id for each
    // regional English. Records of other platforms are taken whatever their language.
    if (platform == 1 && language != 0) continue;
    if (platform == 3) {
      static constexpr uint16_t kEnglish[] = {0x0409, 0x0809, 0x0C09, 0x1009, 0x1409, 0x1809, 0x1C09, 0x4009};
      bool english = false;
      for (uint16_t l : kEnglish) english = english || l == language;
      if (!english) continue;
    }
    // Keeps the read inside `text`, which needs no room for a terminator as its bytes are taken by
    // count.
    if (length > kMaxNameLength) return false;
    char text[kMaxNameLength];
    if (!ReadAt(file, storage + BE16(r + 10), text, length)) return false;
    // Dropping the zero bytes turns UTF-16BE ASCII into plain text.
    std::string value;
    for (uint16_t k = 0; k < length; ++k)
      if (text[k]) value += text[k];
    *(id == 1 ? family : style) = std::move(value);
  }
  // A face without a style name still counts, and is entered under its family alone.
  return true;
}

void ScanFontFolders(bool listing) {
  // A built list is kept whatever `listing` says: to change from one form to the other,
  // FreeFontList must come first.
  if (!g_fonts.empty()) return;
  for (const std::string& folder : FontFolders()) ScanFontFolder(folder, listing, 0);
  ScanFontFolder("/usr/share/fonts/truetype", listing, kSystemFolderDepth);
  ScanFontFolder("/usr/local/share/fonts/truetype", listing, kSystemFolderDepth);
  if (const char* home = std::getenv("HOME")) {
    char folder[kPathBufferSize];
    std::snprintf(folder, sizeof folder, "%s", home);
    if (AddPart(folder, ".fonts/truetype", sizeof folder)) ScanFontFolder(folder, listing, kSystemFolderDepth);
  }
  // Where file names ignore case these may be one folder; AddFontEntry drops the repeats.
  for (const char* relative : {"Fonts", "FONTS", "fonts"}) ScanFontFolder(relative, listing, 0);
}

void FreeFontList() { g_fonts.clear(); }

// The live list, not a copy: references to its entries end with FreeFontList.
const std::vector<FontEntry>& FontList() { return g_fonts; }

bool FindFontFile(const char* name, int32_t weight, int32_t slant, bool noWindows, FoundFontFile* out) {
  ScanFontFolders(false);
  for (const FontEntry& e : g_fonts) {
    // With weight -1 the slant is ignored.
    const bool matches = weight == -1 ? strcasecmp(e.fullName.c_str(), name) == 0
                                      : strcasecmp(e.family.c_str(), name) == 0 && e.weight == weight &&
                                            e.slant == slant;
    if (!matches || e.bitmap) continue;
    const bool inside = e.windowOffset || e.windowLength || e.collectionOffset;
    if (noWindows && inside) continue;
    *out = FoundFontFile{};
    // The first match decides: when its extraction fails the search ends with false, and later
    // entries are not tried.
    if (e.collectionOffset) {
      out->temporary = true;
      return ExtractToTemporaryFile(e, &out->path);
    }
    out->path = e.path;
    out->windowOffset = e.windowOffset;
    out->windowLength = e.windowLength;
    return true;
  }
  return false;
}

}  // namespace ov
