// What a layer shows beside its content: the filtered copies of its views,
// its border and its drop shadow. All of them are cached in the view they
// belong to and dropped by the style changes that affect them.
#pragma once

#include <cstdint>

#include "layers/layer_model.h"

namespace ov {

struct BitmapHandle;
struct ClipRegion;
struct VMState;

// Reads the "filters" list of the style table at tableIndex into the slots:
// 1 when a list was read, 0 when there is none (*error then holds an error
// code or 0). Slots of filters the list does not name keep their state.
int32_t ParseFilterTable(VMState* L, int tableIndex, FilterSlot slots[kLayerFilterCount], int32_t* error);

// Makes the view's filtered copies when the layer has an enabled filter and
// the view has none yet, with `useFx` from the work picture of a transition
// running in the view when there is one; 0, or the error of a copy or a
// filter (the view is left unfiltered then).
int32_t EnsureFilteredView(VMState* L, const ovLayer* layer, LayerData* view, bool useFx);
// The images the view shows: its filtered copies when the layer has
// filters, else as GetLayerBitmaps.
int32_t GetFilteredLayerBitmaps(VMState* L, const ovLayer* layer, LayerData* view, BitmapHandle** bitmap,
                                BitmapHandle** mask, BitmapHandle** alpha, int32_t* width, int32_t* height,
                                bool* objectImages);

// How far a border of the given size reaches out horizontally once the
// matrix transforms it.
int32_t GetTransformedInset(const double matrix[4], int32_t width, int32_t height, int32_t border);
// Builds the border images into the view when missing; the border rectangle.
int32_t GetLayerBorderRect(VMState* L, const ovLayer* layer, LayerData* view, int32_t* x, int32_t* y, int32_t* w,
                           int32_t* h);
void GetLayerShadowRect(VMState* L, const ovLayer* layer, LayerData* view, int32_t* x, int32_t* y, int32_t* w,
                        int32_t* h);

// Draws the layer's shadow and border inside (x, y, w, h) of the
// destination; false when the layer's content is not to be drawn (an
// outline the border covers) or its images cannot be had.
bool DrawLayerDecorations(VMState* L, const ovLayer* layer, LayerData* view, BitmapHandle* dest, int32_t x,
                          int32_t y, int32_t w, int32_t h, int32_t destWidth, int32_t destHeight,
                          const ClipRegion* clip);

// Each over the distinct views of the layer.
void FreeLayerBorderBitmaps(ovLayer* layer);
void FreeLayerShadowAlpha(ovLayer* layer);

}  // namespace ov
