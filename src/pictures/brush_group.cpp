// The brush command group's commands of showing, transforming, selecting,
// double buffering and loading brushes, and the group's opener.
#include <cmath>
#include <cstring>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/group_registration.h"
#include "core/messages.h"
#include "display/display_list.h"
#include "display/display_primitives.h"
#include "display/display_record.h"
#include "display/display_services.h"
#include "pictures/bgpic_record.h"
#include "imaging/bitmap_scaling.h"
#include "graphics/argb_arrays.h"
#include "graphics/attribute_query.h"
#include "graphics/bitmap.h"
#include "graphics/display_adapter.h"
#include "graphics/geometry.h"
#include "graphics/size_args.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/output_settings.h"
#include "graphics/row_bands.h"
#include "graphics/safe_blt.h"
#include "os/os_memory.h"
#include "pictures/brush_commands.h"
#include "pictures/brush_effects.h"
#include "pictures/brush_record.h"
#include "pictures/gradient_objects.h"
#include "pictures/display_background.h"
#include "pictures/double_buffer.h"
#include "pictures/draw_tags.h"
#include "imaging/gradient_renderer.h"
#include "pictures/picture_cache.h"
#include "pictures/picture_load_options.h"
#include "pictures/object_drawing.h"
#include "pictures/output_target.h"
#include "pictures/picture_groups.h"
#include "plugins/image_handle.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/object_registry.h"
#include "runtime/runtime_attrs.h"
#include "vm/vm.h"

