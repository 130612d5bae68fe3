/*
 * Implements the script commands that make, convert, scale, select and show background pictures,
 * plus cores that other code can call directly. Commands that make an object free the one holding
 * a requested identifier, then build the new planes and hand them to a new record. Planes belong
 * to the command until that record has been added, so a failure before then must delete them and a
 * success must not. Scaling starts from a picture's loaded planes and replaces its drawing and
 * display planes together. Errors travel back as codes, with 0 for success.
 */
#include "pictures/bgpic_commands.h"

#include <cstring>
#include <string>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/messages.h"
#include "display/display_attributes.h"
#include "display/display_list.h"
#include "display/display_services.h"
#include "display/display_record.h"
#include "display/gradient_options.h"
#include "graphics/argb_arrays.h"
#include "graphics/bitmap.h"
#include "graphics/geometry.h"
#include "graphics/pixel_ops.h"
#include "graphics/blits.h"
#include "graphics/row_bands.h"
#include "graphics/safe_blt.h"
#include "graphics/size_args.h"
#include "os/os_memory.h"
#include "pictures/bgpic_record.h"
#include "imaging/bitmap_scaling.h"
#include "pictures/brush_commands.h"
#include "pictures/brush_record.h"
#include "pictures/display_background.h"
#include "pictures/object_drawing.h"
#include "pictures/output_target.h"
#include "pictures/picture_load_options.h"
#include "plugins/image_handle.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/runtime_attrs.h"
#include "vm/vm.h"

