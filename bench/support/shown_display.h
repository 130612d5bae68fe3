// A display record shown as itself, 64 x 64 pixels with a picture of its
// own, made current: what commands that draw into a selected brush need of
// a display when no X server runs.
#pragma once

#include "display/display_list.h"
#include "display/display_record.h"
#include "graphics/bitmap.h"
#include "os/os_memory.h"
#include "pictures/bgpic_record.h"

namespace ov::bench {

struct ShownDisplay {
  Display* display = nullptr;
  BGPic picture{};

  ShownDisplay() {
    display = static_cast<Display*>(OSAlloc(sizeof(Display), 1));
    display->output_kind = OUTPUT_DISPLAY;
    display->state = DISPSTATE_OPEN;
    display->width = 64;
    display->height = 64;
    display->background_buffer = CreateBitmap(64, 64, 0, nullptr);
    SetBGPicBitmaps(&picture, OBJ_BGPIC, nullptr, 0, nullptr, CreateBitmap(64, 64, 0, nullptr), nullptr, nullptr, 64,
                    64, true);
    display->bgpic = &picture;
    CurrentDisplay = display;
  }
};

}  // namespace ov::bench
