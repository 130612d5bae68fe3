/*
 * Tests whether two areas share a pixel that counts as solid on both sides. Each kind of object is
 * first reduced to a CollisionSide, a rectangle with optional mask, alpha and clip planes, so one
 * test serves every pairing. The script command builds two sides and compares them, while the
 * point query compares a layer with a box of one pixel. Rectangles are compared first, and planes
 * are read only inside their overlap.
 */
#include "layers/collision.h"

#include <algorithm>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "graphics/clip_region.h"
#include "graphics/plane_access.h"
#include "layers/layer_engine_core.h"
#include "layers/sprites.h"
#include "pictures/brush_record.h"
#include "pictures/output_target.h"
#include "runtime/error_codes.h"
#include "runtime/int_range.h"
#include "vm/vm.h"

namespace ov {

namespace {

bool AlphaSet(const PlaneData& a, int32_t col, int32_t row) {
  if (col < 0 || row < 0 || col >= a.width || row >= a.height) return false;
  // Any nonzero alpha is solid, so a barely visible pixel with alpha 1 collides like an opaque
  // one.
  return a.data[row * a.bytesPerRow + col] != 0;
}

struct SidePlanes {
  const CollisionSide& side;
  PlaneData mask, alpha, clip;
  explicit SidePlanes(const CollisionSide& s)
      : side(s),
        mask(MaskData(s.mask)),
        alpha(AlphaData(s.alpha)),
        clip(MaskData(s.clip ? s.clip->mask : nullptr)) {}
  bool HasPlanes() const { return mask.data || alpha.data || clip.data; }
  // Takes a point in the coordinates shared by both sides. With side.x 100 and offX 5, px 103
  // reads plane column 8. The clip mask has its own origin, so the offsets do not apply to it. A
  // missing plane excludes nothing, but a point outside a present plane is not solid.
  bool Set(int32_t px, int32_t py) const {
    const int32_t col = side.offX + px - side.x, row = side.offY + py - side.y;
    if (mask.data && !MaskPixelSet(mask, col, row)) return false;
    if (alpha.data && !AlphaSet(alpha, col, row)) return false;
    if (clip.data && !MaskPixelSet(clip, px - side.clip->x, py - side.clip->y)) return false;
    return true;
  }
};

CollisionSide Box(VMState* L, int first) {
  return CollisionSide{IntegerArg(L, first), IntegerArg(L, first + 1), IntegerArg(L, first + 2),
                       IntegerArg(L, first + 3), nullptr, nullptr, 0, 0, nullptr};
}

int32_t BrushSide(VMState* L, int first, CollisionSide* out) {
  ObjectID id;
  GetObjectIDArg(&id, L, first);
  BrushRecord* b = nullptr;
  if (int32_t e = GetBrush(L, id, &b, 0)) return e;
  *out = CollisionSide{IntegerArg(L, first + 1), IntegerArg(L, first + 2), b->width, b->height, b->mask, b->alpha,
                       0, 0, nullptr};
  return 0;
}

int32_t SpriteSide(VMState* L, int n, CollisionSide* out) {
  ObjectID id;
  GetObjectIDArg(&id, L, n);
  BGPicSprite* shown = nullptr;
  if (int32_t e = FindSpriteInstance(id, &shown)) return e;
  // Both start null, so a frame that supplies neither is tested as a plain box.
  BitmapHandle *mask = nullptr, *alpha = nullptr;
  GetSpriteFrame(shown->sprite, shown->frame - 1, nullptr, &mask, &alpha);
  *out = CollisionSide{shown->x, shown->y, shown->width, shown->height, mask, alpha, 0, 0, nullptr};
  return 0;
}

// A layer of the output target, by position or name.
int32_t LayerSide(VMState* L, int n, CollisionSide* out) {
  ovLayer* layer = nullptr;
  if (int32_t e = OutputLayerArg(L, n, &layer)) return e;
  return ComposedLayerSide(L, layer, out);
}

// The box of LAYER_VS_BOX lies on the picture as the display scales it.
CollisionSide ScaledBox(VMState* L, int first) {
  CollisionSide box = Box(L, first);
  const Display* d = CurrentDisplay;
  // Without an active layer scale or with a zero scaled size the box stays as given. At a scale of
  // 2, x 10 and width 30 become 20 and 60.
  if (d && d->layer_scale && d->scaled_width && d->scaled_height) {
    box.x = NumberToInt32(box.x * d->scale_x);
    box.y = NumberToInt32(box.y * d->scale_y);
    box.width = NumberToInt32(box.width * d->scale_x);
    box.height = NumberToInt32(box.height * d->scale_y);
  }
  return box;
}

}  // namespace

int32_t ComposedLayerSide(VMState* L, ovLayer* layer, CollisionSide* out) {
  LayerData* v = layer->displayedView;
  if (!v) return ERR_WRONGUSAGE;
  BitmapHandle *bm = nullptr, *mask = nullptr, *alpha = nullptr;
  int32_t iw = 0, ih = 0;
  bool objectImages = false;
  if (int32_t e = GetShownLayerBitmaps(L, layer, v, &bm, &mask, &alpha, &iw, &ih, &objectImages)) return e;
  CollisionSide s{v->drawX, v->drawY, v->drawWidth, v->drawHeight, mask, alpha, 0, 0, v->clipRegion};
  // The part offset moves the start of reading inside the image and applies only when the planes
  // are the object's own images.
  if (objectImages && HasPartOffset(layer->type)) {
    s.offX = v->partX;
    s.offY = v->partY;
  }
  // Cutting the rectangle to the clip region must move the offsets by the same amount, or the
  // planes would shift against the picture. A layer at x 10, width 50, with a clip at x 30, width
  // 100, becomes x 30, width 30, offX 20, so its first remaining pixel still reads column 20.
  if (const ClipRegion* c = v->clipRegion) {
    const int32_t x2 = std::min(s.x + s.width, c->x + c->width), y2 = std::min(s.y + s.height, c->y + c->height);
    const int32_t x1 = std::max(s.x, c->x), y1 = std::max(s.y, c->y);
    s.offX += x1 - s.x;
    s.offY += y1 - s.y;
    s.x = x1;
    s.y = y1;
    s.width = std::max(0, x2 - x1);
    s.height = std::max(0, y2 - y1);
  }
  *out = s;
  return 0;
}

int32_t LayerCoversPoint(VMState* L, ovLayer* layer, int32_t x, int32_t y) {
  CollisionSide side{};
  // A layer whose side cannot be built counts as not covering the point, and the error code is
  // dropped.
  if (ComposedLayerSide(L, layer, &side)) return 0;
  return CheckPixelCollision(side, CollisionSide{x, y, 1, 1, nullptr, nullptr, 0, 0, nullptr});
}

bool MaskPixelSet(const PlaneData& m, int32_t col, int32_t row) {
  if (!m.data || col < 0 || row < 0 || col >= m.width || row >= m.height) return false;
  // Mask bits run from the highest bit down: column 10 lies in byte 1 and is shifted right by 5.
  return (m.data[row * m.bytesPerRow + (col >> 3)] >> (7 - (col & 7))) & 1;
}

int32_t CheckPixelCollision(const CollisionSide& a, const CollisionSide& b) {
  // The far edges are exclusive and 64-bit, so a large position plus a size cannot wrap. Boxes
  // that merely touch, such as x 0 with width 10 against x 10, do not collide.
  const int64_t aRight = int64_t{a.x} + a.width, aBottom = int64_t{a.y} + a.height;
  const int64_t bRight = int64_t{b.x} + b.width, bBottom = int64_t{b.y} + b.height;
  if (b.y >= aBottom || a.y >= bBottom || b.x >= aRight || a.x >= bRight) return 0;
  const SidePlanes pa(a), pb(b);
  // Two plain boxes need no pixel scan.
  if (!pa.HasPlanes() && !pb.HasPlanes()) return 1;
  const int32_t x1 = std::max(a.x, b.x), y1 = std::max(a.y, b.y);
  const int32_t x2 = ClampToInt32(std::min(aRight, bRight)), y2 = ClampToInt32(std::min(aBottom, bBottom));
  // The scan ends at the first shared solid pixel, so pairs that overlap without colliding cost
  // the most.
  for (int32_t py = y1; py < y2; ++py)
    for (int32_t px = x1; px < x2; ++px)
      if (pa.Set(px, py) && pb.Set(px, py)) return 1;
  return 0;
}

int32_t CollisionCmd(VMState* L) {
  CheckArgs(L, 3, 9, 0, 0);
  CollisionSide a{}, b{};
  int32_t e = 0;
  // The second side's first argument depends on how many the first side uses: four for a box,
  // three for a brush (id, x, y), one for a sprite or layer. Two boxes therefore read arguments 2
  // to 5 and 6 to 9.
  switch (IntegerArg(L, 1)) {
    case OBJ_BOX:
      a = Box(L, 2);
      b = Box(L, 6);
      break;
    case OBJ_BRUSH:
      // The second side is built only if the first succeeded, so the first error is the one
      // returned.
      if (!(e = BrushSide(L, 2, &a))) e = BrushSide(L, 5, &b);
      break;
    case OBJ_BRUSH_VS_BOX:
      if (!(e = BrushSide(L, 2, &a))) b = Box(L, 5);
      break;
    case OBJ_SPRITE:
      if (!(e = SpriteSide(L, 2, &a))) e = SpriteSide(L, 3, &b);
      break;
    case OBJ_SPRITE_VS_BOX:
      if (!(e = SpriteSide(L, 2, &a))) b = Box(L, 3);
      break;
    case OBJ_LAYER:
      if (!(e = LayerSide(L, 2, &a))) e = LayerSide(L, 3, &b);
      break;
    case OBJ_LAYER_VS_BOX:
      if (!(e = LayerSide(L, 2, &a))) b = ScaledBox(L, 3);
      break;
    default: return ERR_WRONGUSAGE;
  }
  if (e) return e;
  VMPushNumber(L, CheckPixelCollision(a, b));
  return 1;
}

}  // namespace ov