namespace ov {

namespace {

constexpr int32_t kPaletteEntries = 256;

struct LoadBGPicOptions : PictureLoadOptions {
  BGPicFill fill{};
};

// The style decides which keys are read, so keys of another style are ignored, and BGFILL_NONE
// leaves the fill untouched. The kind is written last: an unknown style or a bad gradient returns
// with the kind unchanged.
int32_t ReadFill(VMState* L, int t, BGPicFill* fill) {
  int32_t style = BGFILL_NONE;
  GetTableIntField(L, t, "fillstyle", &style, nullptr);
  switch (style) {
    case BGFILL_NONE: return 0;
    case BGFILL_COLOR: GetTableUIntField(L, t, "fillcolor", &fill->colour, nullptr); break;
    case BGFILL_GRADIENT:
      if (int32_t e = ParseGradientOptions(L, t, &fill->gradient)) return e;
      break;
    case BGFILL_TEXTURE:
      GetTableIDField(L, t, "texturebrush", &fill->texture_brush, nullptr);
      GetTableIntField(L, t, "texturex", &fill->texture_x, nullptr);
      GetTableIntField(L, t, "texturey", &fill->texture_y, nullptr);
      break;
    default: return ERR_WRONGUSAGE;
  }
  fill->kind = uint32_t(style);
  return 0;
}

// The third argument is either a number, taken as the transparent colour, or an options table; nil
// or no argument keeps the defaults. Another type is reported with the argument's position, 3, as
// the error number.
int32_t ReadLoadOptions(VMState* L, LoadBGPicOptions* o) {
  const int top = VMGetTop(L);
  if (top >= 3 && VMGetType(L, 3) == VT_NUMBER) {
    const uint32_t key = NumberToUInt32(VMToNumber(L, 3));
    o->transparency = key == kNoTransparency ? -1 : key;
  } else if (top >= 3 && VMGetType(L, 3) == VT_TABLE) {
    ReadPictureKeyingKeys(L, 3, o);
    if (int32_t e = ReadFill(L, 3, &o->fill)) return e;
    if (int32_t e = ReadPictureScalingKeys(L, 3, o)) return e;
  } else if (top >= 3 && VMGetType(L, 3) != VT_NIL) {
    SetErrorNumber(3);
    return ERR_TABEXPECTED;
  }
  // A colour key and an alpha channel are two rival sources of transparency, so a table asking for
  // both is refused.
  if (o->load_alpha && o->transparency >= 0) return ERR_MASKNALPHA;
  return 0;
}

// The palette table: entries from index 0 up to a -1 entry, at most 256.
int32_t ReadPalette(VMState* L, int n, uint32_t* palette) {
  CheckArgTable(L, n);
  // A nil entry ends the list as well. The -1 entry is stored before the loop stops, so a table
  // with 0xFF0000 at index 0, 0x00FF00 at 1 and -1 at 2 writes three entries and leaves 3 to 255
  // as the caller set them.
  for (int i = 0; i < kPaletteEntries; ++i) {
    VMRawGetI(L, n, i);
    if (VMGetType(L, -1) == VT_NIL) {
      VMPop(L, 1);
      break;
    }
    const double entry = CheckTableFieldNumber(L, -1, "palette");
    VMPop(L, 1);
    palette[i] = NumberToUInt32(entry);
    if (entry == -1) break;
  }
  return 0;
}

// An automatic target gets a fresh identifier, so there is no earlier picture to free.
int32_t FreeOldBGPic(VMState* L, const NewObjectArg& target) {
  return target.arg.automatic ? 0 : FreeBGPicObject(L, OldObjectID(target), false);
}

// The background is not used, and the null outputs mean that neither a mask nor an alpha plane is
// handed back: the result is a single bitmap.
int32_t MakeBitmapFromRendering(VMState* L, const uint32_t* pixels, int32_t width, int32_t height, int32_t rowLength,
                                const uint32_t* background, BitmapHandle** out) {
  return BitmapFromARGB(pixels, -1, width, height, rowLength, false, 0, nullptr, out, nullptr, nullptr);
}

}  // namespace

void InstallBGPicBitmapMaker() { SetBGPicBitmapMaker(MakeBitmapFromRendering); }

int32_t ScaleImageTriple(VMState* L, BGPic* p, int32_t width, int32_t height, int32_t smooth, BitmapTriple* out) {
  *out = {};
  // Resampling the loaded planes instead of the current drawing planes keeps losses from adding up
  // over repeated scalings. A mask or alpha plane is requested only where the loaded triple has
  // one.
  if (p->kind == IMAGETYPE_RASTER)
    return ScaleBitmap(p->loaded.bitmap, p->loaded.mask, p->loaded.alpha, 0, 0, nullptr, p->loaded_width,
                       p->loaded_height, width, height, smooth, nullptr, &out->bitmap,
                       p->loaded.mask ? &out->mask : nullptr, p->loaded.alpha ? &out->alpha : nullptr);
  if (p->source_image) {
    int32_t iw = 0, ih = 0;
    GetImageHandleSize(p->source_image, &iw, &ih);
    // The image's size is the divisor in the matrix below, so it must be at least 1 each way.
    if (iw < 1 || ih < 1) return ERR_BITMAP;
    // Each axis has its own factor: an image of 100 by 50 wanted at 200 by 200 gets 2 across and 4
    // down.
    const double m[4] = {double(width) / iw, 0, 0, double(height) / ih};
    int32_t hasAlpha = 0, rowLength = 0;
    return TransformImageHandle(L, p->source_image, m, 0, 0, width, height, nullptr, nullptr, &out->bitmap,
                                &hasAlpha, &out->alpha, &rowLength);
  }
  BitmapHandle* alpha = nullptr;
  return MakeBGPicBitmaps(L, nullptr, &p->fill, kNoTransparency, width, height, width, &out->bitmap, &out->mask,
                          &alpha);
}


int32_t ScaleBGPicCore(VMState* L, BGPic* p, int32_t width, int32_t height, int32_t smooth) {
  // The proportions are resolved first, because the comparisons below need the final size.
  if (int32_t e = KeepAspectSize(p->drawing_width, p->drawing_height, &width, &height)) return e;
  if (width == p->drawing_width && height == p->drawing_height) return 0;
  BitmapTriple made;
  // Going back to the loaded size needs no scaling. A picture loaded at 640 by 480 and now drawn
  // at 320 by 240 gets its loaded planes again when 640 by 480 is asked for.
  if (width == p->loaded_width && height == p->loaded_height) {
    FreeBGPicDerivedBitmaps(p);
    made = p->loaded;
  } else {
    // The new planes are made before the old derived ones are freed, so a failed scaling leaves
    // the picture as it was.
    if (int32_t e = ScaleImageTriple(L, p, width, height, smooth, &made)) return e;
    FreeBGPicDerivedBitmaps(p);
  }
  // Drawing and display now point at the same planes, and at the loaded ones too after a return to
  // the loaded size. Code that frees one triple has to allow for this sharing.
  p->drawing = p->display = made;
  p->drawing_width = p->display_width = width;
  p->drawing_height = p->display_height = height;
  return 0;
}

int32_t LoadBGPicCommand(VMState* L) {
  CheckArgs(L, 2, 4, 0, 0);
  NewObjectArg target;
  ReadNewObjectArg(L, 1, &target);
  const std::string file = GetFileNameArg(L, 2, false, nullptr);
  // The old picture goes first: whatever then fails, its number is free.
  if (int32_t e = FreeOldBGPic(L, target)) return e;
  LoadBGPicOptions o;
  if (int32_t e = ReadLoadOptions(L, &o)) return e;
  uint32_t callerPalette[kPaletteEntries];
  const bool palette = VMGetTop(L) >= 4 && VMGetType(L, 4) != VT_NIL;
  if (palette) {
    // Entries the script's table does not supply stay 0.
    std::memset(callerPalette, 0, sizeof callerPalette);
    if (int32_t e = ReadPalette(L, 4, callerPalette)) return e;
  }
  PrintWarning(GetMessageText(MSG_LOADING_BGPIC), file.c_str(), true);
  // The loading message has been printed by now, so each later failure passes through here to
  // finish it. Argument and option errors return earlier and print nothing.
  const auto failed = [](int32_t code) {
    PrintFailed();
    return StoppedOr(code);
  };
  OpenImageResult r;
  uint32_t* loaderPalette = nullptr;
  if (int32_t e = OpenImage(file.c_str(), o.loader[0] ? o.loader : nullptr, o.adapter[0] ? o.adapter : nullptr,
                            palette ? callerPalette : nullptr, -1, 0, o.load_alpha ? IMAGEALPHA_REQUIRED : 0,
                            o.load_transparency, o.scale_width, o.scale_height, o.smooth ? 1 : 0, &r,
                            &loaderPalette))
    return failed(e);
  const bool vector = r.scalable != 0;
  // For a raster picture the loader's own transparent colour wins over the script's: with 0xFF0000
  // requested and 0x00FF00 reported by the loader, the key is 0x00FF00. A vector picture takes no
  // key from either.
  int64_t key = vector ? -1 : o.transparency;
  if (r.transparent_colour >= 0 && !vector) key = r.transparent_colour;
  const uint32_t transparent = key >= 0 ? uint32_t(key) : kNoTransparency;
  BitmapHandle* alpha = r.alpha_channel;
  BitmapHandle *bitmap = nullptr, *mask = nullptr;
  // Gives back everything gathered so far. The captures are by reference, so it works on the
  // variables as they stand when it is called; planes not yet made are still null then.
  const auto release = [&](int32_t code) {
    DeleteBitmap(bitmap);
    DeleteMaskBitmap(mask);
    DeleteAlphaBitmap(alpha);
    if (r.handle) ReleaseImageHandle(r.handle);
    OSFree(loaderPalette);
    DeleteBitmap(o.fill.texture_bitmap);
    return failed(code);
  };
  // While preloading, no bitmap is made from the pixels: the record receives the open image handle
  // and a null bitmap and mask.
  const bool deferred = IsPreloading();
  if (!deferred) {
    // The decoded picture goes as it becomes the bitmap (vector pictures
    // keep their handle).
    const uint32_t* pixels = GetImageHandlePixels(r.handle);
    // The pixel array may be used up only when the handle's expendable array is the very one being
    // converted. A vector picture's handle goes on into the record, so its pixels are kept.
    const bool expendable = !vector && ExpendableImageHandlePixels(r.handle) == pixels;
    if (int32_t e = MakeBGPicBitmaps(L, pixels, &o.fill, transparent, r.width, r.height, r.row_length, &bitmap, &mask,
                                     &alpha, expendable ? ARGBArrayUse::kExpendable : ARGBArrayUse::kKept))
      return release(e);
    if (!vector) {
      ReleaseImageHandle(r.handle);
      // The null keeps release from giving the handle back a second time, and it makes AddBGPic
      // receive no image for a converted raster picture.
      r.handle = nullptr;
    }
  }
  BGPic* p = nullptr;
  // Once this succeeds the record holds the handle, planes, palette and fill, so release must not
  // be called after it.
  if (int32_t e = AddBGPic(&target.id, vector ? 1 : 0, r.width, r.height, r.row_length, r.handle, bitmap,
                           loaderPalette, transparent, mask, alpha, &o.fill, &p))
    return release(e);
  p->loader = r.loader;
  PrintDone();
  return PushNewObjectResult(L, target);
}

// The size is not checked here; CreateBGPicCommand refuses values below 1 before calling, and
// other callers need to do the same.
int32_t CreateColorBGPic(ObjectID* id, int32_t width, int32_t height, uint32_t colour) {
  BitmapHandle* bitmap = CreateBitmap(width, height, 0, nullptr);
  if (!bitmap) return ERR_BITMAP;
  FillBitmapRect(bitmap, 0, 0, width, height, colour);
  BGPicFill fill{};
  fill.kind = BGFILL_COLOR;
  fill.colour = colour;
  fill.fill_valid = 1;
  if (int32_t e = AddBGPic(id, 0, width, height, width, nullptr, bitmap, nullptr, kNoTransparency, nullptr, nullptr,
                           &fill, nullptr)) {
    // No record took the bitmap, so it is still this function's to delete.
    DeleteBitmap(bitmap);
    return e;
  }
  return 0;
}

int32_t CreateBGPicCommand(VMState* L) {
  CheckArgs(L, 3, 4, 0, 0);
  NewObjectArg target;
  ReadNewObjectArg(L, 1, &target);
  const int32_t w = NumberToInt32(CheckArgNumber(L, 2)), h = NumberToInt32(CheckArgNumber(L, 3));
  const uint32_t colour = OptionalColourArg(L, 4, 0);
  // Checking the size before the free below means that a bad size leaves the old picture in place.
  if (w < 1 || h < 1) return ERR_WRONGUSAGE;
  if (int32_t e = FreeOldBGPic(L, target)) return e;
  if (int32_t e = CreateColorBGPic(&target.id, w, h, colour)) return e;
  return PushNewObjectResult(L, target);
}

int32_t CopyBGPicCommand(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  ObjectID source;
  GetObjectIDArg(&source, L, 1);
  NewObjectArg target;
  ReadNewObjectArg(L, 2, &target);
  // This has to come before the free, which would otherwise delete the very picture that is to be
  // copied.
  if (!target.arg.automatic && OldObjectID(target) == source) return ERR_WRONGUSAGE;
  if (int32_t e = FreeOldBGPic(L, target)) return e;
  BGPic* p = nullptr;
  if (int32_t e = GetBGPic(L, source, &p, 0)) return e;
  if (int32_t e = CopyBGPicRecord(L, p, &target.id, nullptr)) return e;
  return PushNewObjectResult(L, target);
}

int32_t BrushToBGPicCommand(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  ObjectID brushId;
  GetObjectIDArg(&brushId, L, 1);
  NewObjectArg target;
  ReadNewObjectArg(L, 2, &target);
  // The target goes before the brush is looked up, so an unknown brush still leaves the target's
  // number free.
  if (int32_t e = FreeOldBGPic(L, target)) return e;
  BrushRecord* b = nullptr;
  if (int32_t e = GetBrush(L, brushId, &b, 0)) return e;
  if (b->kind == IMAGETYPE_VECTOR && b->transformed_vector) return ERR_TFVBRUSHBGPIC;
  if (!b->bitmap) return ERR_BITMAP;
  // The brush keeps its own planes and the picture gets copies. OwnedPlanes holds them until the
  // record has been added, and Release then gives them up to it.
  OwnedPlanes copy;
  if (int32_t e = copy.CopyOf(b->bitmap, b->mask, b->alpha, 0, 0, b->width, b->height)) return e;
  ImageHandle* image = b->kind == IMAGETYPE_VECTOR ? b->source_image : nullptr;
  if (int32_t e = AddBGPic(&target.id, b->kind, b->width, b->height, b->width, image, copy.bitmap, nullptr,
                           b->transparent_colour, copy.mask, copy.alpha, nullptr, nullptr))
    return e;
  copy.Release();
  // Brush and picture now share one image handle, so it needs a further reference. Taking it only
  // after AddBGPic has succeeded leaves the failure path with nothing to undo.
  if (image) RetainImageHandle(image);
  return PushNewObjectResult(L, target);
}

int32_t BGPicToBrushCommand(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  ObjectID pictureId;
  GetObjectIDArg(&pictureId, L, 1);
  NewObjectArg target;
  ReadNewObjectArg(L, 2, &target);
  if (!target.arg.automatic)
    if (int32_t e = FreeBrushByID(L, OldObjectID(target), false)) return e;
  BGPic* p = nullptr;
  if (int32_t e = GetBGPic(L, pictureId, &p, 0)) return e;
  // Pictures of kind 1 convert only at their loaded size: one loaded at 640 by 480 and scaled to
  // 320 by 240 is refused. A raster picture converts at whatever drawing size it has now.
  if (p->kind == 1 && (p->drawing_width != p->loaded_width || p->drawing_height != p->loaded_height))
    return ERR_TFVBGPICBRUSH;
  if (!p->drawing.bitmap) return ERR_BITMAP;
  // A picture of kind 1 without a source image, such as one made from its fill, has no image to
  // share and becomes a raster brush.
  const bool vector = p->kind == 1 && p->source_image;
  OwnedPlanes copy;
  if (int32_t e = copy.CopyOf(p->drawing.bitmap, p->drawing.mask, p->drawing.alpha, 0, 0, p->drawing_width,
                              p->drawing_height))
    return e;
  if (int32_t e = AddBrush(&target.id, vector ? IMAGETYPE_VECTOR : IMAGETYPE_RASTER, p->drawing_width,
                           p->drawing_height, p->drawing_width, 0, vector ? p->source_image : nullptr, copy.bitmap,
                           p->transparent_colour, copy.mask, copy.alpha, nullptr, nullptr))
    return e;
  copy.Release();
  // The brush refers to the same image as the picture, so each needs its own reference.
  if (vector) RetainImageHandle(p->source_image);
  return PushNewObjectResult(L, target);
}

int32_t FreeBGPicCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  return FreeBGPicObject(L, id, true);
}

