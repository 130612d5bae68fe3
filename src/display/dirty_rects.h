// Lists of dirty rectangles: what a display still has to repaint. Entries
// are inclusive corners; an entry whose x1 is kDroppedDirtyRect was merged
// into another; a list marked all-dirty (a full list that dropped a
// rectangle, or a whole-picture change) means everything is dirty.
#pragma once

#include <cstdint>

#include "display/display_record.h"

namespace ov {

// A list with room for `capacity` entries and none in use; 0 or ERR_MEM
// (the list is then empty with capacity 0).
int32_t MakeDirtyRectList(DirtyRectList* list, int32_t capacity);
void FreeDirtyRectList(DirtyRectList* list);
inline bool IsAllDirty(const DirtyRectList& list) { return list.all_dirty != 0; }
inline void SetAllDirty(DirtyRectList* list) { list->all_dirty = 1; }
// Empty again, nothing dirty.
inline void ClearDirtyRects(DirtyRectList* list) {
  list->count = 0;
  list->all_dirty = 0;
}

// Appends {x, y, x + w - 1, y + h - 1}. A full list drops the rectangle
// unless `grow`; growing adds 1024 entries (a failed growth drops it too).
// A dropped rectangle marks the list all-dirty.
void AddDirtyRect(DirtyRectList* list, int32_t x, int32_t y, int32_t width, int32_t height, bool grow);

// Joins rectangles that overlap or touch (also at a corner) in one pass.
void MergeDirtyRects(DirtyRectList* list);

// Cuts the rectangle to 0..width-1 x 0..height-1; results may be empty or
// negative.
void ClipRectToBounds(int32_t width, int32_t height, int32_t* x, int32_t* y, int32_t* w, int32_t* h);

}  // namespace ov
