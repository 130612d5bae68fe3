/*
 * Keeps every anim in one linked list and creates, finds, copies, changes and frees the records
 * there. NewAnimObject appends a record and takes over its frame arrays; GetAnimByID is the usual
 * way back to it and applies the rules for locked and pending anims. A pending anim has
 * pendingFree set: it is hidden from ordinary lookups, lives for the layers that show it and goes
 * when PurgePendingAnims finds no such layer. Frames are either planes or raw ARGB in memory, or
 * are decoded from the file on each request. InstallAnimAccess offers the Access functions to the
 * picture and layer code.
 */
#include "media/anim/anim_record.h"

#include <cstring>

#include "core/object_data.h"
#include "graphics/argb_arrays.h"
#include "graphics/bitmap.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"
#include "graphics/row_bands.h"
#include "imaging/bitmap_scaling.h"
#include "media/anim/anim_file.h"
#include "media/anim/anim_frames.h"
#include "media/anim/anim_loading.h"
#include "media/anim/anim_saving.h"
#include "os/os_memory.h"
#include "pictures/anim_access.h"
#include "pictures/layer_objects.h"
#include "pictures/output_target.h"
#include "plugins/loader_selection.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

// Linked through header.next in order of creation, so a lookup meets the oldest matching record
// first.
ObjectHeader* g_anims = nullptr;

// The cast holds only as long as header is the first member of AnimObject.
AnimObject* AsAnim(ObjectHeader* h) { return reinterpret_cast<AnimObject*>(h); }

// Walks the links instead of the records, so removing the first one needs no special case. The
// record is not freed, and one that is not in the list is left as it is.
void Unlink(AnimObject* anim) {
  for (ObjectHeader** link = &g_anims; *link; link = &(*link)->next) {
    if (*link == &anim->header) {
      *link = anim->header.next;
      anim->header.next = nullptr;
      return;
    }
  }
}

// Releases everything the record holds, then the record.
void DestroyAnim(VMState* L, AnimObject* a) {
  // The record must be out of the list already. A disk anim has a frame count but no plane arrays,
  // hence a test for each array before it is indexed.
  for (int32_t i = 0; i < a->frameCount; ++i) {
    if (a->bitmaps) DeleteBitmap(a->bitmaps[i]);
    if (a->masks) DeleteMaskBitmap(a->masks[i]);
    if (a->alphas) DeleteAlphaBitmap(a->alphas[i]);
    if (a->rawFrames) OSFree(a->rawFrames[i]);
  }
  OSFree(a->bitmaps);
  OSFree(a->masks);
  OSFree(a->alphas);
  OSFree(a->rawFrames);
  OSFree(a->delays);
  OSFree(a->fileName);
  if (a->diskDecoder) CloseAnimFile(a->diskDecoder);
  FreeObjectDataItems(L, a->header.data_items);
  OSFree(a);
}

// Gives CopyAnimData the untyped signature that DetachObjectFromLayers calls back through.
int32_t CopyForLayers(VMState* L, void* object, ObjectID* newId, void** outCopy) {
  AnimObject* copy = nullptr;
  if (int32_t e = CopyAnimData(L, static_cast<AnimObject*>(object), newId, &copy)) return e;
  *outCopy = copy;
  return 0;
}

// --- what the picture and layer code reach ----------------------------------

int32_t AccessLoadFrame(VMState* L, const ObjectID& id, int32_t index, uint32_t flags, AnimFrameImages* out) {
  *out = AnimFrameImages{};
  // index counts from 0 here, while AccessFrameSlots counts from 1.
  AnimObject* a = nullptr;
  if (int32_t e = GetAnimByID(L, id, &a, flags & ANIMLOOKUP_PENDING ? uint32_t{ANIM_PENDING} : 0u)) return e;
  if (index < 0 || index >= a->frameCount) return ERR_ANIMFRAME;
  if (int32_t e = LoadAnimDiskFrame(a, index, false, true, &out->bitmap, &out->mask, &out->alpha)) return e;
  // Planes of a disk anim were decoded for this call and belong to the caller; those of an anim in
  // memory are lent and must not be freed.
  out->owned = a->fromDisk != 0;
  // Disk frames come unscaled, so their size is that of the file. An anim of 640 by 480 shown at
  // 320 by 240 reports width 640 and animWidth 320.
  out->width = a->fromDisk ? a->sourceWidth : a->width;
  out->height = a->fromDisk ? a->sourceHeight : a->height;
  out->animWidth = a->width;
  out->animHeight = a->height;
  out->frameCount = a->frameCount;
  out->transparent = a->transparentColor;
  return 0;
}

