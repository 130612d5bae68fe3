#include "graphics/codecs/gif_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "graphics/row_bands.h"

namespace ov {
namespace {

constexpr int kMaxCodes = 4096;
// A frame counter no request matches, so the next one starts over.
constexpr int32_t kRestartNeeded = INT32_MIN;

void ReadGIFColorTable(ImageStream& s, uint32_t* palette, int entries, bool& ok) {
  uint8_t rgb[768];
  ok = s.ReadExact(rgb, static_cast<size_t>(entries) * 3);
  // Entries beyond the table keep no colour from an earlier table.
  std::fill(palette, palette + 256, 0u);
  if (!ok) return;
  for (int i = 0; i < entries; i++)
    palette[i] = (uint32_t(rgb[3 * i]) << 16) | (uint32_t(rgb[3 * i + 1]) << 8) | rgb[3 * i + 2];
}

void FillPixels32(uint32_t* p, size_t n, uint32_t value) { std::fill(p, p + n, value); }

// The whole canvas in one colour; false when the user stopped it.
bool FillCanvas(GIFReader& r, uint32_t value) {
  const size_t row = static_cast<size_t>(r.width);
  uint32_t* canvas = r.canvas.get<uint32_t>();
  return ForEachRowBand(r.width, r.height, [&](int32_t y, int32_t rows) {
    FillPixels32(canvas + y * row, row * static_cast<size_t>(rows), value);
  });
}

// The part of a frame rectangle that lies on the canvas.
struct Clip {
  int x0, y0, x1, y1;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};
Clip ClipFrame(const GIFReader& r) {
  return {std::max(0, r.frame.left), std::max(0, r.frame.top), std::min(r.width, r.frame.left + r.frame.width),
          std::min(r.height, r.frame.top + r.frame.height)};
}

void DisposeGIFFrame(GIFReader& r) {
  const Clip c = ClipFrame(r);
  if (c.empty()) return;
  uint32_t* canvas = r.canvas.get<uint32_t>();
  if (r.frame.disposal == 2) {
    const int index = r.frame.transparent >= 0 ? r.frame.transparent : r.background;
    const uint32_t colour = r.current_palette[index];
    for (int y = c.y0; y < c.y1; y++)
      FillPixels32(canvas + static_cast<size_t>(y) * r.width + c.x0, static_cast<size_t>(c.x1 - c.x0), colour);
  } else if (r.frame.disposal == 3) {
    const uint32_t* saved = r.saved.get<uint32_t>();
    const size_t row = static_cast<size_t>(c.x1 - c.x0);
    for (int y = c.y0; y < c.y1; y++)
      std::memcpy(canvas + static_cast<size_t>(y) * r.width + c.x0, saved + static_cast<size_t>(y - c.y0) * row,
                  row * 4);
  }
}

void SaveUnderFrame(GIFReader& r) {
  const Clip c = ClipFrame(r);
  if (c.empty()) return;
  const uint32_t* canvas = r.canvas.get<uint32_t>();
  uint32_t* saved = r.saved.get<uint32_t>();
  const size_t row = static_cast<size_t>(c.x1 - c.x0);
  for (int y = c.y0; y < c.y1; y++)
    std::memcpy(saved + static_cast<size_t>(y - c.y0) * row, canvas + static_cast<size_t>(y) * r.width + c.x0,
                row * 4);
}

// LZW-compressed pixels of one frame. Painting puts them onto the canvas;
// checking only learns whether the frame decodes, reading every byte the
// painting reads and refusing what it refuses, so that a damaged file is
// known before a canvas of the size it claims is made. A check counts each
// code's string instead of spelling it out: it takes the time of the codes,
// not of the pixels they stand for.
class LZWFrameDecoder {
 public:
  LZWFrameDecoder(GIFReader& r, int min_code_size, bool interlaced)
      : r_(r), s_(*r.file), size_(min_code_size), interlaced_(interlaced) {}

