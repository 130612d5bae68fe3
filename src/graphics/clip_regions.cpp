/*
 * Keeps the clip regions in one linked list and carries each from creation to release.
 * AddClipRegion appends a record that takes over its mask; UnlinkClipRegion takes it out again,
 * which has to happen before FreeClipRegionData releases mask, data items and record. A region
 * marked pending free stays listed until a purge finds that the installed callback no longer
 * reports it in use. TransformClipRegion works beside the list: it builds an unlisted copy and
 * lets ShiftClipRegionMask cut off what falls left of or above 0.
 */
#include "graphics/clip_regions.h"

#include <algorithm>
#include <cmath>

#include "core/object_data.h"
#include "graphics/bitmap.h"
#include "graphics/kernels/polygon_mask.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"
#include "os/os_memory.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

ObjectHeader* g_regions = nullptr;
ClipRegionInUseFn g_in_use = nullptr;

// Valid only while header stays the first member of ClipRegion.
ClipRegion* AsRegion(ObjectHeader* header) { return reinterpret_cast<ClipRegion*>(header); }

BitmapHandle* CopyMaskPart(const BitmapHandle* mask, int32_t sx, int32_t sy, int32_t width, int32_t height) {
  BitmapHandle* copy = CreateMask(nullptr, width, height, true, nullptr, 0);
  if (copy != nullptr) BltMaskToMask(mask, sx, sy, copy, 0, 0, width, height, MASKVANILLACOPY, nullptr, 0);
  return copy;
}

// The clamp comes before the cast because converting a double outside the int32_t range is
// undefined. -2.7 gives -2, 3e9 gives 2147483647, and NaN or an infinity gives 0.
int32_t TruncToInt(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// The matrix is stored by columns: x' = m[0]x + m[2]y and y' = m[1]x + m[3]y. Mirroring also
// passes this test, so the caller checks the signs of m[0] and m[3] as well.
bool IsDiagonal(const double m[4]) { return m[1] == 0.0 && m[2] == 0.0; }

// Where the corner pixels of a region go: corner (cx, cy) of its box lands
// on (origin + matrix (cx, cy)); the box of what they span.
struct MovedCorners {
  double points[4][2];
  int32_t x, y, width, height;
};

// Corners are the positions of the outermost pixels, hence width - 1 here and the + 1 when the box
// is measured. Ten pixels scaled by 2 from origin 0 span 0 to 18, a box of 19.
MovedCorners MoveCorners(int32_t width, int32_t height, const double m[4], double origin_x, double origin_y) {
  const double corners[4][2] = {{0, 0}, {width - 1.0, 0}, {width - 1.0, height - 1.0}, {0, height - 1.0}};
  MovedCorners out{};
  double min_x = HUGE_VAL, min_y = HUGE_VAL, max_x = -HUGE_VAL, max_y = -HUGE_VAL;
  for (int i = 0; i < 4; ++i) {
    const double x = origin_x + m[0] * corners[i][0] + m[2] * corners[i][1];
    const double y = origin_y + m[1] * corners[i][0] + m[3] * corners[i][1];
    out.points[i][0] = x;
    out.points[i][1] = y;
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
    min_y = std::min(min_y, y);
    max_y = std::max(max_y, y);
  }
  out.x = TruncToInt(min_x);
  out.y = TruncToInt(min_y);
  out.width = TruncToInt(max_x - min_x + 1);
  out.height = TruncToInt(max_y - min_y + 1);
  return out;
}

// A mask of the turned rectangle whose corners moved so, over their box.
BitmapHandle* MaskOfMovedRect(const MovedCorners& c) {
  if (c.width < 1 || c.height < 1) return nullptr;
  BitmapHandle* mask = CreateMask(nullptr, c.width, c.height, true, nullptr, 0);
  if (mask == nullptr) return nullptr;
  PolygonPoint points[4];
  for (int i = 0; i < 4; ++i) {
    // Corners are truncated the same way as the box origin before the subtraction, so the leftmost
    // and topmost ones land exactly on 0.
    points[i].x = TruncToInt(c.points[i][0]) - c.x;
    points[i].y = TruncToInt(c.points[i][1]) - c.y;
  }
  int32_t crossings[4];
  BitmapLock lock{};
  if (LockBitmapPixels(mask, 0, &lock) != 0) {
    FillPolygonBits(static_cast<uint8_t*>(lock.pixels), lock.rowLength, c.height, crossings, points, 4);
    UnlockBitmapPixels(&lock);
  }
  return mask;
}

}  // namespace