int32_t AccessFrameSlots(VMState* L, const ObjectID& id, int32_t frame, uint32_t flags, AnimFrameSlots* out) {
  AnimObject* a = nullptr;
  const uint32_t lookup = (flags & ANIMLOOKUP_MODIFY ? uint32_t{ANIM_MODIFY} : 0u) |
                          (flags & ANIMLOOKUP_PENDING ? uint32_t{ANIM_PENDING} : 0u);
  if (int32_t e = GetAnimByID(L, id, &a, lookup)) return e;
  // The slots are addresses inside the anim's arrays, which a disk anim lacks. They go stale when
  // ModifyAnimFramesCore replaces the arrays.
  if (a->fromDisk) return ERR_ANIMDISK;
  if (frame < 1 || frame > a->frameCount) return ERR_ANIMFRAME;
  if (!a->bitmaps[frame - 1]) return ERR_BITMAP;
  *out = AnimFrameSlots{a, &a->bitmaps[frame - 1], &a->masks[frame - 1], &a->alphas[frame - 1], a->width, a->height};
  return 0;
}

// An index out of range is no error: GetAnimFrameDelay answers it with 0.
int32_t AccessFrameDelay(VMState* L, const ObjectID& id, int32_t index, int32_t* out) {
  AnimObject* a = nullptr;
  if (int32_t e = GetAnimByID(L, id, &a, ANIM_PENDING)) return e;
  *out = GetAnimFrameDelay(a, index);
  return 0;
}

// The anim a layer shows made one that only this layer shows: the
// script's anim, or one other layers show too, stays as it is and the
// layer gets a copy (*copied).
int32_t AnimOfLayerOnly(VMState* L, const void* layer, const ObjectID& shown, AnimObject** out, bool* copied) {
  *copied = false;
  AnimObject* a = nullptr;
  if (int32_t e = GetAnimByID(L, shown, &a, ANIM_PENDING)) return e;
  if (a->fromDisk) return ERR_ANIMDISK;
  // The record can be used as it is only when it is already pending and no other layer shows it.
  // In any other case a change would be seen elsewhere.
  if (!a->pendingFree || IsObjectUsedByLayer(OBJ_ANIM, shown, layer, nullptr, nullptr)) {
    ObjectID copyId{0, reinterpret_cast<void*>(1)};
    AnimObject* copy = nullptr;
    if (int32_t e = CopyAnimData(L, a, &copyId, &copy)) return e;
    // Hides the copy from the script and lets PurgePendingAnims free it once no layer shows it.
    copy->pendingFree = 1;
    a = copy;
    *copied = true;
  }
  *out = a;
  return 0;
}

// The caller has to let the layer show the identifier written to *shown, because a fresh copy that
// no layer shows goes with the next purge.
int32_t AccessDetachLayerAnim(VMState* L, const void* layer, ObjectID* shown) {
  AnimObject* a = nullptr;
  bool copied = false;
  if (int32_t e = AnimOfLayerOnly(L, layer, *shown, &a, &copied)) return e;
  *shown = a->header.Identifier();
  return 0;
}

int32_t AccessModifyLayerFrames(VMState* L, const void* layer, ObjectID* shown, int32_t count, int32_t position,
                                int32_t* index) {
  AnimObject* a = nullptr;
  bool copied = false;
  if (int32_t e = AnimOfLayerOnly(L, layer, *shown, &a, &copied)) return e;
  // Passing true makes the lookup accept a pending anim and skip the lock test and the detaching,
  // which AnimOfLayerOnly has made needless for the layers.
  if (int32_t e = ModifyAnimFramesCore(L, a->header.Identifier(), count, position, true)) {
    // *shown still names the old anim at this point, so nobody would know of the fresh copy; it is
    // destroyed at once.
    if (copied) {
      Unlink(a);
      DestroyAnim(L, a);
    }
    return e;
  }
  *shown = a->header.Identifier();
  // Recovers the count before the change, as count is negative for a removal. With 10 frames and
  // position 0, adding 3 leaves 13 and gives index 10, while removing 3 leaves 7 and gives index
  // 10 - 3 = 7. Position 4 gives index 3 either way.
  const int32_t before = a->frameCount - count;
  *index = position > 0 ? position - 1 : (count < 0 ? before + count : before);
  return 0;
}

