/*
 * Keeps the list of background pictures and manages each record from creation through copying and
 * lookup to freeing. A record holds three triples, loaded, drawing and display, which may share
 * planes, so the code that copies or frees them compares handles to tell an owned plane from a
 * shared one. A picture freed while a display or layer still shows it is marked pending and stays
 * in the list until FreePendingBGPics finds it unused. Records that have no loaded bitmap yet get
 * one in RealizeBGPicImages, either from their image and fill through MakeBGPicBitmaps or as a
 * blank bitmap whose fill is painted later.
 */
#include "pictures/bgpic_record.h"

#include <algorithm>
#include <cstring>

#include "core/object_data.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "graphics/argb_arrays.h"
#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "graphics/pixel_ops.h"
#include "os/os_memory.h"
#include "imaging/bitmap_scaling.h"
#include "pictures/brush_record.h"
#include "imaging/filter_frame.h"
#include "pictures/layer_engine.h"
#include "pictures/layer_objects.h"
#include "pictures/output_target.h"
#include "pictures/picture_buttons.h"
#include "plugins/image_handle.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

// Head of a singly linked list through header.next, oldest picture first because AddBGPic appends.
ObjectHeader* g_bgpics = nullptr;

// The cast relies on the header being the first member of BGPic.
BGPic* AsBGPic(ObjectHeader* h) { return reinterpret_cast<BGPic*>(h); }

// An automatic identifier has no number to show, so it gets its own code; for a numbered one the
// number is stored first as the argument of the error.
int32_t NotFound(const ObjectID& id) {
  if (id.IsAutomatic()) return ERR_FINDARRAY;
  SetErrorNumber(id.number);
  return ERR_FINDBGPIC;
}

void DeleteTriple(const BitmapTriple& t) {
  DeleteBitmap(t.bitmap);
  DeleteMaskBitmap(t.mask);
  DeleteAlphaBitmap(t.alpha);
}

// Walks the links rather than the records, so removing the first picture needs no special case. A
// picture that is not in the list is left as it is.
void Unlink(BGPic* picture) {
  for (ObjectHeader** link = &g_bgpics; *link; link = &(*link)->next) {
    if (*link == &picture->header) {
      *link = picture->header.next;
      picture->header.next = nullptr;
      return;
    }
  }
}

void DestroyAndFree(VMState* L, BGPic* picture) {
  DestroyBGPic(L, picture);
  OSFree(picture);
}

// Adapter with untyped pointers that GetBGPic hands to DetachObjectFromLayers. The output is
// written only on success.
int32_t CopyForLayers(VMState* L, void* object, ObjectID* newId, void** outCopy) {
  BGPic* copy = nullptr;
  const int32_t e = CopyBGPicRecord(L, static_cast<const BGPic*>(object), newId, &copy);
  if (e == 0) *outCopy = copy;
  return e;
}

// Copies of a triple's planes at a size; null planes stay null.
int32_t CopyTriple(const BitmapTriple& t, int32_t width, int32_t height, BitmapTriple* out) {
  *out = {};
  // A triple without a bitmap counts as empty and copies successfully to three nulls.
  if (!t.bitmap) return 0;
  return CopyBitmapPart(t.bitmap, t.mask, t.alpha, 0, 0, width, height, false, nullptr, nullptr, &out->bitmap,
                        &out->mask, &out->alpha);
}

}  // namespace

