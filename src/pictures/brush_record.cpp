/*
 * Keeps the brushes in one linked list and looks after each record from creation to release.
 * Commands reach a record through GetBrush, whose flags decide which brushes are acceptable and
 * whether layers showing the brush get their own copy first. A record owns its bitmap, mask, alpha
 * channel, data items and a reference to its image handle, and DestroyBrush releases them
 * together. A brush may exist without a bitmap: RealizeBrushImages builds it from the image
 * handle, and hardware brushes are moved into a pixel array and back by SaveHardwareBrushes and
 * RestoreHardwareBrushes.
 */
#include "pictures/brush_record.h"

#include <cstring>

#include "display/display_list.h"
#include "display/display_primitives.h"
#include "display/display_record.h"
#include "graphics/argb_arrays.h"
#include "graphics/bitmap.h"
#include "graphics/display_adapter.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"
#include "os/os_memory.h"
#include "imaging/bitmap_scaling.h"
#include "pictures/layer_engine.h"
#include "pictures/layer_objects.h"
#include "pictures/output_target.h"
#include "plugins/brush_services.h"
#include "plugins/image_handle.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "core/object_data.h"

namespace ov {

namespace {

// Head of the list, null when there are no brushes. Code outside gets the address of this pointer
// from BrushListHead.
ObjectHeader* g_brushes = nullptr;

// The cast is valid only while header is the first member of BrushRecord.
BrushRecord* AsBrush(ObjectHeader* h) { return reinterpret_cast<BrushRecord*>(h); }

// An automatic ID has no number that a message could show, so it gets an error code of its own and
// no error number.
int32_t NotFound(const ObjectID& id) {
  if (id.IsAutomatic()) return ERR_FINDARRAY;
  SetErrorNumber(id.number);
  return ERR_FINDBRUSH;
}

// Callers pass null for parts that were not made, as CreateBrushObject does when the alpha channel
// fails, so the three delete functions have to accept null.
void DeleteTriple(BitmapHandle* bitmap, BitmapHandle* mask, BitmapHandle* alpha) {
  DeleteBitmap(bitmap);
  DeleteMaskBitmap(mask);
  DeleteAlphaBitmap(alpha);
}

bool VideoBitmapsSupported() { return FilterBitmapFlags(BITMAPFEATURE_VIDEO) != 0; }

// The copy callback of the layer detaching: a copy with no hardware.
int32_t CopyForLayers(VMState* L, void* object, ObjectID* newId, void** outCopy) {
  BrushRecord* copy = nullptr;
  const int32_t e = CopyBrushRecord(L, static_cast<BrushRecord*>(object), newId, false, nullptr, &copy);
  // Nothing is written on failure. GetBrush starts the pointer at null and tests it afterwards.
  if (e == 0) *outCopy = copy;
  return e;
}

// Moves the record out of the list and destroys it.
void Unlink(BrushRecord* brush) {
  // Walks along the links instead of the records, so the first brush and a later one are taken out
  // by the same assignment. The memory stays valid: the caller follows with DestroyBrush and
  // OSFree.
  for (ObjectHeader** link = &g_brushes; *link; link = &(*link)->next) {
    if (*link == &brush->header) {
      *link = brush->header.next;
      brush->header.next = nullptr;
      return;
    }
  }
}

// A missing bitmap counts as not video, so brushes that have no bitmap yet can be tested as well.
bool IsVideo(const BitmapHandle* b) { return b && GetBitmapAttr(b, BMATTR_VIDEO) != 0; }

}  // namespace

ObjectHeader** BrushListHead() { return &g_brushes; }

// On success the record owns the image handle, bitmap, mask and alpha channel; on failure they
// still belong to the caller, who must delete them. The image handle's reference count is not
// raised here, so the caller must bring a reference or add one afterwards.
int32_t AddBrush(ObjectID* id, uint32_t kind, int32_t width, int32_t height, int32_t rowLength, uint32_t transformed,
                 ImageHandle* sourceImage, BitmapHandle* bitmap, uint32_t transparentColour, BitmapHandle* mask,
                 BitmapHandle* alpha, const ObjectID* displayId, BrushRecord** out) {
  if (out) *out = nullptr;
  // The memory comes zero-filled, which the fields not set below rely on: hardware, locked,
  // layer_owned, kept_pixels and the crop rectangle all start at 0.
  BrushRecord* b = static_cast<BrushRecord*>(OSAlloc(sizeof(BrushRecord), 1));
  if (!b) return ERR_MEM;
  b->header.type = OBJ_BRUSH;
  // An automatic brush is identified by the address of its record. It is written back through id,
  // as the caller needs it to return the new ID to the script.
  if (id->IsAutomatic()) id->pointer = b;
  b->header.id_number = id->IsAutomatic() ? 0 : id->number;
  b->header.id_pointer = id->pointer;
  b->kind = kind;
  b->width = width;
  b->height = height;
  b->source_row_length = rowLength;
  b->transformed_vector = transformed;
  b->source_image = sourceImage;
  b->bitmap = bitmap;
  b->transparent_colour = transparentColour;
  b->mask = mask;
  b->alpha = alpha;
  if (displayId) b->display_id = *displayId;
  // New records go to the end, so the list stays in order of creation and a search meets older
  // brushes first.
  ObjectHeader** link = &g_brushes;
  while (*link) link = &(*link)->next;
  *link = &b->header;
  if (out) *out = b;
  return 0;
}

// Finds the first matching record and refuses it if the flags do not allow its kind. With
// BRUSH_MODIFY the caller gets a record that it may change without altering what layers show.
int32_t GetBrush(VMState* L, const ObjectID& id, BrushRecord** out, uint32_t flags) {
  *out = nullptr;
  BrushRecord* found = nullptr;
  for (ObjectHeader* h = g_brushes; h; h = h->next) {
    BrushRecord* b = AsBrush(h);
    if (!h->HasIdentifier(id)) continue;
    if ((flags & BRUSH_NO_VECTOR) && b->kind == IMAGETYPE_VECTOR) return ERR_BRUSHTYPE;
    if (!(flags & BRUSH_HARDWARE) && b->hardware) return ERR_HWBRUSH;
    // A layer-owned record is passed over and not refused, because a brush of the script with the
    // same ID may follow later in the list.
    if (b->layer_owned && !(flags & BRUSH_LAYER_OWNED)) continue;
    found = b;
    break;
  }
  if (!found) return NotFound(id);
  if (flags & BRUSH_MODIFY) {
    if (found->locked) return ERR_LOCKEDOBJ;
    if (!(flags & BRUSH_NO_DETACH)) {
      void* copy = nullptr;
      // Layers that show this brush are given a copy, so the coming change does not reach them.
      // The copy is marked layer_owned, which hides it from ordinary lookups and lets
      // PurgeLayerOwnedBrushes remove it when no layer uses it any more.
      if (int32_t e = DetachObjectFromLayers(L, OBJ_BRUSH, found->header.Identifier(), CopyForLayers, found, &copy))
        return e;
      if (copy) static_cast<BrushRecord*>(copy)->layer_owned = 1;
    }
  }
  *out = found;
  return 0;
}

// The lookup for commands that rewrite pixels. The selected brush is refused, and by the flags
// vector and hardware brushes are refused too.
int32_t GetBrushToModify(VMState* L, const ObjectID& id, BrushRecord** out) {
  *out = nullptr;
  if (IsSelectedObject(OBJ_BRUSH, id)) return ERR_MODIFYABR;
  return GetBrush(L, id, out, BRUSH_MODIFY | BRUSH_NO_VECTOR);
}

// Tries a video bitmap first if hardware is wanted and otherwise builds bitmap, mask and alpha
// channel separately. Each failure deletes the pieces made so far, since AddBrush takes them over
// only at the end.
int32_t CreateBrushObject(ObjectID* id, int32_t width, int32_t height, uint32_t colour, bool withMask,
                          bool withAlpha, bool clear, bool noFill, bool hardware, Display* display) {
  if (hardware && VideoBitmapsSupported()) {
    // Both factors are widened before multiplying. A size of 50000 x 50000 is 2.5 billion pixels,
    // which would overflow int32_t.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    uint32_t* argb = static_cast<uint32_t*>(OSAlloc(count * 4, 0));
    if (!argb) return ERR_MEM;
    // The upper byte is the alpha value: colour 0xFF0000 becomes 0xFFFF0000 normally and
    // 0x00FF0000 when clear is set.
    const uint32_t fill = (colour & 0xFFFFFF) | (clear ? 0u : 0xFF000000u);
    for (size_t i = 0; i < count; ++i) argb[i] = fill;
    BitmapHandle* bitmap = nullptr;
    // One mode covers both wishes: if mask and alpha channel are requested together, the mode for
    // alpha is used.
    const int32_t mode = withAlpha ? 2 : withMask ? 1 : 0;
    const int32_t e = BitmapFromARGB(argb, -1, width, height, width, true, mode, display, &bitmap, nullptr, nullptr);
    OSFree(argb);
    // Only a real video bitmap counts as success here. An ordinary one is deleted below, and the
    // software path starts afresh if the adapter allows it.
    if (e == 0 && IsVideo(bitmap)) {
      BrushRecord* b = nullptr;
      if (int32_t add = AddBrush(id, IMAGETYPE_RASTER, width, height, width, 0, nullptr, bitmap, kNoTransparency,
                                 nullptr, nullptr, nullptr, &b)) {
        DeleteBitmap(bitmap);
        return add;
      }
      b->hardware = 1;
      b->display = display;
      b->hardware_format = (withMask ? HWFORMAT_TRANSPARENCY : 0) | (withAlpha ? HWFORMAT_ALPHA : 0);
      return 0;
    }
    DeleteBitmap(bitmap);
    const DisplayAdapter* a = ActiveDisplayAdapter();
    // Falling back to software has to be permitted by the adapter's flag; otherwise the request
    // for hardware fails with an error.
    if (!a || !(a->flags & ADAPTERFLAG_SOFT_FALLBACK)) return ERR_BITMAP;
  }
  BitmapHandle* bitmap = CreateBitmap(width, height, 0, nullptr);
  if (!bitmap) return ERR_BITMAP;
  if (!noFill) FillBitmapRect(bitmap, 0, 0, width, height, colour);
  BitmapHandle* mask = nullptr;
  BitmapHandle* alpha = nullptr;
  uint32_t key = kNoTransparency;
  if (withMask) {
    mask = CreateMask(bitmap, width, height, true, nullptr, 0);
    if (!mask) {
      DeleteBitmap(bitmap);
      return ERR_ALLOCMASK;
    }
    // With clear set the mask stays as CreateMask delivered it; otherwise every pixel is made
    // visible. The alpha channel below is treated the same way, with 255 as the filled value.
    if (!clear) FillMaskRect(mask, 0, 0, width, height, MASKVISIBLE);
    key = kMaskBrushColour;
  }
  if (withAlpha) {
    alpha = CreateAlphaChannel(width, height, true, nullptr, 0);
    if (!alpha) {
      DeleteTriple(bitmap, mask, nullptr);
      return ERR_ALLOCALPHA;
    }
    if (!clear) FillAlphaRect(alpha, 0, 0, width, height, 255);
  }
  if (int32_t e = AddBrush(id, IMAGETYPE_RASTER, width, height, width, 0, nullptr, bitmap, key, mask, alpha, nullptr,
                           nullptr)) {
    DeleteTriple(bitmap, mask, alpha);
    return e;
  }
  return 0;
}

// Releases what the record owns, but neither the record's memory nor its place in the list.
// Callers unlink the record and free it themselves. The pointers are set to null so that none
// refers to released data.
void DestroyBrush(VMState* L, BrushRecord* brush) {
  if (brush->source_image) ReleaseImageHandle(brush->source_image);
  DeleteTriple(brush->bitmap, brush->mask, brush->alpha);
  OSFree(brush->kept_pixels);
  FreeObjectDataItems(L, brush->header.data_items);
  brush->source_image = nullptr;
  brush->bitmap = brush->mask = brush->alpha = nullptr;
  brush->kept_pixels = nullptr;
  brush->header.data_items = nullptr;
}

// Removes the record without asking about locks, selection or layers; FreeBrushByID makes those
// checks first. The loop must end after OSFree, because h would then point to freed memory.
int32_t FreeBrushRecord(VMState* L, const ObjectID& id) {
  for (ObjectHeader* h = g_brushes; h; h = h->next) {
    if (!h->HasIdentifier(id)) continue;
    BrushRecord* b = AsBrush(h);
    Unlink(b);
    DestroyBrush(L, b);
    OSFree(b);
    return 0;
  }
  return NotFound(id);
}

int32_t FreeBrushByID(VMState* L, const ObjectID& id, bool strict) {
  if (IsSelectedObject(OBJ_BRUSH, id)) return ERR_MODIFYABR;
  BrushRecord* b = nullptr;
  // BRUSH_NO_DETACH avoids a needless copy, since the record itself can be handed to the layers
  // below. BRUSH_MODIFY still refuses a locked brush.
  const int32_t e = GetBrush(L, id, &b, BRUSH_MODIFY | BRUSH_NO_DETACH | BRUSH_HARDWARE);
  // Without strict a brush that does not exist counts as freed. LoadBrush relies on this when it
  // loads into an unused number.
  if (e != 0) return !strict && (e == ERR_FINDBRUSH || e == ERR_FINDARRAY) ? 0 : e;
  // If the layers take the brush over, the record stays in the list for them and must not be freed
  // here.
  if (HandObjectToLayers(OBJ_BRUSH, id, b, b->layer_owned)) return 0;
  return FreeBrushRecord(L, id);
}

void FreeAllBrushes(VMState* L) {
  while (g_brushes) {
    BrushRecord* b = AsBrush(g_brushes);
    // The head moves on before the record is freed, as next can't be read afterwards. Locks and
    // layers are not considered.
    g_brushes = g_brushes->next;
    DestroyBrush(L, b);
    OSFree(b);
  }
}

void PurgeLayerOwnedBrushes(VMState* L) {
  ObjectHeader** link = &g_brushes;
  while (*link) {
    BrushRecord* b = AsBrush(*link);
    if (b->layer_owned && !IsObjectUsedByLayer(OBJ_BRUSH, b->header.Identifier(), nullptr, nullptr, nullptr)) {
      *link = b->header.next;
      DestroyBrush(L, b);
      OSFree(b);
    } else {
      // The link advances only when the record stays. After a removal *link already holds the next
      // record, and advancing would skip it.
      link = &(*link)->next;
    }
  }
}

// Makes a new record with its own bitmap, mask, alpha channel and data items, while an image
// handle is shared by reference. The source is left unchanged.
int32_t CopyBrushRecord(VMState* L, const BrushRecord* source, ObjectID* newId, bool hardware, Display* display,
                        BrushRecord** out) {
  if (out) *out = nullptr;
  // A request for hardware without support for it gives an ordinary copy and no error.
  if (hardware && !VideoBitmapsSupported()) hardware = false;
  BitmapHandle* bitmap = nullptr;
  BitmapHandle* mask = nullptr;
  BitmapHandle* alpha = nullptr;
  if (source->bitmap) {
    if (int32_t e = CopyBitmapPart(source->bitmap, source->mask, source->alpha, 0, 0, source->width, source->height,
                                   hardware, source->display, display, &bitmap, &mask, &alpha))
      return e;
  }
  ObjectDataItem* items = nullptr;
  if (source->header.data_items) {
    if (int32_t e = CopyObjectDataItems(L, source->header.data_items, &items)) {
      DeleteTriple(bitmap, mask, alpha);
      return e;
    }
  }
  // A vector brush copied from software into a video bitmap is just pixels from then on. The copy
  // gets no image handle and becomes a raster brush below.
  const bool keepsImage = !(IsVideo(bitmap) && !source->hardware && source->kind == IMAGETYPE_VECTOR);
  BrushRecord* b = nullptr;
  if (int32_t e = AddBrush(newId, source->kind, source->width, source->height, source->source_row_length,
                           source->transformed_vector, keepsImage ? source->source_image : nullptr, bitmap,
                           source->transparent_colour, mask, alpha, nullptr, &b)) {
    DeleteTriple(bitmap, mask, alpha);
    FreeObjectDataItems(L, items);
    return e;
  }
  b->header.data_items = items;
  if (IsVideo(bitmap)) {
    b->hardware = 1;
    b->display = display;
    if (!source->hardware) {
      if (b->kind == IMAGETYPE_VECTOR) {
        b->kind = IMAGETYPE_RASTER;
        b->source_image = nullptr;
      }
      // A software source has no hardware format, so it is derived from the mask and alpha channel
      // just copied. A hardware source passes on its own format.
      b->hardware_format = (mask ? HWFORMAT_TRANSPARENCY : 0) | (alpha ? HWFORMAT_ALPHA : 0);
    } else {
      b->hardware_format = source->hardware_format;
    }
  }
  b->loader = source->loader;
  // DestroyBrush releases the handle once per record, so the copy needs its own reference. It is
  // taken after AddBrush has succeeded, which leaves nothing to undo on the error paths.
  if (b->source_image) RetainImageHandle(b->source_image);
  if (out) *out = b;
  return 0;
}

// To be called while the brush still holds its old bitmap, because the fields are cleared only
// when a video bitmap is about to be replaced by one that is not.
void ClearStaleHardwareFields(BrushRecord* brush, const BitmapHandle* newBitmap) {
  if (!IsVideo(brush->bitmap) || IsVideo(newBitmap)) return;
  brush->hardware = 0;
  brush->hardware_format = 0;
  brush->display_id = ObjectID{};
  brush->display = nullptr;
}

// Returns 1 for success and 0 otherwise, unlike the error codes used elsewhere here. On 0 the
// outputs are untouched. The bitmaps remain the property of the brush, and callers may pass null
// for values they don't need.
int32_t GetBrushBitmaps(VMState* L, const ObjectID& id, BitmapHandle** bitmap, BitmapHandle** mask,
                        BitmapHandle** alpha, int32_t* width, int32_t* height) {
  BrushRecord* b = nullptr;
  if (GetBrush(L, id, &b, 0) != 0 || b->hardware || b->kind == IMAGETYPE_VECTOR) return 0;
  if (bitmap) *bitmap = b->bitmap;
  if (mask) *mask = b->mask;
  if (alpha) *alpha = b->alpha;
  if (width) *width = b->width;
  if (height) *height = b->height;
  return 1;
}

// For the whole picture the input pointers are returned and nothing is allocated, so callers
// compare pointers to learn whether they own a copy. The rectangle is not checked here and has to
// lie inside the picture.
int32_t CropPixelBuffer(const uint32_t* pixels, BitmapHandle* alpha, int32_t x, int32_t y, int32_t width,
                        int32_t height, int32_t sourceWidth, int32_t sourceHeight, int32_t sourceRowLength,
                        const uint32_t** outPixels, BitmapHandle** outAlpha) {
  *outPixels = pixels;
  if (outAlpha) *outAlpha = alpha;
  if (x == 0 && y == 0 && width == sourceWidth && height == sourceHeight) return 0;
  uint32_t* copy = static_cast<uint32_t*>(OSAlloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0));
  if (!copy) return ERR_MEM;
  // With x = 10, y = 5 and a source row length of 100, the first copied row starts at pixel 5 *
  // 100 + 10 = 510. In the copy, rows follow each other without gaps.
  for (int32_t j = 0; j < height; ++j)
    std::memcpy(copy + static_cast<size_t>(j) * width, pixels + static_cast<size_t>(y + j) * sourceRowLength + x,
                static_cast<size_t>(width) * 4);
  // The part of the alpha channel goes into a new channel. The original is not deleted; that is up
  // to the caller once it has switched to the new one.
  if (alpha && outAlpha) {
    BitmapHandle* cut = CreateAlphaChannel(width, height, true, nullptr, 0);
    if (!cut) {
      OSFree(copy);
      return ERR_ALLOCALPHA;
    }
    CombineAlphaChannels(alpha, x, y, cut, 0, 0, width, height, 0, 0);
    *outAlpha = cut;
  }
  *outPixels = copy;
  return 0;
}

