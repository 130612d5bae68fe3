// What the layer engine asks of the text subsystem for text layers: the
// edge image that borders them, and their text laid out anew when the layer
// is scaled or turned.
#pragma once

#include <cstdint>

#include "layers/layer_model.h"

namespace ov {

struct BitmapHandle;
struct VMState;

// The edge of a text layer's view: its coverage grown by edgeSize pixels
// on every side (one more right and below), in the edge colour; placed
// (offsetX, offsetY) up and left of the view's images.
int32_t MakeTextLayerEdge(VMState* L, const ovLayer* layer, const LayerData* view, uint32_t edgeColor,
                          int32_t edgeSize, int32_t* offsetX, int32_t* offsetY, int32_t* width, int32_t* height,
                          BitmapHandle** bitmap, BitmapHandle** mask, BitmapHandle** alpha);

// Hands both to the layer engine.
void InstallTextLayerRenderers();

}  // namespace ov