// useCount points into the record itself, so it is valid only while the anim lives. As long as the
// counter is not 0, a lookup with ANIM_MODIFY fails with ERR_LOCKEDOBJ.
int32_t AccessMoveInfo(VMState* L, const ObjectID& id, AnimMoveInfo* out) {
  AnimObject* a = nullptr;
  if (int32_t e = GetAnimByID(L, id, &a, 0)) return e;
  out->width = a->width;
  out->height = a->height;
  out->frameCount = a->frameCount;
  out->fromDisk = a->fromDisk != 0;
  // The counter of plays; a move counts as one.
  out->useCount = reinterpret_cast<uint32_t*>(&a->lockCount);
  return 0;
}

int32_t AccessLoadSprite(VMState* L) {
  AnimObject* none = nullptr;
  return LoadAnimCore(L, ANIMTARGET_SPRITE, &none);
}

}  // namespace

// Hands out the address of the head and not the first record, so the holder also sees anims added
// or removed later.
ObjectHeader** AnimListHead() { return &g_anims; }

int32_t NewAnimObject(ObjectID* id, int32_t width, int32_t height, uint32_t** rawFrames, BitmapHandle** bitmaps,
                      BitmapHandle** masks, BitmapHandle** alphas, int32_t frameCount, uint32_t transparentColor,
                      int32_t loadAlpha, int32_t fromDisk, int32_t deinterlace, AnimObject** out) {
  *out = nullptr;
  // Members not set below, among them delays, fileName, diskDecoder, lockCount and pendingFree,
  // rely on zeroed memory. The caller fills in what it has after the call.
  auto* a = static_cast<AnimObject*>(OSAlloc(sizeof(AnimObject), 1));
  if (!a) return ERR_MEM;
  a->header.type = OBJ_ANIM;
  // An automatic anim is identified by the address of its own record. The pointer is written back
  // through id so that the caller can name it.
  if (id->IsAutomatic()) id->pointer = a;
  a->header.id_number = id->IsAutomatic() ? 0 : id->number;
  a->header.id_pointer = id->pointer;
  // Both sizes start out equal. A copy of a resized anim is made at the source size and gets its
  // shown size afterwards.
  a->width = a->sourceWidth = width;
  a->height = a->sourceHeight = height;
  // The arrays are taken over as they are. The allocation above is the only step that fails, so on
  // an error the caller still owns them.
  a->rawFrames = rawFrames;
  a->bitmaps = bitmaps;
  a->masks = masks;
  a->alphas = alphas;
  a->frameCount = frameCount;
  a->transparentColor = transparentColor;
  a->loadAlpha = loadAlpha;
  a->fromDisk = fromDisk;
  a->deinterlace = deinterlace;
  ObjectHeader** link = &g_anims;
  while (*link) link = &(*link)->next;
  *link = &a->header;
  *out = a;
  return 0;
}

int32_t GetAnimByID(VMState* L, const ObjectID& id, AnimObject** out, uint32_t flags) {
  *out = nullptr;
  AnimObject* found = nullptr;
  for (ObjectHeader* h = g_anims; h; h = h->next) {
    AnimObject* a = AsAnim(h);
    if (!h->HasIdentifier(id)) continue;
    // A pending record is passed over without ending the search, so a later anim with the same
    // identifier is still found.
    if (a->pendingFree && !(flags & ANIM_PENDING)) continue;
    found = a;
    break;
  }
  if (!found) return AnimNotFound(id);
  if (flags & ANIM_MODIFY) {
    // The lock is tested before any copy is made, so a locked anim costs nothing and its layers
    // stay untouched.
    if (found->lockCount) return ERR_LOCKEDOBJ;
    // Layers that show the anim are given a copy before it changes. That copy belongs to them
    // alone and is marked pending, while the script goes on with found. FreeAnimChecked passes
    // ANIM_NO_DETACH because it hands over the record itself.
    if (!(flags & ANIM_NO_DETACH)) {
      void* copy = nullptr;
      if (int32_t e = DetachObjectFromLayers(L, OBJ_ANIM, found->header.Identifier(), CopyForLayers, found, &copy))
        return e;
      if (copy) static_cast<AnimObject*>(copy)->pendingFree = 1;
    }
  }
  *out = found;
  return 0;
}