  bool Paint() {
    Start();
    const int fw = r_.frame.width, fh = r_.frame.height;
    int pass = 0, y = 0;
    uint32_t* canvas = r_.canvas.get<uint32_t>();
    for (int row = 0; row < fh; row++) {
      if (UserStopped()) return false;
      const int cy = r_.frame.top + y;
      uint32_t* line = (cy >= 0 && cy < r_.height) ? canvas + static_cast<size_t>(cy) * r_.width : nullptr;
      for (int x = 0; x < fw; x++) {
        if (sp_ == 0) {
          int status = NextString<false>();
          if (status <= 0) return status == 0 && x == 0;  // data ended: only at a row boundary
        }
        const int index = stack_[--sp_];
        const int cx = r_.frame.left + x;
        if (line && cx >= 0 && cx < r_.width && index != r_.frame.transparent)
          line[cx] = r_.current_palette[index] | 0xFF000000u;
      }
      if (!interlaced_) {
        y++;
      } else {
        static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        y += kStep[pass];
        while (y >= fh && pass < 3) {
          pass++;
          y = kStart[pass];
        }
      }
    }
    return true;
  }

  bool Check() {
    Start();
    const uint64_t fw = static_cast<uint64_t>(r_.frame.width);
    const uint64_t pixels = fw * static_cast<uint64_t>(r_.frame.height);
    uint64_t done = 0;
    for (uint32_t codes = 0; done < pixels; codes++) {
      if ((codes & 0xFFFF) == 0 && UserStopped()) return false;
      const int status = NextString<true>();
      // As painting: the data may end only where a row ends.
      if (status <= 0) return status == 0 && done % fw == 0;
      done += static_cast<uint64_t>(run_);
    }
    return true;
  }

 private:
  // The length of a string whose prefix chain leads back to itself: walking
  // it overflows the pixel stack.
  static constexpr int kEndlessString = 1 << 20;

  void Start() {
    const int K = 1 << size_;
    ResetTable();
    for (int i = 0; i < kMaxCodes; i++) length_[i] = i < K ? 1 : 2;  // unset entries lead to code 0
    for (int i = 0; i < K; i++) {
      prefix_[i] = 0;
      suffix_[i] = static_cast<uint8_t>(i);
    }
  }

  void ResetTable() {
    width_ = size_ + 1;
    mask_ = (1 << width_) - 1;
    avail_ = (1 << size_) + 2;
    old_ = -1;
  }

  // Next code, or -1 when the data ends.
  int ReadCode() {
    while (bits_ < width_) {
      if (pos_ == count_) {
        if (ended_) return -1;
        int n = s_.ReadByte();
        if (n <= 0) {
          ended_ = true;
          return -1;
        }
        if (!s_.ReadExact(block_, static_cast<size_t>(n))) {
          ended_ = true;
          short_read_ = true;
          return -1;
        }
        count_ = n;
        pos_ = 0;
      }
      datum_ |= static_cast<uint32_t>(block_[pos_++]) << bits_;
      bits_ += 8;
    }
    int code = static_cast<int>(datum_ & static_cast<uint32_t>(mask_));
    datum_ >>= width_;
    bits_ -= width_;
    return code;
  }

