// Writes small IFF ANIM files for the tests: a raw or ByteRun1-packed ILBM
// first frame and one delta frame per further picture, in any of the delta
// methods the reader knows. Pictures are palette indices, width x height bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/codecs/bitplanes.h"

namespace ovtest {

using Bytes = std::vector<uint8_t>;
using Picture = std::vector<uint8_t>;

// Builds a FORM ANIM in memory from palette-index pictures. AnimSpec carries the settings through
// every step: Pictures draws a test sequence, ToPlanes turns a picture into bitplanes, and
// WriteAnim wraps the results in chunks. The first picture becomes the BODY of a full ILBM form,
// and each later one goes through EncodeDelta, which chooses a layout by method and uses
// EncodeColumn for methods 5, 7 and 8. Multi-byte numbers are big-endian, and each delta depends
// on the order in which WriteAnim updates its two reference buffers.
inline void Put(Bytes& b, const char* id) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(id[i]));
}
// Bits above the asked width drop away, which the negative counts in EncodeDelta rely on: -8 in 2
// bytes becomes FF F8.
inline void PutN(Bytes& b, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (i * 8)));
}
inline void PutChunk(Bytes& b, const char* id, const Bytes& data) {
  Put(b, id);
  PutN(b, static_cast<uint32_t>(data.size()), 4);
  b.insert(b.end(), data.begin(), data.end());
  // The pad byte keeps the next chunk at an even offset and is not counted in the size, as IFF
  // requires.
  if (data.size() & 1) b.push_back(0);
}
inline Bytes Form(const char* type, const Bytes& contents) {
  Bytes f;
  Put(f, "FORM");
  // The size includes the four-byte type, but not the FORM id or the size field.
  PutN(f, static_cast<uint32_t>(contents.size() + 4), 4);
  Put(f, type);
  f.insert(f.end(), contents.begin(), contents.end());
  return f;
}

// The defaults give 4 bytes a row and 32 bytes a plane. EncodeDelta has room for 8 plane pointers,
// so planes must not exceed 8.
struct AnimSpec {
  int width = 32, height = 8, planes = 4;
  uint32_t camg = 0;  // 0 = no CAMG chunk
  int masking = 0, transparent = 0;
  std::vector<uint32_t> palette;  // 0x00RRGGBB
  int method = 5;
  bool longs = false;       // bits flag 1 (methods 7 and 8)
  bool fieldCoded = false;  // bits flag 0x40 (methods 100 and 101)
  // Zero makes WriteAnim alternate between two reference buffers; any other value takes each delta
  // against the previous picture.
  int interleave = 0;
  // These frames repeat the last picture. With interleave 0 the first of them can still carry
  // changes, because its reference is one picture older.
  int trailingEmptyDeltas = 0;
  uint32_t reltime = 3;
  bool packed = false;  // the BODY rows ByteRun1-packed
};

// Rows are padded to whole 16-bit words: 32 pixels take 4 bytes, 33 take 6.
inline int RowBytes(int width) { return ((width + 15) / 16) * 2; }

// Pictures that change partly from frame to frame: runs, single pixels and
// untouched areas, so skips, repeats and literals all occur.
inline std::vector<Picture> Pictures(const AnimSpec& s, int count) {
  std::vector<Picture> out;
  // The fixed seed makes equal specs and counts give equal pictures.
  uint32_t seed = 7;
  Picture p(static_cast<size_t>(s.width) * s.height, 0);
  for (int k = 0; k < count; ++k) {
    for (int i = 0; i < 12; ++i) {
      seed = seed * 1103515245 + 12345;
      const int x = (seed >> 8) % s.width, y = (seed >> 16) % s.height, len = 1 + (seed >> 4) % 9;
      for (int j = 0; j < len && x + j < s.width; ++j) p[y * s.width + x + j] = (seed >> 24) % (1 << s.planes);
    }
    // The copy is kept while p is drawn on further, so each picture starts from the one before.
    out.push_back(p);
  }
  return out;
}

// Plane-major planes of a picture.
inline Bytes ToPlanes(const AnimSpec& s, const Picture& p) {
  // Bit n of a pixel goes to plane n. With the default spec, value 5 at x = 10, y = 0 sets mask
  // 0x20 in bytes 1 and 65, the second bytes of planes 0 and 2.
  const int rb = RowBytes(s.width);
  Bytes planes(static_cast<size_t>(rb) * s.height * s.planes, 0);
  for (int pl = 0; pl < s.planes; ++pl)
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x)
        if (p[y * s.width + x] & (1 << pl)) planes[(pl * s.height + y) * rb + x / 8] |= 0x80 >> (x % 8);
  return planes;
}

inline uint32_t Unit(const uint8_t* at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | at[i];
  return v;
}

