// A display adapter in the test process: it keeps its bitmaps in plain
// memory and logs every call, so tests can see what the bitmap layer asks.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/display_adapter.h"

namespace ov {

// The adapter's entries are plain function pointers without an object argument, so the static
// callbacks reach the log and the counter through current_. Only one FakeAdapter can therefore be
// in use at a time.
class FakeAdapter {
 public:
  struct Bitmap {
    int32_t kind;
    int32_t width, height;
    int32_t bytesPerRow;
    std::vector<uint8_t> pixels;
  };

  DisplayAdapter adapter{};
  std::vector<std::string> log;
  // Bitmaps made and not yet freed, by either of the two free calls; 0 at the end of a test means
  // that nothing leaked.
  int32_t live = 0;

  FakeAdapter() { current_ = this; }
  ~FakeAdapter() {
    // The active table is a member of this object, so it has to be withdrawn before the object
    // goes away.
    SetActiveDisplayAdapter(nullptr);
    current_ = nullptr;
  }

  // Has to run before the first bitmap is made, since Make and Lock work out the bytes per pixel
  // from the pixel format stored here.
  void Install(uint32_t flags, int32_t pixelFormat, uint32_t bltCapabilities = 0) {
    adapter.flags = flags;
    adapter.pixelFormat = pixelFormat;
    adapter.bltCapabilities = bltCapabilities;
    adapter.AllocBitMap = &Alloc;
    adapter.FreeBitMap = &Free;
    adapter.LockBitMap = &Lock;
    adapter.UnLockBitMap = &Unlock;
    adapter.GetBitMapAttr = &Attr;
    adapter.FreeVideoBitMap = &FreeVideo;
    adapter.DoVideoBitMapMethod = &Method;
    adapter.CreateVideoBitmap = &CreateVideo;
    adapter.BltBitMap = &Blt;
    adapter.RectFill = &Fill;
    adapter.WritePixel = &Write;
    adapter.Line = &DrawLine;
    SetActiveDisplayAdapter(&adapter);
  }

  uint8_t* PixelsOf(void* bitmap) { return static_cast<Bitmap*>(bitmap)->pixels.data(); }

 private:
  static inline FakeAdapter* current_ = nullptr;

