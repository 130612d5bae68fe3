/*
 * Takes font files apart into their tables, changes or replaces some of them and puts the file
 * together again. RenameFace, HatchGlyph and MakeCollection share that path: ReadTables copies the
 * tables out, and WriteFace lays them out anew with fresh offsets and checksums, so a table may
 * change its size in between. Numbers are big-endian throughout. An empty result from these three
 * means that the input could not be used.
 */
#include "ovsfnt/sfnt_fixtures.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace ovt {

namespace {

struct Table {
  uint32_t tag;
  Bytes data;
};

// Reads past the end give 0 instead of failing, so the table lookups can follow offsets from the
// file without testing each one.
uint32_t Get16(const Bytes& b, size_t at) { return at + 2 <= b.size() ? uint32_t{b[at]} << 8 | b[at + 1] : 0; }
uint32_t Get32(const Bytes& b, size_t at) { return Get16(b, at) << 16 | Get16(b, at + 2); }
void Put16(Bytes* b, uint32_t v) {
  b->push_back(static_cast<uint8_t>(v >> 8));
  b->push_back(static_cast<uint8_t>(v));
}
void Put32(Bytes* b, uint32_t v) {
  Put16(b, v >> 16);
  Put16(b, v & 0xFFFF);
}
// Set32 and Set16 overwrite bytes in place and do not check the range; the bytes must exist
// already.
void Set32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void Set16(Bytes* b, size_t at, uint32_t v) {
  (*b)[at] = static_cast<uint8_t>(v >> 8);
  (*b)[at + 1] = static_cast<uint8_t>(v);
}

// The array type admits only four-letter literals, and "cmap" becomes 0x636D6170. The pointer goes
// into the vector, so it holds only until a table is added or removed.
Table* Find(std::vector<Table>& tables, const char (&tag)[5]) {
  const uint32_t t = uint32_t{static_cast<uint8_t>(tag[0])} << 24 | uint32_t{static_cast<uint8_t>(tag[1])} << 16 |
                     uint32_t{static_cast<uint8_t>(tag[2])} << 8 | static_cast<uint8_t>(tag[3]);
  for (Table& table : tables)
    if (table.tag == t) return &table;
  return nullptr;
}

// The glyph of a character through the Windows Unicode (3, 1) subtable of
// format 4; 0 when there is none.
uint32_t GlyphOf(const Bytes& cmap, uint32_t code) {
  const uint32_t count = Get16(cmap, 2);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t record = 4 + 8 * size_t{i};
    if (Get16(cmap, record) != 3 || Get16(cmap, record + 2) != 1) continue;
    const size_t sub = Get32(cmap, record + 4);
    if (Get16(cmap, sub) != 4) continue;
    const uint32_t segments = Get16(cmap, sub + 6) / 2;
    // Four parallel arrays follow the 14-byte header, with two bytes of padding after the first.
    // Three segments put them at 14, 22, 28 and 34 from the subtable's start.
    const size_t ends = sub + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
                 ranges = deltas + 2 * segments;
    for (uint32_t s = 0; s < segments; ++s) {
      if (code > Get16(cmap, ends + 2 * s) || code < Get16(cmap, starts + 2 * s)) continue;
      const uint32_t delta = Get16(cmap, deltas + 2 * s), range = Get16(cmap, ranges + 2 * s);
      // The sum wraps at 16 bits, which is how a delta lowers a code: 0x41 + 0xFFE3 gives glyph
      // 0x24.
      if (!range) return (code + delta) & 0xFFFF;
      // The range offset counts from its own place in the array, not from the start of the
      // subtable.
      const uint32_t glyph = Get16(cmap, ranges + 2 * s + range + 2 * (code - Get16(cmap, starts + 2 * s)));
      return glyph ? (glyph + delta) & 0xFFFF : 0;
    }
  }
  return 0;
}