// One column of ops down the rows: skips where the reference already holds
// the value, repeats for runs of three or more, literals otherwise.
struct ColumnOps {
  std::vector<uint32_t> ops;     // op count first, in op units
  std::vector<uint32_t> values;  // data units
};
// With ref all 0 and target 0 0 5 5 5 1 2 0, a shared byte list becomes 4, then 2, then 0 3 5,
// then 0x82 1 2, then 1: four ops, with the values in between.
inline ColumnOps EncodeColumn(const std::vector<uint32_t>& ref, const std::vector<uint32_t>& target,
                              uint32_t literalBit, bool sharedList) {
  ColumnOps out;
  std::vector<uint32_t> ops;
  auto value = [&](uint32_t v) { (sharedList ? ops : out.values).push_back(v); };
  const size_t h = target.size();
  size_t y = 0;
  // The count shares its op with the literal bit, so a byte op leaves 7 bits for it.
  const uint32_t maxRun = literalBit == 0x80 ? 127 : 0x7FFF;
  while (y < h) {
    size_t n = 0;
    while (y + n < h && ref[y + n] == target[y + n] && n < maxRun) ++n;
    if (n > 0) {
      ops.push_back(static_cast<uint32_t>(n));
      y += n;
      continue;
    }
    // Only the target is compared, so a repeat may run over rows that already match. The cap of
    // 255 lets the count fit a byte.
    n = 1;
    while (y + n < h && target[y + n] == target[y] && n < 255) ++n;
    if (n >= 3) {
      ops.push_back(0);
      ops.push_back(static_cast<uint32_t>(n));
      value(target[y]);
      y += n;
      continue;
    }
    // Row y is known to differ here, so n is at least 1 and the outer loop advances.
    n = 0;
    while (y + n < h && ref[y + n] != target[y + n] && n < maxRun) ++n;
    ops.push_back(literalBit | static_cast<uint32_t>(n));
    for (size_t k = 0; k < n; ++k) value(target[y + k]);
    y += n;
  }
  // Counting the ops: a repeat is one op with two parameters.
  uint32_t count = 0;
  for (size_t i = 0; i < ops.size(); ++i) {
    ++count;
    // Parameters and inline values must be stepped over, or a value of 0 would be counted as a
    // repeat.
    if (ops[i] == 0) i += sharedList ? 2 : 1;
    else if (sharedList && (ops[i] & literalBit)) i += ops[i] & (literalBit - 1);
  }
  out.ops.push_back(count);
  out.ops.insert(out.ops.end(), ops.begin(), ops.end());
  return out;
}

inline std::vector<uint32_t> ColumnOf(const Bytes& plane, int rb, int h, int byteCol, int unit, int rowStep = 1) {
  std::vector<uint32_t> v;
  for (int y = 0; y < h; y += rowStep) v.push_back(Unit(plane.data() + y * rb + byteCol, unit));
  return v;
}

inline Bytes EncodeDelta(const AnimSpec& s, const Bytes& ref, const Bytes& target) {
  const int rb = RowBytes(s.width);
  const size_t planeSize = static_cast<size_t>(rb) * s.height;
  // Method 7 has 8 op-list pointers followed by 8 data-list pointers, 64 bytes in all; the others
  // use 32.
  const int lists = s.method == 7 ? 16 : 8;
  Bytes d(lists * 4, 0);
  for (int p = 0; p < s.planes; ++p) {
    Bytes rp(ref.begin() + p * planeSize, ref.begin() + (p + 1) * planeSize);
    Bytes tp(target.begin() + p * planeSize, target.begin() + (p + 1) * planeSize);
    // The plane's pointer stays 0, which no real list can have because the lists start after the
    // pointer table.
    if (rp == tp) continue;
    const uint32_t at = static_cast<uint32_t>(d.size());
    std::memcpy(d.data() + p * 4, (Bytes{uint8_t(at >> 24), uint8_t(at >> 16), uint8_t(at >> 8), uint8_t(at)}).data(), 4);
    if (s.method == 5) {
      for (int c = 0; c < rb; ++c) {
        auto ops = EncodeColumn(ColumnOf(rp, rb, s.height, c, 1), ColumnOf(tp, rb, s.height, c, 1), 0x80, true);
        for (uint32_t o : ops.ops) PutN(d, o, 1);
      }
    } else if (s.method == 7) {
      const int unit = s.longs ? 4 : 2;
      Bytes opList, dataList;
      for (int c = 0; c < s.width / (unit * 8); ++c) {
        auto ops = EncodeColumn(ColumnOf(rp, rb, s.height, c * unit, unit),
                                ColumnOf(tp, rb, s.height, c * unit, unit), 0x80, false);
        for (uint32_t o : ops.ops) PutN(opList, o, 1);
        for (uint32_t v : ops.values) PutN(dataList, v, unit);
      }
      d.insert(d.end(), opList.begin(), opList.end());
      // The data offset is known only once the op list is in place.
      const uint32_t dataAt = static_cast<uint32_t>(d.size());
      for (int i = 0; i < 4; ++i) d[(p + 8) * 4 + i] = static_cast<uint8_t>(dataAt >> (24 - 8 * i));
      d.insert(d.end(), dataList.begin(), dataList.end());
    } else if (s.method == 8) {
      const int unit = s.longs ? 4 : 2;
      // Ops are as wide as the data here, so the literal flag is the top bit of a 16 or 32-bit op.
      const uint32_t lit = s.longs ? 0x80000000u : 0x8000;
      for (int c = 0; c < s.width / (unit * 8); ++c) {
        auto ops = EncodeColumn(ColumnOf(rp, rb, s.height, c * unit, unit),
                                ColumnOf(tp, rb, s.height, c * unit, unit), lit, true);
        for (uint32_t o : ops.ops) PutN(d, o, unit);
      }
    } else {
      // 100/101: one literal entry per changed column, rows of the field.
      const int unit = s.method == 100 ? 4 : 2;
      const int step = s.fieldCoded ? 2 : 1;
      Bytes entries;
      uint32_t count = 0;
      // With field coding the even rows are written first, then the odd ones; otherwise one pass
      // takes all rows.
      for (int start = 0; start < step; ++start) {
        for (int c = 0; c + unit <= rb; c += unit) {
          std::vector<uint32_t> col;
          bool changed = false;
          for (int y = start; y < s.height; y += step) {
            col.push_back(Unit(tp.data() + y * rb + c, unit));
            changed |= col.back() != Unit(rp.data() + y * rb + c, unit);
          }
          if (!changed) continue;
          ++count;
          PutN(entries, static_cast<uint32_t>(-static_cast<int32_t>(col.size())), unit);
          PutN(entries, static_cast<uint32_t>(start * rb + c), 4);
          for (uint32_t v : col) PutN(entries, v, unit);
        }
      }
      // The count precedes the entries but is known only after all columns are compared, hence the
      // separate buffer.
      PutN(d, count, unit);
      d.insert(d.end(), entries.begin(), entries.end());
    }
  }
  return d;
}