namespace ov {

namespace {


// The current display, which commands without a display argument address.
int32_t NeedDisplay(Display** out) {
  *out = CurrentDisplay;
  // The pointer is written even when it is null, so callers may use it only after a return of 0;
  // each of them returns the error code unchanged.
  if (*out) return 0;
  SetErrorNumber(1);
  return ERR_FINDDISPLAY;
}

// The closing 4 is the position just after the three required arguments, which is the optional
// fourth one that CheckArgs lets through. The drawing core reads it from the VM stack, so both
// numbers have to change together.
int32_t DisplayBrushCommand(VMState* L) {
  CheckArgs(L, 3, 4, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  return DisplayBrushCore(L, id, IntegerArg(L, 2), IntegerArg(L, 3), 4);
}

// Arguments 2 to 7 are handed on in the script's order. The 8 again points just past the required
// arguments, at the optional last one.
int32_t DisplayBrushPartCommand(VMState* L) {
  CheckArgs(L, 7, 8, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  return DrawObjectCore(L, OBJ_BRUSHPART, id, IntegerArg(L, 2), IntegerArg(L, 3), IntegerArg(L, 4), IntegerArg(L, 5),
                        IntegerArg(L, 6), IntegerArg(L, 7), 8, nullptr, nullptr, 0);
}

// Script arguments 2 to 5 become m[0] to m[3] in that order. The matrix is tested before the core
// is called, so a refused call leaves the brush as it was.
int32_t TransformBrushCommand(VMState* L) {
  CheckArgs(L, 5, 6, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  const double m[4] = {CheckArgNumber(L, 2), CheckArgNumber(L, 3), CheckArgNumber(L, 4), CheckArgNumber(L, 5)};
  const int32_t smooth = OptionalIntegerArg(L, 6, 0);
  // Refused only when the matrix maps the picture onto a line; a quarter
  // turn {0, 1, -1, 0} is an ordinary transform.
  if (IsSingularMatrix(m)) return ERR_WRONGUSAGE;
  return TransformBrushCore(L, id, m, smooth);
}

// Turns angle and scale factors into a matrix and then takes the same way as TransformBrush, so
// both commands share one implementation.
int32_t RotateBrushCommand(VMState* L) {
  CheckArgs(L, 2, 5, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  const double angle = CheckArgNumber(L, 2);
  // The number of arguments decides whether the default applies. A call with id and angle keeps
  // both factors at 1.0; with a third argument of 2, only sx becomes 2 and sy stays 1.0.
  const double sx = VMGetTop(L) >= 3 ? CheckArgNumber(L, 3) : 1.0;
  const double sy = VMGetTop(L) >= 4 ? CheckArgNumber(L, 4) : 1.0;
  const int32_t smooth = OptionalIntegerArg(L, 5, 0);
  // A factor of zero would flatten the picture onto a line. It is caught here because this path
  // does not go through IsSingularMatrix. Negative factors pass this test.
  if (sx == 0 || sy == 0) return ERR_WRONGUSAGE;
  DrawTagsTransform t{};
  MakeTransformMatrix(&t, 0, 0, 0, 0, sx, sy, angle);
  return TransformBrushCore(L, id, t.matrix, smooth);
}

int32_t ScaleBrushCommand(VMState* L) {
  CheckArgs(L, 3, 4, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  BrushRecord* b = nullptr;
  // A brush that is the current output target must keep its bitmaps while drawing goes into them.
  // Asking first also means that a refused call does not reach GetBrush, which may already give
  // layers their own copy.
  if (IsSelectedObject(OBJ_BRUSH, id)) return ERR_MODIFYABR;
  // BRUSH_MODIFY refuses a locked brush and detaches the brush from layers that show it.
  // BRUSH_HARDWARE lets hardware brushes through, and as BRUSH_NO_VECTOR is missing, vector
  // brushes are accepted too.
  if (int32_t e = GetBrush(L, id, &b, BRUSH_MODIFY | BRUSH_HARDWARE)) return e;
  int32_t w = 0, h = 0;
  // The size arguments are worked out with the brush's present width and height at hand, which is
  // why the record has to be found before they are read.
  if (int32_t e = ScaleSizeArgs(L, 2, b->width, b->height, &w, &h)) return e;
  return ScaleBrushCore(L, id, w, h, OptionalIntegerArg(L, 4, 0));
}

// The kind decides what arguments 2 and 3 mean. For OUTPUT_SELECTION they are the select mode and
// its combo value and the object is a brush; for mask and alpha channel they are the object type
// and a further number for that type.
int32_t SelectCommon(VMState* L, int32_t kind) {
  Display* d = nullptr;
  if (int32_t e = NeedDisplay(&d)) return e;
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  if (kind == OUTPUT_SELECTION) {
    const int32_t mode = OptionalIntegerArg(L, 2, SELMODE_NORMAL);
    const int32_t combo = OptionalIntegerArg(L, 3, 0);
    return SelectOutputTarget(L, OBJ_BRUSH, id, kind, 0, mode, combo);
  }
  const int32_t type = OptionalIntegerArg(L, 2, OBJ_BRUSH);
  // For an anim the third argument has to be given. For the other types it may be left out and is
  // then 0 in the call below.
  if (type == OBJ_ANIM && VMGetTop(L) < 3) return ERR_MISSINGPARAMTR;
  // Just these four object types go on to SelectOutputTarget from here; a new type with a mask or
  // alpha channel has to be added to this test.
  if (type != OBJ_BGPIC && type != OBJ_BRUSH && type != OBJ_ANIM && type != OBJ_LAYER) return ERR_WRONGUSAGE;
  return SelectOutputTarget(L, type, id, kind, OptionalIntegerArg(L, 3, 0), SELMODE_NORMAL, 0);
}

int32_t SelectBrushCommand(VMState* L) {
  CheckArgs(L, 1, 3, 0, 0);
  return SelectCommon(L, OUTPUT_SELECTION);
}
int32_t SelectMaskCommand(VMState* L) {
  CheckArgs(L, 1, 3, 0, 0);
  return SelectCommon(L, OUTPUT_MASK);
}
int32_t SelectAlphaChannelCommand(VMState* L) {
  CheckArgs(L, 1, 3, 0, 0);
  return SelectCommon(L, OUTPUT_ALPHA);
}

int32_t SetMaskModeCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const int32_t mode = IntegerArg(L, 1);
  // The test relies on MASKVISIBLE being the lowest and MASKOR the highest of the mode constants,
  // so a new mode must lie between them or this range must be widened.
  if (mode < MASKVISIBLE || mode > MASKOR) return ERR_WRONGUSAGE;
  SetRuntimeAttrs(L, RTATTR_MASKMODE, mode, RTATTR_END);
  return 0;
}

int32_t SetAlphaIntensityCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const double level = GetNumberOrPercentArg(L, 1, 255, true, nullptr);
  // NaN is no level either.
  if (level != kVanillaCopy && !(level >= 0 && level <= 255)) return ERR_WRONGUSAGE;
  // kVanillaCopy passes the range test as a special value and is stored as it is. Other levels
  // lose their fraction in the cast, so 127.5 is stored as 127.
  SetRuntimeAttrs(L, RTATTR_ALPHA_INTENSITY, static_cast<int32_t>(level), RTATTR_END);
  return 0;
}

int32_t BeginDoubleBufferCommand(VMState* L) {
  CheckArgs(L, 0, 1, 0, 0);
  // The argument is read before the display is looked up, so a wrong argument is reported even
  // when there is no display.
  const bool hardware = OptionalIntegerArg(L, 1, 0) != 0;
  Display* d = nullptr;
  if (int32_t e = NeedDisplay(&d)) return e;
  return BeginDoubleBufferCore(L, d, hardware);
}

int32_t EndDoubleBufferCommand(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  Display* d = nullptr;
  if (int32_t e = NeedDisplay(&d)) return e;
  return EndDoubleBufferCore(L, d);
}

int32_t FlipCommand(VMState* L) {
  CheckArgs(L, 0, 1, 0, 0);
  // Waiting is the default: Flip without an argument and Flip with 1 both pass true, and only an
  // explicit 0 passes false.
  const bool wait = OptionalIntegerArg(L, 1, 1) != 0;
  Display* d = nullptr;
  if (int32_t e = NeedDisplay(&d)) return e;
  return FlipCore(L, d, wait);
}

// --- LoadBrush -------------------------------------------------------------

struct LoadBrushOptions : PictureLoadOptions {
  PictureCacheKeys cache;
  // -1 stands for not given. Zero can't serve for that, as 0 is a valid level; the code therefore
  // tests for >= 0.
  int32_t global_alpha = -1;
  // The part of the picture to load. A width or height of 0 or less means the picture's full size,
  // cut off at its edge when x or y is set.
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool hardware = false;
  ObjectID display{};
  // The two legacy fields are filled by the numeric call form alone, from arguments 4 and 5, and
  // keep these defaults when the options come in a table.
  int32_t legacy_pen = -1;
  int32_t legacy_mode = 0;
};

// Tells two call forms apart by the type of argument 3: a number is the transparent colour, with
// two more numbers after it, and a table holds named options. A nil or missing third argument
// leaves the defaults, and other types are an error.
int32_t ReadLoadBrushOptions(VMState* L, LoadBrushOptions* o) {
  const int top = VMGetTop(L);
  if (top >= 3 && VMGetType(L, 3) == VT_NUMBER) {
    // Going through uint32_t turns a negative script number into its 32-bit pattern: -1 becomes
    // 0xFFFFFFFF, which the next test turns into -1, the mark for no transparent colour. 0xFF00FF
    // stays as it is.
    o->transparency = static_cast<uint32_t>(CheckArgInteger(L, 3)) & 0xFFFFFFFFu;
    if (o->transparency == 0xFFFFFFFF) o->transparency = -1;
    if (top >= 4) o->legacy_pen = IntegerArg(L, 4);
    if (top >= 5) o->legacy_mode = IntegerArg(L, 5);
  } else if (top >= 3 && VMGetType(L, 3) == VT_TABLE) {
    // Arguments 4 and 5 belong to the numeric form, so nothing may follow the table.
    if (top > 3) return ERR_TOOMANYARGS;
    ReadPictureKeyingKeys(L, 3, o);
    int32_t v = 0;
    // The value takes the way through v, so that global_alpha keeps its -1 when the key is absent.
    if (GetTableIntField(L, 3, "globalalpha", &v, nullptr)) o->global_alpha = v;
    GetTableIntField(L, 3, "x", &o->x, nullptr);
    GetTableIntField(L, 3, "y", &o->y, nullptr);
    GetTableIntField(L, 3, "width", &o->width, nullptr);
    GetTableIntField(L, 3, "height", &o->height, nullptr);
    if (GetTableIntField(L, 3, "hardware", &v, nullptr)) o->hardware = v != 0;
    GetTableIDField(L, 3, "display", &o->display, nullptr);
    ReadPictureCacheKeys(L, 3, &o->cache);
    // This has to come after ReadPictureCacheKeys, which fills the cache settings and could
    // otherwise undo it.
    if (o->load_alpha) o->cache.cache_alpha = false;
    if (int32_t e = ReadPictureScalingKeys(L, 3, o)) return e;
  } else if (top >= 3 && VMGetType(L, 3) != VT_NIL) {
    SetErrorNumber(3);
    return ERR_TABEXPECTED;
  }
  // A brush gets its transparency from a colour or from an alpha channel, not from both. The test
  // is >= 0 because colour 0, black, is a valid transparent colour.
  if ((o->load_alpha || o->global_alpha >= 0) && o->transparency >= 0) return ERR_MASKNALPHA;
  return 0;
}

// Frees the old brush, reads the options, opens the picture, prepares its alpha channel, cuts out
// the wanted part, builds bitmap and mask and hands the lot to AddBrush. Until AddBrush succeeds,
// this function owns all these pieces and has to release them on each way out.
int32_t LoadBrushCommand(VMState* L) {
  CheckArgs(L, 2, 5, 0, 0);
  NewObjectArg target;
  ReadNewObjectArg(L, 1, &target);
  const std::string file = GetFileNameArg(L, 2, false, nullptr);
  // The old brush goes first: whatever then fails, its number is free.
  if (!target.arg.automatic)
    if (int32_t e = FreeBrushByID(L, OldObjectID(target), false)) return e;
  LoadBrushOptions o;
  if (int32_t e = ReadLoadBrushOptions(L, &o)) return e;
  // A reference, because AddBrush writes the record's address into an automatic ID and
  // PushNewObjectResult later reads it from target.
  ObjectID& id = target.id;
  PrintWarning(GetMessageText(MSG_LOADING_BRUSH), file.c_str(), true);
  // The loading message is already printed at this point, so error returns from here on go through
  // this function to finish that message before the code is returned.
  const auto failed = [](int32_t code) {
    PrintFailed();
    return StoppedOr(code);
  };

  OpenImageResult r;
  if (int32_t e = OpenPictureThroughCache(file.c_str(), o.cache, o.loader[0] ? o.loader : nullptr,
                                          o.adapter[0] ? o.adapter : nullptr, o.legacy_pen, o.legacy_mode,
                                          o.load_alpha, o.load_transparency, o.scale_width, o.scale_height,
                                          o.smooth ? 1 : 0, &r))
    return failed(e);
  BitmapHandle* alpha = r.alpha_channel;
  // Releases the image handle and the alpha channel on every return below. Setting image or alpha
  // to null, as happens after AddBrush, takes the piece away from this guard.
  struct Release {
    ImageHandle* image;
    // Points at the local variable instead of copying its value, since alpha may be created or
    // exchanged for a cut-out after the guard is set up.
    BitmapHandle** alpha;
    ~Release() {
      if (image) ReleaseImageHandle(image);
      if (*alpha) DeleteAlphaBitmap(*alpha);
    }
  } release{r.handle, &alpha};

  const bool vector = r.scalable != 0;
  // A vector picture gets no transparent colour. For other pictures the colour reported by the
  // opened picture takes precedence over the one the script asked for.
  int64_t key = vector ? -1 : o.transparency;
  if (r.transparent_colour >= 0 && !vector) key = r.transparent_colour;

  if (o.global_alpha >= 0) {
    // Levels above 255 are cut to 255, so 300 acts like 255. Negative levels do not get here, as
    // they count as not given.
    const int32_t level = o.global_alpha > 255 ? 255 : o.global_alpha;
    if (alpha) {
      ScaleAlphaChannel(alpha, alpha, r.height, level);
    } else {
      // A picture without an alpha channel gets one with the same level everywhere: a global alpha
      // of 128 stores 128 for each pixel. An existing channel is scaled in place instead and keeps
      // its shape.
      alpha = CreateAlphaChannel(r.width, r.height, false, nullptr, 0);
      if (!alpha) return failed(ERR_ALLOCALPHA);
      FillAlphaRect(alpha, 0, 0, r.width, r.height, static_cast<uint8_t>(level));
    }
  }

  int32_t w = o.width > 0 ? o.width : r.width;
  int32_t h = o.height > 0 ? o.height : r.height;
  if (o.x < 0 || o.y < 0) return failed(ERR_NEGCOORDS);
  // The start must lie inside the picture, which leaves at least one pixel in each direction after
  // the clipping below.
  if (o.x >= r.width || o.y >= r.height) return failed(ERR_COORDSRANGE);
  // In a picture 100 pixels wide, x = 80 and width = 50 give w = 20. Without a width w starts at
  // 100 and is cut to the same 20.
  if (w > r.width - o.x) w = r.width - o.x;
  if (h > r.height - o.y) h = r.height - o.y;
  const bool part = o.x != 0 || o.y != 0 || w != r.width || h != r.height;
  if (vector && part) return failed(ERR_BRUSHTYPE);

  // Without support for video bitmaps the request for hardware is dropped silently and the brush
  // is loaded into an ordinary bitmap.
  bool hardware = o.hardware && FilterBitmapFlags(BITMAPFEATURE_VIDEO) != 0;
  Display* display = nullptr;
  if (hardware)
    if (int32_t e = GetHardwareBitmapDisplay(&o.display, &display)) return failed(e);

  // While preloading no bitmap is built. The brush keeps its image handle and the rectangle to cut
  // out, and RealizeBrushImages does the work later.
  const bool deferred = IsPreloading();
  BitmapHandle* bitmap = nullptr;
  BitmapHandle* mask = nullptr;
  int32_t rowLength = r.row_length;
  if (!deferred) {
    const uint32_t* pixels = nullptr;
    BitmapHandle* cutAlpha = nullptr;
    if (int32_t e = CropPixelBuffer(GetImageHandlePixels(r.handle), alpha, o.x, o.y, w, h, r.width, r.height,
                                    r.row_length, &pixels, &cutAlpha))
      return failed(e);
    // CropPixelBuffer returns the pointer it was given when the whole picture is wanted. A
    // different pointer is therefore a fresh array, which must be freed here and whose rows are w
    // pixels long.
    const bool copied = pixels != GetImageHandlePixels(r.handle);
    // The cut-out channel takes the place of the full one. The guard sees the new value through
    // its pointer and frees the right channel if a later step fails.
    if (cutAlpha != alpha) {
      DeleteAlphaBitmap(alpha);
      alpha = cutAlpha;
    }
    // The pixels are read for the last time: a cut-out copy, or the decoded
    // picture, whose handle goes when the brush is made (vector pictures
    // keep theirs).
    const bool expendable = copied || (!vector && ExpendableImageHandlePixels(r.handle) == pixels);
    // The mask is requested only when there is a transparent colour. The row length differs by
    // source: w for a cut-out copy, the picture's own row length otherwise.
    const int32_t e = BitmapFromARGB(pixels, key, w, h, copied ? w : r.row_length, hardware, key >= 0 ? 1 : 0,
                                     display, &bitmap, key >= 0 ? &mask : nullptr, nullptr,
                                     expendable ? ARGBArrayUse::kExpendable : ARGBArrayUse::kKept);
    // Freed before the result is checked, so that the array is released on success and failure
    // alike.
    if (copied) OSFree(const_cast<uint32_t*>(pixels));
    if (e != 0) return failed(e);
    if (copied) rowLength = w;
    // The conversion can return an ordinary bitmap although hardware was asked for. The flag
    // follows what was really made, because hardware brushes are treated differently throughout.
    hardware = hardware && bitmap && GetBitmapAttr(bitmap, BMATTR_VIDEO) != 0;
  }
  // The image handle stays with the brush when its pixels are still to be converted, or when it is
  // a vector picture in software. In the other cases the guard releases it.
  ImageHandle* keep = deferred || (vector && !hardware) ? r.handle : nullptr;
  BrushRecord* b = nullptr;
  if (int32_t e = AddBrush(&id, vector ? IMAGETYPE_VECTOR : IMAGETYPE_RASTER, w, h, rowLength,
                           vector && (o.scale_width || o.scale_height) ? 1 : 0, keep, bitmap,
                           key >= 0 ? static_cast<uint32_t>(key) : kNoTransparency, mask, alpha, &o.display, &b)) {
    // AddBrush takes ownership only when it succeeds. Bitmap and mask are deleted here; the alpha
    // channel and the image handle are left to the guard.
    DeleteBitmap(bitmap);
    DeleteMaskBitmap(mask);
    return failed(e);
  }
  if (keep) release.image = nullptr;
  alpha = nullptr;  // the brush owns it now
  // The rectangle is stored even for a whole picture. RealizeBrushImages then asks for the full
  // size, for which CropPixelBuffer makes no copy.
  if (deferred) {
    b->crop_x = o.x;
    b->crop_y = o.y;
    b->crop_width = w;
    b->crop_height = h;
    b->width = w;
    b->height = h;
  }
  // A deferred brush keeps the script's wish for hardware even if video bitmaps are not available
  // now. RealizeBrushImages tests again and clears the flag if they are still missing.
  b->hardware = hardware || (deferred && o.hardware) ? 1 : 0;
  b->display = display;
  b->loader = r.loader;
  PrintDone();
  return PushNewObjectResult(L, target);
}

// In the order of registration.
const CommandEntry kBrushCommands[] = {
    {"CreateBrush", CreateBrushCommand},
    {"DisplayBrush", DisplayBrushCommand},
    {"DisplayBrushPart", DisplayBrushPartCommand},
    {"ScaleBrush", ScaleBrushCommand},
    {"FreeBrush", FreeBrushCommand},
    {"TintBrush", TintBrushCommand},
    {"ReplaceColors", ReplaceColorsCommand},
    {"InvertBrush", InvertBrushCommand},
    {"FlipBrush", FlipBrushCommand},
    {"MixBrush", MixBrushCommand},
    {"BrushToGray", BrushToGrayCommand},
    {"RotateBrush", RotateBrushCommand},
    {"GetBrushLink", GetBrushLinkCommand},
    {"SelectBrush", SelectBrushCommand},
    {"CopyBrush", CopyBrushCommand},
    {"SetBrushTransparency", SetBrushTransparencyCommand},
    {"LoadBrush", LoadBrushCommand},
    {"SelectMask", SelectMaskCommand},
    {"SetMaskMode", SetMaskModeCommand},
    {"SaveBrush", SaveBrushCommand},
    {"SelectAlphaChannel", SelectAlphaChannelCommand},
    {"SetAlphaIntensity", SetAlphaIntensityCommand},
    {"DeleteAlphaChannel", DeleteAlphaChannelCommand},
    {"CropBrush", CropBrushCommand},
    {"InvertMask", InvertMaskCommand},
    {"InvertAlphaChannel", InvertAlphaChannelCommand},
    {"FloodFill", FloodFillCommand},
    {"DeleteMask", DeleteMaskCommand},
    {"BeginDoubleBuffer", BeginDoubleBufferCommand},
    {"EndDoubleBuffer", EndDoubleBufferCommand},
    {"Flip", FlipCommand},
    {"ConvertToBrush", ConvertToBrushCommand},
    {"GrabDesktop", GrabDesktopCommand},
    {"TransformBrush", TransformBrushCommand},
    {"TrimBrush", TrimBrushCommand},
    {"RasterizeBrush", RasterizeBrushCommand},
    {"BlurBrush", BlurBrushCommand},
    {"EmbossBrush", EmbossBrushCommand},
    {"EdgeBrush", EdgeBrushCommand},
    {"SharpenBrush", SharpenBrushCommand},
    {"SolarizeBrush", SolarizeBrushCommand},
    {"GammaBrush", GammaBrushCommand},
    {"ContrastBrush", ContrastBrushCommand},
    {"ModulateBrush", ModulateBrushCommand},
    {"SepiaToneBrush", SepiaToneBrushCommand},
    {"CharcoalBrush", CharcoalBrushCommand},
    {"SwirlBrush", SwirlBrushCommand},
    {"PixelateBrush", PixelateBrushCommand},
    {"BrushToMonochrome", BrushToMonochromeCommand},
    {"ChangeBrushTransparency", ChangeBrushTransparencyCommand},
    {"CreateShadowBrush", CreateShadowBrushCommand},
    {"CreateBorderBrush", CreateBorderBrushCommand},
    {"WaterRippleBrush", WaterRippleBrushCommand},
    {"OilPaintBrush", OilPaintBrushCommand},
    {"BrushToRGBArray", BrushToRGBArrayCommand},
    {"RGBArrayToBrush", RGBArrayToBrushCommand},
    {"PerspectiveDistortBrush", PerspectiveDistortBrushCommand},
    {"ArcDistortBrush", ArcDistortBrushCommand},
    {"PolarDistortBrush", PolarDistortBrushCommand},
    {"BarrelDistortBrush", BarrelDistortBrushCommand},
    {"CreateGradientBrush", CreateGradientBrushCommand},
    {"CreateTexturedBrush", CreateTexturedBrushCommand},
    {"ReadBrushPixel", ReadBrushPixelCommand},
    {"WriteBrushPixel", WriteBrushPixelCommand},
    {"QuantizeBrush", QuantizeBrushCommand},
    {"ReduceAlphaChannel", ReduceAlphaChannelCommand},
    {nullptr, nullptr},
};

const ConstantEntry kBrushConstants[] = {
    {"MASKVISIBLE", nullptr, MASKVISIBLE},
    {"MASKINVISIBLE", nullptr, MASKINVISIBLE},
    {"MASKVANILLACOPY", nullptr, MASKVANILLACOPY},
    {"MASKXOR", nullptr, MASKXOR},
    {"MASKAND", nullptr, MASKAND},
    {"MASKOR", nullptr, MASKOR},
    {"VANILLACOPY", nullptr, kVanillaCopy},
    {"SELMODE_NORMAL", nullptr, SELMODE_NORMAL},
    {"SELMODE_COMBO", nullptr, SELMODE_COMBO_MODE},
    {"SELMODE_LAYERS", nullptr, SELMODE_LAYERS},
    {nullptr, nullptr, 0},
};

// What the display code asks of pictures and output targets.
bool PictureIsTransparent(const BGPic* p) {
  // Any one of the three is enough: a transparent colour, a mask or an alpha channel.
  return p->transparent_colour != kNoTransparency || p->display.mask || p->display.alpha;
}
// A which of 0 asks for the size used for drawing; other values give the size on the display.
void PictureSize(const BGPic* p, int32_t which, int32_t* w, int32_t* h) {
  *w = which == 0 ? p->drawing_width : p->display_width;
  *h = which == 0 ? p->drawing_height : p->display_height;
}
// Releases the memory of the record itself; whatever the record points to is left alone.
void FreeOutputTargetRecord(OutputTarget* target) { OSFree(target); }
int32_t RefreshDisplayService(VMState* L, Display* d, uint32_t flags) {
  // A new window's first frame: the fills made before it are painted now.
  PaintPendingFills();
  RefreshDisplay(L, d, flags);
  return 0;
}
// The service table passes the display as a plain pointer, and this function casts it back for
// DispBltBitMap. The pointer must therefore be a Display.
void WindowBlit(const BitmapHandle* source, int32_t sx, int32_t sy, void* display, int32_t dx, int32_t dy, int32_t w,
                int32_t h, int32_t sw, int32_t sh, uint32_t flags, const BitmapHandle* mask,
                const BitmapHandle* alpha) {
  DispBltBitMap(source, sx, sy, static_cast<Display*>(display), dx, dy, w, h, sw, sh, flags, mask, alpha);
}

// The record SafeBlt lends the role of the current display while none
// exists: zero-filled, drawing into a bitmap.
Display* g_fallback = nullptr;

// Brushes that live on only for the layers showing them (freed by the
// script, or made for a layer) are gone for the script.
int32_t CountScriptBrushes() {
  return CountScriptObjects<BrushRecord>(*BrushListHead(), [](const BrushRecord& b) { return b.layer_owned != 0; });
}

}  // namespace

// Registers commands, constants and the object list first and then installs the functions through
// which display, blitting, plugin and clipboard code reach the brushes. An error return leaves the
// earlier registrations in place.
int32_t OpenBrushLib(VMState* L) {
  // Gradient fills of every group (shapes, display backgrounds) draw
  // through the renderer of this subsystem.
  RegisterGradientRenderer();
  if (int32_t e = RegisterGroup(L, "brush", kBrushCommands)) return e;
  RegisterConstants(L, kBrushConstants, 0);
  if (int32_t e = RegisterObjectList(BrushListHead())) return e;
  SetObjectCounter(OBJ_BRUSH, CountScriptBrushes);
  // The record is allocated once and used again if the group is opened a second time;
  // FreeBrushGroup sets the pointer back to null.
  if (!g_fallback) {
    g_fallback = static_cast<Display*>(OSAlloc(sizeof(Display), 1));
    if (!g_fallback) return ERR_MEM;
    g_fallback->output_kind = OUTPUT_SELECTION;
  }
  SetFallbackDisplay(g_fallback);
  DisplayServices services{};
  services.scale_bitmap = ScaleBitmap;  // scaled refreshes go through the picture scaler
  services.bgpic_is_transparent = PictureIsTransparent;
  services.bgpic_size = PictureSize;
  services.free_output_target = FreeOutputTargetRecord;
  services.refresh_display = RefreshDisplayService;
  InstallDisplayServices(services);
  // The table is read, changed in two entries and written back, so entries set elsewhere keep
  // their values. Starting from an empty table would drop them.
  BlitDisplayServices blits = GetBlitDisplayServices();
  blits.dispBltBitMap = WindowBlit;
  blits.finishWindowPuts = [](void* display) { DispFinishPuts(static_cast<Display*>(display)); };
  SetBlitDisplayServices(blits);
  InstallOutputServices();
  InstallPluginBrushServices();
  InstallClipboardBrushHooks();
  return 0;
}

// Undoes the opener. The fallback display is withdrawn before its memory is freed, so that no
// pointer to the freed record stays registered.
void FreeBrushGroup(VMState* L) {
  FreeAllBrushes(L);
  SetFallbackDisplay(nullptr);
  OSFree(g_fallback);
  g_fallback = nullptr;
  FreeClipScratch();
}

}  // namespace ov