int32_t LoadAnimDiskFrame(AnimObject* a, int32_t index, bool copy, bool unscaled, BitmapHandle** bitmap,
                          BitmapHandle** mask, BitmapHandle** alpha) {
  *bitmap = *mask = *alpha = nullptr;
  // Works for both kinds of anim. One in memory lends its planes unless copy is set, and unscaled
  // does not matter to it. A disk anim decodes new planes each time, whatever copy says, and these
  // are the caller's to free.
  if (index < 0 || index >= a->frameCount) return ERR_ANIMFRAME;
  if (!a->fromDisk) {
    // Frames loaded before any display existed are not bitmaps yet.
    if (!a->bitmaps[index]) return ERR_BITMAP;
    if (!copy) {
      *bitmap = a->bitmaps[index];
      *mask = a->masks[index];
      *alpha = a->alphas[index];
      return 0;
    }
    return CopyBitmapPart(a->bitmaps[index], a->masks[index], a->alphas[index], 0, 0, a->width, a->height, false,
                          nullptr, nullptr, bitmap, mask, alpha);
  }
  FrameTriple made;
  if (int32_t e = DecodeAnimFrame(a->diskDecoder, index, a->sourceWidth, a->sourceHeight, a->transparentColor,
                                  a->loadAlpha, a->loadTransparency, a->fileName, &made))
    return e;
  // The file holds frames at the source size, so an anim shown at another size is scaled on each
  // read unless the caller asks for the original.
  if (!unscaled && (a->width != a->sourceWidth || a->height != a->sourceHeight)) {
    FrameTriple scaled;
    if (int32_t e = ScaleBitmap(made.bitmap, made.mask, made.alpha, 0, 0, nullptr, a->sourceWidth, a->sourceHeight,
                                a->width, a->height, a->smoothScale, nullptr, &scaled.bitmap,
                                made.mask ? &scaled.mask : nullptr, made.alpha ? &scaled.alpha : nullptr))
      return e;
    // made now holds the scaled planes, and the decoded ones go with scaled at the end of the
    // block.
    made.Swap(scaled);
  }
  made.Release(bitmap, mask, alpha);
  return 0;
}

int32_t GetAnimFrameDelay(const AnimObject* a, int32_t index) {
  if (index < 0 || index >= a->frameCount) return 0;
  // -1 marks a delay that is not known here. With delays of -1 and 80, frame 1 answers 80 and
  // frame 0 asks the decoder, or gives 0 if the anim has none.
  if (a->delays && a->delays[index] != -1) return a->delays[index];
  if (a->diskDecoder) return GetAnimFileFrameDelay(a->diskDecoder, index);
  return 0;
}