// Paints the fill over the given area. A texture is fetched lazily: the first paint copies the
// brush's bitmap into the description and later paints reuse that copy, so changing or freeing the
// brush afterwards does not alter the picture.
int32_t PaintBGPicFill(VMState* L, BGPicFill* fill, BitmapHandle* bitmap, int32_t width, int32_t height) {
  switch (fill->kind) {
    case BGFILL_GRADIENT: DrawGradient(bitmap, 0, 0, width, height, &fill->gradient); return 0;
    case BGFILL_TEXTURE: {
      if (!fill->texture_bitmap) {
        BrushRecord* brush = nullptr;
        if (int32_t e = GetBrush(L, fill->texture_brush, &brush, 0)) return e;
        if (!brush->bitmap) return ERR_BITMAP;
        BitmapHandle *copy = nullptr;
        if (int32_t e = CopyBitmapPart(brush->bitmap, nullptr, nullptr, 0, 0, brush->width, brush->height, false,
                                       nullptr, nullptr, &copy, nullptr, nullptr))
          return e;
        // The copy now belongs to the fill description, and DestroyBGPic deletes it with the
        // picture. The brush size is kept beside it as the tile size.
        fill->texture_bitmap = copy;
        fill->texture_width = brush->width;
        fill->texture_height = brush->height;
      }
      BltBitmapTiled(bitmap, 0, 0, width, height, fill->texture_bitmap, fill->texture_x, fill->texture_y,
                     fill->texture_width, fill->texture_height, false, 0);
      return 0;
    }
    // Besides BGFILL_COLOR this also takes BGFILL_NONE, which is painted with whatever colour the
    // description holds.
    default: FillBitmapRect(bitmap, 0, 0, width, height, fill->colour); return 0;
  }
}

// The empty list points into its own header, head at the tail field and tail_pred at the head
// field. A header copied to another address would therefore still refer to the old one, so each
// record must set up its own.
void NewLayerList(LayerListHeader* list) {
  list->head = &list->tail;
  list->tail = nullptr;
  list->tail_pred = &list->head;
}

// The second test covers a header that was only zeroed and never went through NewLayerList.
bool IsLayerListEmpty(const LayerListHeader& list) { return list.tail_pred == &list.head || list.head == nullptr; }

// Old planes are overwritten, not deleted, so the caller must have freed them or moved them out
// before. Without clear, fields not set here, such as the fill, palette and layers, keep their
// values.
void SetBGPicBitmaps(BGPic* record, uint32_t selected_type, void* object, int32_t frame, const ObjectID* id,
                     BitmapHandle* bitmap, BitmapHandle* mask, BitmapHandle* alpha, int32_t width, int32_t height,
                     bool clear) {
  if (clear) {
    std::memset(static_cast<void*>(record), 0, sizeof(*record));
    // Has to follow the memset, which would wipe the list's pointers to itself.
    NewLayerList(&record->layers);
  }
  record->header.type = OBJ_BGPIC;
  if (id) {
    record->header.id_number = id->number;
    record->header.id_pointer = id->pointer;
  }
  // All three triples now hold the same handles. FreeBGPicDerivedBitmaps and CopyBGPicRecord
  // recognise this sharing by comparing them.
  record->display = record->drawing = record->loaded = BitmapTriple{bitmap, mask, alpha};
  record->display_width = record->drawing_width = record->loaded_width = width;
  record->display_height = record->drawing_height = record->loaded_height = height;
  record->selected_type = selected_type;
  record->object = object;
  record->frame = frame;
}

ObjectHeader*& BGPicListHead() { return g_bgpics; }

// Set by RealizeBGPicImages when it leaves a fill unpainted. It is only a hint: destroying the
// picture concerned does not reset it.
bool& BGPicFillsPending() {
  static bool pending = false;
  return pending;
}



// Finds a picture by identifier and, for BGPIC_MODIFY, prepares it for change. The lock is tested
// before any layer is detached, so a refused call leaves the layers as they were.
int32_t GetBGPic(VMState* L, const ObjectID& id, BGPic** out, uint32_t flags) {
  *out = nullptr;
  BGPic* found = nullptr;
  for (ObjectHeader* h = g_bgpics; h; h = h->next) {
    BGPic* p = AsBGPic(h);
    // A pending picture is passed over even when its identifier matches, and the search goes on
    // behind it.
    if (!h->HasIdentifier(id) || (p->pending_free && !(flags & BGPIC_PENDING))) continue;
    found = p;
    break;
  }
  if (!found) return NotFound(id);
  if (flags & BGPIC_MODIFY) {
    if (found->locked) return ERR_LOCKEDOBJ;
    if (!(flags & BGPIC_NO_DETACH)) {
      void* copy = nullptr;
      // Layers showing this picture are moved to a copy of it, so they keep the old look while the
      // caller changes the record.
      if (int32_t e = DetachObjectFromLayers(L, OBJ_BGPICPART, found->header.Identifier(), CopyForLayers, found,
                                             &copy))
        return e;
      // The copy serves only those layers. Marked pending, it is hidden from ordinary lookups, and
      // FreePendingBGPics removes it once no layer uses it.
      if (copy) static_cast<BGPic*>(copy)->pending_free = 1;
    }
  }
  *out = found;
  return 0;
}

