// One transition rendered offscreen for the renderer-family tests: an old
// and a new picture of known colours, a screen bitmap as the target, and the
// renderer driven through its phases as the driver drives it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "../graphics/bitmap_fixtures.h"
#include "renderer_driver.h"
#include "display/display_record.h"
#include "fx/fx_renderers.h"
#include "fx/fx_state.h"
#include "graphics/pixel_ops.h"
#include "graphics/safe_blt.h"
#include "os/os_memory.h"
#include "pictures/output_target.h"

namespace ov::fxtest {

// Pixel colours of the pictures, as 0xRRGGBB.
inline uint32_t NewColour(int32_t x, int32_t y) {
  return 0xC00000u | (static_cast<uint32_t>(y & 0x3F) << 10) | (static_cast<uint32_t>(x & 0x3F) << 2);
}
inline constexpr uint32_t kOldColour = 0x2040F8;

struct FamilyRun {
  BitmapPtr newImage, oldImage, screen, mask;
  int32_t format;
  RendererDriver driver;
  TransitionFxState& state = driver.state;

  FamilyRun(int32_t effect, int32_t w, int32_t h, int32_t speed, int32_t parameter = 0,
            int32_t pixelFormat = PIXFMT_ARGB32)
      : format(pixelFormat) {
    newImage = MakeBitmap(w, h, format);
    SetRawPixels(newImage.get(), [&](int32_t x, int32_t y) { return ARGBToPixel(NewColour(x, y), format, false); });
    oldImage = MakeBitmap(w, h, format, ARGBToPixel(kOldColour, format, false));
    screen = MakeBitmap(w, h, format, ARGBToPixel(kOldColour, format, false));
    driver.Attach(effect, w, h, speed, parameter, newImage.get(), oldImage.get(), screen.get(), format);
  }

  int32_t Prepare() { return driver.Prepare(); }
  int32_t Next() {
    int32_t done = 0;
    EXPECT_EQ(driver.Step(&done), 0);
    return done;
  }
  // Plays to the end: the number of frames until done, at most `limit`.
  int32_t PlayAll(int32_t limit) {
    int32_t frames = 0;
    while (frames < limit) {
      ++frames;
      if (Next() != 0) break;
    }
    return frames;
  }
  uint32_t Shown(int32_t x, int32_t y) const { return PixelToARGB(RawPixel(screen.get(), x, y), format, false) & 0xFFFFFF; }
  // Shown() of every pixel of the screen, row after row.
  std::vector<uint32_t> ShownAll() const {
    std::vector<uint32_t> colours = RawPixels(screen.get());
    for (uint32_t& c : colours) c = PixelToARGB(c, format, false) & 0xFFFFFF;
    return colours;
  }
  // Pixels of the screen that differ from the new picture.
  int32_t WrongPixels() const {
    int32_t wrong = 0;
    for (int32_t y = 0; y < state.height; ++y)
      for (int32_t x = 0; x < state.width; ++x)
        if (Shown(x, y) != PixelToARGB(ARGBToPixel(NewColour(x, y), format, false), format, false) ) ++wrong;
    return wrong;
  }
  // Gives the new picture a mask: set where `inside` answers true.
  template <typename Inside>
  void AddMask(Inside inside) {
    mask.reset(CreateMask(newImage.get(), state.width, state.height, true, nullptr, 0));
    for (int32_t y = 0; y < state.height; ++y)
      for (int32_t x = 0; x < state.width; ++x)
        if (inside(x, y)) WriteBitmapPixel(mask.get(), x, y, MASKVISIBLE, true);
    state.newMask = mask.get();
  }
};

// Distance between two colours: the largest channel difference.
inline int32_t ColourDistance(uint32_t a, uint32_t b) {
  int32_t d = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const int32_t diff = std::abs(static_cast<int32_t>((a >> shift) & 0xFF) - static_cast<int32_t>((b >> shift) & 0xFF));
    if (diff > d) d = diff;
  }
  return d;
}

// Every frame's screen of an effect drawn through a coverage mask over a
// 70x50 area at (5, 7) of a larger screen whose pixels are neither
// picture's, or which shows the old picture over the area as the driver
// says, the new picture plain, through a mask or through an alpha channel.
// A run replaying frames (`seeking`) draws every frame whole; a shown run
// draws only what changed since the frame before, or since the old picture.
inline std::vector<std::vector<uint32_t>> FrameScreens(int32_t effect, int32_t format, int32_t planes, bool replaying,
                                                       bool oldShown = false) {
  constexpr int32_t kW = 70, kH = 50, kScreenW = 90, kScreenH = 70;
  BitmapPtr newImage = MakeBitmap(kW, kH, format), oldImage = MakeBitmap(kW, kH, format);
  BitmapPtr screen = MakeBitmap(kScreenW, kScreenH, format, ARGBToPixel(0x10E020, format, false));
  BitmapPtr mask, alpha;
  SetRawPixels(newImage.get(), [&](int32_t x, int32_t y) { return ARGBToPixel(NewColour(x, y), format, false); });
  const auto oldPixel = [&](int32_t x, int32_t y) {
    return ARGBToPixel(0x2040F8u ^ static_cast<uint32_t>(x * 3 + y * 5), format, false);
  };
  SetRawPixels(oldImage.get(), oldPixel);
  if (oldShown) {
    const std::vector<uint32_t> around = RawPixels(screen.get());
    SetRawPixels(screen.get(), [&](int32_t x, int32_t y) {
      const bool inside = x >= 5 && y >= 7 && x < 5 + kW && y < 7 + kH;
      return inside ? oldPixel(x - 5, y - 7) : around[static_cast<size_t>(y * kScreenW + x)];
    });
  }
  RendererDriver driver;
  driver.Attach(effect, kW, kH, 7, 0, newImage.get(), oldImage.get(), screen.get(), format, 5, 7);
  driver.state.targetShowsOld = oldShown ? 1 : 0;
  if (planes == 1) {
    mask.reset(CreateMask(newImage.get(), kW, kH, true, nullptr, 0));
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x)
        if ((x * 7 + y * 3) % 5 != 0) WriteBitmapPixel(mask.get(), x, y, MASKVISIBLE, true);
    driver.state.newMask = mask.get();
  } else if (planes == 2) {
    alpha.reset(CreateAlphaChannel(kW, kH, true, nullptr, 0));
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) PlaneBytesOf(alpha.get())[y * PlaneRowBytes(alpha.get()) + x] = static_cast<uint8_t>(x * 4 + y);
    driver.state.newAlpha = alpha.get();
  }
  std::vector<std::vector<uint32_t>> frames;
  std::srand(1);  // the dissolve's thresholds alike in every run
  EXPECT_EQ(driver.Prepare(), 0);
  driver.state.seeking = replaying ? 1 : 0;
  int32_t done = 0;
  while (done == 0 && frames.size() < 2000) {
    EXPECT_EQ(driver.Step(&done), 0);
    frames.push_back(RawPixels(screen.get()));
  }
  return frames;
}

}  // namespace ov::fxtest