ObjectHeader** ClipRegionListHead() { return &g_regions; }

int32_t FindClipRegion(const ObjectID& id, ClipRegion** out, uint32_t flags) {
  return FindListed(g_regions, id, flags, ERR_FINDCLIPREGION, out);
}

int32_t ShiftClipRegionMask(int32_t* x, int32_t* y, int32_t* width, int32_t* height, BitmapHandle** mask,
                            bool copy, bool free_old) {
  int32_t dx = 0;
  int32_t dy = 0;
  if (*x < 0) {
    // With x = -3 and width = 10, dx is 3, the width becomes 7 and mask columns 3 to 9 survive.
    dx = -*x;
    *width += *x;
    *x = 0;
  }
  if (*y < 0) {
    dy = -*y;
    *height += *y;
    *y = 0;
  }
  if (*width <= 0 || *height <= 0) {
    // Nothing is left inside: an empty region, which lets nothing through
    // and needs no mask.
    *width = *height = 0;
    // The caller's pointer is cleared either way, so without free_old the old mask must still be
    // reachable through another pointer.
    if (*mask != nullptr && free_old) DeleteMaskBitmap(*mask);
    *mask = nullptr;
    return 0;
  }
  if (*mask == nullptr) return 0;
  if (dx == 0 && dy == 0 && !copy) return 0;
  // The part is copied before the old mask is deleted, so a failed allocation leaves the mask
  // usable. Position and size have already been changed by then.
  BitmapHandle* fresh = CopyMaskPart(*mask, dx, dy, *width, *height);
  if (fresh == nullptr) return ERR_ALLOCMASK;
  // A plain duplicate, with no shift, leaves the source mask alive even when free_old is set.
  if ((dx != 0 || dy != 0) && free_old) DeleteMaskBitmap(*mask);
  *mask = fresh;
  return 0;
}

int32_t AddClipRegion(int32_t number, bool automatic, int32_t x, int32_t y, int32_t width, int32_t height,
                      BitmapHandle* mask, ClipRegion** out) {
  auto* region = static_cast<ClipRegion*>(OSAlloc(sizeof(ClipRegion), 1));
  if (region == nullptr) {
    // Ownership of the mask passes with the call, even a failing one; the caller must not delete
    // it after an error.
    if (mask != nullptr) DeleteMaskBitmap(mask);
    return ERR_MEM;
  }
  region->header.type = OBJ_CLIPREGION;
  region->header.id_number = automatic ? 0 : number;
  region->header.id_pointer = automatic ? region : nullptr;
  region->x = x;
  region->y = y;
  region->width = width;
  region->height = height;
  region->mask = mask;
  region->mask_bytes_per_row =
      mask != nullptr ? static_cast<int32_t>(GetBitmapAttr(mask, BMATTR_BYTES_PER_ROW)) : 0;
  AppendToList(&g_regions, &region->header);
  if (out != nullptr) *out = region;
  return 0;
}

void UnlinkClipRegion(ClipRegion* region) { UnlinkFromList(&g_regions, &region->header); }

// The list link lives inside the record, so a region that is still listed must be unlinked first.
void FreeClipRegionData(VMState* L, ClipRegion* region) {
  if (region == nullptr) return;
  if (region->mask != nullptr) DeleteMaskBitmap(region->mask);
  if (L != nullptr) FreeObjectData(L, &region->header);
  OSFree(region);
}

void MarkClipRegionPendingFree(ClipRegion* region) { MarkPendingFree(region); }

void SetClipRegionInUse(ClipRegionInUseFn fn) { g_in_use = fn; }

void PurgeFreedClipRegions(VMState* L) {
  PurgePendingFree<ClipRegion>(
      &g_regions, [](const ClipRegion* region) { return g_in_use != nullptr && g_in_use(region); },
      [L](ClipRegion* region) { FreeClipRegionData(L, region); });
}