int32_t AddBGPic(ObjectID* id, uint32_t kind, int32_t width, int32_t height, int32_t rowLength, ImageHandle* source,
                 BitmapHandle* bitmap, uint32_t* palette, uint32_t transparentColour, BitmapHandle* mask,
                 BitmapHandle* alpha, const BGPicFill* fill, BGPic** out) {
  if (out) *out = nullptr;
  BGPic* p = static_cast<BGPic*>(OSAlloc(sizeof(BGPic), 1));
  if (!p) return ERR_MEM;
  // The caller's identifier is updated in place, so after the call it names the new record by its
  // address.
  if (id->IsAutomatic()) id->pointer = p;
  const ObjectID stored{id->IsAutomatic() ? 0 : id->number, id->pointer};
  SetBGPicBitmaps(p, OBJ_BGPIC, nullptr, 0, &stored, bitmap, mask, alpha, width, height, true);
  p->kind = kind;
  p->row_length = rowLength;
  p->source_image = source;
  p->palette = palette;
  p->transparent_colour = transparentColour;
  // A plain member copy that includes the texture_bitmap handle. CopyBGPicRecord relies on
  // replacing that handle afterwards.
  if (fill) p->fill = *fill;
  // Walks to the end so that the list stays in order of creation.
  ObjectHeader** link = &g_bgpics;
  while (*link) link = &(*link)->next;
  *link = &p->header;
  if (out) *out = p;
  return 0;
}

// Turns the pixels into a bitmap first, with a mask when there is a colour key. If a fill would
// show through, it then paints the fill on a second bitmap, draws the picture over it and returns
// that one opaque result in place of the separate planes.
int32_t MakeBGPicBitmaps(VMState* L, const uint32_t* pixels, BGPicFill* fill, uint32_t transparentColour,
                         int32_t width, int32_t height, int32_t rowLength, BitmapHandle** outBitmap,
                         BitmapHandle** outMask, BitmapHandle** alpha, ARGBArrayUse use) {
  *outBitmap = nullptr;
  *outMask = nullptr;
  BitmapHandle* bitmap = nullptr;
  BitmapHandle* mask = nullptr;
  // Widened to 64 bits so that -1 can mean no key without clashing with a colour. For example
  // 0x00FF00FF becomes 16711935, while kNoTransparency becomes -1.
  const int64_t key = transparentColour == kNoTransparency ? -1 : int64_t(transparentColour & 0xFFFFFF);
  if (pixels) {
    if (int32_t e = BitmapFromARGB(pixels, key, width, height, rowLength, false, key >= 0 ? 1 : 0, nullptr, &bitmap,
                                   key >= 0 ? &mask : nullptr, nullptr, use)) {
      // The alpha channel was taken over on entry, so it must go here as well when the conversion
      // fails.
      DeleteAlphaBitmap(*alpha);
      *alpha = nullptr;
      return e;
    }
    const bool filled = fill && fill->kind != BGFILL_NONE;
    // A picture with neither mask nor alpha channel hides its fill completely, so composing would
    // change nothing. On this path *alpha stays in place as the result's own channel.
    if (!filled || (!mask && !*alpha)) {
      *outBitmap = bitmap;
      *outMask = mask;
      return 0;
    }
  } else if (!fill || fill->kind == BGFILL_NONE) {
    return ERR_BITMAP;
  }
  BitmapHandle* composed = CreateBitmap(width, height, 0, nullptr);
  int32_t e = composed ? PaintBGPicFill(L, fill, composed, width, height) : ERR_BITMAP;
  if (e == 0 && bitmap) {
    // With both planes present the alpha channel decides and the mask is ignored.
    if (*alpha) BltBitmapAlpha(bitmap, 0, 0, composed, 0, 0, width, height, *alpha);
    else BltBitmapMasked(bitmap, 0, 0, composed, 0, 0, width, height, mask);
  }
  // Transparency is now merged into the composed bitmap, so the picture's own planes are dropped
  // whether or not the painting succeeded.
  DeleteBitmap(bitmap);
  DeleteMaskBitmap(mask);
  DeleteAlphaBitmap(*alpha);
  *alpha = nullptr;
  if (e != 0) {
    DeleteBitmap(composed);
    return e;
  }
  *outBitmap = composed;
  return 0;
}

