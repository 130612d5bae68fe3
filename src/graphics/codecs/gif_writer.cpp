#include "graphics/codecs/gif_writer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "graphics/codecs/codec_support.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"

namespace ov {
namespace {

// Packs codes least significant bit first into data sub-blocks of 254 bytes.
class CodePacker {
 public:
  explicit CodePacker(std::vector<uint8_t>& out) : out_(out) {}
  void Put(int code, int width) {
    acc_ |= static_cast<uint32_t>(code) << bits_;
    bits_ += width;
    while (bits_ >= 8) {
      Byte(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  void Flush() {
    if (bits_ > 0) Byte(static_cast<uint8_t>(acc_));
    acc_ = 0;
    bits_ = 0;
    if (n_) EmitBlock();
  }

 private:
  void Byte(uint8_t b) {
    block_[n_++] = b;
    if (n_ == 254) EmitBlock();
  }
  void EmitBlock() {
    out_.push_back(static_cast<uint8_t>(n_));
    out_.insert(out_.end(), block_, block_ + n_);
    n_ = 0;
  }
  std::vector<uint8_t>& out_;
  uint8_t block_[254];
  int n_ = 0;
  uint32_t acc_ = 0;
  int bits_ = 0;
};

constexpr int kHashSize = 5003;
constexpr int kMaxCode = 4096;

struct HashSlot {
  uint16_t code, prefix;
  uint8_t suffix;
};

// LZW with the hashed string table; the region's rows are read from `indices`
// (rows `stride` bytes apart).
void CompressRegion(const uint8_t* indices, int stride, int left, int top, int w, int h, int min_code_size,
                    std::vector<uint8_t>& out) {
  std::vector<HashSlot> table(kHashSize, HashSlot{0, 0, 0});
  CodePacker packer(out);
  const int clear = 1 << min_code_size, end = clear + 1;
  int width = min_code_size + 1, max_code = (1 << width) - 1, next = clear + 2;
  packer.Put(clear, width);
  int current = indices[static_cast<size_t>(top) * stride + left];
  bool first = true;
  for (int y = 0; y < h; y++) {
    const uint8_t* row = indices + static_cast<size_t>(top + y) * stride + left;
    for (int x = 0; x < w; x++) {
      if (first) {
        first = false;
        continue;
      }
      const int c = row[x];
      int hslot = (c << 4) + current;
      if (hslot > kHashSize - 1) hslot -= kHashSize;
      bool found = false;
      if (table[hslot].code != 0) {
        const int step = hslot == 0 ? 1 : kHashSize - hslot;
        for (;;) {
          const HashSlot& e = table[hslot];
          if (e.code == 0) break;
          if (e.prefix == current && e.suffix == c) {
            found = true;
            break;
          }
          hslot -= step;
          if (hslot < 0) hslot += kHashSize;
        }
      }
      if (found) {
        current = table[hslot].code;
        continue;
      }
      packer.Put(current, width);
      if (next > max_code) {
        width++;
        max_code = width == 12 ? kMaxCode : (1 << width) - 1;
      }
      if (next < kMaxCode) {
        table[hslot] = {static_cast<uint16_t>(next), static_cast<uint16_t>(current), static_cast<uint8_t>(c)};
        next++;
      } else {
        std::fill(table.begin(), table.end(), HashSlot{0, 0, 0});
        packer.Put(clear, width);
        width = min_code_size + 1;
        max_code = (1 << width) - 1;
        next = clear + 2;
      }
      current = c;
    }
  }
  packer.Put(current, width);
  if (next > max_code) {
    width++;
    max_code = width == 12 ? kMaxCode : (1 << width) - 1;
  }
  packer.Put(end, width);
  packer.Flush();
}

// First occurrence of each previous palette entry in the current palette,
// looked up once per previous index (-2 not yet, -1 absent).
struct PaletteMatchCache {
  int match[256];
  PaletteMatchCache() { std::fill(std::begin(match), std::end(match), -2); }
};

// Whether the previous frame's colour at a pixel shows as the current index:
// its first occurrence in the current palette must be that index.
bool IsUnchangedGIFPixel(PaletteMatchCache& cache, const uint32_t* prev_palette, const uint32_t* palette,
                         uint8_t prev_index, uint8_t index) {
  int& hit = cache.match[prev_index];
  if (hit == -2) {
    hit = -1;
    for (int i = 0; i < 256; i++)
      if (palette[i] == prev_palette[prev_index]) {
        hit = i;
        break;
      }
  }
  return hit == index;
}


// Inclusive pixel rectangle of a frame.
struct Region {
  int left, top, right, bottom;
};

// The rectangle around the pixels whose colour is not the previous frame's,
// found as the format's writers always have: from the first and last rows
// with a change, widened to every column with one. Nothing changed gives
// the smallest frame the format allows, 2 x 1 at (0, 0).
Region ChangedRegion(const uint8_t* prev, const uint32_t* prev_palette, const uint8_t* indices,
                     const uint32_t* palette, int width, int height) {
  PaletteMatchCache cache;
  auto changed = [&](int x, int y) {
    const size_t i = static_cast<size_t>(y) * width + x;
    return !IsUnchangedGIFPixel(cache, prev_palette, palette, prev[i], indices[i]);
  };
  auto first_changed_in_row = [&](int y) {
    for (int x = 0; x < width; x++)
      if (changed(x, y)) return x;
    return -1;
  };
  int c1 = -1, top = 0;
  while (top < height && (c1 = first_changed_in_row(top)) < 0) top++;
  if (top == height) return {0, 0, std::min(width, 2) - 1, 0};
  int c2 = -1, bottom = height - 1;
  while (bottom > top && (c2 = first_changed_in_row(bottom)) < 0) bottom--;
  int left = c1, right = c1;
  if (bottom > top) {
    left = std::min(c1, c2);
    right = std::max(c1, c2);
  }
  auto column_changed = [&](int x) {
    for (int y = top; y <= bottom; y++)
      if (changed(x, y)) return true;
    return false;
  };
  for (int x = 0; x < left; x++)
    if (column_changed(x)) {
      left = x;
      break;
    }
  for (int x = width - 1; x > right; x--)
    if (column_changed(x)) {
      right = x;
      break;
    }
  return {left, top, right, bottom};
}

// An index that no pixel written with its own colour uses (those of the
// region whose colour differs from the previous frame's), to stand for the
// unchanged ones; -1 when every index is taken. Colour count - 1 comes
// first, then the table's unused tail, then the lower colours, and only
// then an entry that makes the table grow.
int IndexForUnchanged(const uint8_t* prev, const uint32_t* prev_palette, const uint8_t* indices,
                      const uint32_t* palette, int width, const Region& r, int colour_count) {
  bool used[256] = {};
  for (int y = r.top; y <= r.bottom; y++) {
    const size_t row = static_cast<size_t>(y) * width;
    for (int x = r.left; x <= r.right; x++)
      if (prev_palette[prev[row + x]] != palette[indices[row + x]]) used[indices[row + x]] = true;
  }
  int table = 2;
  while (table < colour_count) table *= 2;
  if (!used[colour_count - 1]) return colour_count - 1;
  for (int i = colour_count; i < table; i++)
    if (!used[i]) return i;
  for (int i = colour_count - 2; i >= 0; i--)
    if (!used[i]) return i;
  for (int i = table; i < 256; i++)
    if (!used[i]) return i;
  return -1;
}

}  // namespace

int32_t OpenGIFWriter(std::unique_ptr<ImageSink> sink, int32_t width, int32_t height, GIFWriter** out_writer) {
  *out_writer = nullptr;
  if (width < 1 || height < 1 || width > 65535 || height > 65535) return ERR_WRITE;
  std::unique_ptr<GIFWriter> w(new (std::nothrow) GIFWriter());
  if (!w) return ERR_MEM;
  w->file = std::move(sink);
  w->width = width;
  w->height = height;
  try {
    w->work.assign(static_cast<size_t>(width) * height, 0);
  } catch (const std::bad_alloc&) {
    return ERR_MEM;
  }
  uint8_t header[13 + 768] = {'G', 'I', 'F', '8', '9', 'a'};
  header[6] = uint8_t(width), header[7] = uint8_t(width >> 8);
  header[8] = uint8_t(height), header[9] = uint8_t(height >> 8);
  header[10] = 0xF7;
  // Every frame carries its own colour table; the global one is a placeholder.
  std::memcpy(header + 13, "Amiga rules!", 13);
  if (!w->file->WriteAll(header, sizeof header)) return ERR_WRITE;
  *out_writer = w.release();
  return 0;
}

int32_t OpenGIFWriter(const char* file_name, int32_t width, int32_t height, GIFWriter** out_writer) {
  *out_writer = nullptr;
  auto sink = CreateImageFileForWriting(file_name);
  if (!sink) return FileOpenWholeFailure(file_name);
  return OpenGIFWriter(std::move(sink), width, height, out_writer);
}

int32_t WriteGIFFrame(GIFWriter* w, uint8_t* indices, int32_t width, int32_t height, uint32_t delay_ms,
                      uint32_t* palette, int32_t colour_count, int32_t transparent_index, bool optimise,
                      bool force_transparency) {
  if (!w || width != w->width || height != w->height) return ERR_WRITE;
  colour_count = std::clamp(colour_count, 1, 256);
  for (int i = colour_count; i < 256; i++) palette[i] = 0xFFFFFFFFu;
  const bool has_transparent = transparent_index >= 0;
  const size_t pixels = static_cast<size_t>(width) * height;

  // The region that changed since the previous frame; its unchanged pixels
  // become `unchanged`, an index marked transparent. Without such an index
  // (or without leave to mark one) the frame is written whole.
  Region region{0, 0, width - 1, height - 1};
  int unchanged = -1;
  if (optimise && force_transparency && !has_transparent && !w->previous.empty()) {
    const Region changed = ChangedRegion(w->previous.data(), w->previous_palette, indices, palette, width, height);
    unchanged = IndexForUnchanged(w->previous.data(), w->previous_palette, indices, palette, width, changed,
                                  colour_count);
    if (unchanged >= 0) region = changed;
  }
  const int table_entries = std::max(colour_count, unchanged + 1);
  int bits = 1;
  while ((1 << bits) < table_entries) bits++;

  std::vector<uint8_t> out;
  try {
    out.reserve(pixels / 2 + 1024);
  } catch (const std::bad_alloc&) {
    return ERR_MEM;
  }
  uint8_t gce[8] = {0x21, 0xF9, 4, 0, 0, 0, 0, 0};
  const bool marks_transparent = has_transparent || unchanged >= 0;
  gce[3] = static_cast<uint8_t>((has_transparent ? 0x08 : 0x04) | (marks_transparent ? 1 : 0));
  // Hundredths of a second in 16 bits: longer delays hold the longest.
  const uint32_t delay = std::min<uint32_t>(delay_ms / 10, 0xFFFF);
  gce[4] = uint8_t(delay), gce[5] = uint8_t(delay >> 8);
  gce[6] = static_cast<uint8_t>(has_transparent ? transparent_index : unchanged >= 0 ? unchanged : colour_count - 1);
  out.insert(out.end(), gce, gce + 8);
  if (w->frames_written == 0) {
    static constexpr uint8_t kLoop[19] = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                          'E',  '2',  '.', '0', 3,   1,   0,   0,   0};
    out.insert(out.end(), kLoop, kLoop + sizeof kLoop);
  }
  out.push_back(0x2C);

  if (unchanged >= 0) {
    // The frame as shown stays the previous frame for the next one, so it is
    // kept before its unchanged pixels are replaced.
    std::memcpy(w->work.data(), indices, pixels);
    const uint8_t* prev = w->previous.data();
    for (int y = region.top; y <= region.bottom; y++) {
      const size_t row = static_cast<size_t>(y) * width;
      for (int x = region.left; x <= region.right; x++)
        if (w->previous_palette[prev[row + x]] == palette[indices[row + x]])
          indices[row + x] = static_cast<uint8_t>(unchanged);
    }
  }
  const int rw = region.right - region.left + 1, rh = region.bottom - region.top + 1;
  uint8_t desc[9] = {uint8_t(region.left), uint8_t(region.left >> 8), uint8_t(region.top), uint8_t(region.top >> 8),
                     uint8_t(rw),          uint8_t(rw >> 8),          uint8_t(rh),         uint8_t(rh >> 8),
                     uint8_t(0x80 | (bits - 1))};
  out.insert(out.end(), desc, desc + 9);
  for (int i = 0; i < (1 << bits); i++) {
    out.push_back(uint8_t(palette[i] >> 16));
    out.push_back(uint8_t(palette[i] >> 8));
    out.push_back(uint8_t(palette[i]));
  }
  const int min_code_size = std::max(bits, 2);
  out.push_back(static_cast<uint8_t>(min_code_size));
  try {
    CompressRegion(indices, width, region.left, region.top, rw, rh, min_code_size, out);
  } catch (const std::bad_alloc&) {
    return ERR_MEM;
  }
  out.push_back(0);
  if (!w->file->WriteAll(out.data(), out.size())) return ERR_WRITE;
  w->frames_written++;

  // What the next frame is compared with is what a decoder shows now. A
  // frame with a transparent index is restored to the background after it
  // is shown, so nothing of it stays to build on.
  if (has_transparent) {
    w->previous.clear();
  } else if (unchanged >= 0) {
    std::swap(w->previous, w->work);
  } else if (optimise || !w->previous.empty()) {
    try {
      w->previous.resize(pixels);
    } catch (const std::bad_alloc&) {
      return ERR_MEM;
    }
    std::memcpy(w->previous.data(), indices, pixels);
  }
  std::memcpy(w->previous_palette, palette, sizeof w->previous_palette);
  return 0;
}

int32_t CloseGIFWriter(GIFWriter* w) {
  if (!w) return 0;
  int32_t rc = w->file->WriteByte(0x3B) ? 0 : ERR_WRITE;
  if (rc == 0 && !w->file->Close()) rc = ERR_WRITE;
  delete w;
  return rc;
}

void DiscardGIFWriter(GIFWriter* w) { delete w; }

}  // namespace ov