  // Shared by Alloc and CreateVideo. Kind 0 takes its pixel size from the adapter's format, other
  // kinds use one byte per pixel.
  static Bitmap* Make(int32_t kind, int32_t width, int32_t height) {
    auto* b = new Bitmap{kind, width, height, 0, {}};
    const int32_t bpp = kind == 0 ? PixelFormatBytes(current_->adapter.pixelFormat) : 1;
    // Rows are padded to a multiple of four pixels: width 5 at 4 bytes per pixel gives 8 * 4 = 32
    // bytes. Code that confuses width with row length thus shows up for widths that are not a
    // multiple of four.
    b->bytesPerRow = ((width + 3) & ~3) * bpp;
    // The pixels start as zero whatever the caller's clear argument says; that argument only
    // reaches the log.
    b->pixels.assign(static_cast<size_t>(b->bytesPerRow) * height, 0);
    ++current_->live;
    return b;
  }
  static void* Alloc(int32_t kind, int32_t width, int32_t height, int32_t clear, const AdapterTag* tags) {
    std::string t;
    // The tag list ends at the entry whose tag is 0, and a null list counts as empty. Only the tag
    // numbers are logged.
    for (const AdapterTag* p = tags; p && p->tag; ++p) t += (t.empty() ? "" : ",") + std::to_string(p->tag);
    current_->log.push_back("alloc " + std::to_string(kind) + " " + std::to_string(width) + "x" +
                            std::to_string(height) + " clear " + std::to_string(clear) + " tags " +
                            (t.empty() ? "none" : t));
    return Make(kind, width, height);
  }
  static void Free(void* bitmap) {
    current_->log.push_back("free");
    --current_->live;
    delete static_cast<Bitmap*>(bitmap);
  }
  // Does the same as Free but logs other words, so a test can tell which of the two was called.
  static void FreeVideo(void* bitmap) {
    current_->log.push_back("free video");
    --current_->live;
    delete static_cast<Bitmap*>(bitmap);
  }
  static uintptr_t Lock(void* bitmap, int32_t mode, AdapterLockInfo* info, uintptr_t) {
    auto* b = static_cast<Bitmap*>(bitmap);
    current_->log.push_back("lock mode " + std::to_string(mode));
    const int32_t bpp = b->kind == 0 ? PixelFormatBytes(current_->adapter.pixelFormat) : 1;
    info->pixels = b->pixels.data();
    // The row length is given in pixels, not bytes, and includes the padding.
    info->rowLength = b->bytesPerRow / bpp;
    info->width = b->width;
    info->height = b->height;
    // The lock handle is the bitmap's address with the lowest bit set. It is never zero and
    // differs from the bitmap pointer, so the two cannot be swapped unnoticed.
    return reinterpret_cast<uintptr_t>(b) | 1u;
  }
  static void Unlock(uintptr_t) { current_->log.push_back("unlock"); }
  // Attribute queries leave no entry in the log; unknown attributes answer 0.
  static int32_t Attr(void* bitmap, int32_t attribute, uintptr_t) {
    auto* b = static_cast<Bitmap*>(bitmap);
    switch (attribute) {
      case 0: return b->width;
      case 1: return b->height;
      case 2: return b->bytesPerRow;
      default: return 0;
    }
  }
  static uintptr_t Method(void*, int32_t method, int32_t argument) {
    current_->log.push_back("method " + std::to_string(method) + " " + std::to_string(argument));
    return 77;
  }
  static void* CreateVideo(int32_t width, int32_t height, uint32_t flags, uintptr_t* adapterWord,
                           const VideoBitmapSource*) {
    current_->log.push_back("video " + std::to_string(width) + "x" + std::to_string(height) + " flags " +
                            std::to_string(flags));
    *adapterWord = 0;
    // Kind 0, so a video bitmap gets the adapter's pixel format and is counted in live like the
    // others.
    return Make(0, width, height);
  }
  // No pixels are copied: the call is logged and reported as done with 1. Mask and alpha channel
  // appear only as present or not.
  static int32_t Blt(void* src, void* dst, BltBitMapParams* p, uint32_t flags, uintptr_t) {
    current_->log.push_back("blt " + std::to_string(p->sourceX) + "," + std::to_string(p->sourceY) + " -> " +
                            std::to_string(p->destX) + "," + std::to_string(p->destY) + " " +
                            std::to_string(p->width) + "x" + std::to_string(p->height) + " mask " +
                            (p->mask ? "1" : "0") + " alpha " + (p->alphaChannel ? "1" : "0") + " flags " +
                            std::to_string(flags));
    return 1;
  }
  static int32_t Fill(void*, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, uint32_t flags,
                      uintptr_t) {
    // Large enough for the longest line: four numbers of up to 11 characters, eight hex digits,
    // ten digits of flags and the fixed words.
    char buf[128];
    std::snprintf(buf, sizeof buf, "fill %d,%d %dx%d colour %08x flags %u", x, y, w, h, colour, flags);
    current_->log.push_back(buf);
    return 1;
  }
  static int32_t Write(void*, int32_t x, int32_t y, uint32_t colour, uint32_t flags, uintptr_t) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "pixel %d,%d colour %08x flags %u", x, y, colour, flags);
    current_->log.push_back(buf);
    return 1;
  }
  static int32_t DrawLine(void*, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, uint32_t flags,
                          uintptr_t) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "line %d,%d-%d,%d colour %08x flags %u", x1, y1, x2, y2, colour, flags);
    current_->log.push_back(buf);
    return 1;
  }
};

}  // namespace ov
