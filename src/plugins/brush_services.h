// The brush entries of the plugin interface record reach brushes through
// these services, which the brush group installs when it opens, before any
// plugin is loaded.
#pragma once

#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

struct BitmapHandle;
struct ImageHandle;
struct VMState;

struct PluginBrushServices {
  // 1 with the outputs filled, 0 for a missing, hardware or vector brush.
  int32_t (*get_brush_bitmaps)(VMState* L, const ObjectID& id, BitmapHandle** bitmap, BitmapHandle** mask,
                               BitmapHandle** alpha, int32_t* width, int32_t* height);
  // A new raster brush (or a vector one with a source image); the id is
  // written back when automatic. 0 or ERR_MEM (the caller keeps its planes).
  int32_t (*add_brush)(ObjectID* id, bool vector, int32_t width, int32_t height, ImageHandle* image,
                       BitmapHandle* bitmap, uint32_t transparent_colour, BitmapHandle* mask, BitmapHandle* alpha);
  // Frees a brush of that number; a missing one is no error.
  int32_t (*free_brush)(VMState* L, const ObjectID& id);
};
void SetPluginBrushServices(const PluginBrushServices& services);

}  // namespace ov
