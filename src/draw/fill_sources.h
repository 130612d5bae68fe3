// What the draw group's gradient and texture fills need of the picture
// subsystem: the reader of a gradient definition's further arguments, which
// the picture subsystem installs, and the texture brush.
#pragma once

#include <cstdint>

#include "graphics/bitmap.h"
#include "graphics/gradient_def.h"
#include "runtime/object_header.h"

namespace ov {

struct VMState;

// Reads the gradient definition from argument `index` on (the angle, then
// an options table) into a definition whose type and colours are set.
// Answers 0 or an ERR_ code.
using GradientArgumentReader = int32_t (*)(VMState* L, int index, GradientDef* def);
void SetGradientArgumentReader(GradientArgumentReader reader);
int32_t ReadGradientArguments(VMState* L, int index, GradientDef* def);

// The bitmap of a texture brush, scaled to (int)(|scaleX| w) x (int)(|scaleY| h)
// when a scale is not +-1 (a scaled size below 1: no bitmap). *owned tells
// whether the caller frees the bitmap. Answers 0, the brush lookup's or the
// scaler's error. A source set here takes the place of the brush list.
using TextureBrushSource = int32_t (*)(VMState* L, const ObjectID& brush, double scaleX, double scaleY,
                                       BitmapHandle** bitmap, int32_t* width, int32_t* height, bool* owned);
void SetTextureBrushSource(TextureBrushSource source);
int32_t GetTextureBrush(VMState* L, const ObjectID& brush, double scaleX, double scaleY, BitmapHandle** bitmap,
                        int32_t* width, int32_t* height, bool* owned);

}  // namespace ov
