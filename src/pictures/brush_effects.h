// The brush commands that change a brush's pixels in place with a picture
// filter or replace them by a distortion of themselves. The brush group
// lists them in its command table.
#pragma once

#include <cstdint>

namespace ov {

struct VMState;

int32_t ReduceAlphaChannelCommand(VMState* L);
int32_t QuantizeBrushCommand(VMState* L);
int32_t OilPaintBrushCommand(VMState* L);
int32_t WaterRippleBrushCommand(VMState* L);
int32_t BrushToMonochromeCommand(VMState* L);
int32_t PixelateBrushCommand(VMState* L);
int32_t SwirlBrushCommand(VMState* L);
int32_t CharcoalBrushCommand(VMState* L);
int32_t SepiaToneBrushCommand(VMState* L);
int32_t ModulateBrushCommand(VMState* L);
int32_t ContrastBrushCommand(VMState* L);
int32_t GammaBrushCommand(VMState* L);
int32_t SolarizeBrushCommand(VMState* L);
int32_t SharpenBrushCommand(VMState* L);
int32_t EdgeBrushCommand(VMState* L);
int32_t EmbossBrushCommand(VMState* L);
int32_t BlurBrushCommand(VMState* L);
int32_t InvertAlphaChannelCommand(VMState* L);
int32_t InvertMaskCommand(VMState* L);
int32_t BrushToGrayCommand(VMState* L);
int32_t MixBrushCommand(VMState* L);
int32_t FlipBrushCommand(VMState* L);
int32_t InvertBrushCommand(VMState* L);
int32_t TintBrushCommand(VMState* L);
int32_t BarrelDistortBrushCommand(VMState* L);
int32_t PolarDistortBrushCommand(VMState* L);
int32_t ArcDistortBrushCommand(VMState* L);
int32_t PerspectiveDistortBrushCommand(VMState* L);

}  // namespace ov
