// The layer records: one ovLayer per layer in a picture's list, with up to
// three views of its content (as drawn, through its transform, as shown on
// a display that scales its layers), and the geometry and list helpers that
// composition, hit tests and the layer commands share.
#pragma once

#include <cstdint>

#include "pictures/draw_tags.h"
#include "imaging/layer_filters.h"
#include "runtime/object_header.h"

namespace ov {

struct BGPic;
struct BitmapHandle;
struct ClipRegion;
struct ShapeLayerRecord;

inline constexpr int32_t USELAYERPOSITION = 100000;

// One view of a layer's content. The head is common to every type; the
// image kinds add the part offset, anims the frame.
struct LayerData {
  BitmapHandle *srcBitmap, *srcMask, *srcAlpha;  // owned; null: the shown object's images serve
  BitmapHandle *fxBitmap, *fxMask, *fxAlpha;     // transition work images
  BitmapHandle *bitmap, *mask, *alpha;           // filtered copies
  BitmapHandle *borderBitmap, *borderMask, *borderAlpha;
  BitmapHandle* shadowAlpha;
  ClipRegion* clipRegion;  // an owned copy has its `copy` flag set
  int32_t x, y;            // where the anchor point sits
  int32_t width, height;   // untransformed content size
  int32_t drawX, drawY;
  int32_t boxX, boxY;
  int32_t drawWidth, drawHeight;
  int32_t borderLeft, borderTop;
  int32_t borderWidth, borderHeight;
  // Image kinds: the part shown, within the object's own pictures (never
  // within a view's own, filtered or work pictures, which are cut already).
  int32_t partX, partY;
  // Anims.
  int32_t frame, frameCount;
};

struct ovLayer {
  ovLayer *next, *prev;
  int32_t type;
  ObjectID object;
  ObjectID createdFrom;
  int32_t hidden;
  int32_t fxHidden;
  int32_t transparency;
  char* name;
  int32_t fxMarker, fxActive;
  int32_t noClipTransform;
  DrawTagsTransform transform;
  double anchorX, anchorY;
  int32_t shadowOn;
  uint32_t shadowColor;
  int32_t shadowSize, shadowDir;
  double shadowRadius, shadowSigma;
  int32_t shadowFade;
  int32_t borderOn;
  uint32_t borderColor;
  int32_t borderSize;
  int32_t borderFade;
  FilterSlot filters[kLayerFilterCount];
  int32_t displacingFilter;
  ObjectDataItem* dataItems;
  LayerData *sourceView, *transformedView, *displayedView;
  ShapeLayerRecord* shapeRecord;  // shapes and paths: what draws their content anew
  int32_t selected;  // drawn into while selected as output target
};

// Layer type groups of the per-type switches.
bool IsImageLayerType(int32_t type);  // 3, 4, 12, 13, 50
bool IsTextLayerType(int32_t type);   // 8, 9, 11
bool IsShapeLayerType(int32_t type);  // 14, 15, 16, 17, 27, 31
bool HasPartOffset(int32_t type);     // 12, 13, 50

// Layers are put in no group: every layer's group name is empty.
inline const char* LayerGroupName(const ovLayer*) { return ""; }

// The list of a picture: first and last layer, null when empty; the next
// and previous layer, null at the ends.
ovLayer* FirstLayer(const BGPic* bgpic);
ovLayer* LastLayer(const BGPic* bgpic);
ovLayer* NextLayer(const ovLayer* layer);
ovLayer* PrevLayer(const ovLayer* layer);
// Links the layer after `after` (null: at the bottom).
void LinkLayerAfter(BGPic* bgpic, ovLayer* after, ovLayer* layer);
void UnlinkLayer(ovLayer* layer);

bool RectsOverlap(int32_t ax1, int32_t ay1, int32_t ax2, int32_t ay2, int32_t bx1, int32_t by1, int32_t bx2,
                  int32_t by2);
void UnionRect(int32_t* x, int32_t* y, int32_t* w, int32_t* h, int32_t x2, int32_t y2, int32_t w2, int32_t h2);
// Each output may be null; edges are rounded separately, ties to even.
void ScaleRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t* sx, int32_t* sy, int32_t* sw, int32_t* sh,
               double fx, double fy);
int32_t CountLayers(const BGPic* bgpic);
// 1 = bottom; null outside 1..count.
ovLayer* GetLayerByIndex(const BGPic* bgpic, int32_t n);
// 1-based position in the picture's list, -1 when absent.
int32_t GetLayerIndexIn(const BGPic* bgpic, const ovLayer* layer);
// Position in the current output target's list.
int32_t GetLayerIndex(const ovLayer* layer);
bool IsLayerUncovered(const BGPic* bgpic, const ovLayer* layer);
bool HasEnabledFilter(const FilterSlot slots[kLayerFilterCount]);

}  // namespace ov
