// The option-table keys that LoadBrush and LoadBGPic share. A command reads
// its table as ReadPictureKeyingKeys, its own keys, ReadPictureScalingKeys.
#pragma once

#include <cstdint>

#include "vm/vm.h"

namespace ov {

struct PictureLoadOptions {
  int64_t transparency = -1;  // colour key, -1 none
  bool load_alpha = false;
  bool load_transparency = false;
  int32_t scale_width = 0, scale_height = 0;
  bool smooth = false;
  char loader[256] = "";
  char adapter[256] = "";
};

// "transparency", "loadalpha" and "loadtransparency" of the table at `index`.
void ReadPictureKeyingKeys(VMState* L, int index, PictureLoadOptions* o);
// "scalewidth", "scaleheight", "smoothscale", "loader" and "adapter"; then
// ERR_WRONGUSAGE when "loadalpha" and "loadtransparency" are both set or
// "loadtransparency" comes with a colour key, else 0.
int32_t ReadPictureScalingKeys(VMState* L, int index, PictureLoadOptions* o);

}  // namespace ov
