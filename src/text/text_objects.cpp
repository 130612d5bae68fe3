/*
 * Keeps texts rendered into images in one linked list and carries out the script commands that
 * create, show, copy, scale, rotate and free them. Creating reads the arguments, renders the text,
 * moves the images and a copy of the text item into a record and appends it. Scaling and rotating
 * set the record's transform and render the text again from that item, so the old image is never
 * resampled. Lookups for a change refuse locked objects and can first leave the layers a copy of
 * the old look. Objects that layers still show when they are freed stay in the list until a purge
 * finds them unused.
 */
#include "text/text_objects.h"

#include <cmath>
#include <vector>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/object_data.h"
#include "graphics/bitmap.h"
#include "graphics/geometry.h"
#include "graphics/size_args.h"
#include "imaging/bitmap_scaling.h"
#include "os/os_memory.h"
#include "pictures/layer_objects.h"
#include "pictures/object_drawing.h"
#include "pictures/text_object_access.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "text/fonts/font_layer.h"
#include "text/text_layout.h"
#include "text/text_output.h"
#include "vm/vm.h"

namespace ov {

namespace {

// Links the records through their headers. The header has to stay the first member of TextObject,
// because header pointers are cast straight back to objects.
ObjectHeader* g_textObjects = nullptr;

// Linear search in which the first match wins. Skipping pending records is what lets a freed
// number be used again while layers still show its old object.
TextObject* Lookup(const ObjectID& id, bool pending) {
  for (ObjectHeader* h = g_textObjects; h; h = h->next) {
    auto* o = reinterpret_cast<TextObject*>(h);
    if (h->HasIdentifier(id) && (pending || !o->pendingFree)) return o;
  }
  return nullptr;
}

void Append(TextObject* o) {
  // Walking the address of each link makes the empty list an ordinary case. The new record's own
  // next link must already be null, since it is not written here.
  ObjectHeader** link = &g_textObjects;
  while (*link) link = &(*link)->next;
  *link = &o->header;
}

// Only takes the record out of the chain and frees nothing; a record that is not in the list is
// left as it is.
void Unlink(TextObject* o) {
  for (ObjectHeader** link = &g_textObjects; *link; link = &(*link)->next)
    if (*link == &o->header) {
      *link = o->header.next;
      return;
    }
}

void DeleteObjectImages(TextObject* o) {
  DeleteBitmap(o->bitmap);
  DeleteMaskBitmap(o->mask);
  DeleteAlphaBitmap(o->alpha);
  o->bitmap = o->mask = o->alpha = nullptr;
}

// Unlinks before freeing, so the list never leads to released memory. Without a VM state the
// attached data items are not freed here.
void DeleteTextObject(VMState* L, TextObject* o) {
  Unlink(o);
  DeleteObjectImages(o);
  OSFree(o->item);
  if (L) FreeObjectDataItems(L, o->header.data_items);
  OSFree(o);
}

// The normal flag overrides antialiasing: style 16 is smooth, style 17 (16 + 1) is not.
bool Smooth(const TextItem& item) {
  return !(item.style.style & TEXTSTYLE_NORMAL) && (item.style.style & TEXTSTYLE_ANTIALIAS);
}

// A new record with the identifier asked for, holding the item's copy and
// the block's images (both then the record's own); null when memory is
// short, the caller keeping what it gave.
TextObject* NewTextObject(const NewObjectID& id, const TextItem& item, TextBlockImages* block) {
  auto* o = static_cast<TextObject*>(OSAlloc(sizeof(TextObject), 1));
  if (!o) return nullptr;
  // The only step after the allocation that can fail comes before any image is taken, so the block
  // is still whole on that path.
  o->item = CopyTextLayerData(item);
  if (!o->item) {
    OSFree(o);
    return nullptr;
  }
  o->header.type = OBJ_TEXTOBJECT;
  o->header.id_number = id.automatic ? 0 : id.number;
  // An automatic identifier is the record's own address, which no other live record can share.
  o->header.id_pointer = id.automatic ? o : nullptr;
  o->bitmap = block->bitmap;
  o->mask = block->mask;
  o->alpha = block->alpha;
  // The block gives up the images only after the record has their handles. Its size and offsets
  // are still read below.
  block->Release();
  o->width = o->baseWidth = block->width;
  o->height = o->baseHeight = block->height;
  o->offsetX = block->x;
  o->offsetY = block->y;
  InitDrawTagsTransform(&o->transform);
  o->transform.width = o->width;
  o->transform.height = o->height;
  return o;
}

// Frees the object; while layers show it, they keep it (without the
// identifier, which is free for a new object at once) until they go.
int32_t ReleaseTextObject(VMState* L, const ObjectID& id) {
  TextObject* o = nullptr;
  // Freeing does not change the image, so the layers need no copy, but a locked object is still
  // refused.
  if (int32_t e = FindTextObject(L, id, &o, TEXTOBJ_MODIFY | TEXTOBJ_NO_DETACH)) return e;
  // Once layers take the object over, the record stays in the list and its deletion is left to the
  // purge.
  if (HandObjectToLayers(OBJ_TEXTOBJECT, id, o, o->pendingFree)) return 0;
  DeleteTextObject(L, o);
  return 0;
}

// A whole copy under the identifier asked for, appended to the list; its
// transform starts at the base size.
int32_t CopyTextObjectRecord(VMState* L, const TextObject* from, const NewObjectID& id, TextObject** out) {
  TextBlockImages block;
  if (int32_t e = CopyBitmapPart(from->bitmap, from->mask, from->alpha, 0, 0, from->width, from->height, false,
                                 nullptr, nullptr, &block.bitmap, &block.mask, &block.alpha))
    return e;
  block.width = from->width;
  block.height = from->height;
  block.x = from->offsetX;
  block.y = from->offsetY;
  ObjectDataItem* items = nullptr;
  // Done before the record exists, so a failure here has no half-built object to undo.
  if (int32_t e = CopyObjectDataItems(L, from->header.data_items, &items)) return e;
  TextObject* o = NewTextObject(id, *from->item, &block);
  if (!o) {
    FreeObjectDataItems(L, items);
    return ERR_MEM;
  }
  o->header.data_items = items;
  // NewTextObject took the image's present size as the base. A source first rendered at 100 by 20
  // and scaled to 200 by 40 gives a copy that shows 200 by 40 but keeps 100 by 20 as its base.
  o->baseWidth = from->baseWidth;
  o->baseHeight = from->baseHeight;
  o->transform.width = o->baseWidth;
  o->transform.height = o->baseHeight;
  Append(o);
  *out = o;
  return 0;
}

// The copy the layers that show an object keep when it is modified.
int32_t CopyForLayers(VMState* L, void* object, ObjectID*, void** outCopy) {
  NewObjectID automatic;
  // The original keeps its number, so the copy must not claim it too.
  automatic.automatic = true;
  TextObject* copy = nullptr;
  if (int32_t e = CopyTextObjectRecord(L, static_cast<TextObject*>(object), automatic, &copy)) return e;
  *outCopy = copy;
  return 0;
}

// A numeric identifier given for a new object first frees the object that
// has it; only a locked one stops that.
int32_t FreeForNewID(VMState* L, const NewObjectID& id) {
  // Objects already pending are not looked for, as they no longer occupy the number.
  if (id.automatic || !Lookup(ObjectID{id.number, nullptr}, false)) return 0;
  return ReleaseTextObject(L, ObjectID{id.number, nullptr});
}

// Returns how many values it pushed: none for a number the script chose itself, one for an
// automatic identifier, which the script could not know otherwise.
int32_t PushNewID(VMState* L, const NewObjectID& id, TextObject* o) {
  if (!id.automatic) return 0;
  VMPushLightUserdata(L, o);
  return 1;
}

// Renders the object anew for its transform's size and angle; a failure
// leaves it as it was.
int32_t ApplyTextObjectTransform(VMState* L, TextObject* o) {
  DrawTagsTransform t;
  InitDrawTagsTransform(&t);
  // The target is set against the base size, not the current one, so scaling to 50 by 10 and then
  // to 200 by 40 ends the same as going straight to 200 by 40.
  MakeTransformMatrix(&t, o->transform.width, o->transform.height, o->baseWidth, o->baseHeight, 1.0, 1.0,
                      o->transform.rotate);
  t.smooth_scale = Smooth(*o->item) ? 1 : 0;
  // Rendering gets a copy of the item, so the fields of the stored one stay as they are for the
  // next transform.
  TextItem item = *o->item;
  TextBlockImages block;
  if (int32_t e = RenderTextTransformed(L, &item, TEXTITEM_OBJECT, t, &block)) return e;
  // The old images go only now that the new ones exist.
  DeleteObjectImages(o);
  o->bitmap = block.bitmap;
  o->mask = block.mask;
  o->alpha = block.alpha;
  block.Release();
  o->width = block.width;
  o->height = block.height;
  const bool turned = o->transform.rotate != 0;
  // A rotated image is placed without an offset; an unrotated one takes the offset its block was
  // laid out with.
  o->offsetX = turned ? 0 : block.x;
  o->offsetY = turned ? 0 : block.y;
  return 0;
}

int32_t FindForModification(VMState* L, TextObject** out) {
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  return FindTextObject(L, id, out, TEXTOBJ_MODIFY);
}

// Hands out the record's own image handles and the address of its lock counter, not copies. They
// hold only until the object is rendered anew or deleted.
int32_t AccessFind(VMState* L, const ObjectID& id, TextObjectImages* out, uint32_t flags) {
  TextObject* o = nullptr;
  if (int32_t e = FindTextObject(L, id, &o, flags & TEXTOBJECTS_PENDING ? uint32_t{TEXTOBJ_PENDING} : 0u)) return e;
  out->bitmap = o->bitmap;
  out->mask = o->mask;
  out->alpha = o->alpha;
  out->width = o->width;
  out->height = o->height;
  out->offsetX = o->offsetX;
  out->offsetY = o->offsetY;
  out->smooth = Smooth(*o->item);
  out->locked = &o->locked;
  return 0;
}

}  // namespace

ObjectHeader** TextObjectListHead() { return &g_textObjects; }

int32_t FindTextObject(VMState* L, const ObjectID& id, TextObject** out, uint32_t flags) {
  TextObject* o = Lookup(id, flags & TEXTOBJ_PENDING);
  if (!o) {
    if (id.IsAutomatic()) return ERR_FINDARRAY;
    // The number is stored for the error message; an automatic identifier has none and gets a
    // different error.
    SetErrorNumber(id.number);
    return ERR_FINDTEXTOBJECT;
  }
  if (flags & TEXTOBJ_MODIFY) {
    // Checked before detaching, so a refused change leaves no copy behind.
    if (o->locked) return ERR_LOCKEDOBJ;
    if (!(flags & TEXTOBJ_NO_DETACH)) {
      void* copy = nullptr;
      if (int32_t e = DetachObjectFromLayers(L, OBJ_TEXTOBJECT, o->header.Identifier(), CopyForLayers, o, &copy))
        return e;
      // The copy is in the list like any object. Marking it pending hides it from scripts and lets
      // the purge delete it when its layers are gone.
      if (copy) static_cast<TextObject*>(copy)->pendingFree = 1;
    }
  }
  *out = o;
  return 0;
}

// Deletes locked and pending objects as well. Each deletion unlinks the head, which is what moves
// the loop on.
void FreeTextObjects(VMState* L) {
  while (g_textObjects) DeleteTextObject(L, reinterpret_cast<TextObject*>(g_textObjects));
}

void PurgePendingTextObjectRecords(VMState* L) {
  for (ObjectHeader* h = g_textObjects; h;) {
    auto* o = reinterpret_cast<TextObject*>(h);
    // Read before the record may be deleted below.
    h = h->next;
    if (o->pendingFree && !IsObjectUsedByLayer(OBJ_TEXTOBJECT, o->header.Identifier(), nullptr, nullptr, nullptr))
      DeleteTextObject(L, o);
  }
}

void InstallTextObjectAccess() { SetTextObjectAccess(TextObjectAccess{AccessFind, PurgePendingTextObjectRecords}); }

int32_t CreateTextObjectCommand(VMState* L) {
  CheckArgs(L, 2, 5, 0, 0);
  NewObjectID id;
  GetNewObjectIDArg(&id, L, 1);
  TextItem item{};
  bool table = false;
  if (int32_t e = ReadTextItemArgs(L, 2, true, &item, nullptr, &table)) return e;
  // Comes after the arguments are read, so a wrong option does not cost the script its existing
  // object.
  if (int32_t e = FreeForNewID(L, id)) return e;
  TextBlockImages block;
  if (int32_t e = RenderText(L, &item, TEXTITEM_OBJECT, false, nullptr, nullptr, &block, nullptr)) return e;
  // Scaled later, the text keeps the lines it broke now.
  KeepLayoutTables(&item, block.wraps, block.tabTable);
  TextObject* o = NewTextObject(id, item, &block);
  if (!o) return ERR_MEM;
  Append(o);
  return PushNewID(L, id, o);
}

int32_t DisplayTextObjectCommand(VMState* L) {
  CheckArgs(L, 3, 4, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  return DrawObjectCore(L, OBJ_TEXTOBJECT, id, 0, 0, IntegerArg(L, 2), IntegerArg(L, 3), 0, 0, 4, nullptr, nullptr,
                        0);
}

int32_t FreeTextObjectCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  return ReleaseTextObject(L, id);
}

int32_t CopyTextObjectCommand(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  ObjectID source;
  GetObjectIDArg(&source, L, 1);
  NewObjectID target;
  GetNewObjectIDArg(&target, L, 2);
  // Freeing the target would otherwise delete the source before it is copied.
  if (!target.automatic && source == ObjectID{target.number, nullptr}) return ERR_WRONGUSAGE;
  TextObject* from = nullptr;
  if (int32_t e = FindTextObject(L, source, &from, 0)) return e;
  if (int32_t e = FreeForNewID(L, target)) return e;
  TextObject* o = nullptr;
  if (int32_t e = CopyTextObjectRecord(L, from, target, &o)) return e;
  return PushNewID(L, target, o);
}

int32_t ScaleTextObjectCommand(VMState* L) {
  CheckArgs(L, 3, 3, 0, 0);
  TextObject* o = nullptr;
  if (int32_t e = FindForModification(L, &o)) return e;
  int32_t w = 0, h = 0;
  // Sizes relate to the first rendering: half of a base width of 200 is 100, whatever the object
  // measures now.
  if (int32_t e = ScaleSizeArgs(L, 2, o->baseWidth, o->baseHeight, &w, &h)) return e;
  // Rendering reads the transform from the record, so it is set first and put back if rendering
  // fails.
  const DrawTagsTransform before = o->transform;
  o->transform.width = w;
  o->transform.height = h;
  if (int32_t e = ApplyTextObjectTransform(L, o)) {
    o->transform = before;
    return e;
  }
  return 0;
}

int32_t RotateTextObjectCommand(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  TextObject* o = nullptr;
  if (int32_t e = FindForModification(L, &o)) return e;
  // Brings the angle into one turn: 450 becomes 90, and -90 keeps its sign in fmod and becomes 270
  // below. An infinite angle turns into NaN and is refused by the finite check.
  double angle = std::fmod(CheckArgNumber(L, 2), 360.0);
  if (angle < 0) angle += 360.0;
  if (!std::isfinite(angle)) return ERR_WRONGUSAGE;
  const DrawTagsTransform before = o->transform;
  o->transform.rotate = angle;
  if (int32_t e = ApplyTextObjectTransform(L, o)) {
    o->transform = before;
    return e;
  }
  return 0;
}

}  // namespace ov