int32_t CopyAnimData(VMState* L, AnimObject* src, ObjectID* newId, AnimObject** out) {
  *out = nullptr;
  // The lock and the pending mark are not carried over; callers that copy for a layer set
  // pendingFree themselves.
  const int32_t n = src->frameCount;
  FrameArrays arrays;
  AnimDecoder* decoder = nullptr;
  if (src->fromDisk) {
    int32_t w = 0, h = 0, frames = 0, hasAlpha = 0;
    // Through the loader that opened the source, not the first that takes
    // the file.
    if (int32_t e = OpenAnimFile(src->fileName, GetImageLoaderName(src->loader), src->adapter[0] ? src->adapter : nullptr,
                                 src->deinterlace, src->loadTransparency, &decoder, &w, &h, &frames, &hasAlpha,
                                 nullptr))
      return e;
    // The file may have changed since it was opened first. More frames than n are accepted,
    // because loading with skiploopframes stores two fewer than the file reports.
    if (w != src->sourceWidth || h != src->sourceHeight || frames < n) {
      CloseAnimFile(decoder);
      SetErrorString(src->fileName);
      return ERR_OPENANIM;
    }
    if (!arrays.AllocateDelays(n)) {
      // decoder is a plain pointer, so each error return from here until the record takes it has
      // to close it by hand.
      CloseAnimFile(decoder);
      return ERR_MEM;
    }
  } else {
    if (!arrays.Allocate(n)) return ERR_MEM;
    for (int32_t i = 0; i < n; ++i) {
      // A frame is copied in the form it has: planes once it was realized, raw ARGB before that. A
      // frame that has neither stays null in the copy.
      if (src->bitmaps[i]) {
        if (int32_t e = CopyBitmapPart(src->bitmaps[i], src->masks[i], src->alphas[i], 0, 0, src->width, src->height,
                                       false, nullptr, nullptr, &arrays.bitmaps[i], &arrays.masks[i],
                                       &arrays.alphas[i]))
          return e;
      } else if (src->rawFrames && src->rawFrames[i]) {
        const size_t bytes = size_t(src->width) * size_t(src->height) * 4;
        arrays.rawFrames[i] = static_cast<uint32_t*>(OSAlloc(bytes, 0));
        if (!arrays.rawFrames[i]) return ERR_MEM;
        std::memcpy(arrays.rawFrames[i], src->rawFrames[i], bytes);
        // The alpha channel of a frame not yet realized was made from the
        // same ARGB words.
        if (src->alphas[i]) {
          arrays.alphas[i] = AlphaChannelFromARGB(arrays.rawFrames[i], src->width, src->height, src->width);
          if (!arrays.alphas[i]) return StoppedOr(ERR_ALLOCALPHA);
        }
      }
    }
  }
  for (int32_t i = 0; i < n; ++i) arrays.delays[i] = src->delays ? src->delays[i] : -1;
  if (!src->fromDisk) {
    // A memory anim whose frames still wait for realization asks no
    // decoder for delays: the copy keeps them resolved.
    for (int32_t i = 0; i < n; ++i)
      if (arrays.delays[i] == -1) arrays.delays[i] = GetAnimFrameDelay(src, i);
  }
  ObjectDataItem* items = nullptr;
  if (int32_t e = CopyObjectDataItems(L, src->header.data_items, &items)) {
    if (decoder) CloseAnimFile(decoder);
    return e;
  }
  char* fileName = nullptr;
  // Only a disk anim brings a name, so for an anim in memory fileName stays null.
  if (src->fileName) {
    const size_t len = std::strlen(src->fileName) + 1;
    fileName = static_cast<char*>(OSAlloc(len, 0));
    if (!fileName) {
      FreeObjectDataItems(L, items);
      if (decoder) CloseAnimFile(decoder);
      return ERR_MEM;
    }
    std::memcpy(fileName, src->fileName, len);
  }
  AnimObject* a = nullptr;
  // Created at the source size because NewAnimObject sets both sizes alike; the shown size follows
  // below. The arrays, items, name and decoder are still owned here if this fails.
  if (int32_t e = NewAnimObject(newId, src->sourceWidth, src->sourceHeight, arrays.rawFrames, arrays.bitmaps,
                                arrays.masks, arrays.alphas, n, src->transparentColor, src->loadAlpha, src->fromDisk,
                                src->deinterlace, &a)) {
    OSFree(fileName);
    FreeObjectDataItems(L, items);
    if (decoder) CloseAnimFile(decoder);
    return e;
  }
  arrays.ReleaseFrames();
  a->delays = arrays.TakeDelays();
  a->width = src->width;
  a->height = src->height;
  a->smoothScale = src->smoothScale;
  // Each disk anim has a decoder of its own, since DestroyAnim closes it together with the record.
  a->diskDecoder = decoder;
  a->fileName = fileName;
  a->loader = src->loader;
  std::memcpy(a->adapter, src->adapter, sizeof a->adapter);
  a->loadTransparency = src->loadTransparency;
  a->header.data_items = items;
  *out = a;
  return 0;
}

