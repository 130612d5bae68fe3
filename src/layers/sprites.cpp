/*
 * Keeps the sprites in one global list and shows them as instances hung on a picture's own list.
 * Showing a sprite looks it up, adds or updates an instance and asks for a refresh of the area
 * concerned; drawing walks the picture's instances and blits the current frame of those that meet
 * the area. Instances point at sprites, and linked sprites at plain ones, by bare pointers, so
 * freeing a sprite must also drop its instances and the linked sprites built on it. List changes
 * come before the refresh, because a repaint reads the list.
 */
#include "layers/sprites.h"

#include <algorithm>

#include "core/object_data.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "graphics/bitmap.h"
#include "graphics/clip_region.h"
#include "graphics/geometry.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/object_lists.h"
#include "graphics/pixel_ops.h"
#include "graphics/plane_access.h"
#include "graphics/safe_blt.h"
#include "layers/collision.h"
#include "layers/layer_groups.h"
#include "layers/layer_engine_core.h"
#include "layers/layer_model.h"
#include "os/os_memory.h"
#include "pictures/bgpic_record.h"
#include "pictures/double_buffer.h"
#include "pictures/output_target.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/int_range.h"

namespace ov {

namespace {

ObjectHeader* g_sprites = nullptr;

// The cast relies on the header being the first member of Sprite.
Sprite* AsSprite(ObjectHeader* h) { return reinterpret_cast<Sprite*>(h); }
// Gives the list head itself as a typed reference, so callers can assign it or take its address
// and unlink the first instance like any other.
BGPicSprite*& Instances(BGPic* bgpic) { return reinterpret_cast<BGPicSprite*&>(bgpic->sprite_instances); }
BGPicSprite* Instances(const BGPic* bgpic) { return static_cast<BGPicSprite*>(bgpic->sprite_instances); }

// Each array may be null, and so may each entry, so this serves linked sprites without arrays and
// frames without a mask or alpha.
void FreeFrameArrays(int32_t count, BitmapHandle** bitmaps, BitmapHandle** masks, BitmapHandle** alphas) {
  for (int32_t i = 0; i < count; ++i) {
    if (bitmaps && bitmaps[i]) DeleteBitmap(bitmaps[i]);
    if (masks && masks[i]) DeleteMaskBitmap(masks[i]);
    if (alphas && alphas[i]) DeleteAlphaBitmap(alphas[i]);
  }
  OSFree(bitmaps);
  OSFree(masks);
  OSFree(alphas);
}

// Instances keep their own copy of the clip region: the script may free
// the region while the sprite is still shown.
ClipRegion* CopyClip(const ClipRegion* region) {
  if (!region) return nullptr;
  auto* copy = static_cast<ClipRegion*>(OSAlloc(sizeof(ClipRegion), 1));
  if (!copy) return nullptr;
  copy->header.type = OBJ_CLIPREGION;
  copy->x = region->x;
  copy->y = region->y;
  copy->width = region->width;
  copy->height = region->height;
  copy->copy = 1;
  // A region with a mask needs its pixels copied as well, since sharing the pointer would tie the
  // instance to the script's region. If the mask can't be made the whole copy is given up, so null
  // for a given region means out of memory.
  if (region->mask) {
    copy->mask = CreateMask(nullptr, region->width, region->height, true, nullptr, 0);
    if (!copy->mask) {
      OSFree(copy);
      return nullptr;
    }
    copy->mask_bytes_per_row = MaskBytesPerRow(region->width);
    BltMaskToMask(region->mask, 0, 0, copy->mask, 0, 0, region->width, region->height, MASKVANILLACOPY, nullptr, 0);
  }
  return copy;
}

// The clip region is the instance's private copy and goes with it. The sprite is only pointed at
// and stays.
void FreeInstance(BGPicSprite* instance) {
  if (instance->clip) {
    if (instance->clip->mask) DeleteMaskBitmap(instance->clip->mask);
    OSFree(instance->clip);
  }
  OSFree(instance);
}

void RefreshRect(VMState* L, int32_t x, int32_t y, int32_t w, int32_t h) { RefreshDisplayRect(L, x, y, w, h); }

bool Uses(const Sprite* linked, const Sprite* plain) {
  if (!linked->links) return false;
  for (Sprite** l = linked->links; *l; ++l)
    if (*l == plain) return true;
  return false;
}

void FreeSpriteData(VMState* L, Sprite* sprite) {
  // A linked sprite owns just the array of pointers, not the sprites behind it; only a plain one
  // has frames to free.
  if (sprite->links) {
    OSFree(sprite->links);
    sprite->links = nullptr;
  } else {
    FreeFrameArrays(sprite->frameCount, sprite->bitmaps, sprite->masks, sprite->alphas);
    sprite->bitmaps = sprite->masks = sprite->alphas = nullptr;
  }
  if (L) FreeObjectDataItems(L, sprite->header.data_items);
  sprite->header.data_items = nullptr;
}

// Unlinks and frees every instance of the sprite on the picture; true
// when there was one.
bool DropInstances(BGPic* bgpic, const Sprite* sprite) {
  bool dropped = false;
  // The loop holds the address of the pointer leading to the current instance, so removal is one
  // assignment, at the head too. It moves on only when it keeps an instance.
  for (BGPicSprite** link = &Instances(bgpic); *link;) {
    BGPicSprite* i = *link;
    if (i->sprite != sprite) {
      link = &i->next;
      continue;
    }
    *link = i->next;
    FreeInstance(i);
    dropped = true;
  }
  return dropped;
}

// The instance on the current display goes with a refresh of its
// rectangle; one that another display shows, or a picture no display
// shows, must go too: it would draw the freed frames. That display is
// painted again.
void RemoveAllInstances(VMState* L, const Sprite* sprite) {
  RemoveSpriteInstance(L, sprite);
  for (Display* d = DisplayListHead(); d; d = NextDisplay(d))
    if (d != CurrentDisplay && d->bgpic && DropInstances(d->bgpic, sprite) && d->state != DISPSTATE_CLOSED)
      RefreshDisplay(L, d, 0);
  for (ObjectHeader* h = BGPicListHead(); h; h = h->next) DropInstances(reinterpret_cast<BGPic*>(h), sprite);
}

void FreeSpriteCore(VMState* L, Sprite* sprite) {
  // Taken off the list first, so that the search below and any repaint no longer find it by its
  // identifier.
  UnlinkFromList(&g_sprites, &sprite->header);
  // Must come before the frames are freed, as the refreshes in it can draw.
  RemoveAllInstances(L, sprite);
  if (!sprite->links) {
    // A linked sprite cannot outlive the frames it strings together.
    for (ObjectHeader* h = g_sprites; h;) {
      Sprite* other = AsSprite(h);
      h = h->next;
      if (Uses(other, sprite)) {
        FreeSpriteCore(L, other);
        // The call has changed the list, so the search starts again at the head. It ends because
        // each restart follows the removal of one sprite.
        h = g_sprites;
      }
    }
  }
  FreeSpriteData(L, sprite);
  OSFree(sprite);
}

}  // namespace

ObjectHeader** SpriteListHead() { return &g_sprites; }

int32_t AddSprite(ObjectID* id, bool automatic, int32_t width, int32_t height, BitmapHandle** bitmaps, BitmapHandle** masks, BitmapHandle** alphas, int32_t frameCount,
                  uint32_t transparentColour, Sprite** links, Sprite** out) {
  auto* s = static_cast<Sprite*>(OSAlloc(sizeof(Sprite), 1));
  if (!s) {
    // Ownership passed with the call, so the arrays and links are freed even though no sprite was
    // made; callers must not touch them afterwards.
    FreeFrameArrays(frameCount, bitmaps, masks, alphas);
    OSFree(links);
    return ERR_MEM;
  }
  s->header.type = OBJ_SPRITE;
  // The address is known only now, which is why the identifier is passed by pointer and filled in
  // before it is copied to the header.
  if (automatic) *id = ObjectID{0, s};
  s->header.id_number = id->number;
  s->header.id_pointer = id->pointer;
  s->width = width;
  s->height = height;
  s->frameCount = frameCount;
  s->links = links;
  s->transparentColour = transparentColour;
  s->bitmaps = bitmaps;
  s->masks = masks;
  s->alphas = alphas;
  AppendToList(&g_sprites, &s->header);
  if (out) *out = s;
  return 0;
}

int32_t GetSprite(const ObjectID& id, Sprite** out, uint32_t flags) {
  for (ObjectHeader* h = g_sprites; h; h = h->next) {
    Sprite* s = AsSprite(h);
    // Records marked as copies share an identifier with another sprite and are passed over unless
    // the caller asks for them.
    if (!h->HasIdentifier(id) || (s->copyMark && !(flags & SPRITE_COPIES))) continue;
    // No layer shows a sprite, so a modification needs no private copy.
    if ((flags & SPRITE_MODIFY) && s->useCount) return ERR_LOCKEDOBJ;
    *out = s;
    return 0;
  }
  *out = nullptr;
  if (id.IsAutomatic()) return ERR_FINDARRAY;
  // The number is stored as a side effect, also when the caller goes on to ignore the error.
  SetErrorNumber(id.number);
  return ERR_FINDSPRITE;
}

void GetSpriteFrame(const Sprite* sprite, int32_t index, BitmapHandle** bitmap, BitmapHandle** mask,
                    BitmapHandle** alpha) {
  if (sprite->links) {
    for (Sprite** l = sprite->links; *l; ++l) {
      // Walks the linked sprites, taking off each one's frame count until the index falls inside
      // one. With sprites of 3 and 4 frames, index 5 is past the first, becomes 2, and gives the
      // third frame of the second.
      if (index < (*l)->frameCount) {
        GetSpriteFrame(*l, index, bitmap, mask, alpha);
        return;
      }
      index -= (*l)->frameCount;
    }
    return;
  }
  // Out of range leaves the outputs alone, so callers set them to null beforehand and test them
  // afterwards.
  if (index < 0 || index >= sprite->frameCount) return;
  if (bitmap) *bitmap = sprite->bitmaps ? sprite->bitmaps[index] : nullptr;
  if (mask) *mask = sprite->masks ? sprite->masks[index] : nullptr;
  if (alpha) *alpha = sprite->alphas ? sprite->alphas[index] : nullptr;
}

bool IsSpriteLinked(const Sprite* sprite) {
  for (ObjectHeader* h = g_sprites; h; h = h->next)
    if (Uses(AsSprite(h), sprite)) return true;
  return false;
}

// Null when there is no current display or it has no picture; callers must check.
BGPic* SpritePicture() { return CurrentDisplay ? CurrentDisplay->bgpic : nullptr; }

bool IsSpriteShown(const Sprite* sprite) {
  for (const Display* d = DisplayListHead(); d; d = NextDisplay(d))
    if (d->bgpic)
      for (const BGPicSprite* i = Instances(d->bgpic); i; i = i->next)
        if (i->sprite == sprite) return true;
  return false;
}

int32_t FindSpriteInstance(const ObjectID& id, BGPicSprite** out) {
  *out = nullptr;
  if (const BGPic* p = SpritePicture())
    for (BGPicSprite* i = Instances(p); i; i = i->next)
      if (i->id == id) {
        *out = i;
        return 0;
      }
  if (id.IsAutomatic()) return ERR_SPRITEONSCREEN2;
  SetErrorNumber(id.number);
  return ERR_SPRITEONSCREEN;
}

int32_t SelectionRefusal() {
  const Display* d = CurrentDisplay;
  if (!d) return 0;
  switch (d->output_kind) {
    case OUTPUT_SELECTION: {
      // Tested before the kind of selection, because a double buffer also appears as a selected
      // output and needs its own error.
      if (d->double_buffer || d->double_buffer_saved) return ERR_ENDDOUBLEBUFFER;
      const BGPic* t = CurrentOutputTarget();
      return t && t->selected_type == OBJ_ANIM ? ERR_SELECTANIM : ERR_SELECTBRUSH;
    }
    case OUTPUT_MASK: return ERR_SELECTMASK;
    case OUTPUT_ALPHA: return ERR_SELECTALPHACHANNEL;
    case OUTPUT_BGPIC: return ERR_SELECTBG;
    default: return 0;
  }
}

bool SpritesExcluded() {
  const Display* d = CurrentDisplay;
  // The switch alone is enough, and so are layers left in the picture while it is off.
  return d && (d->layers_on || (d->bgpic && CountLayers(d->bgpic) > 0));
}

int32_t SpriteOutputChecks() {
  if (int32_t e = SelectionRefusal()) return e;
  return SpritesExcluded() ? ERR_LAYERSOFF : 0;
}

int32_t DisplaySpriteCore(VMState* L, const ObjectID& id, int32_t x, int32_t y, int32_t frame) {
  Sprite* s = nullptr;
  if (int32_t e = GetSprite(id, &s, 0)) return e;
  // 0 is allowed and means automatic choice; with 4 frames the valid range is 0 to 4.
  if (frame < 0 || frame > s->frameCount) return ERR_ANIMFRAME;
  BGPic* p = SpritePicture();
  // Without a picture there is nothing to hang the instance on, which counts as success.
  if (!p) return 0;
  x = ResolveXPosition(x, s->width, 0, 0.0);
  y = ResolveYPosition(y, s->height, 0, 0.0);
  BGPicSprite* i = nullptr;
  for (i = Instances(p); i && i->id != id; i = i->next) {
  }
  if (!i) {
    i = static_cast<BGPicSprite*>(OSAlloc(sizeof(BGPicSprite), 1));
    if (!i) return ERR_MEM;
    const BGPic* target = CurrentOutputTarget();
    // The clip region of the current output is taken once, when the instance is made. Later calls
    // that move the sprite keep it.
    if (target && target->clip_region && !(i->clip = CopyClip(target->clip_region))) {
      OSFree(i);
      return ERR_MEM;
    }
    i->id = id;
    i->x = x;
    i->y = y;
    i->width = s->width;
    i->height = s->height;
    // The new instance goes to the end of the list, and drawing follows list order, so it lies
    // above those shown earlier.
    i->frame = frame == 0 ? 1 : frame;
    i->sprite = s;
    BGPicSprite** link = &Instances(p);
    while (*link) link = &(*link)->next;
    *link = i;
    RefreshRect(L, x, y, i->width, i->height);
    return 0;
  }
  // Without a given frame the sprite advances by one and wraps: with 4 frames, 3 leads to 4 and 4
  // back to 1.
  const int32_t newFrame = frame != 0 ? frame : (i->frame >= s->frameCount ? 1 : i->frame + 1);
  // Nothing visible changes, so no repaint is asked for. A sprite with a single frame shown again
  // in place ends here.
  if (newFrame == i->frame && x == i->x && y == i->y) return 0;
  // The old position is saved before the instance changes, since its area must be repainted too.
  // The size is the instance's own and stays as first shown.
  const int32_t ox = i->x, oy = i->y, w = i->width, h = i->height;
  i->frame = newFrame;
  i->x = x;
  i->y = y;
  // The corners are inclusive, hence the minus 1: x 10 with width 20 ends at 29. AddClamped keeps
  // positions near the integer limits from overflowing.
  if (RectsOverlap(ox, oy, AddClamped(ox, w - 1), AddClamped(oy, h - 1), x, y, AddClamped(x, w - 1),
                   AddClamped(y, h - 1))) {
    int32_t ux = ox, uy = oy, uw = w, uh = h;
    // Overlapping areas are painted once as their union, so the sprite isn't seen to vanish
    // between two steps. Moving a width of 32 from x 10 to 20 refreshes 10 to 51, a width of 42.
    UnionRect(&ux, &uy, &uw, &uh, x, y, w, h);
    RefreshRect(L, ux, uy, uw, uh);
  } else {
    RefreshRect(L, ox, oy, w, h);
    RefreshRect(L, x, y, w, h);
  }
  return 0;
}

int32_t RemoveSpriteInstance(VMState* L, const Sprite* sprite) {
  BGPic* p = SpritePicture();
  if (!p) return 0;
  for (BGPicSprite** link = &Instances(p); *link; link = &(*link)->next) {
    BGPicSprite* i = *link;
    if (i->sprite != sprite) continue;
    *link = i->next;
    // The instance is already unlinked, so the repaint shows what lay beneath it, but it is freed
    // only afterwards because its rectangle is still read here.
    RefreshRect(L, i->x, i->y, i->width, i->height);
    FreeInstance(i);
    return 1;
  }
  return 0;
}

int32_t FreeSpriteByID(VMState* L, const ObjectID& id, bool strict) {
  Sprite* s = nullptr;
  const int32_t e = GetSprite(id, &s, SPRITE_MODIFY);
  // A missing sprite is an error only for strict callers; a locked one is an error for all.
  if (e) return strict || e == ERR_LOCKEDOBJ ? e : 0;
  FreeSpriteCore(L, s);
  return 0;
}

int32_t CountSpriteInstances(const BGPic* bgpic) {
  int32_t n = 0;
  for (const BGPicSprite* i = Instances(bgpic); i; i = i->next) ++n;
  return n;
}

// Drops the instances without a repaint, for pictures that are going away or are painted by other
// means.
void FreeSpriteInstances(BGPic* bgpic) {
  while (BGPicSprite* i = Instances(bgpic)) {
    Instances(bgpic) = i->next;
    FreeInstance(i);
  }
}

void RemoveSpriteInstances(VMState* L, BGPic* bgpic) {
  while (BGPicSprite* i = Instances(bgpic)) {
    Instances(bgpic) = i->next;
    RefreshRect(L, i->x, i->y, i->width, i->height);
    FreeInstance(i);
  }
}

void FreeAllSprites(VMState* L) {
  // Instances go first, as they point at the sprites freed below. Both the picture list and the
  // displays are walked, and a picture met twice has an empty list the second time.
  for (ObjectHeader* h = BGPicListHead(); h; h = h->next) FreeSpriteInstances(reinterpret_cast<BGPic*>(h));
  for (Display* d = DisplayListHead(); d; d = NextDisplay(d))
    if (d->bgpic) FreeSpriteInstances(d->bgpic);
  // Linked sprites first: they only borrow the frames of plain ones.
  for (int pass = 0; pass < 2; ++pass)
    for (ObjectHeader** link = &g_sprites; *link;) {
      Sprite* s = AsSprite(*link);
      // Pass 0 skips the plain sprites and pass 1 would skip linked ones, so the borrowers are
      // gone before the frames they use.
      if ((pass == 0) != (s->links != nullptr)) {
        link = &(*link)->next;
        continue;
      }
      *link = s->header.next;
      FreeSpriteData(L, s);
      OSFree(s);
    }
}

void DrawSpriteInstances(VMState* L, const BGPic* bgpic, BitmapHandle* dest, int32_t x, int32_t y, int32_t w,
                         int32_t h, int32_t destWidth, int32_t destHeight) {
  for (const BGPicSprite* i = Instances(bgpic); i; i = i->next) {
    // Most instances lie elsewhere: a repaint touches one or two.
    if (i->x >= x + w || i->x + i->width <= x || i->y >= y + h || i->y + i->height <= y) continue;
    // The area is cut down first by the clip region and then by the instance's box; if either
    // leaves nothing, the instance is skipped.
    int32_t rx = x, ry = y, rw = w, rh = h;
    if (i->clip && !IntersectRect(&rx, &ry, &rw, &rh, i->clip->x, i->clip->y, i->clip->width, i->clip->height))
      continue;
    if (!IntersectRect(&rx, &ry, &rw, &rh, i->x, i->y, i->width, i->height)) continue;
    BitmapHandle *bm = nullptr, *mask = nullptr, *alpha = nullptr;
    GetSpriteFrame(i->sprite, i->frame - 1, &bm, &mask, &alpha);
    if (!bm) continue;
    // The source offset is the distance into the sprite: for an instance at x 100, an area
    // starting at 110 reads from column 10, while one starting at 90 was cut to 100 and reads from
    // 0.
    SafeBlt(L, bm, rx - i->x, ry - i->y, dest, rx, ry, rw, rh, i->width, i->height, destWidth, destHeight,
            SAFEBLT_NO_SPRITES | SAFEBLT_NO_DISPLAY_OK, mask, alpha, i->clip);
  }
}

// Compares boxes only, so transparent parts count as well. An empty rectangle meets nothing.
int32_t SpritesInRect(const BGPic* bgpic, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!bgpic || w < 1 || h < 1) return 0;
  for (const BGPicSprite* i = Instances(bgpic); i; i = i->next)
    if (RectsOverlap(x, y, x + w - 1, y + h - 1, i->x, i->y, i->x + i->width - 1, i->y + i->height - 1)) return 1;
  return 0;
}

int32_t SpriteCoversPoint(const BGPic* bgpic, int32_t x, int32_t y) {
  if (!bgpic) return 0;
  for (const BGPicSprite* i = Instances(bgpic); i; i = i->next) {
    // The right and bottom edges are exclusive: x 10 with width 20 covers 10 to 29. Past this test
    // the mask is read only at coordinates inside the instance.
    if (x < i->x || y < i->y || x >= i->x + i->width || y >= i->y + i->height) continue;
    BitmapHandle* mask = nullptr;
    GetSpriteFrame(i->sprite, i->frame - 1, nullptr, &mask, nullptr);
    if (MaskPixelSet(MaskData(mask), x - i->x, y - i->y)) return 1;
  }
  return 0;
}

}  // namespace ov
