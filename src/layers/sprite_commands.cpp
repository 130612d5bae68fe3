// The sprite command group and GetAttribute for sprites.
#include <algorithm>
#include <string>
#include <utility>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/group_registration.h"
#include "core/object_data.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/display_services.h"
#include "graphics/attribute_query.h"
#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "graphics/size_args.h"
#include "graphics/kernels/geometric.h"
#include "graphics/plane_access.h"
#include "imaging/bitmap_scaling.h"
#include "layers/layer_groups.h"
#include "layers/sprites.h"
#include "os/os_memory.h"
#include "pictures/anim_access.h"
#include "pictures/bgpic_record.h"
#include "pictures/double_buffer.h"
#include "pictures/layer_engine.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/object_registry.h"
#include "vm/vm.h"

namespace ov {

namespace {

// Per-frame arrays under construction; freed unless handed on.
struct FrameArrays {
  int32_t count = 0;
  BitmapHandle** bitmaps = nullptr;
  BitmapHandle** masks = nullptr;
  BitmapHandle** alphas = nullptr;
  // Sizes all three arrays for n frames, so one index addresses a frame's picture, mask and alpha
  // channel. A frame without a mask or alpha keeps a null entry in that array.
  bool Allocate(int32_t n) {
    count = n;
    const size_t size = sizeof(BitmapHandle*) * static_cast<size_t>(n);
    bitmaps = static_cast<BitmapHandle**>(OSAlloc(size, 1));
    masks = static_cast<BitmapHandle**>(OSAlloc(size, 1));
    alphas = static_cast<BitmapHandle**>(OSAlloc(size, 1));
    return bitmaps && masks && alphas;
  }
  // Frees whatever the members hold at this moment, which need not be what was allocated: after
  // the swap in ScaleSprite these are the sprite's old frames, and after the handover in
  // CopySprite there is nothing left.
  ~FrameArrays() {
    for (int32_t i = 0; i < count && bitmaps; ++i) {
      if (bitmaps[i]) DeleteBitmap(bitmaps[i]);
      if (masks[i]) DeleteMaskBitmap(masks[i]);
      if (alphas[i]) DeleteAlphaBitmap(alphas[i]);
    }
    OSFree(bitmaps);
    OSFree(masks);
    OSFree(alphas);
  }
};

// The result is the number of values left on the stack: 1 for an automatic identifier, which the
// script can learn only this way, and 0 for a number it chose itself.
int32_t PushNewID(VMState* L, bool automatic, const ObjectID& id) {
  if (!automatic) return 0;
  VMPushLightUserdata(L, id.pointer);
  return 1;
}

// Automatic identifiers have no number to report, so they get a general error; for the others the
// number is stored first, to go with the code.
int32_t NotFound(const ObjectID& id, int32_t code) {
  if (id.IsAutomatic()) return ERR_FINDARRAY;
  SetErrorNumber(id.number);
  return code;
}

// The anim builder makes a sprite's frames.
int32_t CreateSprite(VMState* L) {
  CheckArgs(L, 3, 0, 0, 0);
  return GetAnimAccess().createSprite(L);
}

int32_t DisplaySprite(VMState* L) {
  CheckArgs(L, 3, 4, 0, 0);
  if (int32_t e = SpriteOutputChecks()) return e;
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  // A missing frame argument becomes 0, which DisplaySpriteCore takes as the next frame for a
  // sprite already shown and as frame 1 for a new one.
  return DisplaySpriteCore(L, id, IntegerArg(L, 2), IntegerArg(L, 3), OptionalIntegerArg(L, 4, 0));
}

int32_t RemoveSprite(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  if (int32_t e = SpriteOutputChecks()) return e;
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  Sprite* s = nullptr;
  // Asking with SPRITE_MODIFY refuses a sprite whose use count is not zero, so an instance can't
  // vanish under a running move.
  if (int32_t e = GetSprite(id, &s, SPRITE_MODIFY)) return e;
  // A result of 1 means an instance was removed, which is success here; 0 means the sprite exists
  // but is not on the current display's picture.
  if (RemoveSpriteInstance(L, s)) return 0;
  return id.IsAutomatic() ? ERR_SPRITEONSCREEN2 : NotFound(id, ERR_SPRITEONSCREEN);
}

int32_t FreeSprite(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  // Strict: a sprite that does not exist is an error here, unlike in CopySprite, which only clears
  // the way for a new one.
  return FreeSpriteByID(L, id, true);
}

int32_t LoadSprite(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  return GetAnimAccess().loadSprite(L);
}

// The refusals of the commands that change a sprite's frames.
int32_t SpriteToModify(VMState* L, int n, Sprite** out) {
  ObjectID id;
  GetObjectIDArg(&id, L, n);
  BGPicSprite* shown = nullptr;
  // Zero means found. This looks by identifier on the current display's picture only; the test of
  // all displays below needs the record that GetSprite delivers.
  if (FindSpriteInstance(id, &shown) == 0) return ERR_MODIFYSPRITE;
  if (int32_t e = GetSprite(id, out, SPRITE_MODIFY)) return e;
  // Another display's instance keeps the size it was shown at.
  if (IsSpriteShown(*out)) return ERR_MODIFYSPRITE;
  // A linked sprite has no frame arrays of its own to change, and changing a plain sprite that
  // others link would alter their frames too.
  if ((*out)->links || IsSpriteLinked(*out)) return ERR_MODIFYSPRITE2;
  return 0;
}

int32_t ScaleSprite(VMState* L) {
  CheckArgs(L, 3, 4, 0, 0);
  Sprite* s = nullptr;
  if (int32_t e = SpriteToModify(L, 1, &s)) return e;
  int32_t w = 0, h = 0;
  if (int32_t e = ScaleSizeArgs(L, 2, s->width, s->height, &w, &h)) return e;
  const int32_t smooth = OptionalIntegerArg(L, 4, 0);
  // With the size unchanged the frames are left alone, so nothing is resampled for no gain.
  if (w == s->width && h == s->height) return 0;
  // Every frame is scaled before any is replaced: a failure leaves the
  // sprite as it was, and frames that could never be held together are
  // refused before the first is made.
  if (s->frameCount > 0)
    if (int32_t e = FrameListSizeError(w, h, s->frameCount)) return e;
  FrameArrays scaled;
  if (!scaled.Allocate(s->frameCount)) return ERR_MEM;
  // A scaled mask or alpha channel is asked for only where the old frame has one, so its entry
  // stays null otherwise. An error part way returns with the sprite untouched, and the destructor
  // drops the frames made so far.
  for (int32_t i = 0; i < s->frameCount; ++i)
    if (int32_t e = ScaleBitmap(s->bitmaps[i], s->masks[i], s->alphas[i], 0, 0, nullptr, s->width, s->height, w, h,
                                smooth, nullptr, &scaled.bitmaps[i], s->masks[i] ? &scaled.masks[i] : nullptr,
                                s->alphas[i] ? &scaled.alphas[i] : nullptr))
      return e;
  // The swap can't fail. From here the sprite owns the new frames, and the local object holds the
  // old ones and frees them on return; both sets have the same count, so its loop still fits.
  std::swap(scaled.bitmaps, s->bitmaps);
  std::swap(scaled.masks, s->masks);
  std::swap(scaled.alphas, s->alphas);
  s->width = w;
  s->height = h;
  return 0;
}

int32_t FlipSprite(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  Sprite* s = nullptr;
  if (int32_t e = SpriteToModify(L, 1, &s)) return e;
  const int32_t direction = IntegerArg(L, 2);
  // One scratch row serves every frame, had before the first frame changes.
  int32_t scratchBytes = 0;
  // Takes the widest mask row of all frames, as the rows need not be equal; frames without mask
  // data add nothing, and the size stays 0 if there are none.
  for (int32_t i = 0; i < s->frameCount; ++i) {
    const PlaneData m = MaskData(s->masks[i]);
    if (m.data) scratchBytes = std::max(scratchBytes, m.bytesPerRow);
  }
  std::string scratch(static_cast<size_t>(scratchBytes), '\0');
  for (int32_t i = 0; i < s->frameCount; ++i) {
    // The lock lasts for one pass of the loop, so each bitmap is released before the next is
    // locked. The pixel pointer and row length are valid only while it is held.
    ScopedLock lock(s->bitmaps[i], 0);
    if (!lock.ok()) return ERR_LOCKBMAP;
    const PlaneData m = MaskData(s->masks[i]);
    const PlaneData a = AlphaData(s->alphas[i]);
    FlipParams p{};
    p.pixels = lock.lock().pixels;
    p.width = s->width;
    p.height = s->height;
    p.row_length = lock.lock().rowLength;
    p.mask = m.data;
    p.mask_row_bytes = m.bytesPerRow;
    p.alpha = a.data;
    p.alpha_row_bytes = a.bytesPerRow;
    p.direction = direction;
    p.bytes_per_pixel = lock.lock().bytesPerPixel;
    p.scratch_row = reinterpret_cast<uint8_t*>(scratch.data());
    FlipPixels(p);
  }
  return 0;
}

int32_t CopySprite(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  ObjectID sourceId;
  GetObjectIDArg(&sourceId, L, 1);
  NewObjectID nid;
  GetNewObjectIDArg(&nid, L, 2);
  ObjectID id{nid.number, nullptr};
  Sprite* s = nullptr;
  // Read access is enough: the source is only copied, so it may be on screen or in use by a move.
  if (int32_t e = GetSprite(sourceId, &s, 0)) return e;
  if (!nid.automatic) {
    // The target is freed before the copy is made, so a sprite can't be copied onto itself.
    if (id == sourceId) return ERR_WRONGUSAGE;
    // Freeing a sprite the source links would free the source too.
    for (Sprite** l = s->links; l && *l; ++l)
      if ((*l)->header.HasIdentifier(id)) return ERR_WRONGUSAGE;
    // Not strict: a target that does not exist yet is the normal case. A target locked by a move
    // still stops the command.
    if (int32_t e = FreeSpriteByID(L, id, false)) return e;
  }
  ObjectDataItem* items = nullptr;
  if (int32_t e = CopyObjectDataItems(L, s->header.data_items, &items)) return e;
  Sprite* copy = nullptr;
  int32_t e = 0;
  // A copy of a linked sprite is linked as well: it gets its own array of pointers to the same
  // plain sprites, and no frames are duplicated.
  if (s->links) {
    size_t n = 0;
    while (s->links[n]) ++n;
    // The extra slot must stay null, since readers of the list walk it until they meet a null
    // entry; the loop below fills only the first n.
    auto** links = static_cast<Sprite**>(OSAlloc(sizeof(Sprite*) * (n + 1), 1));
    if (!links) e = ERR_MEM;
    else {
      for (size_t i = 0; i < n; ++i) links[i] = s->links[i];
      e = AddSprite(&id, nid.automatic, s->width, s->height, nullptr, nullptr, nullptr,
                    s->frameCount, s->transparentColour, links, &copy);
    }
  } else {
    FrameArrays frames;
    if (!frames.Allocate(s->frameCount)) e = ERR_MEM;
    for (int32_t i = 0; !e && i < s->frameCount; ++i)
      e = CopyBitmapPart(s->bitmaps[i], s->masks[i], s->alphas[i], 0, 0, s->width, s->height, false, nullptr,
                         nullptr, &frames.bitmaps[i], &frames.masks[i], &frames.alphas[i]);
    if (!e) {
      const int32_t n = frames.count;
      // AddSprite takes over the arrays whether it succeeds or not, so the members are cleared
      // right after the call. Otherwise the destructor would free the frames a second time.
      e = AddSprite(&id, nid.automatic, s->width, s->height, frames.bitmaps, frames.masks,
                    frames.alphas, n, s->transparentColour, nullptr, &copy);
      frames.bitmaps = frames.masks = frames.alphas = nullptr;
      frames.count = 0;
    }
  }
  // The data items were copied before the sprite existed and belong to nobody yet, so a failure
  // must free them here.
  if (e) {
    FreeObjectDataItems(L, items);
    return e;
  }
  copy->header.data_items = items;
  return PushNewID(L, nid.automatic, id);
}

int32_t RemoveSprites(VMState* L) {
  CheckArgs(L, 0, 1, 0, 0);
  if (int32_t e = SpriteOutputChecks()) return e;
  const int32_t keep = OptionalIntegerArg(L, 1, 0);
  BGPic* p = SpritePicture();
  if (!p) return 0;
  // All instances are checked before the first is removed, so one locked sprite refuses the
  // command with the screen unchanged.
  for (auto* i = static_cast<BGPicSprite*>(p->sprite_instances); i; i = i->next)
    if (i->sprite->useCount) return ERR_LOCKEDOBJ;
  // Each pass removes the instance of the sprite at the head of the list and refreshes its
  // rectangle, so the loop ends with an empty list.
  if (!keep) {
    while (auto* i = static_cast<BGPicSprite*>(p->sprite_instances)) RemoveSpriteInstance(L, i->sprite);
    return 0;
  }
  const Display* d = CurrentDisplay;
  // The refresh comes while the instances are still listed. They are freed afterwards without
  // another one, so their images stay on the display.
  RefreshDisplayRect(L, 0, 0, p->display_width, p->display_height);
  if (d->back_buffer && d->background_buffer)
    BltBitmap(d->back_buffer, 0, 0, d->background_buffer, 0, 0, p->display_width, p->display_height);
  FreeSpriteInstances(p);
  return 0;
}

int32_t SpriteAttribute(VMState* L, int32_t attribute) {
  ObjectID id;
  GetObjectIDArg(&id, L, kAttributeIDArg);
  Sprite* s = nullptr;
  if (int32_t e = GetSprite(id, &s, 0)) return e;
  BGPicSprite* shown = nullptr;
  // Kept as the answer for the position and frame attributes, which exist only while the sprite is
  // shown. The other attributes work without an instance.
  const int32_t found = FindSpriteInstance(id, &shown);
  BitmapHandle *mask = nullptr, *alpha = nullptr;
  // The first frame answers for the whole sprite in the mask and alpha attributes; for a linked
  // sprite it comes from the sprites it links.
  GetSpriteFrame(s, 0, nullptr, &mask, &alpha);
  switch (attribute) {
    case ATTRONSCREEN: return PushBool(L, shown != nullptr);
    case ATTRXPOS: return shown ? PushOne(L, shown->x) : found;
    case ATTRYPOS: return shown ? PushOne(L, shown->y) : found;
    case ATTRCURFRAME: return shown ? PushOne(L, shown->frame) : found;
    case ATTRWIDTH: return PushOne(L, s->width);
    case ATTRHEIGHT: return PushOne(L, s->height);
    case ATTRTRANSPARENTCOLOR:
      // The marker for no colour is reported as -1. A real colour goes out as its plain value, so
      // 0xFF0000 gives 16711680.
      return PushOne(L, s->transparentColour == 0xFFFFFFFF ? -1.0 : double(s->transparentColour));
    case ATTRNUMFRAMES: return PushOne(L, s->frameCount);
    case ATTRHASMASK: return PushBool(L, mask != nullptr);
    case ATTRHASALPHA: return PushBool(L, alpha != nullptr);
    default: return ERR_UNKNOWNATTR;
  }
}

const CommandEntry kSpriteCommands[] = {
    {"CreateSprite", CreateSprite},
    {"DisplaySprite", DisplaySprite},
    {"RemoveSprite", RemoveSprite},
    {"FreeSprite", FreeSprite},
    {"LoadSprite", LoadSprite},
    {"ScaleSprite", ScaleSprite},
    {"CopySprite", CopySprite},
    {"FlipSprite", FlipSprite},
    {"RemoveSprites", RemoveSprites},
    {nullptr, nullptr},
};

// The handler installed before this one; PictureSwitched passes each call on to it.
decltype(DisplayServices::picture_switched) g_previousSwitch = nullptr;

// The sprites of a picture that is no longer shown go with it.
void PictureSwitched(VMState* L, Display* d, BGPic* old) {
  if (old) FreeSpriteInstances(old);
  if (g_previousSwitch) g_previousSwitch(L, d, old);
}

// What pointers and brushes made from sprites read.
int32_t SpriteFrameOf(const ObjectID& id, int32_t frame, BitmapHandle** bitmap, BitmapHandle** mask,
                      BitmapHandle** alpha, int32_t* width, int32_t* height, uint32_t* transparent) {
  Sprite* s = nullptr;
  if (int32_t e = GetSprite(id, &s, 0)) return e;
  // Frames count from 1 here and from 0 in GetSpriteFrame. Frame 0 is an error, unlike in
  // DisplaySprite: with 4 frames, 1 to 4 pass and become 0 to 3.
  if (frame < 1 || frame > s->frameCount) return ERR_ANIMFRAME;
  GetSpriteFrame(s, frame - 1, bitmap, mask, alpha);
  *width = s->width;
  *height = s->height;
  if (transparent) *transparent = s->transparentColour;
  return 0;
}

}  // namespace

int32_t OpenSpriteLib(VMState* L) {
  if (int32_t e = RegisterGroup(L, "sprite", kSpriteCommands)) return e;
  if (int32_t e = RegisterObjectList(SpriteListHead())) return e;
  SetAttributeAnswerer(OBJ_SPRITE, SpriteAttribute);
  // The engine's table is read, changed in one entry and written back, so that entries set by
  // others survive.
  LayerEngine engine = GetLayerEngine();
  engine.spriteFrame = SpriteFrameOf;
  SetLayerEngine(engine);
  // Guards against a second opening. Without it PictureSwitched would be saved as its own
  // predecessor and call itself without end.
  if (GetDisplayServices().picture_switched != PictureSwitched) {
    g_previousSwitch = GetDisplayServices().picture_switched;
    DisplayServices s{};
    s.picture_switched = PictureSwitched;
    InstallDisplayServices(s);
  }
  return 0;
}

}  // namespace ov