// Every plane, the palette and the data items are copied into locals first, and the record is
// added last. A failure on the way therefore never leaves a half-made picture in the list.
int32_t CopyBGPicRecord(VMState* L, const BGPic* source, ObjectID* newId, BGPic** out) {
  if (out) *out = nullptr;
  uint32_t* palette = nullptr;
  BitmapTriple loaded{}, drawing{}, display{};
  BitmapHandle* texture = nullptr;
  ObjectDataItem* items = nullptr;
  // The locals all start out null or empty, so this can run after any step and undoes just what
  // has been made so far.
  const auto fail = [&](int32_t code) {
    OSFree(palette);
    DeleteTriple(loaded);
    DeleteTriple(drawing);
    DeleteTriple(display);
    DeleteBitmap(texture);
    FreeObjectDataItems(L, items);
    return code;
  };
  if (source->palette) {
    palette = static_cast<uint32_t*>(OSAlloc(256 * sizeof(uint32_t), 0));
    if (!palette) return fail(ERR_MEM);
    std::memcpy(palette, source->palette, 256 * sizeof(uint32_t));
  }
  if (int32_t e = CopyTriple(source->loaded, source->loaded_width, source->loaded_height, &loaded)) return fail(e);
  // Sharing between the triples is kept in the copy: a triple is duplicated only when its bitmap
  // differs from the ones below it. If drawing shares the loaded planes and only display was
  // scaled, only loaded and display are copied.
  const bool ownDrawing = source->drawing.bitmap != source->loaded.bitmap;
  const bool ownDisplay = source->display.bitmap != source->drawing.bitmap &&
                          source->display.bitmap != source->loaded.bitmap;
  if (ownDrawing)
    if (int32_t e = CopyTriple(source->drawing, source->drawing_width, source->drawing_height, &drawing))
      return fail(e);
  if (ownDisplay)
    if (int32_t e = CopyTriple(source->display, source->display_width, source->display_height, &display))
      return fail(e);
  if (source->fill.kind == BGFILL_TEXTURE && source->fill.texture_bitmap) {
    if (int32_t e = CopyBitmapPart(source->fill.texture_bitmap, nullptr, nullptr, 0, 0, source->fill.texture_width,
                                   source->fill.texture_height, false, nullptr, nullptr, &texture, nullptr, nullptr))
      return fail(e);
  }
  if (source->header.data_items)
    if (int32_t e = CopyObjectDataItems(L, source->header.data_items, &items)) return fail(e);
  BGPic* p = nullptr;
  if (int32_t e = AddBGPic(newId, source->kind, source->loaded_width, source->loaded_height, source->row_length,
                           source->source_image, loaded.bitmap, palette, source->transparent_colour, loaded.mask,
                           loaded.alpha, &source->fill, &p))
    return fail(e);
  p->loader = source->loader;
  // The copy uses the same image handle as its source and needs a reference of its own, because
  // DestroyBGPic releases the handle for each of the two records.
  if (p->kind == 1 && p->source_image) RetainImageHandle(p->source_image);
  // The fill was copied with the source's texture handle in it. Without this line both records
  // would delete the same bitmap.
  p->fill.texture_bitmap = texture;
  p->header.data_items = items;
  if (ownDrawing) {
    p->drawing = drawing;
    p->display = drawing;
  }
  // AddBGPic set every size to the loaded one, so the drawing and display sizes have to be carried
  // over separately.
  p->drawing_width = source->drawing_width;
  p->drawing_height = source->drawing_height;
  if (ownDisplay) p->display = display;
  p->display_width = source->display_width;
  p->display_height = source->display_height;
  if (out) *out = p;
  return 0;
}

