// Layer styles: the style table that changes an existing layer, and the
// style commands of the layers group.
#pragma once

#include <cstdint>

namespace ov {

struct BGPic;
struct VMState;
struct ovLayer;

// Applies the style table at tableIndex to the layer; 0 or an error code,
// the layer unchanged on error apart from the keys that act at once
// ("clipregion", "nocliptransform", "z"). purgeMask collects the bits of
// PurgePendingFrees for objects the layer no longer shows.
int32_t ParseLayerStyle(VMState* L, BGPic* bgpic, ovLayer* layer, int tableIndex, int32_t* purgeMask);
// The (layer, table) pairs from argument 1 on; the rectangles they changed
// are refreshed unless noRefresh.
int32_t ModifyLayerStyle(VMState* L, int count, bool noRefresh);
// Moves the layer (100000 keeps a coordinate) and, for an anim layer, sets
// its frame, as a style change.
int32_t SetLayerPosAndFrame(VMState* L, ovLayer* layer, int32_t x, int32_t y, int32_t frame, bool noRefresh);

int32_t SetLayerStyleCommand(VMState* L);
int32_t GetLayerStyleCommand(VMState* L);
int32_t SetLayerFilterCommand(VMState* L);
int32_t SetLayerAnchorCommand(VMState* L);
int32_t TransformLayerCommand(VMState* L);
int32_t RotateLayerCommand(VMState* L);
int32_t ScaleLayerCommand(VMState* L);
int32_t SetLayerTintCommand(VMState* L);  // also SetLayerLight
int32_t SetLayerTransparencyCommand(VMState* L);
int32_t SetLayerBorderCommand(VMState* L);
int32_t SetLayerShadowCommand(VMState* L);

}  // namespace ov