int32_t ModifyAnimFramesCore(VMState* L, const ObjectID& id, int32_t c, int32_t p, bool pending) {
  AnimObject* a = nullptr;
  // With pending set the caller vouches that no other layer shows the anim, as the lookup then
  // neither tests the lock nor detaches layers.
  if (int32_t e = GetAnimByID(L, id, &a, pending ? uint32_t{ANIM_PENDING} : uint32_t{ANIM_MODIFY})) return e;
  if (a->fromDisk) return ERR_ANIMDISK;
  const int32_t n = a->frameCount;
  // A negative c removes frames and at least one must remain, so an anim of 10 frames can lose 9
  // at most. p counts from 1, and 0 means the end.
  if (c == 0 || c <= -n || p < 0) return ERR_WRONGUSAGE;
  // The removed range has to end inside the anim. With 10 frames, p = 9 and c = -2 give 11, which
  // is allowed, while c = -3 gives 12 and is refused. The sum is 64 bits wide so that it cannot
  // wrap.
  if (c < 0 && int64_t(p) - c > int64_t(n) + 1) return ERR_WRONGUSAGE;
  // An insert lands at most right behind the last frame.
  if (c > 0 && p > n + 1) return ERR_WRONGUSAGE;
  // Keeps the byte size of a pointer array, and with it the new frame count, within 32 bits.
  if (c > 0 && int64_t(n) + c > INT32_MAX / int64_t(sizeof(void*))) return ERR_MEM;
  // New frames that together could never be held are refused before any is
  // made.
  if (c > 0 && !FrameListFits(a->width, a->height, c)) return ERR_MEM;
  // Turned into an index from 0. With 10 frames and p = 0, a removal of 3 starts at 7 and an
  // insertion at 10; p = 4 gives 3.
  const int32_t index = p > 0 ? p - 1 : (c < 0 ? n + c : n);
  const int32_t total = n + c;
  FrameArrays arrays;
  if (!arrays.Allocate(total)) return ERR_MEM;
  if (c > 0) {
    // New frames are blank: masks and alpha channels as the anim's first
    // frame has them, all clear and all opaque.
    const bool withMask = a->masks[0] != nullptr, withAlpha = a->alphas[0] != nullptr;
    for (int32_t k = 0; k < c; ++k) {
      // Many large frames take long: the user may stop the script meanwhile.
      if (AbortFlag) return ERR_USERABORT;
      // Each new plane goes straight into its final slot of arrays, so a return halfway frees the
      // new frames and leaves the anim as it was.
      const int32_t i = index + k;
      arrays.bitmaps[i] = CreateBitmap(a->width, a->height, 0, nullptr);
      if (!arrays.bitmaps[i]) return ERR_BITMAP;
      FillBitmapRect(arrays.bitmaps[i], 0, 0, a->width, a->height, 0);
      if (withMask) {
        arrays.masks[i] = CreateMask(arrays.bitmaps[i], a->width, a->height, true, nullptr, 0);
        if (!arrays.masks[i]) return ERR_ALLOCMASK;
      }
      if (withAlpha) {
        arrays.alphas[i] = CreateAlphaChannel(a->width, a->height, false, nullptr, 0);
        if (!arrays.alphas[i]) return ERR_ALLOCALPHA;
        FillAlphaRect(arrays.alphas[i], 0, 0, a->width, a->height, 255);
      }
      // An unknown delay, which an anim in memory reports as 0.
      arrays.delays[i] = -1;
    }
  }
  // The old entries move around the inserted frames or close the gap of
  // the removed ones; nothing of the anim changes before this point.
  int32_t to = 0;
  // From here to ReleaseFrames nothing may return, because each kept frame is in both the old and
  // the new arrays and would be freed twice.
  for (int32_t from = 0; from < n; ++from) {
    if (c < 0 && from >= index && from < index - c) continue;
    // Jumps over the inserted block once, as to is past index afterwards. With 4 frames and 2
    // inserted at index 1, the old frames 0, 1, 2, 3 land at 0, 3, 4, 5. For an append the loop
    // ends before index is reached.
    if (c > 0 && to == index) to += c;
    arrays.bitmaps[to] = a->bitmaps[from];
    arrays.masks[to] = a->masks[from];
    arrays.alphas[to] = a->alphas[from];
    arrays.rawFrames[to] = a->rawFrames ? a->rawFrames[from] : nullptr;
    arrays.delays[to] = a->delays ? a->delays[from] : -1;
    ++to;
  }
  if (c < 0) {
    // Only the removed frames lose their planes; the others live on in the new arrays.
    for (int32_t from = index; from < index - c; ++from) {
      DeleteBitmap(a->bitmaps[from]);
      DeleteMaskBitmap(a->masks[from]);
      DeleteAlphaBitmap(a->alphas[from]);
      if (a->rawFrames) OSFree(a->rawFrames[from]);
    }
  }
  // Frees the pointer arrays alone, not the planes they pointed to.
  OSFree(a->bitmaps);
  OSFree(a->masks);
  OSFree(a->alphas);
  OSFree(a->rawFrames);
  OSFree(a->delays);
  a->bitmaps = arrays.bitmaps;
  a->masks = arrays.masks;
  a->alphas = arrays.alphas;
  a->rawFrames = arrays.rawFrames;
  arrays.ReleaseFrames();
  a->delays = arrays.TakeDelays();
  a->frameCount = total;
  return 0;
}