// Does not ask whether a region is in use: detach is the moment for layers to drop their pointers.
void FreeAllClipRegions(VMState* L, void (*detach)(const ClipRegion* region)) {
  while (g_regions != nullptr) {
    ClipRegion* region = AsRegion(g_regions);
    // The head moves on first, because the next pointer goes away with the record.
    g_regions = region->header.next;
    if (detach != nullptr) detach(region);
    FreeClipRegionData(L, region);
  }
}

int32_t TransformClipRegion(const ClipRegion* region, const double m[4], double pivot_x, double pivot_y,
                            double to_x, double to_y, TransformMaskFn transform_mask, ClipRegion** out) {
  *out = nullptr;
  // Where the region's top-left corner goes; what the matrix leaves as it
  // is stays exact (an identity moves the region by the pivot's shift).
  const double dx = region->x - pivot_x, dy = region->y - pivot_y;
  // Equals to + matrix (corner - pivot). With x = 10, pivot 4, target 20 and scale 2: 10 + 16 + 1
  // * 6 = 32, the same as 20 + 2 * 6.
  const double origin_x = region->x + (to_x - pivot_x) + (m[0] - 1.0) * dx + m[2] * dy;
  const double origin_y = region->y + (to_y - pivot_y) + m[1] * dx + (m[3] - 1.0) * dy;
  const MovedCorners moved = MoveCorners(region->width, region->height, m, origin_x, origin_y);
  int32_t x = moved.x;
  int32_t y = moved.y;
  int32_t width = moved.width;
  int32_t height = moved.height;
  // A rectangle only enlarged or shrunk stays one, as large as a picture of
  // its size scaled so.
  const bool rectangle = region->mask == nullptr && IsDiagonal(m) && m[0] > 0.0 && m[3] > 0.0;
  if (rectangle) {
    // Replaces the corner box size, which measures between outermost pixels: a width of 10 scaled
    // by 2 becomes 20 here, not 19.
    width = TruncToInt(region->width * m[0]);
    height = TruncToInt(region->height * m[3]);
  }
  BitmapHandle* mask = nullptr;
  // A region carried wholly left of or above the picture is empty (the
  // shift below makes it so): no mask is made for it.
  const bool off = int64_t{x} + width <= 0 || int64_t{y} + height <= 0;
  if (!rectangle && !off) {
    if (region->mask != nullptr) {
      if (transform_mask != nullptr)
        if (int32_t e = transform_mask(region->mask, region->width, region->height, m, &mask, &width, &height))
          return e;
    } else {
      // Checked before the mask is allocated. On the other branch the size comes from
      // transform_mask.
      if (!BitmapSizeFits(width, height)) return ERR_BITMAP;
      mask = MaskOfMovedRect(moved);
    }
    // Also reached when a masked region comes without a transform_mask: the call fails instead of
    // returning a rectangle that has lost its shape.
    if (mask == nullptr) return ERR_MEM;
  }
  // The mask was made here, so it needs no duplicate and the uncut one can be deleted. On failure
  // it is still held here and has to be released.
  if (ShiftClipRegionMask(&x, &y, &width, &height, &mask, false, true) != 0) {
    if (mask != nullptr) DeleteMaskBitmap(mask);
    return ERR_MEM;
  }
  auto* copy = static_cast<ClipRegion*>(OSAlloc(sizeof(ClipRegion), 1));
  if (copy == nullptr) {
    if (mask != nullptr) DeleteMaskBitmap(mask);
    return ERR_MEM;
  }
  copy->header.type = OBJ_CLIPREGION;
  // The copy is identified by its own address and is not appended to the list, so whoever receives
  // it must free it.
  copy->header.id_pointer = copy;
  copy->x = x;
  copy->y = y;
  copy->width = width;
  copy->height = height;
  copy->mask = mask;
  copy->mask_bytes_per_row = mask != nullptr ? static_cast<int32_t>(GetBitmapAttr(mask, BMATTR_BYTES_PER_ROW)) : 0;
  copy->copy = 1;
  *out = copy;
  return 0;
}

}  // namespace ov