inline Bytes AnimHeader(const AnimSpec& s, uint32_t reltime) {
  Bytes a;
  a.push_back(static_cast<uint8_t>(s.method));
  // The zeros put reltime at offset 14, interleave at 18 and the flags at 20 of the 40-byte
  // header.
  a.resize(14, 0);
  PutN(a, reltime, 4);
  a.push_back(static_cast<uint8_t>(s.interleave));
  a.push_back(0);
  PutN(a, (s.longs ? 1u : 0u) | (s.fieldCoded ? 0x40u : 0u), 4);
  a.resize(40, 0);
  return a;
}

// The reference a delta of frame k is taken against, as the reader keeps
// its two buffers.
inline Bytes WriteAnim(const AnimSpec& s, const std::vector<Picture>& pictures) {
  Bytes ilbm;
  Bytes bmhd;
  PutN(bmhd, s.width, 2);
  PutN(bmhd, s.height, 2);
  PutN(bmhd, 0, 4);
  bmhd.push_back(static_cast<uint8_t>(s.planes));
  bmhd.push_back(static_cast<uint8_t>(s.masking));
  bmhd.push_back(s.packed ? 1 : 0);
  bmhd.push_back(0);
  PutN(bmhd, s.transparent, 2);
  bmhd.resize(20, 0);
  PutChunk(ilbm, "BMHD", bmhd);
  if (s.camg != 0) {
    Bytes g;
    PutN(g, s.camg, 4);
    PutChunk(ilbm, "CAMG", g);
  }
  Bytes cmap;
  for (uint32_t c : s.palette) PutN(cmap, c, 3);
  PutChunk(ilbm, "CMAP", cmap);
  const Bytes first = ToPlanes(s, pictures[0]);
  const int rb = RowBytes(s.width);
  Bytes body;
  // BODY stores all planes of a row before the next row, while ToPlanes keeps each plane whole.
  for (int y = 0; y < s.height; ++y)
    for (int p = 0; p < s.planes; ++p) {
      const auto* row = first.data() + (static_cast<size_t>(p) * s.height + y) * rb;
      if (s.packed) {
        ov::PackByteRun1({row, static_cast<size_t>(rb)}, body);
      } else {
        body.insert(body.end(), row, row + rb);
      }
    }
  PutChunk(ilbm, "BODY", body);
  Bytes all = Form("ILBM", ilbm);
  std::vector<Bytes> planes{first};
  // Both buffers start as picture 0, so with interleave 0 deltas 1 and 2 are taken against picture
  // 0, and delta 3 against picture 1.
  Bytes buffers[2] = {first, first};
  int current = 0;
  for (size_t k = 1; k < pictures.size() + s.trailingEmptyDeltas; ++k) {
    const Bytes target = k < pictures.size() ? ToPlanes(s, pictures[k]) : buffers[current ^ (s.interleave == 0)];
    Bytes& ref = buffers[current];
    Bytes frame;
    // Each frame gets its own time: a reltime of 3 gives 4, 5, 6 and so on.
    PutChunk(frame, "ANHD", AnimHeader(s, s.reltime + static_cast<uint32_t>(k)));
    PutChunk(frame, "DLTA", EncodeDelta(s, ref, target));
    // The buffer must take the new picture before current switches, or the wrong one would be
    // overwritten.
    ref = target;
    if (s.interleave == 0) current ^= 1;
    const Bytes f = Form("ILBM", frame);
    all.insert(all.end(), f.begin(), f.end());
  }
  return Form("ANIM", all);
}

}  // namespace ovtest
