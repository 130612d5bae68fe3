// The clip-region list of the graphics group: lookups by identifier, the
// shift of a region that starts left of or above its target, creation,
// freeing (deferred while a layer still uses the region) and the private
// transformed copies the layer engine keeps for transformed layers.
#pragma once

#include <cstdint>

#include "graphics/clip_region.h"
#include "graphics/object_lists.h"

namespace ov {

struct VMState;

// FindClipRegion flags.
inline constexpr uint32_t CLIPFIND_MODIFY = LISTFIND_MODIFY;
inline constexpr uint32_t CLIPFIND_PENDING_FREE = LISTFIND_PENDING_FREE;

ObjectHeader** ClipRegionListHead();

// 0 with the region; ERR_LOCKEDOBJ, ERR_FINDARRAY for an automatic
// identifier, or ERR_FINDCLIPREGION with the number as error number.
int32_t FindClipRegion(const ObjectID& id, ClipRegion** out, uint32_t flags);

// A region that starts left of (above) 0 loses the part outside and starts
// at 0. When that happened and there is a mask, the mask is replaced by a
// new one holding the part that is left (the old one deleted with
// `free_old`); when nothing moved and `copy` is set, the mask is duplicated
// so that the region owns it. A region with nothing left inside becomes
// empty: width and height 0 and no mask (the old one deleted with
// `free_old`). 0 or ERR_ALLOCMASK (the mask untouched).
int32_t ShiftClipRegionMask(int32_t* x, int32_t* y, int32_t* width, int32_t* height, BitmapHandle** mask,
                            bool copy, bool free_old);

// Appends a region that owns `mask` (or none); with `automatic` its
// identifier becomes the record's address. 0 or ERR_MEM (the mask is then
// deleted).
int32_t AddClipRegion(int32_t number, bool automatic, int32_t x, int32_t y, int32_t width, int32_t height,
                      BitmapHandle* mask, ClipRegion** out);

// Unlinks a listed region (nothing for one that is not listed).
void UnlinkClipRegion(ClipRegion* region);
// Deletes the region's mask, frees its data items (with a state) and the
// record.
void FreeClipRegionData(VMState* L, ClipRegion* region);
// Marks a listed region pending free: it keeps its place in the list but
// loses its identifier.
void MarkClipRegionPendingFree(ClipRegion* region);

// Whether a layer still shows the region; installed by the layer engine.
// Without it no layer uses any region.
using ClipRegionInUseFn = bool (*)(const ClipRegion* region);
void SetClipRegionInUse(ClipRegionInUseFn fn);
// Frees every region pending free that no layer uses.
void PurgeFreedClipRegions(VMState* L);

// Frees every listed region; `detach` (may be null) is called for each
// first so that no layer keeps a pointer to it.
void FreeAllClipRegions(VMState* L, void (*detach)(const ClipRegion* region));

// A private copy of the region (copy flag set, not listed) carried along
// with a picture that the 2x2 matrix turns and scales about the point
// (pivot_x, pivot_y), which lands on (to_x, to_y): a point p of the region
// goes to to + matrix (p - pivot). A region without mask that is only
// enlarged or shrunk stays a rectangle; any other matrix or a mask gives a
// mask of the transformed shape over its box (`transform_mask` transforms
// an existing mask into the box of its transformed rectangle; null: none
// can be). A copy carried wholly left of or above the picture is empty
// (lets nothing through). 0 with the copy in *out; ERR_BITMAP for a mask
// larger than any picture can be, ERR_MEM when memory runs out, or the
// error of `transform_mask`.
using TransformMaskFn = int32_t (*)(const BitmapHandle* mask, int32_t width, int32_t height, const double matrix[4],
                                    BitmapHandle** out, int32_t* out_width, int32_t* out_height);
int32_t TransformClipRegion(const ClipRegion* region, const double matrix[4], double pivot_x, double pivot_y,
                            double to_x, double to_y, TransformMaskFn transform_mask, ClipRegion** out);

}  // namespace ov