// Leaves all three triples on the loaded planes. The drawing and display sizes are not touched, so
// a caller that keeps the record must set them itself.
void FreeBGPicDerivedBitmaps(BGPic* p) {
  const BitmapTriple& l = p->loaded;
  const BitmapTriple& d = p->drawing;
  const BitmapTriple& s = p->display;
  // Display is compared with both lower triples. Deleting a plane it shares with drawing here
  // would free that plane a second time below.
  if (s.bitmap != d.bitmap && s.bitmap != l.bitmap) DeleteBitmap(s.bitmap);
  if (s.mask != d.mask && s.mask != l.mask) DeleteMaskBitmap(s.mask);
  if (s.alpha != d.alpha && s.alpha != l.alpha) DeleteAlphaBitmap(s.alpha);
  if (d.bitmap != l.bitmap) DeleteBitmap(d.bitmap);
  if (d.mask != l.mask) DeleteMaskBitmap(d.mask);
  if (d.alpha != l.alpha) DeleteAlphaBitmap(d.alpha);
  p->display = p->drawing = p->loaded;
}

// Does not take the record out of the list, so callers that free the memory must unlink it first.
// Handles are cleared as they are released.
void DestroyBGPic(VMState* L, BGPic* p) {
  // Layers belong to the layer engine, which frees them with the picture.
  if (const LayerEngine& engine = GetLayerEngine(); engine.freeLayerList) engine.freeLayerList(L, p);
  FreeBGPicButtons(L, p);
  if (p->source_image) ReleaseImageHandle(p->source_image);
  p->source_image = nullptr;
  // Derived planes go first. After that the loaded triple is the single holder of what remains,
  // and each plane is deleted once.
  FreeBGPicDerivedBitmaps(p);
  DeleteTriple(p->loaded);
  p->loaded = p->drawing = p->display = BitmapTriple{};
  OSFree(p->palette);
  p->palette = nullptr;
  DeleteBitmap(p->fill.texture_bitmap);
  p->fill.texture_bitmap = nullptr;
  FreeObjectDataItems(L, p->header.data_items);
  p->header.data_items = nullptr;
}

// Frees the first match at once, pending or not, without looking at locks, displays or the output
// target. FreeBGPicObject is the variant that checks them.
int32_t FreeBGPicRecord(VMState* L, const ObjectID& id) {
  for (ObjectHeader* h = g_bgpics; h; h = h->next) {
    if (!h->HasIdentifier(id)) continue;
    BGPic* p = AsBGPic(h);
    Unlink(p);
    DestroyAndFree(L, p);
    return 0;
  }
  return NotFound(id);
}

bool IsBGPicOutputTarget(const BGPic* picture) {
  const Display* d = CurrentDisplay;
  if (!d || d->output_kind == OUTPUT_DISPLAY) return false;
  const BGPic* target = CurrentOutputTarget();
  if (!target) return false;
  // The target may be the picture itself or a record that points at it through object.
  if (d->output_kind == OUTPUT_BGPIC) return target == picture || target->object == picture;
  // Here the selected object can also be a brush, anim or layer, so its type has to match as well
  // as the pointer.
  return target->selected_type == OBJ_BGPIC && target->object == picture;
}

bool IsBGPicOnDisplay(const BGPic* picture) {
  for (Display* d = DisplayListHead(); d; d = NextDisplay(d))
    if (d->bgpic == picture) return true;
  return false;
}

int32_t FreeBGPicObject(VMState* L, const ObjectID& id, bool strict) {
  BGPic* p = nullptr;
  // Layers are deliberately left on this record: if they still show it, the record itself stays
  // alive as pending and no copy is needed. A locked picture is an error even when the call is not
  // strict.
  const int32_t e = GetBGPic(L, id, &p, BGPIC_MODIFY | BGPIC_NO_DETACH);
  if (e != 0) return !strict && (e == ERR_FINDBGPIC || e == ERR_FINDARRAY) ? 0 : e;
  if (IsBGPicOutputTarget(p)) return ERR_MODIFYABGPIC;
  const bool layered = RebindLayersToObject(OBJ_BGPICPART, id, p);
  if (layered || IsBGPicOnDisplay(p)) {
    // The identifier is free at once; the pixels stay while shown.
    p->pending_free = 1;
    // Number zero with its own address as pointer gives each pending record a distinct identifier,
    // which FreePendingBGPics needs to ask whether a layer still uses it.
    p->header.id_number = 0;
    p->header.id_pointer = p;
    return 0;
  }
  // Objects the script freed while only this picture's layers showed them
  // are nobody's once those layers go; free them now rather than at the
  // next collection. Not done inside DestroyBGPic, which the purge itself
  // reaches when it frees pending pictures.
  const bool hadLayers = !IsLayerListEmpty(p->layers);
  // hadLayers had to be read before this point, since the record and its layer list are gone after
  // the next call.
  Unlink(p);
  DestroyAndFree(L, p);
  if (hadLayers) GetLayerEngine().purgeAfterRemoval(L);
  return 0;
}

