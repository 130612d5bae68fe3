// Gradient and textured brushes and background pictures: the creation
// commands of both groups and the reading of their gradient arguments.
#pragma once

#include <cstdint>

#include "graphics/gradient_def.h"

namespace ov {

struct VMState;

// Reads the angle at `index` (linear and conical gradients) and an optional
// table after it (centre, balance, border and colour stops); the type is
// already in `def`. Types 0 and 1 are linear gradients at 0 and 90 degrees.
int32_t ParseGradientTable(VMState* L, int index, GradientDef* def);

int32_t CreateGradientBrushCommand(VMState* L);
int32_t CreateTexturedBrushCommand(VMState* L);
int32_t CreateGradientBGPicCommand(VMState* L);
int32_t CreateTexturedBGPicCommand(VMState* L);

}  // namespace ov
