// Runs a renderer on its own, the way the transition driver calls it,
// against plain bitmaps: a new and an old picture whose every pixel names
// its picture and its place, and a screen bitmap as the output target.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "../graphics/bitmap_fixtures.h"
#include "renderer_driver.h"
#include "display/display_record.h"
#include "fx/fx_renderers.h"
#include "fx/fx_state.h"
#include "graphics/kernels/pixel_layouts.h"
#include "graphics/safe_blt.h"
#include "os/os_memory.h"
#include "pictures/output_target.h"

namespace ov::fxtest {

// A pixel tells its picture (tag) and its place. 32-bit pixels hold places
// below 2048, 16-bit ones below 128.
enum class Tag : uint32_t { None = 0, Old = 1, New = 2 };
inline bool Wide(int32_t format) { return format >= PIXFMT_ARGB32; }
inline uint32_t Pixel(int32_t format, Tag tag, int32_t x, int32_t y) {
  if (Wide(format)) return (static_cast<uint32_t>(tag) << 22) | (static_cast<uint32_t>(y) << 11) | static_cast<uint32_t>(x);
  return (static_cast<uint32_t>(tag) << 14) | ((static_cast<uint32_t>(y) & 127) << 7) | (static_cast<uint32_t>(x) & 127);
}
inline Tag TagOf(int32_t format, uint32_t raw) {
  return static_cast<Tag>(Wide(format) ? (raw >> 22) & 3 : (raw >> 14) & 3);
}
inline uint32_t NewPixel(int32_t x, int32_t y, int32_t format = PIXFMT_ARGB32) { return Pixel(format, Tag::New, x, y); }
inline uint32_t OldPixel(int32_t x, int32_t y, int32_t format = PIXFMT_ARGB32) { return Pixel(format, Tag::Old, x, y); }

// Where the area lies on the target; a target size of 0 means the area's.
struct Placement {
  int32_t x = 0, y = 0;
  int32_t targetWidth = 0, targetHeight = 0;
  int32_t format = PIXFMT_ARGB32;
};

inline BitmapPtr PictureOf(int32_t w, int32_t h, int32_t format, Tag tag) {
  BitmapPtr bm = MakeBitmap(w, h, format);
  SetRawPixels(bm.get(), [&](int32_t x, int32_t y) { return Pixel(format, tag, x, y); });
  return bm;
}

// The raw pixels of a bitmap, row after row.
inline std::vector<uint32_t> PixelsOf(const BitmapHandle* bm) { return RawPixels(bm); }

struct FxRun {
  BitmapPtr newImage, oldImage, screen;
  Placement at;
  RendererDriver driver;
  TransitionFxState& state = driver.state;

  FxRun(int32_t effect, int32_t w, int32_t h, int32_t speed, int32_t parameter = 0, Placement placement = {})
      : at(placement) {
    if (at.targetWidth == 0) at.targetWidth = w;
    if (at.targetHeight == 0) at.targetHeight = h;
    newImage = PictureOf(w, h, at.format, Tag::New);
    oldImage = PictureOf(w, h, at.format, Tag::Old);
    // The screen shows the old picture in the area and nothing around it.
    screen = MakeBitmap(at.targetWidth, at.targetHeight, at.format);
    SetRawPixels(screen.get(), [&](int32_t sx, int32_t sy) {
      const int32_t x = sx - at.x, y = sy - at.y;
      return x >= 0 && y >= 0 && x < w && y < h ? Pixel(at.format, Tag::Old, x, y) : 0;
    });
    driver.Attach(effect, w, h, speed, parameter, newImage.get(), oldImage.get(), screen.get(), at.format, at.x,
                  at.y);
  }

  int32_t Prepare() { return driver.Prepare(); }
  int32_t Next() {
    int32_t done = 0;
    EXPECT_EQ(driver.Step(&done), 0);
    return done;
  }
  void Seek(int32_t n) { EXPECT_EQ(driver.SeekTo(n), 0); }
  // Plays frames until the effect says it is done; the number of frames.
  int32_t PlayToEnd(int32_t limit = 100000) {
    int32_t frames = 0;
    while (frames < limit) {
      ++frames;
      if (Next() != 0) break;
    }
    return frames;
  }
  uint32_t At(int32_t x, int32_t y) const { return RawPixel(screen.get(), at.x + x, at.y + y); }
  std::vector<uint32_t> Screen() const { return PixelsOf(screen.get()); }
  // Clears the whole screen, so that the next frame shows only what it draws.
  void Blank() {
    BitmapLock lock{};
    if (!LockBitmapPixels(screen.get(), 0, &lock)) return;
    for (int32_t y = 0; y < lock.height; ++y)
      std::memset(static_cast<uint8_t*>(lock.pixels) + static_cast<intptr_t>(y) * lock.rowLength * lock.bytesPerPixel,
                  0, static_cast<size_t>(lock.width) * static_cast<size_t>(lock.bytesPerPixel));
    UnlockBitmapPixels(&lock);
  }
};

// What the screen's pixel (x, y) of the area should be.
using Expected = std::function<uint32_t(int32_t x, int32_t y)>;

inline void ExpectScreen(const FxRun& run, const Expected& expected) {
  int32_t wrong = 0;
  for (int32_t y = 0; y < run.state.height; ++y)
    for (int32_t x = 0; x < run.state.width; ++x)
      if (run.At(x, y) != expected(x, y) && wrong++ < 4) ADD_FAILURE() << "pixel " << x << "," << y;
  EXPECT_EQ(wrong, 0);
}

// The screen after the first frame of each effect on a w x h area.
struct FirstFrame {
  int32_t effect;
  Expected expected;
};
inline void ExpectFirstFrames(int32_t w, int32_t h, int32_t speed, const std::vector<FirstFrame>& cases) {
  for (const FirstFrame& c : cases) {
    SCOPED_TRACE(c.effect);
    FxRun run(c.effect, w, h, speed);
    ASSERT_EQ(run.Prepare(), 0);
    run.Next();
    ExpectScreen(run, c.expected);
  }
}

}  // namespace ov::fxtest