  // The string of the next code: onto the pixel stack (painting) or its
  // length into run_ (checking). 1 when pixels came, 0 at the end of the
  // data, -1 on corrupt data.
  template <bool kCount>
  int NextString() {
    const int K = 1 << size_;
    for (;;) {
      int code = ReadCode();
      if (code < 0) return short_read_ ? -1 : 0;
      if (code > avail_) return -1;
      if (code == K + 1) return 0;
      if (code == K) {
        ResetTable();
        continue;
      }
      if (old_ < 0) {
        // A first code (right after the start or a clear) stands for its
        // own suffix, even the one code above the clear and end codes that
        // some encoders send there.
        if constexpr (kCount) run_ = 1;
        else stack_[sp_++] = suffix_[code];
        first_ = static_cast<uint8_t>(code);
        old_ = code;
        return 1;
      }
      const int incode = code;
      int pushed = 0;
      if (code == avail_) {
        if constexpr (!kCount) stack_[sp_++] = first_;
        pushed = 1;
        code = old_;
      }
      if constexpr (kCount) {
        // Painting pushes the chain below code by code and refuses the
        // string where the stack would overflow.
        if (pushed + length_[code] - 2 >= kMaxCodes - 1) return -1;
        run_ = pushed + length_[code];
      } else {
        while (code >= K) {
          if (sp_ >= kMaxCodes - 1) return -1;
          stack_[sp_++] = suffix_[code];
          code = prefix_[code];
        }
        first_ = suffix_[code];
        stack_[sp_++] = first_;
      }
      // A full table takes no more entries: encoders may go on with 12-bit
      // codes until they send the next clear (the "deferred clear").
      if (avail_ < kMaxCodes) {
        prefix_[avail_] = static_cast<uint16_t>(old_);
        suffix_[avail_] = first_;
        length_[avail_] = old_ == avail_ ? kEndlessString : length_[old_] + 1;
        avail_++;
        if ((avail_ & mask_) == 0 && avail_ < kMaxCodes) {
          width_++;
          mask_ += avail_;
        }
      }
      old_ = incode;
      return 1;
    }
  }

