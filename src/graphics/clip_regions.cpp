#include "graphics/clip_regions.h"

#include <algorithm>
#include <cmath>

#include "core/object_data.h"
#include "graphics/bitmap.h"
#include "graphics/geometry.h"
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

ClipRegion* AsRegion(ObjectHeader* header) { return reinterpret_cast<ClipRegion*>(header); }

BitmapHandle* CopyMaskPart(const BitmapHandle* mask, int32_t sx, int32_t sy, int32_t width, int32_t height) {
  BitmapHandle* copy = CreateMask(nullptr, width, height, true, nullptr, 0);
  if (copy != nullptr) BltMaskToMask(mask, sx, sy, copy, 0, 0, width, height, MASKVANILLACOPY, nullptr, 0);
  return copy;
}

int32_t TruncToInt(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

bool IsDiagonal(const double m[4]) { return m[1] == 0.0 && m[2] == 0.0; }

// A mask of the rectangle width x height transformed about its anchor
// point; the offset of the mask's origin from the untransformed origin.
BitmapHandle* MaskOfTransformedRect(int32_t width, int32_t height, const double m[4], double anchor_x,
                                    double anchor_y, int32_t* out_dx, int32_t* out_dy, int32_t* out_width,
                                    int32_t* out_height) {
  GetTransformedBounds(0, 0, width, height, m, out_dx, out_dy, out_width, out_height, anchor_x, anchor_y);
  if (*out_width < 1 || *out_height < 1) return nullptr;
  BitmapHandle* mask = CreateMask(nullptr, *out_width, *out_height, true, nullptr, 0);
  if (mask == nullptr) return nullptr;
  const double ax = width * anchor_x;
  const double ay = height * anchor_y;
  const double corners[4][2] = {{0, 0}, {width - 1.0, 0}, {width - 1.0, height - 1.0}, {0, height - 1.0}};
  PolygonPoint points[4];
  for (int i = 0; i < 4; ++i) {
    const double x = corners[i][0] - ax;
    const double y = corners[i][1] - ay;
    points[i].x = TruncToInt(m[0] * x + m[2] * y + ax) - *out_dx;
    points[i].y = TruncToInt(m[1] * x + m[3] * y + ay) - *out_dy;
  }
  int32_t crossings[4];
  BitmapLock lock{};
  if (LockBitmapPixels(mask, 0, &lock) != 0) {
    FillPolygonBits(static_cast<uint8_t*>(lock.pixels), lock.rowLength, *out_height, crossings, points, 4);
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
    dx = -*x;
    *width += *x;
    *x = 0;
  }
  if (*y < 0) {
    dy = -*y;
    *height += *y;
    *y = 0;
  }
  if (*mask == nullptr) return 0;
  if (dx == 0 && dy == 0 && !copy) return 0;
  BitmapHandle* fresh = CopyMaskPart(*mask, dx, dy, *width, *height);
  if (fresh == nullptr) return ERR_ALLOCMASK;
  if ((dx != 0 || dy != 0) && free_old) DeleteMaskBitmap(*mask);
  *mask = fresh;
  return 0;
}

int32_t AddClipRegion(int32_t number, bool automatic, int32_t x, int32_t y, int32_t width, int32_t height,
                      BitmapHandle* mask, ClipRegion** out) {
  auto* region = static_cast<ClipRegion*>(OSAlloc(sizeof(ClipRegion), 1));
  if (region == nullptr) {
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

void FreeAllClipRegions(VMState* L, void (*detach)(const ClipRegion* region)) {
  while (g_regions != nullptr) {
    ClipRegion* region = AsRegion(g_regions);
    g_regions = region->header.next;
    if (detach != nullptr) detach(region);
    FreeClipRegionData(L, region);
  }
}

ClipRegion* TransformClipRegion(const ClipRegion* region, const double matrix[4], bool scale_positions,
                                bool use_display_scale, double scale_x, double scale_y, double anchor_x,
                                double anchor_y, TransformMaskFn transform_mask) {
  double m[4] = {matrix[0], matrix[1], matrix[2], matrix[3]};
  if (use_display_scale) {
    m[0] = scale_x;
    m[1] = 0.0;
    m[2] = 0.0;
    m[3] = scale_y;
  }
  int32_t x = region->x;
  int32_t y = region->y;
  int32_t width = region->width;
  int32_t height = region->height;
  BitmapHandle* mask = nullptr;
  if (region->mask == nullptr && IsDiagonal(m)) {
    x = TruncToInt(x * m[0]);
    y = TruncToInt(y * m[3]);
    width = TruncToInt(width * m[0]);
    height = TruncToInt(height * m[3]);
  } else {
    int32_t dx = 0;
    int32_t dy = 0;
    if (region->mask == nullptr) {
      mask = MaskOfTransformedRect(width, height, m, anchor_x, anchor_y, &dx, &dy, &width, &height);
    } else if (transform_mask != nullptr) {
      GetTransformedBounds(0, 0, width, height, m, &dx, &dy, nullptr, nullptr, anchor_x, anchor_y);
      mask = transform_mask(region->mask, width, height, m, anchor_x, anchor_y, &width, &height);
    }
    if (mask == nullptr) return nullptr;
    x += dx;
    y += dy;
  }
  if (scale_positions && !use_display_scale) {
    x = TruncToInt(x * scale_x);
    y = TruncToInt(y * scale_y);
  }
  if (ShiftClipRegionMask(&x, &y, &width, &height, &mask, false, true) != 0) {
    if (mask != nullptr) DeleteMaskBitmap(mask);
    return nullptr;
  }
  auto* copy = static_cast<ClipRegion*>(OSAlloc(sizeof(ClipRegion), 1));
  if (copy == nullptr) {
    if (mask != nullptr) DeleteMaskBitmap(mask);
    return nullptr;
  }
  copy->header.type = OBJ_CLIPREGION;
  copy->header.id_pointer = copy;
  copy->x = x;
  copy->y = y;
  copy->width = width;
  copy->height = height;
  copy->mask = mask;
  copy->mask_bytes_per_row = mask != nullptr ? static_cast<int32_t>(GetBitmapAttr(mask, BMATTR_BYTES_PER_ROW)) : 0;
  copy->copy = 1;
  return copy;
}

}  // namespace ov