int32_t FreeAnimChecked(VMState* L, const ObjectID& id, bool strict) {
  // An anim that is the current output target cannot be freed.
  if (IsSelectedObject(OBJ_ANIM, id)) return ERR_MODIFYAANIM;
  AnimObject* a = nullptr;
  // A missing anim counts as freed unless strict is set, while a locked one is reported either
  // way. Pending anims are not found here and are left to PurgePendingAnims.
  if (int32_t e = GetAnimByID(L, id, &a, ANIM_MODIFY | ANIM_NO_DETACH)) return strict || e == ERR_LOCKEDOBJ ? e : 0;
  // If layers take the object over, the record has to stay in the list, since they find it there
  // through GetAnimByID.
  if (HandObjectToLayers(OBJ_ANIM, id, a, a->pendingFree)) return 0;
  Unlink(a);
  DestroyAnim(L, a);
  return 0;
}

void PurgePendingAnims(VMState* L) {
  for (ObjectHeader** link = &g_anims; *link;) {
    AnimObject* a = AsAnim(*link);
    // After a removal link stays where it is, because it already leads to the next record; it
    // moves on only past a record that is kept.
    if (a->pendingFree && !IsObjectUsedByLayer(OBJ_ANIM, a->header.Identifier(), nullptr, nullptr, nullptr)) {
      *link = a->header.next;
      DestroyAnim(L, a);
    } else {
      link = &(*link)->next;
    }
  }
}

void FreeAllAnims(VMState* L) {
  FreeAllAnimStreams(L);
  while (g_anims) {
    AnimObject* a = AsAnim(g_anims);
    // The head moves on before the record is destroyed, as header.next cannot be read afterwards.
    // Locks, pending marks and layers are not looked at.
    g_anims = a->header.next;
    DestroyAnim(L, a);
  }
}

int32_t RealizeAnimFrames() {
  int32_t result = 0;
  for (ObjectHeader* h = g_anims; h; h = h->next) {
    AnimObject* a = AsAnim(h);
    if (a->fromDisk || !a->rawFrames) continue;
    for (int32_t i = 0; i < a->frameCount; ++i) {
      // Frames that already have a bitmap are skipped, so calling this again does only the work
      // that is left.
      if (!a->rawFrames[i] || a->bitmaps[i]) continue;
      const int64_t key = a->transparentColor == 0xFFFFFFFFu ? -1 : int64_t(a->transparentColor);
      // No alpha channel is asked for, because the loading code made it from the same pixels when
      // it stored the raw frame.
      const int32_t e = BitmapFromARGB(a->rawFrames[i], key, a->width, a->height, a->width, false, key >= 0 ? 1 : 0,
                                       nullptr, &a->bitmaps[i], key >= 0 ? &a->masks[i] : nullptr, nullptr);
      // The first error is kept while the other frames are still tried. A frame that failed keeps
      // its raw pixels and can be realized by a later call.
      if (e && !result) result = e;
      if (e) continue;
      OSFree(a->rawFrames[i]);
      a->rawFrames[i] = nullptr;
    }
  }
  return result;
}

