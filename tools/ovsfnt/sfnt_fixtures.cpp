#include "ovsfnt/sfnt_fixtures.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace ovt {

namespace {

struct Table {
  uint32_t tag;
  Bytes data;
};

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
void Set32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

bool ReadTables(const Bytes& face, uint32_t* version, std::vector<Table>* tables) {
  if (face.size() < 12) return false;
  *version = Get32(face, 0);
  const uint32_t count = Get16(face, 4);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t record = 12 + 16 * size_t{i};
    const uint32_t offset = Get32(face, record + 8), length = Get32(face, record + 12);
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
      for (size_t k = 0; k < 4; ++k) word = word << 8 | (i + k < t.data.size() ? t.data[i + k] : 0);
      sum += word;
    }
    Put32(&out, sum);
    Put32(&out, base + at);
    Put32(&out, static_cast<uint32_t>(t.data.size()));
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
  Put16(&out, 6 + 2 * 12);
  for (int id = 1; id <= 2; ++id) {
    const std::string& text = names[id - 1];
    Put16(&out, 3);       // Windows
    Put16(&out, 1);       // Unicode BMP
    Put16(&out, 0x0409);  // English (United States)
    Put16(&out, static_cast<uint32_t>(id));
    Put16(&out, static_cast<uint32_t>(text.size() * 2));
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

Bytes MakeCollection(const std::vector<Bytes>& faces) {
  Bytes out = {'t', 't', 'c', 'f'};
  Put32(&out, 0x00010000);
  Put32(&out, static_cast<uint32_t>(faces.size()));
  const size_t offsets = out.size();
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
  return static_cast<bool>(out);
}

}  // namespace ovt
