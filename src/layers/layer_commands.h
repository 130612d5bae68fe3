// The layers command group.
#pragma once

#include <cstdint>

namespace ov {

struct VMState;

// Installs the layer engine's entries into the picture code's record.
void InstallLayerEngine();
// GetAttribute for layers.
int32_t LayerAttribute(VMState* L, int32_t attribute);

}  // namespace ov