// A simple glyph of `bars` four-cornered contours, the lower corners of
// each bar `slant` left of its upper ones.
Bytes BarsGlyph(int bars, int width, int height) {
  // Needs at least one bar. A width of 1000 with 10 bars gives slant 250, step 75 and thickness
  // 37, so the right edge lies at 250 + 675 + 37 = 962.
  const int slant = width / 4, step = (width - slant) / bars, thick = std::max(step / 2, 1);
  Bytes out;
  Put16(&out, static_cast<uint32_t>(bars));
  Put16(&out, 0);
  Put16(&out, 0);
  Put16(&out, static_cast<uint32_t>(slant + (bars - 1) * step + thick));
  Put16(&out, static_cast<uint32_t>(height));
  // Each contour is given by the index of its last point: 3, 7, 11 and so on.
  for (int b = 0; b < bars; ++b) Put16(&out, static_cast<uint32_t>(4 * b + 3));
  Put16(&out, 0);  // no instructions
  out.insert(out.end(), size_t{4} * bars, 0x01);  // every point on the curve, coordinates in 16 bits
  std::vector<int> xs, ys;
  for (int b = 0; b < bars; ++b) {
    const int x = b * step;
    // Clockwise, as TrueType's outer contours run.
    xs.insert(xs.end(), {x, x + slant, x + slant + thick, x + thick});
    ys.insert(ys.end(), {0, height, height, 0});
  }
  // All x values come before all y values, each as the difference from the point before. A step of
  // -250 is stored as 0xFF06.
  for (const std::vector<int>* axis : {&xs, &ys}) {
    int at = 0;
    for (int v : *axis) {
      Put16(&out, static_cast<uint32_t>(static_cast<uint16_t>(v - at)));
      at = v;
    }
  }
  return out;
}

bool ReadTables(const Bytes& face, uint32_t* version, std::vector<Table>* tables) {
  if (face.size() < 12) return false;
  *version = Get32(face, 0);
  const uint32_t count = Get16(face, 4);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t record = 12 + 16 * size_t{i};
    const uint32_t offset = Get32(face, record + 8), length = Get32(face, record + 12);
    // Subtracting the offset, already known to lie within the file, keeps a huge length from
    // wrapping around and passing the test.
    if (record + 16 > face.size() || offset > face.size() || length > face.size() - offset) return false;
    tables->push_back({Get32(face, record), Bytes(face.begin() + offset, face.begin() + offset + length)});
  }
  return true;
}

// The offset table, the records and the table data of one face placed at
// `base` in its file (offsets in a collection count from the file start).
Bytes WriteFace(uint32_t version, const std::vector<Table>& tables, uint32_t base) {
  Bytes out;
  Put32(&out, version);
  const uint32_t n = static_cast<uint32_t>(tables.size());
  // Finds the largest power of two not above the table count. Ten tables give 8 and 3, so the
  // search fields become 128, 3 and 32.
  uint32_t power = 1, log2 = 0;
  while (power * 2 <= n) power *= 2, ++log2;
  Put16(&out, n);
  Put16(&out, power * 16);
  Put16(&out, log2);
  Put16(&out, n * 16 - power * 16);
  uint32_t at = 12 + 16 * n;
  for (const Table& t : tables) {
    Put32(&out, t.tag);
    uint32_t sum = 0;
    for (size_t i = 0; i < t.data.size(); i += 4) {
      uint32_t word = 0;
      // Bytes missing from the last word count as zeros, matching the padding written below.
      for (size_t k = 0; k < 4; ++k) word = word << 8 | (i + k < t.data.size() ? t.data[i + k] : 0);
      sum += word;
    }
    Put32(&out, sum);
    Put32(&out, base + at);
    Put32(&out, static_cast<uint32_t>(t.data.size()));
    // The record keeps the true length while the position moves on by the padded one: 5 bytes take
    // up 8. The data loop has to pad in the same way or the offsets would be off.
    at += static_cast<uint32_t>((t.data.size() + 3) & ~size_t{3});
  }
  for (const Table& t : tables) {
    out.insert(out.end(), t.data.begin(), t.data.end());
    while (out.size() % 4) out.push_back(0);
  }
  return out;
}

Bytes NameTable(const std::string& family, const std::string& style) {
  const std::string names[2] = {family, style};
  Bytes out, storage;
  Put16(&out, 0);
  Put16(&out, 2);
  // The strings start after the 6-byte header and two 12-byte records, at byte 30.
  Put16(&out, 6 + 2 * 12);
  for (int id = 1; id <= 2; ++id) {
    const std::string& text = names[id - 1];
    Put16(&out, 3);       // Windows
    Put16(&out, 1);       // Unicode BMP
    Put16(&out, 0x0409);  // English (United States)
    Put16(&out, static_cast<uint32_t>(id));
    Put16(&out, static_cast<uint32_t>(text.size() * 2));
    // Taken before the text is appended, the storage size is the offset at which this string
    // starts.
    Put16(&out, static_cast<uint32_t>(storage.size()));
    for (char c : text) Put16(&storage, static_cast<uint8_t>(c));
  }
  out.insert(out.end(), storage.begin(), storage.end());
  return out;
}

}  // namespace

