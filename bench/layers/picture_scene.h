// A 1920 x 1080 picture without a display (the fallback display record
// lends SafeBlt its role), with a background and a destination bitmap of
// that size, for the compositor's benchmarks.
#pragma once

#include <cstring>

#include "display/display_record.h"
#include "graphics/bitmap.h"
#include "graphics/safe_blt.h"
#include "graphics/soft_pixel_bitmap.h"
#include "pictures/bgpic_record.h"
#include "pictures/output_target.h"

namespace bench {

constexpr int32_t kW = 1920, kH = 1080;

struct PictureScene {
  ov::Display fallback{};
  ov::BGPic pic{};
  ov::BitmapHandle* background = nullptr;
  ov::BitmapHandle* dest = nullptr;

  // The pixel format stays ARGB until Done().
  PictureScene() {
    ov::InstallOutputServices();
    std::memset(static_cast<void*>(&fallback), 0, sizeof(fallback));
    fallback.output_kind = ov::OUTPUT_SELECTION;
    ov::SetFallbackDisplay(&fallback);
    std::memset(static_cast<void*>(&pic), 0, sizeof(pic));
    ov::NewLayerList(&pic.layers);
    ov::SetConfiguredPixelFormat(ov::PIXFMT_ARGB32);
    background = ov::CreateBitmap(kW, kH, 0, nullptr);
    dest = ov::CreateBitmap(kW, kH, 0, nullptr);
    pic.display.bitmap = pic.drawing.bitmap = background;
    pic.display_width = pic.drawing_width = kW;
    pic.display_height = pic.drawing_height = kH;
  }
  void Done() { ov::SetConfiguredPixelFormat(-1); }
  ~PictureScene() {
    ov::DeleteBitmap(background);
    ov::DeleteBitmap(dest);
    ov::SetFallbackDisplay(nullptr);
  }
  PictureScene(const PictureScene&) = delete;
  PictureScene& operator=(const PictureScene&) = delete;
};

}  // namespace bench
