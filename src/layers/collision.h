// Whether two positioned pictures touch, pixel-exact where they have masks,
// alpha channels or clip masks; and the Collision command that gathers the
// pictures of brushes, sprites, layers and plain rectangles.
#pragma once

#include <cstdint>

namespace ov {

struct BitmapHandle;
struct ClipRegion;
struct ovLayer;
struct PlaneData;
struct VMState;

// A rectangle on the picture; the planes' pixel (offX, offY) lies at its
// top-left corner. A clip region's mask limits the side too.
struct CollisionSide {
  int32_t x, y, width, height;
  const BitmapHandle* mask;
  const BitmapHandle* alpha;
  int32_t offX, offY;
  const ClipRegion* clip;
};

// 1 when a pixel of the overlap is set in every plane present; rectangles
// are half-open.
int32_t CheckPixelCollision(const CollisionSide& a, const CollisionSide& b);

// A layer as composed: the images of its displayed view (filtered, or a
// running transition's), its drawn rectangle cut to its clip rectangle
// (the image offset moves with the cut) and its clip region.
int32_t ComposedLayerSide(VMState* L, ovLayer* layer, CollisionSide* out);
// 1 when a visible pixel of the layer as composed lies at the point
// (display coordinates); 0 also when its images cannot be had.
int32_t LayerCoversPoint(VMState* L, ovLayer* layer, int32_t x, int32_t y);

// A mask's bit, most significant first; outside the plane nothing is set.
bool MaskPixelSet(const PlaneData& mask, int32_t col, int32_t row);

int32_t CollisionCmd(VMState* L);

}  // namespace ov