Bytes RenameFace(const Bytes& face, const std::string& family, const std::string& style) {
  uint32_t version = 0;
  std::vector<Table> tables;
  if (!ReadTables(face, &version, &tables)) return {};
  for (Table& t : tables)
    if (t.tag == 0x6E616D65) t.data = NameTable(family, style);  // 'name'
  return WriteFace(version, tables, 0);
}

Bytes HatchGlyph(const Bytes& face, uint32_t code, int bars) {
  uint32_t version = 0;
  std::vector<Table> tables;
  if (!ReadTables(face, &version, &tables) || bars < 1) return {};
  Table *cmap = Find(tables, "cmap"), *glyf = Find(tables, "glyf"), *loca = Find(tables, "loca"),
        *head = Find(tables, "head"), *maxp = Find(tables, "maxp"), *hhea = Find(tables, "hhea"),
        *hmtx = Find(tables, "hmtx");
  // The size tests cover the fields read and the ones set at the end, as Set16 does not check.
  if (!cmap || !glyf || !loca || !head || !maxp || !hhea || !hmtx || head->data.size() < 54 || maxp->data.size() < 10)
    return {};
  const uint32_t glyph = GlyphOf(cmap->data, code), glyphs = Get16(maxp->data, 4);
  const bool longOffsets = Get16(head->data, 50) != 0;
  // Glyph 0 means the character is not mapped. The offset table needs one entry more than there
  // are glyphs, for the end of the last.
  if (!glyph || glyph >= glyphs || loca->data.size() < (glyphs + 1) * (longOffsets ? 4 : 2)) return {};
  const auto offset = [&](uint32_t g) {
    // Short offsets are stored halved.
    return longOffsets ? Get32(loca->data, 4 * size_t{g}) : 2 * Get16(loca->data, 2 * size_t{g});
  };
  const uint32_t metrics = Get16(hhea->data, 34);
  // Glyphs beyond the last full metrics record share its advance: with 3 records, glyph 7 uses
  // record 2.
  const uint32_t advance = Get16(hmtx->data, 4 * size_t{std::min(glyph, metrics - 1)});
  const uint32_t unitsPerEm = Get16(head->data, 18);
  Bytes glyphData, offsets;
  // All glyphs are copied, since a replacement of another length moves those after it.
  for (uint32_t g = 0; g < glyphs; ++g) {
    Put32(&offsets, static_cast<uint32_t>(glyphData.size()));
    const uint32_t from = offset(g), to = offset(g + 1);
    if (from > to || to > glyf->data.size()) return {};
    const Bytes data = g == glyph ? BarsGlyph(bars, static_cast<int>(advance), static_cast<int>(unitsPerEm * 7 / 10))
                                  : Bytes(glyf->data.begin() + from, glyf->data.begin() + to);
    glyphData.insert(glyphData.end(), data.begin(), data.end());
    while (glyphData.size() % 4) glyphData.push_back(0);
  }
  Put32(&offsets, static_cast<uint32_t>(glyphData.size()));
  glyf->data = glyphData;
  loca->data = offsets;
  // The offsets were rebuilt in 32 bits whatever the face had before, and this field has to say
  // so.
  Set16(&head->data, 50, 1);
  // The limits are only ever raised, because other glyphs may need more than the bars do.
  Set16(&maxp->data, 6, std::max<uint32_t>(Get16(maxp->data, 6), 4 * static_cast<uint32_t>(bars)));
  Set16(&maxp->data, 8, std::max<uint32_t>(Get16(maxp->data, 8), static_cast<uint32_t>(bars)));
  return WriteFace(version, tables, 0);
}

Bytes MakeCollection(const std::vector<Bytes>& faces) {
  Bytes out = {'t', 't', 'c', 'f'};
  Put32(&out, 0x00010000);
  Put32(&out, static_cast<uint32_t>(faces.size()));
  const size_t offsets = out.size();
  // Leaves room for the face offsets, which are known only as each face is added. With two faces
  // the first starts at byte 20.
  out.resize(out.size() + 4 * faces.size());
  for (size_t i = 0; i < faces.size(); ++i) {
    uint32_t version = 0;
    std::vector<Table> tables;
    if (!ReadTables(faces[i], &version, &tables)) return {};
    const uint32_t base = static_cast<uint32_t>(out.size());
    Set32(&out, offsets + 4 * i, base);
    const Bytes face = WriteFace(version, tables, base);
    out.insert(out.end(), face.begin(), face.end());
  }
  return out;
}

bool ReadFileBytes(const std::string& path, Bytes* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state too, so this one test also covers it.
  return static_cast<bool>(out);
}

}  // namespace ovt
