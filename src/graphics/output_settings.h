// The three settings of the output selection that steer what blits write
// into a selected mask or alpha channel: the mask mode, the alpha intensity
// and the combination mode of a brush selected together with its planes.
// The mask mode and the alpha intensity are runtime attributes 4 and 6,
// answered by the graphics group's setter and getter below.
#pragma once

#include <cstdint>

#include "graphics/pixel_ops.h"  // MaskMode
#include "runtime/runtime_attrs.h"

namespace ov {
inline constexpr int32_t kVanillaCopy = -1;  // alpha intensity: full

int32_t GetMaskMode();
int32_t GetAlphaIntensity();
int32_t GetComboMode();
void SetComboMode(int32_t mode);

// Runtime-attribute handlers of tags 4 and 6; non-zero when the tag is
// theirs.
int SetGraphicsRuntimeAttr(VMState* state, int32_t tag, RuntimeAttrValue value);
int GetGraphicsRuntimeAttr(VMState* state, int32_t tag, void* out);

// Back to the start values (mask mode 0, intensity 128, combination 0).
void ResetOutputSettings();

}  // namespace ov