// Builds the bitmaps of brushes that so far hold only an image handle, such as those loaded while
// preloading. After an error a further call can continue, since brushes already finished are
// skipped.
int32_t RealizeBrushImages(bool noHardware, Display* display) {
  const bool video = VideoBitmapsSupported();
  const bool perDisplay = FilterBitmapFlags(BITMAPFEATURE_OPEN_DISPLAY) != 0;
  for (ObjectHeader* h = g_brushes; h; h = h->next) {
    BrushRecord* b = AsBrush(h);
    if (b->bitmap || !b->source_image) continue;
    // The wish for hardware noted at loading is given up here if video bitmaps are unavailable or
    // not wanted, and the brush is built as an ordinary one.
    if (b->hardware && (!video || noHardware)) b->hardware = 0;
    if (b->hardware && display && perDisplay) continue;
    BitmapHandle* keptAlpha = b->alpha;
    if (b->hardware) {
      b->hardware_format = (b->transparent_colour != kNoTransparency ? HWFORMAT_TRANSPARENCY : 0) |
                           (keptAlpha ? HWFORMAT_ALPHA : 0);
      if (int32_t e = GetHardwareBitmapDisplay(&b->display_id, &b->display)) return e;
    }
    int32_t iw = 0, ih = 0;
    GetImageHandleSize(b->source_image, &iw, &ih);
    const uint32_t* pixels = nullptr;
    BitmapHandle* alpha = nullptr;
    // A crop size of 0 means that no rectangle was stored, and the whole image is used.
    const int32_t cw = b->crop_width > 0 ? b->crop_width : iw;
    const int32_t ch = b->crop_height > 0 ? b->crop_height : ih;
    if (int32_t e = CropPixelBuffer(GetImageHandlePixels(b->source_image), keptAlpha, b->crop_x, b->crop_y, cw, ch,
                                    iw, ih, b->source_row_length > 0 ? b->source_row_length : iw, &pixels, &alpha))
      return e;
    const bool copied = pixels != GetImageHandlePixels(b->source_image);
    BitmapHandle* bitmap = nullptr;
    BitmapHandle* mask = nullptr;
    const int64_t key = b->transparent_colour != kNoTransparency ? static_cast<int64_t>(b->transparent_colour) : -1;
    const int32_t e = BitmapFromARGB(pixels, key, cw, ch, copied ? cw : (b->source_row_length > 0 ? b->source_row_length : iw),
                                     b->hardware != 0, alpha ? 2 : (key >= 0 ? 1 : 0), b->display, &bitmap,
                                     key >= 0 ? &mask : nullptr, nullptr);
    if (copied) OSFree(const_cast<uint32_t*>(pixels));
    if (e != 0) {
      // Only a newly cut channel is deleted. The record still holds its own one, which must
      // survive the error.
      if (alpha != keptAlpha) DeleteAlphaBitmap(alpha);
      return e;
    }
    // The old channel is deleted only now that the conversion has succeeded, and the record takes
    // the cut one.
    if (alpha != keptAlpha) {
      DeleteAlphaBitmap(keptAlpha);
      b->alpha = alpha;
    }
    if (copied) b->source_row_length = cw;
    b->width = cw;
    b->height = ch;
    b->bitmap = bitmap;
    b->mask = mask;
    // The conversion may have delivered an ordinary bitmap. The hardware fields must agree with it
    // before the kind is decided below.
    if (b->hardware && !IsVideo(bitmap)) {
      b->hardware = 0;
      b->hardware_format = 0;
      b->display = nullptr;
    }
    // A vector brush becomes raster only if it really ended up in video memory. One that fell back
    // to software stays vector and keeps its image handle.
    if (b->kind == IMAGETYPE_VECTOR && b->hardware) b->kind = IMAGETYPE_RASTER;
    if (b->kind != IMAGETYPE_VECTOR) {
      ReleaseImageHandle(b->source_image);
      b->source_image = nullptr;
    }
  }
  return 0;
}

