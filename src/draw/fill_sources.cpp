/*
 * Reads gradient arguments and finds texture bitmaps for the fills. Each job has a replaceable
 * function pointer which, once set, handles the whole request; until then a built-in path does the
 * work. Both pointers are shared by all callers, so setting one changes every later request.
 */
#include "draw/fill_sources.h"

#include <cmath>

#include "display/display_list.h"
#include "display/display_record.h"
#include "imaging/bitmap_scaling.h"
#include "pictures/brush_record.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {
GradientArgumentReader g_gradientReader = nullptr;
TextureBrushSource g_textureSource = nullptr;
}  // namespace

void SetGradientArgumentReader(GradientArgumentReader reader) { g_gradientReader = reader; }

int32_t ReadGradientArguments(VMState* L, int index, GradientDef* def) {
  if (g_gradientReader) return g_gradientReader(L, index, def);
  // Until the picture subsystem reads whole definitions: the angle alone.
  const uint32_t type = def->type;
  // The type is saved before this reset and put back after it.
  InitGradientSettings(def);
  def->stopCount = 0;
  def->type = type;
  def->angle = 0;
  // Types 0 and 1 become linear gradients at 0 and 90 degrees and a radial one keeps angle 0; in
  // these cases the angle argument is not read.
  if (type == 0 || type == 1) {
    def->angle = type == 1 ? 90 : 0;
    def->type = GRADIENT_LINEAR;
  } else if (type != GRADIENT_RADIAL) {
    def->angle = NumberToInt32(OptArgNumber(L, index, 0));
  }
  return 0;
}

void SetTextureBrushSource(TextureBrushSource source) { g_textureSource = source; }

int32_t GetTextureBrush(VMState* L, const ObjectID& brush, double scaleX, double scaleY, BitmapHandle** bitmap,
                        int32_t* width, int32_t* height, bool* owned) {
  if (g_textureSource) return g_textureSource(L, brush, scaleX, scaleY, bitmap, width, height, owned);
  *bitmap = nullptr;
  *width = *height = 0;
  *owned = false;
  BrushRecord* b = nullptr;
  if (int32_t err = GetBrush(L, brush, &b, 0)) return err;
  // The sign does not matter, so a mirrored brush counts as unscaled. The caller gets the brush's
  // own bitmap, and *owned stays false so that it is not freed.
  if (std::fabs(scaleX) == 1 && std::fabs(scaleY) == 1) {
    *bitmap = b->bitmap;
    *width = b->width;
    *height = b->height;
    return 0;
  }
  const auto w = static_cast<int32_t>(std::fabs(scaleX) * b->width);
  const auto h = static_cast<int32_t>(std::fabs(scaleY) * b->height);
  // Sizes are cut toward zero: 5 pixels at 0.5 give 2, at 0.1 give 0. The latter is a success with
  // a null bitmap, so callers must check the bitmap as well as the result.
  if (w < 1 || h < 1) return 0;
  const Display* d = CurrentDisplay;
  BitmapHandle* scaled = nullptr;
  if (int32_t err = ScaleBitmap(b->bitmap, nullptr, nullptr, 0, 0, nullptr, b->width, b->height, w, h,
                                d && d->smooth_scale ? 1 : 0, nullptr, &scaled, nullptr, nullptr))
    return err;
  *bitmap = scaled;
  *width = w;
  *height = h;
  *owned = true;
  return 0;
}

}  // namespace ov