namespace {

int32_t AccessMakeFilledAnim(int32_t frames, int32_t width, int32_t height, uint32_t colour, int32_t planes,
                             bool clear, ObjectID* id) {
  // A frame no picture can be is the bitmap's error; frames that together
  // could never be held are refused before anything is made.
  if (int32_t e = FrameListSizeError(width, height, frames)) return e;
  FrameArrays arrays;
  if (!arrays.Allocate(frames)) return ERR_MEM;
  for (int32_t i = 0; i < frames; ++i) {
    if (AbortFlag) return ERR_USERABORT;
    BitmapHandle* bitmap = CreateBitmap(width, height, 0, nullptr);
    if (!bitmap) return ERR_BITMAP;
    // Stored before the mask or alpha channel is made, so that a failure there frees the bitmap
    // with the arrays.
    arrays.bitmaps[i] = bitmap;
    FillBitmapRect(bitmap, 0, 0, width, height, colour & 0xFFFFFF);
    // planes selects 1 for a mask, 2 for an alpha channel and anything else for neither. With
    // clear set the plane stays as it was created; otherwise it is filled to show the whole frame.
    if (planes == 1) {
      arrays.masks[i] = CreateMask(bitmap, width, height, true, nullptr, 0);
      if (!arrays.masks[i]) return ERR_ALLOCMASK;
      if (!clear) FillMaskRect(arrays.masks[i], 0, 0, width, height, MASKVISIBLE);
    } else if (planes == 2) {
      arrays.alphas[i] = CreateAlphaChannel(width, height, true, nullptr, 0);
      if (!arrays.alphas[i]) return ERR_ALLOCALPHA;
      if (!clear) FillAlphaRect(arrays.alphas[i], 0, 0, width, height, 255);
    }
  }
  *id = ObjectID{0, reinterpret_cast<void*>(1)};
  AnimObject* a = nullptr;
  // Masked frames keep a transparent colour no picture is drawn in.
  const uint32_t transparent = planes == 1 ? 0xAFC0DEu : 0xFFFFFFFFu;
  // The placeholder in *id becomes the address of the record. The frames are in memory, so
  // fromDisk and deinterlace are 0.
  if (int32_t e = NewAnimObject(id, width, height, arrays.rawFrames, arrays.bitmaps, arrays.masks, arrays.alphas,
                                frames, transparent, planes == 2, 0, 0, &a))
    return e;
  arrays.ReleaseFrames();
  a->delays = arrays.TakeDelays();
  return 0;
}

// With toLayers the anim is only marked and lives on while a layer shows it; otherwise it is freed
// now. The result is dropped, so a missing anim is ignored and a locked one stays.
void AccessReleaseMadeAnim(VMState* L, const ObjectID& id, bool toLayers) {
  AnimObject* a = nullptr;
  if (GetAnimByID(L, id, &a, ANIM_PENDING)) return;
  if (toLayers) a->pendingFree = 1;
  else FreeAnimChecked(L, id, false);
}

}  // namespace

// The picture and layer code reaches anims through this table, so it has to be installed before
// that code needs one. The braces start every entry as null, so one that is not set here would
// stay null.
void InstallAnimAccess() {
  AnimAccess access{};
  access.loadFrame = AccessLoadFrame;
  access.frameSlots = AccessFrameSlots;
  access.frameDelay = AccessFrameDelay;
  access.modifyLayerFrames = AccessModifyLayerFrames;
  access.purgePending = PurgePendingAnims;
  access.realizeFrames = RealizeAnimFrames;
  access.createSprite = CreateSpriteCore;
  access.loadSprite = AccessLoadSprite;
  access.moveInfo = AccessMoveInfo;
  access.makeFilledAnim = AccessMakeFilledAnim;
  access.detachLayerAnim = AccessDetachLayerAnim;
  access.releaseMadeAnim = AccessReleaseMadeAnim;
  SetAnimAccess(access);
}

}  // namespace ov