// Reads the pixels of this display's hardware brushes into memory and deletes their bitmaps. The
// hardware flag and format stay set, as RestoreHardwareBrushes needs the format to rebuild them.
int32_t SaveHardwareBrushes(Display* display) {
  for (ObjectHeader* h = g_brushes; h; h = h->next) {
    BrushRecord* b = AsBrush(h);
    if (!b->hardware || b->display != display || !b->bitmap) continue;
    uintptr_t word = 0;
    uint32_t* argb = nullptr;
    if (int32_t e = ReadBitmapARGB(b->bitmap, 0, 0, b->width, b->height, &word, &argb)) return e;
    OSFree(b->kept_pixels);
    b->kept_pixels = argb;
    DeleteBitmap(b->bitmap);
    b->bitmap = nullptr;
    b->display = nullptr;
  }
  return 0;
}

// Rebuilds the brushes that have kept pixels, on the display given, which need not be the one they
// came from. If a conversion fails, the kept pixels of that brush stay in place.
int32_t RestoreHardwareBrushes(Display* display) {
  for (ObjectHeader* h = g_brushes; h; h = h->next) {
    BrushRecord* b = AsBrush(h);
    if (!b->kept_pixels) continue;
    const int32_t mode = (b->hardware_format & HWFORMAT_TRANSPARENCY) ? 3 : (b->hardware_format & HWFORMAT_ALPHA) ? 2 : 1;
    BitmapHandle* bitmap = nullptr;
    BitmapHandle* mask = nullptr;
    BitmapHandle* alpha = nullptr;
    if (int32_t e = BitmapFromARGB(b->kept_pixels, -1, b->width, b->height, b->width, true, mode, display, &bitmap,
                                   &mask, &alpha))
      return e;
    b->bitmap = bitmap;
    if (mask) b->mask = mask;
    if (alpha) b->alpha = alpha;
    // The new bitmap may be an ordinary one, and the brush then stops being a hardware brush.
    if (!IsVideo(bitmap)) {
      b->hardware = 0;
      b->hardware_format = 0;
    }
    b->display = display;
    OSFree(b->kept_pixels);
    b->kept_pixels = nullptr;
  }
  return 0;
}

