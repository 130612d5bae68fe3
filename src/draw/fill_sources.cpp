#include "draw/fill_sources.h"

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
  InitGradientSettings(def);
  def->stopCount = 0;
  def->type = type;
  def->angle = 0;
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
  if (brush.IsAutomatic()) return ERR_FINDARRAY;
  SetErrorNumber(brush.number);
  return ERR_FINDBRUSH;
}

}  // namespace ov
