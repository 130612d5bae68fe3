// The layers command group.
#pragma once

#include <cstdint>

namespace ov {

struct BGPic;
struct VMState;

// Installs the layer engine's entries into the picture code's record.
void InstallLayerEngine();
// The checks every layer command makes first; the picture whose layers it
// works on.
int32_t LayerCommandChecks(BGPic** out);
// GetAttribute for layers.
int32_t LayerAttribute(VMState* L, int32_t attribute);

}  // namespace ov