void FreePendingBGPics(VMState* L) {
  // Holds the address of the link, not the record. After a removal it already leads to the next
  // picture, so it advances only when a picture is kept.
  for (ObjectHeader** link = &g_bgpics; *link;) {
    BGPic* p = AsBGPic(*link);
    // Any display may still show it, not only the current one.
    if (!p->pending_free || IsBGPicOnDisplay(p) ||
        IsObjectUsedByLayer(OBJ_BGPICPART, p->header.Identifier(), nullptr, nullptr, nullptr)) {
      link = &(*link)->next;
      continue;
    }
    *link = p->header.next;
    DestroyAndFree(L, p);
  }
}

// Ignores locks, displays and layers. The head moves on before the record is freed because the
// link to the next picture lies inside it.
void FreeAllBGPics(VMState* L) {
  while (g_bgpics) {
    BGPic* p = AsBGPic(g_bgpics);
    g_bgpics = g_bgpics->next;
    DestroyAndFree(L, p);
  }
}

// One failing picture does not stop the others; the first error is remembered and returned at the
// end. Pictures that already have a bitmap are skipped, so the call can be repeated.
int32_t RealizeBGPicImages(VMState* L) {
  int32_t first = 0;
  for (ObjectHeader* h = g_bgpics; h; h = h->next) {
    BGPic* p = AsBGPic(h);
    // A display's own picture made during the preload is its fill alone.
    const bool fillOnly = !p->source_image && p->fill.kind != BGFILL_NONE;
    if ((!p->source_image && !fillOnly) || p->loaded.bitmap) continue;
    BitmapHandle *bitmap = nullptr, *mask = nullptr, *alpha = p->loaded.alpha;
    // MakeBGPicBitmaps takes the channel over and may delete it, so the record must not keep the
    // handle.
    p->loaded.alpha = nullptr;
    // A colour or gradient fill cannot fail: its paint waits until the
    // first window is on the screen, where nothing shows it yet.
    const bool paintLater = fillOnly && (p->fill.kind == BGFILL_COLOR || p->fill.kind == BGFILL_GRADIENT);
    int32_t e = 0;
    if (paintLater) {
      DeleteAlphaBitmap(alpha);
      alpha = nullptr;
      bitmap = CreateBitmap(p->loaded_width, p->loaded_height, 0, nullptr);
      if (!bitmap) e = ERR_BITMAP;
    } else {
      // Null pixels make the result the fill alone, which is how a textured picture without an
      // image is built.
      e = MakeBGPicBitmaps(L, fillOnly ? nullptr : GetImageHandlePixels(p->source_image), &p->fill,
                           p->transparent_colour, p->loaded_width, p->loaded_height, p->row_length, &bitmap, &mask,
                           &alpha);
    }
    if (e != 0) {
      if (first == 0) first = e;
      continue;
    }
    // Once the bitmap exists a raster picture has no more use for its image. The handle stays only
    // for kind 1 when it does not own its pixels.
    if (p->source_image && (p->kind != 1 || ImageHandleOwnsPixels(p->source_image))) {
      ReleaseImageHandle(p->source_image);
      p->source_image = nullptr;
    }
    // SetBGPicBitmaps resets every size to the loaded one. A 640 x 480 picture meant to be shown
    // at 1280 x 960 would otherwise lose that display size.
    const int32_t displayWidth = p->display_width, displayHeight = p->display_height;
    SetBGPicBitmaps(p, OBJ_BGPIC, nullptr, 0, nullptr, bitmap, mask, alpha, p->loaded_width, p->loaded_height, false);
    p->display_width = displayWidth;
    p->display_height = displayHeight;
    p->fill_pending = paintLater ? 1 : 0;
    if (paintLater) BGPicFillsPending() = true;
  }
  return first;
}

}  // namespace ov
