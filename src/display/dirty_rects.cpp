/*
 * Collects changed areas as inclusive corners and joins neighbours to shorten the list. The list
 * owns its array, and losing a rectangle turns into the all-dirty mark, so no change is forgotten.
 */
#include "display/dirty_rects.h"

#include <algorithm>
#include <cstring>

#include "os/os_memory.h"
#include "runtime/error_codes.h"
#include "runtime/int_range.h"

namespace ov {

namespace {
constexpr int32_t kGrowStep = 1024;
}  // namespace

int32_t MakeDirtyRectList(DirtyRectList* list, int32_t capacity) {
  // The old array is freed first, so the list must be zeroed or valid on entry.
  FreeDirtyRectList(list);
  list->rects = static_cast<DirtyRect*>(OSAlloc(static_cast<size_t>(capacity) * sizeof(DirtyRect), 0));
  if (!list->rects) return ERR_MEM;
  list->capacity = capacity;
  return 0;
}

void FreeDirtyRectList(DirtyRectList* list) {
  OSFree(list->rects);
  *list = DirtyRectList{};
}

void AddDirtyRect(DirtyRectList* list, int32_t x, int32_t y, int32_t width, int32_t height, bool grow) {
  if (list->count >= list->capacity) {
    if (!grow) {
      list->all_dirty = 1;
      return;
    }
    const int32_t capacity = list->capacity + kGrowStep;
    DirtyRect* rects = static_cast<DirtyRect*>(OSAlloc(static_cast<size_t>(capacity) * sizeof(DirtyRect), 0));
    if (!rects) {
      list->all_dirty = 1;
      return;
    }
    if (list->count > 0) std::memcpy(rects, list->rects, static_cast<size_t>(list->count) * sizeof(DirtyRect));
    OSFree(list->rects);
    list->rects = rects;
    list->capacity = capacity;
  }
  // Subtracting in 64 bits keeps the smallest width from wrapping.
  list->rects[list->count++] = DirtyRect{x, y, AddClamped(x, int64_t{width} - 1), AddClamped(y, int64_t{height} - 1)};
}

void MergeDirtyRects(DirtyRectList* list) {
  if (IsAllDirty(*list)) return;
  for (int32_t i = 0; i < list->count; ++i) {
    DirtyRect& a = list->rects[i];
    if (a.x1 == kDroppedDirtyRect) continue;
    for (int32_t j = 0; j < list->count; ++j) {
      DirtyRect& b = list->rects[j];
      if (j == i || b.x1 == kDroppedDirtyRect) continue;
      // A gap of 1 means touching: 0..9 joins 10..19, but not 11..19.
      if (int64_t{b.x1} - a.x2 > 1 || int64_t{a.x1} - b.x2 > 1 || int64_t{b.y1} - a.y2 > 1 ||
          int64_t{a.y1} - b.y2 > 1)
        continue;
      a = DirtyRect{std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2)};
      // Merged entries stay in place, so count and indices hold during the loops.
      b.x1 = kDroppedDirtyRect;
    }
  }
}

void ClipRectToBounds(int32_t width, int32_t height, int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
  // The part left of the edge is lost: x = -5, w = 20 becomes x = 0, w = 15.
  if (*x < 0) {
    *w = AddClamped(*w, *x);
    *x = 0;
  }
  if (*y < 0) {
    *h = AddClamped(*h, *y);
    *y = 0;
  }
  // A start beyond the edge gives a negative size: x = 120 in width 100 leaves -20.
  if (int64_t{*x} + *w > width) *w = ClampToInt32(int64_t{width} - *x);
  if (int64_t{*y} + *h > height) *h = ClampToInt32(int64_t{height} - *y);
}

}  // namespace ov
