#include "media/anim/iff_anim_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "graphics/codecs/bitplanes.h"
#include "graphics/codecs/codec_support.h"

namespace ov {
namespace {

constexpr int32_t kDelayTableSize = 4096;

struct Chunk {
  char id[4];
  uint32_t size = 0;
  int64_t start = 0;  // first byte of the contents
  int64_t End() const { return start + size + (size & 1); }
  bool Is(const char* name) const { return std::memcmp(id, name, 4) == 0; }
};

bool ReadChunk(ImageStream& s, Chunk& c) {
  if (!s.ReadExact(c.id, 4) || !ReadBE32(s, c.size)) return false;
  c.start = s.Tell();
  return true;
}

// The first `want` bytes of a chunk's contents (fewer when the chunk is
// shorter), leaving the stream behind the whole chunk.
bool ReadChunkHead(ImageStream& s, const Chunk& c, uint8_t* out, uint32_t want) {
  const uint32_t n = std::min(want, c.size);
  std::memset(out, 0, want);
  return s.ReadExact(out, n) && s.Seek(c.End());
}

void ApplyHalfBrite(uint32_t* palette) {
  for (int i = 0; i < 32; ++i) palette[32 + i] = (palette[i] >> 1) & 0x7F7F7F;
}

void ReadPalette(const uint8_t* rgb, uint32_t size, uint32_t* palette) {
  const uint32_t entries = std::min<uint32_t>(size / 3, 256);
  for (uint32_t i = 0; i < entries; ++i) {
    palette[i] = (uint32_t{rgb[i * 3]} << 16) | (uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];
  }
}

// The delta data of one frame and a cursor that refuses to leave it.
struct DeltaCursor {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool ok = true;
  uint32_t Take(int bytes) {
    if (!ok || at + bytes > size) {
      ok = false;
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | data[at + i];
    at += bytes;
    return v;
  }
};

// One plane of the destination; every store is checked against it.
struct PlaneWriter {
  uint8_t* plane;
  size_t size;
  size_t rowStep;
  bool exclusiveOr = false;
  bool Store(size_t offset, uint32_t value, int bytes) {
    if (offset + bytes > size || offset + bytes < offset) return false;
    for (int i = bytes - 1; i >= 0; --i, value >>= 8) {
      if (exclusiveOr) {
        plane[offset + i] ^= static_cast<uint8_t>(value);
      } else {
        plane[offset + i] = static_cast<uint8_t>(value);
      }
    }
    return true;
  }
};

// A vertical column of ops: skips, repeats and literals going down the rows.
// Ops and values may come from two lists (method 7) or one.
bool DecodeColumn(PlaneWriter& w, size_t column, DeltaCursor& ops, DeltaCursor& values, int opBytes, int unit,
                  uint32_t literalBit) {
  const uint32_t count = ops.Take(opBytes);
  size_t row = 0;
  for (uint32_t i = 0; i < count && ops.ok; ++i) {
    const uint32_t op = ops.Take(opBytes);
    if (!ops.ok) return false;
    if (op == 0) {
      const uint32_t repeat = ops.Take(opBytes);
      const uint32_t value = values.Take(unit);
      if (!ops.ok || !values.ok) return false;
      for (uint32_t k = 0; k < repeat; ++k, ++row) {
        if (!w.Store(column + row * w.rowStep, value, unit)) return false;
      }
    } else if (op & literalBit) {
      const uint32_t n = op & (literalBit - 1);
      for (uint32_t k = 0; k < n; ++k, ++row) {
        const uint32_t value = values.Take(unit);
        if (!values.ok || !w.Store(column + row * w.rowStep, value, unit)) return false;
      }
    } else {
      row += op;
    }
  }
  return ops.ok;
}

// Entries of (count, offset, data) runs; n > 0 repeats one value, n < 0
// gives -n values, n = 0 carries a value that is skipped.
bool DecodeRunsAtOffsets(PlaneWriter& w, DeltaCursor& c, int unit) {
  const uint32_t entries = c.Take(unit);
  for (uint32_t e = 0; e < entries && c.ok; ++e) {
    const uint32_t raw = c.Take(unit);
    const int64_t n = unit == 2 ? static_cast<int16_t>(raw) : static_cast<int32_t>(raw);
    const size_t offset = c.Take(4) & 0xFFFFFF;
    if (!c.ok) return false;
    if (n > 0) {
      const uint32_t value = c.Take(unit);
      if (!c.ok) return false;
      for (int64_t k = 0; k < n; ++k) {
        if (!w.Store(offset + k * w.rowStep, value, unit)) return false;
      }
    } else if (n < 0) {
      for (int64_t k = 0; k < -n; ++k) {
        const uint32_t value = c.Take(unit);
        if (!c.ok || !w.Store(offset + k * w.rowStep, value, unit)) return false;
      }
    } else {
      c.Take(unit);
    }
  }
  return c.ok;
}

struct DeltaHeader {
  int method = -1;
  int interleave = 0;
  uint32_t bits = 0;
};

size_t PlaneSize(const IFFAnimReader* r) {
  return static_cast<size_t>(PlaneRowBytes(r->width)) * static_cast<size_t>(r->height);
}

bool ApplyDeltaData(IFFAnimReader* r, uint8_t* dest, const DeltaHeader& h, const std::vector<uint8_t>& dlta) {
  const size_t rowBytes = PlaneRowBytes(r->width);
  const size_t planeSize = PlaneSize(r);
  const bool fieldCoded = (h.method == 100 || h.method == 101) && (h.bits & 0x40);
  const int listWords = h.method == 7 ? 16 : 8;
  if (dlta.size() < static_cast<size_t>(listWords) * 4) return false;
  const bool longs = h.bits & 1;
  for (int p = 0; p < r->planes; ++p) {
    const uint32_t offset = LoadBE32(dlta.data() + p * 4);
    if (offset == 0) continue;
    if (offset >= dlta.size()) return false;
    PlaneWriter w{dest + p * planeSize, planeSize, fieldCoded ? rowBytes * 2 : rowBytes};
    DeltaCursor c{dlta.data(), dlta.size(), offset};
    bool ok = true;
    switch (h.method) {
      case 5:
        w.exclusiveOr = h.interleave == 1;
        for (size_t col = 0; col < rowBytes && ok; ++col) ok = DecodeColumn(w, col, c, c, 1, 1, 0x80);
        break;
      case 7: {
        const uint32_t dataOffset = LoadBE32(dlta.data() + (p + 8) * 4);
        if (dataOffset >= dlta.size()) return false;
        DeltaCursor values{dlta.data(), dlta.size(), dataOffset};
        const int unit = longs ? 4 : 2;
        const size_t columns = r->width / (longs ? 32 : 16);
        for (size_t col = 0; col < columns && ok; ++col) ok = DecodeColumn(w, col * unit, c, values, 1, unit, 0x80);
        break;
      }
      case 8:
        if (longs) {
          const size_t columns = r->width / 32;
          for (size_t col = 0; col < columns && ok; ++col) ok = DecodeColumn(w, col * 4, c, c, 4, 4, 0x80000000u);
          if (ok && r->width % 32 != 0) ok = DecodeColumn(w, columns * 4, c, c, 2, 2, 0x8000);
        } else {
          const size_t columns = r->width / 16;
          for (size_t col = 0; col < columns && ok; ++col) ok = DecodeColumn(w, col * 2, c, c, 2, 2, 0x8000);
        }
        break;
      case 100:
        ok = DecodeRunsAtOffsets(w, c, 4);
        break;
      case 101:
        ok = DecodeRunsAtOffsets(w, c, 2);
        break;
      default:
        return false;
    }
    if (!ok) return false;
  }
  return true;
}

// First row (0-based) where the picture differs from the saved field, or -1.
int FirstChangedRow(const IFFAnimReader* r, const uint8_t* planes) {
  const size_t rowBytes = PlaneRowBytes(r->width);
  for (int y = 0; y < r->height; ++y) {
    for (int p = 0; p < r->planes; ++p) {
      const size_t at = p * PlaneSize(r) + y * rowBytes;
      if (std::memcmp(planes + at, r->previousField.data() + at, rowBytes) != 0) return y;
    }
  }
  return -1;
}

// Converts the rows a delta changed (against beforeDelta) into the indices
// kept for those planes.
void UpdateChangedRows(IFFAnimReader* r, const uint8_t* planes, uint8_t* chunky) {
  const size_t rowBytes = PlaneRowBytes(r->width);
  const auto changed = [&](int y) {
    for (int p = 0; p < r->planes; ++p) {
      const size_t at = p * PlaneSize(r) + y * rowBytes;
      if (std::memcmp(planes + at, r->beforeDelta.data() + at, rowBytes) != 0) return true;
    }
    return false;
  };
  int first = 0, last = r->height - 1;
  while (first <= last && !changed(first)) ++first;
  while (last > first && !changed(last)) --last;
  if (first <= last)
    PlanarRowsToChunky(planes, r->width, r->height, r->planes, static_cast<int32_t>(rowBytes), first,
                       last - first + 1, chunky + static_cast<size_t>(first) * r->width);
}

// Reads the next delta frame and applies it; the planes of the new picture,
// or null when the frame cannot be read.
uint8_t* ApplyIFFAnimDelta(IFFAnimReader* r) {
  ImageStream& s = *r->file;
  DeltaHeader h;
  Chunk c;
  for (;;) {
    if (!ReadChunk(s, c)) return nullptr;
    if (c.Is("FORM")) {
      if (!s.Skip(4)) return nullptr;
    } else if (c.Is("ANHD")) {
      uint8_t a[40];
      if (!ReadChunkHead(s, c, a, sizeof a)) return nullptr;
      h.method = a[0];
      if (h.method != 5 && h.method != 7 && h.method != 8 && h.method != 100 && h.method != 101) return nullptr;
      h.interleave = a[18];
      h.bits = LoadBE32(a + 20);
    } else if (c.Is("CMAP")) {
      uint8_t rgb[768];
      if (!ReadChunkHead(s, c, rgb, sizeof rgb)) return nullptr;
      ReadPalette(rgb, c.size, r->palette);
      if (r->extraHalfBrite) ApplyHalfBrite(r->palette);
    } else if (c.Is("DLTA")) {
      break;
    } else if (!s.Seek(c.End())) {
      return nullptr;
    }
  }
  if (h.method < 0) return nullptr;
  // Read in steps so that a size the file cannot back never becomes one
  // large allocation.
  std::vector<uint8_t> dlta;
  const uint64_t total = uint64_t{c.size} + (c.size & 1);
  while (dlta.size() < total) {
    const size_t step = static_cast<size_t>(std::min<uint64_t>(total - dlta.size(), uint64_t{1} << 20));
    const size_t at = dlta.size();
    dlta.resize(at + step);
    const size_t got = s.Read(dlta.data() + at, step);
    if (got != step) {
      // The pad byte of the last chunk may be missing.
      if (at + got < c.size) return nullptr;
      dlta.resize(at + got);
      break;
    }
  }
  dlta.resize(c.size);

  const int32_t buffer = r->current;
  uint8_t* dest = r->planeBuffers[buffer].data();
  if (h.interleave == 0) r->current ^= 1;
  const bool fieldCoded = (h.method == 100 || h.method == 101) && (h.bits & 0x40);
  const size_t pictureSize = PlaneSize(r) * r->planes;
  if (fieldCoded && (r->fieldParity == 0 || r->deinterlaceMode == DEINTERLACE_DEFAULT)) {
    r->previousField.assign(dest, dest + pictureSize);
  }
  r->beforeDelta.assign(dest, dest + pictureSize);
  if (!ApplyDeltaData(r, dest, h, dlta)) return nullptr;
  UpdateChangedRows(r, dest, r->bufferChunky[buffer].data());
  r->shownChunky = r->bufferChunky[buffer].data();
  if (fieldCoded && r->fieldParity == 0) {
    const int row = FirstChangedRow(r, dest);
    if (row >= 0) r->fieldParity = (row & 1) ? 1 : 2;
  }
  return dest;
}

void RewindIFFAnim(IFFAnimReader* r) {
  r->planeBuffers[0] = r->firstFrame;
  r->planeBuffers[1] = r->firstFrame;
  r->previousField = r->firstFrame;
  r->bufferChunky[0] = r->firstChunky;
  r->bufferChunky[1] = r->firstChunky;
  r->current = 0;
  r->position = 0;
  std::memcpy(r->palette, r->firstPalette, sizeof r->palette);
  r->shown = r->firstFrame.data();
  r->shownChunky = r->firstChunky.data();
  r->file->Seek(r->firstDeltaPos);
}

// A raw row of a plane is stored whole; a ByteRun1 row takes at least two
// bytes for every 128 it yields.
uint64_t FewestBodyBytes(const IFFAnimReader* r) {
  const uint64_t rowBytes = PlaneRowBytes(r->width);
  const uint64_t perRow = r->compression == 0 ? rowBytes : 2 * ((rowBytes + 127) / 128);
  return perRow * static_cast<uint64_t>(r->planes) * static_cast<uint64_t>(r->height);
}

// Whether the file has `count` bytes from `start` on; the stream is left at
// `start`.
bool HoldsBytes(ImageStream& s, int64_t start, uint64_t count) {
  uint8_t last = 0;
  const bool held = count == 0 || (s.Seek(start + static_cast<int64_t>(count) - 1) && s.ReadExact(&last, 1));
  return s.Seek(start) && held;
}

bool IsFormAt(ImageStream& s, int64_t pos) {
  char id[4];
  return s.Seek(pos) && s.ReadExact(id, 4) && std::memcmp(id, "FORM", 4) == 0;
}

bool ReadHeaderAndBody(IFFAnimReader* r) {
  ImageStream& s = *r->file;
  if (!s.Seek(24)) return false;
  Chunk c;
  bool haveHeader = false;
  for (;;) {
    if (!ReadChunk(s, c)) return false;
    if (c.Is("BODY")) break;
    if (c.Is("BMHD")) {
      uint8_t b[20];
      if (!ReadChunkHead(s, c, b, sizeof b)) return false;
      r->width = LoadBE16(b);
      r->height = LoadBE16(b + 2);
      r->planes = b[8];
      r->masking = b[9];
      r->compression = b[10];
      r->transparentColor = LoadBE16(b + 12);
      if (r->planes > 8) return false;
      if (r->depth != 24) r->depth = r->planes;
      haveHeader = true;
    } else if (c.Is("ANHD")) {
      uint8_t a[40];
      if (!ReadChunkHead(s, c, a, sizeof a)) return false;
      r->delays[0] = LoadBE32(a + 14);
    } else if (c.Is("CMAP")) {
      uint8_t rgb[768];
      if (!ReadChunkHead(s, c, rgb, sizeof rgb)) return false;
      ReadPalette(rgb, c.size, r->palette);
    } else if (c.Is("DPAN")) {
      uint8_t d[8];
      if (!ReadChunkHead(s, c, d, sizeof d)) return false;
      r->frameCount = LoadBE16(d + 2);
    } else if (c.Is("CAMG")) {
      uint8_t g[4];
      if (!ReadChunkHead(s, c, g, sizeof g)) return false;
      const uint32_t mode = LoadBE32(g);
      if (mode & 0x80) r->extraHalfBrite = 1;
      if (mode & 0x800) {
        r->depth = 24;
        (r->planes < 7 ? r->ham6 : r->ham8) = 1;
      }
    } else if (!s.Seek(c.End())) {
      return false;
    }
  }
  if (!haveHeader || r->width == 0 || r->height == 0 || r->planes == 0) return false;
  // The planes are sized by the picture the header claims: a BODY that
  // cannot fill them, or that the file does not hold, is refused before
  // anything is allocated.
  const uint64_t fewest = FewestBodyBytes(r);
  if (c.size < fewest || !HoldsBytes(s, c.start, fewest)) return false;
  if (r->extraHalfBrite) ApplyHalfBrite(r->palette);
  std::memcpy(r->firstPalette, r->palette, sizeof r->palette);
  const size_t pictureSize = PlaneSize(r) * r->planes;
  r->firstFrame.assign(pictureSize, 0);
  r->planeBuffers[0].assign(pictureSize, 0);
  r->planeBuffers[1].assign(pictureSize, 0);
  r->chunky.assign(static_cast<size_t>(r->width) * r->height, 0);
  const int read = r->compression == 0
                       ? ReadRawBody(s, r->firstFrame.data(), c.size, r->width, r->height, r->planes, r->masking)
                       : ReadByteRun1Body(s, r->firstFrame.data(), c.size, r->width, r->height, r->planes, r->masking);
  if (!read) return false;
  r->firstChunky.assign(r->chunky.size(), 0);
  PlanarToChunky(r->firstFrame.data(), r->width, r->height, r->planes, PlaneRowBytes(r->width),
                 r->firstChunky.data(), r->width);

  // The first delta frame follows the first frame's FORM; some writers get
  // that size wrong, so the end of the BODY is the second guess.
  uint32_t firstFormSize = 0;
  if (!s.Seek(16) || !ReadBE32(s, firstFormSize)) return false;
  const int64_t behindForm = 20 + int64_t{firstFormSize} + (firstFormSize & 1);
  if (IsFormAt(s, behindForm)) {
    r->firstDeltaPos = behindForm;
  } else if (IsFormAt(s, c.End())) {
    r->firstDeltaPos = c.End();
  } else {
    return false;
  }
  return true;
}

// The reltime of a delta frame's ANHD; false when it has none.
bool FrameReltime(ImageStream& s, const Chunk& form, uint32_t* reltime) {
  Chunk c;
  if (!s.Seek(form.start + 4)) return false;
  while (s.Tell() < form.End() && ReadChunk(s, c) && !c.Is("DLTA")) {
    if (c.Is("ANHD")) {
      uint8_t a[40];
      if (!ReadChunkHead(s, c, a, sizeof a)) return false;
      *reltime = LoadBE32(a + 14);
      return true;
    }
    if (!s.Seek(c.End())) return false;
  }
  return false;
}

// Walks the delta frames' FORMs: each one's reltime is how long the frame
// before it shows, read here so that every delay is known before any frame
// is decoded. Without a frame count from DPAN the FORMs are the frames, and
// anything but a FORM among them fails the file.
bool ReadDeltaFrames(IFFAnimReader* r) {
  ImageStream& s = *r->file;
  int64_t pos = r->firstDeltaPos;
  int64_t count = 1;
  for (;;) {
    Chunk c;
    if (!s.Seek(pos) || !ReadChunk(s, c)) break;
    if (!c.Is("FORM")) {
      if (r->frameCount == 0) return false;
      break;
    }
    if (static_cast<uint64_t>(count) > r->delays.size()) r->delays.resize(static_cast<size_t>(count), 0);
    FrameReltime(s, c, &r->delays[static_cast<size_t>(count - 1)]);
    ++count;
    pos = c.End();
  }
  if (r->frameCount != 0) return true;
  Chunk form, first;
  uint8_t a[1] = {0};
  if (s.Seek(r->firstDeltaPos) && ReadChunk(s, form) && s.Skip(4) && ReadChunk(s, first) && first.Is("ANHD") &&
      s.ReadExact(a, 1) && (a[0] == 100 || a[0] == 101)) {
    count -= 2;
  }
  if (count < 1 || count > 0x7FFFFFFF) return false;
  r->frameCount = static_cast<int32_t>(count);
  return true;
}

// Accepts the delta method of the first delta frame; field-coded deltas are
// played until they show which rows they carry.
bool CheckFirstDelta(IFFAnimReader* r) {
  ImageStream& s = *r->file;
  Chunk c;
  if (!s.Seek(r->firstDeltaPos) || !ReadChunk(s, c) || !s.Skip(4)) return false;
  for (;;) {
    if (!ReadChunk(s, c)) return false;
    if (c.Is("DLTA")) return true;
    if (c.Is("ANHD")) break;
    if (!s.Seek(c.End())) return false;
  }
  uint8_t a[40];
  if (!ReadChunkHead(s, c, a, sizeof a)) return false;
  const int method = a[0];
  if (method == 5 || method == 7 || method == 8) return true;
  if (method != 100 && method != 101) return false;
  if (!(LoadBE32(a + 20) & 0x40)) return true;
  RewindIFFAnim(r);
  int applied = 0;
  r->position = 1;
  while (r->fieldParity == 0 && r->position < r->frameCount) {
    if (ApplyIFFAnimDelta(r) == nullptr) break;
    ++applied;
    ++r->position;
  }
  r->fieldPhase = applied & 1;
  if (r->fieldParity == 1) r->fieldPhase ^= 1;
  return true;
}

// Rows the frame's field does not carry come from the neighbouring row or
// from the previous picture.
void WeaveFields(IFFAnimReader* r, int32_t n) {
  const size_t w = r->width;
  uint8_t* rows = r->chunky.data();
  if (r->deinterlaceMode != DEINTERLACE_DOUBLE) {
    // Sized here: the first field-coded delta may follow plain ones.
    r->previousChunky.assign(r->chunky.size(), 0);
    PlanarToChunky(r->previousField.data(), r->width, r->height, r->planes, PlaneRowBytes(r->width),
                   r->previousChunky.data(), r->width);
  }
  const bool replaceOdd = (n & 1) == r->fieldPhase;
  for (int32_t y = replaceOdd ? 1 : 0; y < r->height; y += 2) {
    if (r->deinterlaceMode == DEINTERLACE_DOUBLE) {
      int32_t from = replaceOdd ? y - 1 : y + 1;
      if (from >= r->height) from = y - 1;
      if (from < 0) continue;
      std::memcpy(rows + y * w, rows + from * w, w);
    } else {
      std::memcpy(rows + y * w, r->previousChunky.data() + y * w, w);
    }
  }
}

}  // namespace

IFFAnimReader* OpenIFFAnimFile(std::unique_ptr<ImageStream> file, int32_t deinterlace, int32_t* out_width,
                               int32_t* out_height, int32_t* out_frames, int32_t load_transparency) {
  auto* r = new (std::nothrow) IFFAnimReader;
  if (r == nullptr) return nullptr;
  r->file = std::move(file);
  r->deinterlaceMode = deinterlace;
  r->loadTransparency = load_transparency;
  try {
    r->delays.assign(kDelayTableSize, 0);
    if (!ReadHeaderAndBody(r) || !ReadDeltaFrames(r) || !CheckFirstDelta(r)) {
      delete r;
      return nullptr;
    }
  } catch (const std::bad_alloc&) {
    delete r;
    return nullptr;
  }
  RewindIFFAnim(r);
  *out_width = r->width;
  *out_height = r->height;
  *out_frames = r->frameCount;
  return r;
}

uint32_t* DecodeIFFAnimFrame(IFFAnimReader* r, int32_t n, int32_t* out_has_transparent_pen) {
  if (out_has_transparent_pen != nullptr) *out_has_transparent_pen = 0;
  if (n < 0 || n >= r->frameCount) return nullptr;
  const uint8_t* indices = nullptr;
  try {
    if (n < r->position) RewindIFFAnim(r);
    while (r->position <= n) {
      if (r->position == 0) {
        r->shown = r->firstFrame.data();
        r->shownChunky = r->firstChunky.data();
        std::memcpy(r->palette, r->firstPalette, sizeof r->palette);
      } else {
        const uint8_t* planes = ApplyIFFAnimDelta(r);
        if (planes == nullptr) {
          // The buffers are half-updated: start over on the next request.
          RewindIFFAnim(r);
          return nullptr;
        }
        r->shown = planes;
      }
      ++r->position;
    }
    if (r->fieldParity != 0) {
      // Weaving changes the rows: on a copy, the kept indices stay the planes'.
      std::memcpy(r->chunky.data(), r->shownChunky, r->chunky.size());
      WeaveFields(r, n);
      indices = r->chunky.data();
    } else {
      indices = r->shownChunky;
    }
  } catch (const std::bad_alloc&) {
    RewindIFFAnim(r);
    return nullptr;
  }
  const size_t pixels = static_cast<size_t>(r->width) * r->height;
  auto* out = static_cast<uint32_t*>(AllocImageBuffer(pixels * 4));
  if (out == nullptr) return nullptr;
  if (r->ham6) {
    DecodeHAM6(indices, out, r->palette, r->width, r->height);
  } else if (r->ham8) {
    DecodeHAM8(indices, out, r->palette, r->width, r->height);
  } else {
    ChunkyToARGB(indices, out, r->palette, r->width, r->height);
  }
  if (r->loadTransparency && r->masking == 2) {
    const bool ham = r->ham6 || r->ham8;
    const uint32_t key = ham ? ((static_cast<uint32_t>(r->transparentColor) << 12) | r->transparentColor)
                             : (r->transparentColor & 0xFF);
    for (size_t i = 0; i < pixels; ++i) {
      const uint32_t colour = out[i] & 0xFFFFFF;
      const bool clear = ham ? colour == key : indices[i] == key;
      out[i] = clear ? colour : (colour | 0xFF000000u);
    }
    if (out_has_transparent_pen != nullptr) *out_has_transparent_pen = 1;
  }
  if (r->position >= r->frameCount) RewindIFFAnim(r);
  return out;
}

uint32_t GetIFFAnimDelay(const IFFAnimReader* r, int32_t n) {
  if (n < 0 || static_cast<size_t>(n) >= r->delays.size()) return 0;
  return r->delays[n];
}

void CloseIFFAnim(IFFAnimReader* reader) { delete reader; }

}  // namespace ov
