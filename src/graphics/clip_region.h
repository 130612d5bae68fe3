// The clip-region record: a rectangle of the output target, or any shape
// given by a mask, that limits where drawing may draw. The graphics group
// keeps the list and the commands; every blit reads the record.
#pragma once

#include <cstdint>

#include "graphics/clip_rect.h"
#include "runtime/object_header.h"

namespace ov {

struct BitmapHandle;

struct ClipRegion {
  ObjectHeader header;  // type OBJ_CLIPREGION
  int32_t x, y, width, height;
  BitmapHandle* mask;  // a region that is not a plain rectangle; owned
  int32_t mask_bytes_per_row;
  uint32_t pending_free;  // freed by the script while a layer still uses it
  uint32_t locked;
  uint32_t copy;  // a private transformed copy made for a layer; not listed
};

inline ClipRect ClipRegionRect(const ClipRegion& region) {
  return ClipRect{region.x, region.y, region.width, region.height};
}

}  // namespace ov
