#include "text/text_objects.h"

#include <cmath>
#include <vector>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/object_data.h"
#include "graphics/bitmap.h"
#include "graphics/geometry.h"
#include "imaging/bitmap_scaling.h"
#include "os/os_memory.h"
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

ObjectHeader* g_textObjects = nullptr;

TextObject* Lookup(const ObjectID& id) {
  for (ObjectHeader* h = g_textObjects; h; h = h->next)
    if (h->HasIdentifier(id)) return reinterpret_cast<TextObject*>(h);
  return nullptr;
}

void Append(TextObject* o) {
  ObjectHeader** link = &g_textObjects;
  while (*link) link = &(*link)->next;
  *link = &o->header;
}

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

void DeleteTextObject(VMState* L, TextObject* o) {
  Unlink(o);
  DeleteObjectImages(o);
  OSFree(o->item);
  if (L) FreeObjectDataItems(L, o->header.data_items);
  OSFree(o);
}

bool Smooth(const TextItem& item) {
  return !(item.style.style & TEXTSTYLE_NORMAL) && (item.style.style & TEXTSTYLE_ANTIALIAS);
}

// A new record with the identifier asked for, holding the item's copy and
// the block's images (both then the record's own); null when memory is
// short, the caller keeping what it gave.
TextObject* NewTextObject(const NewObjectID& id, const TextItem& item, TextBlockImages* block) {
  auto* o = static_cast<TextObject*>(OSAlloc(sizeof(TextObject), 1));
  if (!o) return nullptr;
  o->item = CopyTextLayerData(item);
  if (!o->item) {
    OSFree(o);
    return nullptr;
  }
  o->header.type = OBJ_TEXTOBJECT;
  o->header.id_number = id.automatic ? 0 : id.number;
  o->header.id_pointer = id.automatic ? o : nullptr;
  o->bitmap = block->bitmap;
  o->mask = block->mask;
  o->alpha = block->alpha;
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

// A numeric identifier given for a new object first frees the object that
// has it; only a locked one stops that.
int32_t FreeForNewID(VMState* L, const NewObjectID& id) {
  if (id.automatic) return 0;
  TextObject* old = Lookup(ObjectID{id.number, nullptr});
  if (!old) return 0;
  if (old->locked) return ERR_LOCKEDOBJ;
  DeleteTextObject(L, old);
  return 0;
}

int32_t PushNewID(VMState* L, const NewObjectID& id, TextObject* o) {
  if (!id.automatic) return 0;
  VMPushLightUserdata(L, o);
  return 1;
}

// The object's text rendered through the matrix. A scalable font draws a
// plain scale at the new size, crisper than a scaled image; what is left
// (flips, rotations, every transform of a bitmap font) turns the image.
int32_t RenderTransformed(VMState* L, const TextObject* o, const double m[4], TextBlockImages* out) {
  TextItem item = *o->item;
  const FontRecord* font = item.style.font;
  const bool fontScale = !IsIdentityMatrix(m) && m[1] == 0 && m[2] == 0 && font && font->scalable;
  DrawTagsTransform scale;
  InitDrawTagsTransform(&scale);
  SetIdentityMatrix(scale.matrix);
  double rest[4] = {m[0], m[1], m[2], m[3]};
  if (fontScale) {
    scale.matrix[0] = std::fabs(m[0]);
    scale.matrix[3] = std::fabs(m[3]);
    rest[0] = m[0] < 0 ? -1 : 1;
    rest[3] = m[3] < 0 ? -1 : 1;
  }
  if (int32_t e = RenderText(L, &item, TEXTITEM_OBJECT, false, fontScale ? &scale : nullptr, nullptr, out, nullptr))
    return e;
  if (IsIdentityMatrix(rest)) return 0;
  TransformedTriple t;
  if (int32_t e = TransformImageTriple(L, TRANSFORM_BITMAPS, nullptr, out->bitmap, out->mask, out->alpha, 0, 0, 0, 0,
                                       out->width, out->height, 0, 0, rest, Smooth(item) ? 1 : 0, nullptr, &t))
    return e;
  TextBlockImages old;
  static_cast<TransformedTriple&>(old) = static_cast<TransformedTriple&>(*out);
  out->bitmap = t.bitmap;
  out->mask = t.mask;
  out->alpha = t.alpha;
  out->width = t.width;
  out->height = t.height;
  return 0;
}

// Renders the object anew for its transform's size and angle; a failure
// leaves it as it was.
int32_t ApplyTextObjectTransform(VMState* L, TextObject* o) {
  DrawTagsTransform t;
  InitDrawTagsTransform(&t);
  MakeTransformMatrix(&t, o->transform.width, o->transform.height, o->baseWidth, o->baseHeight, 1.0, 1.0,
                      o->transform.rotate);
  TextBlockImages block;
  if (int32_t e = RenderTransformed(L, o, t.matrix, &block)) return e;
  DeleteObjectImages(o);
  o->bitmap = block.bitmap;
  o->mask = block.mask;
  o->alpha = block.alpha;
  block.Release();
  o->width = block.width;
  o->height = block.height;
  const bool turned = o->transform.rotate != 0;
  o->offsetX = turned ? 0 : block.x;
  o->offsetY = turned ? 0 : block.y;
  return 0;
}

int32_t FindForModification(VMState* L, TextObject** out) {
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  return FindTextObject(id, out, TEXTOBJ_MODIFY);
}

int32_t AccessFind(VMState*, const ObjectID& id, TextObjectImages* out) {
  TextObject* o = nullptr;
  if (int32_t e = FindTextObject(id, &o, 0)) return e;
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

int32_t FindTextObject(const ObjectID& id, TextObject** out, uint32_t flags) {
  TextObject* o = Lookup(id);
  if (!o) {
    if (id.IsAutomatic()) return ERR_FINDARRAY;
    SetErrorNumber(id.number);
    return ERR_FINDTEXTOBJECT;
  }
  if ((flags & TEXTOBJ_MODIFY) && o->locked) return ERR_LOCKEDOBJ;
  *out = o;
  return 0;
}

void FreeTextObjects(VMState* L) {
  while (g_textObjects) DeleteTextObject(L, reinterpret_cast<TextObject*>(g_textObjects));
}

void InstallTextObjectAccess() { SetTextObjectAccess(TextObjectAccess{AccessFind}); }

int32_t CreateTextObjectCommand(VMState* L) {
  CheckArgs(L, 2, 5, 0, 0);
  NewObjectID id;
  GetNewObjectIDArg(&id, L, 1);
  TextItem item{};
  bool table = false;
  if (int32_t e = ReadTextItemArgs(L, 2, true, &item, nullptr, &table)) return e;
  if (int32_t e = FreeForNewID(L, id)) return e;
  TextBlockImages block;
  if (int32_t e = RenderText(L, &item, TEXTITEM_OBJECT, false, nullptr, nullptr, &block, nullptr)) return e;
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
  TextObject* o = nullptr;
  if (int32_t e = FindForModification(L, &o)) return e;
  // Layers keep their own copy of the image: the object goes at once.
  DeleteTextObject(L, o);
  return 0;
}

int32_t CopyTextObjectCommand(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  ObjectID source;
  GetObjectIDArg(&source, L, 1);
  NewObjectID target;
  GetNewObjectIDArg(&target, L, 2);
  if (!target.automatic && source == ObjectID{target.number, nullptr}) return ERR_WRONGUSAGE;
  TextObject* from = nullptr;
  if (int32_t e = FindTextObject(source, &from, 0)) return e;
  if (int32_t e = FreeForNewID(L, target)) return e;
  TextBlockImages block;
  if (int32_t e = CopyBitmapPart(from->bitmap, from->mask, from->alpha, 0, 0, from->width, from->height, false,
                                 nullptr, nullptr, &block.bitmap, &block.mask, &block.alpha))
    return e;
  block.width = from->width;
  block.height = from->height;
  block.x = from->offsetX;
  block.y = from->offsetY;
  ObjectDataItem* items = nullptr;
  if (int32_t e = CopyObjectDataItems(L, from->header.data_items, &items)) return e;
  TextObject* o = NewTextObject(target, *from->item, &block);
  if (!o) {
    FreeObjectDataItems(L, items);
    return ERR_MEM;
  }
  o->header.data_items = items;
  o->baseWidth = from->baseWidth;
  o->baseHeight = from->baseHeight;
  o->transform.width = o->baseWidth;
  o->transform.height = o->baseHeight;
  Append(o);
  return PushNewID(L, target, o);
}

int32_t ScaleTextObjectCommand(VMState* L) {
  CheckArgs(L, 3, 3, 0, 0);
  TextObject* o = nullptr;
  if (int32_t e = FindForModification(L, &o)) return e;
  const auto size = [&](int n, int32_t base) {
    if (VMGetType(L, n) == VT_NUMBER && IntegerArg(L, n) == KEEPASPRAT) return KEEPASPRAT;
    return static_cast<int32_t>(GetNumberOrPercentArg(L, n, base, true, nullptr));
  };
  int32_t w = size(2, o->baseWidth);
  int32_t h = size(3, o->baseHeight);
  if (w == KEEPASPRAT || h == KEEPASPRAT)
    if (int32_t e = KeepAspectSize(o->baseWidth, o->baseHeight, &w, &h)) return e;
  if (w < 1 || h < 1) return ERR_WRONGUSAGE;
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