int32_t SelectBGPicCommand(VMState* L) {
  CheckArgs(L, 1, 3, 0, 0);
  // Nil stands for no explicit picture. It is passed on as a null identifier and accepted only in
  // the layers mode; the other modes need a named picture.
  const bool shown = VMGetType(L, 1) == VT_NIL;
  ObjectID id;
  if (!shown) GetObjectIDArg(&id, L, 1);
  const int32_t mode = OptionalIntegerArg(L, 2, SELMODE_LAYERS);
  const int32_t combo = OptionalIntegerArg(L, 3, 0);
  if (!CurrentDisplay) {
    SetErrorNumber(1);
    return ERR_FINDDISPLAY;
  }
  if (mode == SELMODE_LAYERS) return SelectBGPicLayers(L, shown ? nullptr : &id);
  if (shown) return ERR_WRONGUSAGE;
  return SelectOutputTarget(L, OBJ_BGPIC, id, OUTPUT_SELECTION, 0, mode, combo);
}

int32_t DisplayBGPicPartCommand(VMState* L) {
  CheckArgs(L, 5, 8, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  const int32_t sx = NumberToInt32(CheckArgNumber(L, 2)), sy = NumberToInt32(CheckArgNumber(L, 3));
  const int32_t w = NumberToInt32(CheckArgNumber(L, 4)), h = NumberToInt32(CheckArgNumber(L, 5));
  // The destination defaults to the source position, so a part taken from 10, 20 is drawn at 10,
  // 20 unless told otherwise.
  const int32_t x = OptionalIntegerArg(L, 6, sx), y = OptionalIntegerArg(L, 7, sy);
  // The eighth argument asks for the picture's layers: a number, or the
  // `layers` key of a draw-tag table.
  const int tags = VMGetTop(L) >= 8 && VMGetType(L, 8) == VT_TABLE ? 8 : 0;
  int32_t layers = 0;
  if (tags) GetTableIntField(L, tags, "layers", &layers, nullptr);
  else layers = OptionalIntegerArg(L, 8, 0);
  return DrawObjectCore(L, OBJ_BGPICPART, id, sx, sy, x, y, w, h, tags, nullptr, nullptr,
                        layers ? uint32_t{DRAWOBJ_RENDER_LAYERS} : 0u);
}

int32_t ScaleBGPicCommand(VMState* L) {
  CheckArgs(L, 3, 4, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  BGPic* p = nullptr;
  if (int32_t e = GetBGPic(L, id, &p, BGPIC_MODIFY)) return e;
  // Scaling replaces the picture's planes, so a picture that is on display or is the current
  // output target is refused before any size is worked out.
  if (IsBGPicOnDisplay(p)) return ERR_SCALEBGPIC;
  if (IsBGPicOutputTarget(p)) return ERR_MODIFYABGPIC;
  int32_t w = 0, h = 0;
  if (int32_t e = ScaleSizeArgs(L, 2, p->drawing_width, p->drawing_height, &w, &h)) return e;
  return ScaleBGPicCore(L, p, w, h, OptionalIntegerArg(L, 4, 0));
}

// The two outputs are written only when capture is set and the result is 0, and the caller then
// owns both bitmaps. Without capture they are not touched and may be null.
int32_t DisplayBGPicCore(VMState* L, const ObjectID& id, int32_t x, int32_t y, bool capture,
                         BitmapHandle** outNew, BitmapHandle** outOld) {
  Display* d = CurrentDisplay;
  if (!d) {
    SetErrorNumber(1);
    return ERR_FINDDISPLAY;
  }
  BGPic* p = nullptr;
  if (int32_t e = GetBGPic(L, id, &p, 0)) return e;
  // The recording service may not be installed, so the pointer is tested before the call. While a
  // recording runs, pictures with a mask or alpha plane are refused.
  const auto recording = GetDisplayServices().recording_active;
  if (recording && recording() && (p->loaded.mask || p->loaded.alpha)) return ERR_VIDRECTRANS;
  // The look before the switch, which a transition starts from.
  BitmapHandle* old = nullptr;
  if (capture) {
    // The old look has the size of the current output target, or of the display when there is
    // none.
    const BGPic* shown = CurrentOutputTarget();
    const int32_t w = shown ? shown->display_width : d->width, h = shown ? shown->display_height : d->height;
    old = CreateBitmap(w, h, 0, nullptr);
    if (!old) return ERR_BITMAP;
    if (d->bgpic) ComposeDisplayRect(L, d, old, 0, 0, w, h, REDRAW_ALL);
  }
  // The switch goes through a temporary attribute table at the top of the stack, for example one
  // with bgpic 5 and x 10. It is popped whether or not the attributes could be applied.
  VMNewTable(L);
  VMPushString(L, "bgpic");
  // The identifier keeps its form: an automatic one travels as a light userdata, a numbered one as
  // a number.
  if (id.IsAutomatic()) VMPushLightUserdata(L, id.pointer);
  else VMPushNumber(L, id.number);
  VMRawSet(L, -3);
  if (x != 100000) SetTableIntField(L, "x", x);
  if (y != 100000) SetTableIntField(L, "y", y);
  const int32_t e = ApplyDisplayAttributes(L, VMGetTop(L), d, capture);
  VMPop(L, 1);
  if (e || !capture) {
    if (old) DeleteBitmap(old);
    return e;
  }
  const bool layerScaled = d->layer_scale && d->scaled_width && d->scaled_height;
  // The old look is brought to the new picture's size so that both results match, except while
  // layer scaling is in force. If this scaling fails, the unscaled bitmap is kept and the call
  // goes on.
  if (!layerScaled && (old->width != p->display_width || old->height != p->display_height)) {
    BitmapHandle* scaled = nullptr;
    if (ScaleBitmap(old, nullptr, nullptr, 0, 0, nullptr, old->width, old->height, p->display_width,
                    p->display_height, 0, nullptr, &scaled, nullptr, nullptr) == 0 && scaled) {
      DeleteBitmap(old);
      old = scaled;
    }
  }
  BltToDisplayWindow(old, 0, 0, d, 0, 0, old->width, old->height, 0);
  const BitmapHandle* composite = GetBGPicComposite(L, d, p);
  // The composite is not handed out itself; the caller gets a copy that it can delete.
  BitmapHandle* copy = composite ? CreateBitmap(p->display_width, p->display_height, 0, nullptr) : nullptr;
  if (!copy) {
    DeleteBitmap(old);
    return ERR_BITMAP;
  }
  BltBitmap(composite, 0, 0, copy, 0, 0, p->display_width, p->display_height);
  *outNew = copy;
  *outOld = old;
  return 0;
}

int32_t DisplayBGPicCommand(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  // 99999: the display group's mark for a position not given.
  int32_t x = 99999, y = 99999;
  if (VMGetTop(L) >= 2 && VMGetType(L, 2) == VT_TABLE) {
    GetTableIntField(L, 2, "x", &x, nullptr);
    GetTableIntField(L, 2, "y", &y, nullptr);
  } else if (VMGetTop(L) >= 2 && VMGetType(L, 2) != VT_NIL) {
    CheckArgTable(L, 2);
  }
  return DisplayBGPicCore(L, id, x, y, false, nullptr, nullptr);
}

}  // namespace ov