// Drops the hardware brushes of a display together with their pixels. Brushes already saved by
// SaveHardwareBrushes have no display any more, so closing their former display does not remove
// them.
void FreeDisplayHardwareBrushes(VMState* L, Display* display) {
  ObjectHeader** link = &g_brushes;
  while (*link) {
    BrushRecord* b = AsBrush(*link);
    if (b->hardware && b->display == display) {
      *link = b->header.next;
      DestroyBrush(L, b);
      OSFree(b);
    } else {
      link = &(*link)->next;
    }
  }
}

namespace {

// The width serves as the row length too, so pixel rows behind a plugin's image handle are taken
// to follow each other without gaps.
int32_t PluginAddBrush(ObjectID* id, bool vector, int32_t width, int32_t height, ImageHandle* image,
                       BitmapHandle* bitmap, uint32_t key, BitmapHandle* mask, BitmapHandle* alpha) {
  return AddBrush(id, vector ? IMAGETYPE_VECTOR : IMAGETYPE_RASTER, width, height, width, 0, image, bitmap, key, mask,
                  alpha, nullptr, nullptr);
}

// Not strict, so freeing a brush that does not exist is no error for the plugin.
int32_t PluginFreeBrush(VMState* L, const ObjectID& id) { return FreeBrushByID(L, id, false); }

}  // namespace

void InstallPluginBrushServices() { SetPluginBrushServices({GetBrushBitmaps, PluginAddBrush, PluginFreeBrush}); }

}  // namespace ov
