// Layers as drawing targets: the images a selected layer is drawn into, the
// places of its mask and alpha channel, and its repaint once drawn into.
#pragma once

#include <cstdint>

namespace ov {

struct BitmapHandle;
struct VMState;
struct ovLayer;

// Makes the layer's object private to it and returns the images to draw
// into; ERR_RENDERADLAYER while an async draw object uses the layer,
// ERR_VIDEOLAYER for a video layer.
int32_t MakeLayerDrawable(VMState* L, ovLayer* layer, int32_t frame, BitmapHandle** bitmap, BitmapHandle** mask,
                          BitmapHandle** alpha, int32_t* width, int32_t* height);
void GetLayerSourceMaskSlots(ovLayer* layer, int32_t frame, BitmapHandle*** mask, BitmapHandle*** alpha);
void RedrawSelectedLayer(VMState* L, ovLayer* layer, int32_t frame, bool planeTarget);

int32_t SelectLayerCommand(VMState* L);

}  // namespace ov
