/*
 * Presets a gradient's shape values and hands drawing to the one installed renderer.
 */
#include "graphics/gradient_def.h"

#include "runtime/console.h"

namespace ov {

namespace {
GradientRenderer g_renderer = nullptr;
}  // namespace

// Colours, stopCount and angle must be set by the caller.
void InitGradientSettings(GradientDef* def) {
  def->type = GRADIENT_LINEAR;
  def->centreX = 0.5;
  def->centreY = 0.5;
  def->balance = 0.5;
  def->border = 0.0;
}

void SetGradientRenderer(GradientRenderer renderer) { g_renderer = renderer; }

void DrawGradient(BitmapHandle* bitmap, int32_t x, int32_t y, int32_t width, int32_t height, const GradientDef* def) {
  if (!bitmap) {
    PrintF("ERROR! DRAWGRADIENT() CALLED WITH DST=NULL!\n");
    return;
  }
  // Unlike a null bitmap, a missing renderer or definition and an empty rectangle are skipped
  // without a message.
  if (g_renderer && def && width > 0 && height > 0) g_renderer(bitmap, x, y, width, height, def);
}

}  // namespace ov