  GIFReader& r_;
  ImageStream& s_;
  const int size_;
  const bool interlaced_;
  int width_ = 0, mask_ = 0, avail_ = 0, old_ = -1;
  uint8_t first_ = 0;
  uint16_t prefix_[kMaxCodes] = {};
  uint8_t suffix_[kMaxCodes] = {};
  int length_[kMaxCodes] = {};  // of each code's string
  uint8_t stack_[kMaxCodes + 1] = {};
  int sp_ = 0;
  int run_ = 0;
  uint8_t block_[256] = {};
  int count_ = 0, pos_ = 0;
  uint32_t datum_ = 0;
  int bits_ = 0;
  bool ended_ = false, short_read_ = false;
};

bool SkipSubBlocks(ImageStream& s) {
  for (;;) {
    int n = s.ReadByte();
    if (n < 0) return false;
    if (n == 0) return true;
    if (!s.Skip(n)) return false;
  }
}

// Decodes frames from the current position. target -1 scans the whole file
// and fills the frame table; otherwise stops behind frame `target`. A check
// paints nothing (no canvas need exist): it finds whether the frames decode
// and how large an area under a frame must be saved.
bool DecodeGIFFrames(GIFReader& r, int target, bool paint) {
  ImageStream& s = *r.file;
  int64_t block_start = s.Tell();
  const bool scan = target == -1;
  for (;;) {
    uint32_t delay = 0;
    r.frame.disposal = 0;
    r.frame.transparent = -1;
    int c;
    for (;;) {
      c = s.ReadByte();
      if (c < 0 || c == 0x3B) {
        r.transparency = (r.frame.transparent >= 0 && r.alpha) ? 1 : 0;
        return true;
      }
      if (c == 0x2C) break;
      if (c != 0x21) continue;
      int label = s.ReadByte();
      if (label < 0) return false;
      if (label == 0xF9) {
        uint8_t buf[256] = {};
        for (;;) {
          int n = s.ReadByte();
          if (n < 0) return false;
          if (n == 0) break;
          if (!s.ReadExact(buf, static_cast<size_t>(n))) return false;
        }
        if (buf[0] & 1) r.frame.transparent = buf[3];
        delay = buf[1] + 256u * buf[2];
        r.frame.disposal = buf[0] >> 2;
      } else if (!SkipSubBlocks(s)) {
        return false;
      }
    }
    uint8_t d[9];
    if (!s.ReadExact(d, 9)) return false;
    r.frame.left = static_cast<int>(LoadLE16(d));
    r.frame.top = static_cast<int>(LoadLE16(d + 2));
    r.frame.width = static_cast<int>(LoadLE16(d + 4));
    r.frame.height = static_cast<int>(LoadLE16(d + 6));
    const uint8_t packed = d[8];
    if (scan) {
      GIFFrameEntry e;
      e.delay = delay;
      e.key_frame = (r.frame.left <= 0 && r.frame.top <= 0 && r.frame.left + r.frame.width >= r.width &&
                     r.frame.top + r.frame.height >= r.height && r.frame.transparent < 0 && r.frame.disposal != 3)
                        ? 1
                        : 0;
      e.position = block_start;
      try {
        if (r.frames.size() == r.frames.capacity()) r.frames.reserve(r.frames.size() + 4096);
        if (static_cast<size_t>(r.frame_counter) >= r.frames.size()) r.frames.resize(r.frame_counter + 1);
      } catch (const std::bad_alloc&) {
        return false;
      }
      r.frames[r.frame_counter] = e;
    }
    if (packed & 0x80) {
      bool ok;
      ReadGIFColorTable(s, r.local_palette, 2 << (packed & 7), ok);
      if (!ok) return false;
      r.current_palette = r.local_palette;
    }
    if (!paint) {
      if (r.frame.disposal == 3) {
        const Clip under = ClipFrame(r);
        if (!under.empty())
          r.saved_words = std::max(r.saved_words, static_cast<size_t>(under.x1 - under.x0) * (under.y1 - under.y0));
      }
    } else if (r.frame_counter == 0 && r.frame.transparent >= 0 && r.frame.disposal == 2) {
      if (!FillCanvas(r, r.current_palette[r.frame.transparent])) return false;
    } else if (r.frame.disposal == 3) {
      SaveUnderFrame(r);
    }
    int code_size = s.ReadByte();
    if (code_size < 0 || code_size > 8) return false;
    auto decoder = std::unique_ptr<LZWFrameDecoder>(
        new (std::nothrow) LZWFrameDecoder(r, code_size, (packed & 0x40) != 0));
    if (!decoder || !(paint ? decoder->Paint() : decoder->Check())) return false;
    r.frame_counter++;
    if (r.frame_counter == target + 1) {
      r.transparency = (r.frame.transparent >= 0 && r.alpha) ? 1 : 0;
      return true;
    }
    if (paint) DisposeGIFFrame(r);
    block_start = s.Tell();
    r.current_palette = r.global_palette;
  }
}

// The canvas and the saved area, made when the first frame is asked for:
// opening only checks the file. A new canvas starts as opening would have
// filled it, and any frame asked of it is decoded from the start.
bool MakeCanvas(GIFReader& r) {
  if (r.canvas) return true;
  const size_t bytes = CheckedImageBytes(r.width, r.height, 4);
  if (!bytes) return false;
  if (r.saved_words && !r.saved) {
    r.saved = ImageBuffer(r.saved_words * 4);
    if (!r.saved) return false;
  }
  r.canvas = ImageBuffer(bytes);
  r.frame_counter = kRestartNeeded;
  if (r.canvas && FillCanvas(r, (r.clear_canvas && r.alpha) ? 0u : r.global_palette[r.background])) return true;
  r.canvas = ImageBuffer();
  return false;
}

// Decodes frame n onto the canvas, from the nearest key frame at or before
// it unless the frames before it were decoded last.
bool DecodeToFrame(GIFReader& r, int32_t n) {
  if (!MakeCanvas(r)) return false;
  bool ok = true;
  if (r.frame_counter != n) {
    int k = n;
    while (k >= 0 && !r.frames[k].key_frame) k--;
    if (k < 0) {
      ok = FillCanvas(r, r.global_palette[r.background]) && r.file->Seek(r.data_start);
      r.frame_counter = 0;
    } else {
      ok = r.file->Seek(r.frames[k].position);
      r.frame_counter = k;
    }
    r.current_palette = r.global_palette;
  }
  if (!ok || !DecodeGIFFrames(r, n, true)) {
    r.frame_counter = kRestartNeeded;  // the canvas is half drawn: start over next time
    return false;
  }
  return true;
}

}  // namespace

GIFReader* OpenGIF(std::unique_ptr<ImageStream> file, int32_t* out_width, int32_t* out_height,
                   int32_t* out_frame_count, bool size_only, bool clear_canvas, bool alpha) {
  if (!file) return nullptr;
  std::unique_ptr<GIFReader> r(new (std::nothrow) GIFReader());
  if (!r) return nullptr;
  r->file = std::move(file);
  ImageStream& s = *r->file;
  uint8_t h[13];
  if (!s.ReadExact(h, 6) || (std::memcmp(h, "GIF87", 5) != 0 && std::memcmp(h, "GIF89", 5) != 0)) return nullptr;
  if (!s.ReadExact(h + 6, 7)) return nullptr;
  r->width = static_cast<int32_t>(LoadLE16(h + 6));
  r->height = static_cast<int32_t>(LoadLE16(h + 8));
  const uint8_t packed = h[10];
  r->background = h[11];
  if (size_only) {
    if (out_width) *out_width = r->width;
    if (out_height) *out_height = r->height;
    return nullptr;
  }
  r->alpha = alpha;
  r->clear_canvas = clear_canvas;
  if (!CheckedImageBytes(r->width, r->height, 4)) return nullptr;
  try {
    r->frames.reserve(4096);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (packed & 0x80) {
    bool ok;
    ReadGIFColorTable(s, r->global_palette, 2 << (packed & 7), ok);
    if (!ok) return nullptr;
  }
  r->data_start = s.Tell();
  if (!DecodeGIFFrames(*r, -1, false)) return nullptr;
  r->frame_count = r->frame_counter;
  r->frames.resize(static_cast<size_t>(r->frame_count));
  r->frame_counter = -1;
  if (out_width) *out_width = r->width;
  if (out_height) *out_height = r->height;
  if (out_frame_count) *out_frame_count = r->frame_count;
  return r.release();
}

uint32_t* LoadGIFFrame(GIFReader* r, int32_t n, int32_t* out_transparency) {
  // Frame -1 restarts the sequence: from the background at the data start,
  // every frame is decoded again.
  if (!r || n < -1 || n >= r->frame_count || !DecodeToFrame(*r, n)) return nullptr;
  const size_t row = static_cast<size_t>(r->width);
  auto* copy = static_cast<uint32_t*>(AllocImageBuffer(row * static_cast<size_t>(r->height) * 4));
  if (!copy) return nullptr;
  const uint32_t* canvas = r->canvas.get<uint32_t>();
  if (!ForEachRowBand(r->width, r->height, [&](int32_t y, int32_t rows) {
        std::memcpy(copy + y * row, canvas + y * row, row * static_cast<size_t>(rows) * 4);
      })) {
    FreeImageBuffer(copy);
    return nullptr;
  }
  DisposeGIFFrame(*r);
  r->current_palette = r->global_palette;
  if (out_transparency) *out_transparency = r->transparency;
  return copy;
}

uint32_t* TakeGIFFrame(GIFReader* r, int32_t n, int32_t* out_transparency) {
  if (!r || n < 0 || n >= r->frame_count || !DecodeToFrame(*r, n)) return nullptr;
  r->current_palette = r->global_palette;
  if (out_transparency) *out_transparency = r->transparency;
  return static_cast<uint32_t*>(r->canvas.release());
}

uint32_t GetGIFFrameDelay(const GIFReader* r, int32_t n) {
  if (!r || n < 0 || n >= r->frame_count) return 0;
  return r->frames[n].delay * 10;
}

void CloseGIF(GIFReader* reader) { delete reader; }

}  // namespace ov
