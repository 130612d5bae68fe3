// Whether two positioned pictures touch, pixel-exact where they have masks,
// alpha channels or clip masks; and the Collision command that gathers the
// pictures of brushes, sprites, layers and plain rectangles.
#pragma once

#include <cstdint>

namespace ov {

struct BitmapHandle;
struct ClipRegion;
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

// A mask's bit, most significant first; outside the plane nothing is set.
bool MaskPixelSet(const PlaneData& mask, int32_t col, int32_t row);

int32_t CollisionCmd(VMState* L);

}  // namespace ov
