/*
 * Holds one process-wide copy of the layer entries, null until set.
 */
#include "pictures/layer_engine.h"

namespace ov {

namespace {
LayerEngine g_engine{};
}  // namespace

void SetLayerEngine(const LayerEngine& engine) { g_engine = engine; }
const LayerEngine& GetLayerEngine() { return g_engine; }

}  // namespace ov
