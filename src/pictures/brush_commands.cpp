/*
 * Implements the script commands that create, copy, convert, edit, save and free brushes, and the
 * two hooks that link brushes to the clipboard. A command returns an error code or the number of
 * values it left on the VM stack. Commands that make a brush read a NewObjectArg, free the brush
 * that already has that number, and end in PushNewObjectResult, while commands that change one
 * mostly fetch it through ReadBrushToModify. New planes sit in an OwnedPlanes until a record has
 * taken them, and Release then ends the temporary ownership.
 */
#include "pictures/brush_commands.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include <cstring>
#include <string>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "display/clipboard_brushes.h"
#include "display/display_list.h"
#include "display/display_primitives.h"
#include "display/display_record.h"
#include "display/monitors.h"
#include "graphics/argb_arrays.h"
#include "graphics/bitmap.h"
#include "graphics/geometry.h"
#include "graphics/kernels/colour_filters.h"
#include "graphics/kernels/flood_fill.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"
#include "graphics/safe_blt.h"
#include "os/os_memory.h"
#include "pictures/anim_access.h"
#include "pictures/bgpic_record.h"
#include "imaging/bitmap_filters.h"
#include "imaging/bitmap_scaling.h"
#include "pictures/brush_record.h"
#include "imaging/convolution.h"
#include "imaging/filter_frame.h"
#include "pictures/image_saving.h"
#include "pictures/layer_engine.h"
#include "pictures/output_target.h"
#include "pictures/text_object_access.h"
#include "plugins/image_handle.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

// What a script passes to ask for neither a mask nor an alpha channel; also the default kind in
// RGBArrayToBrushCommand.
constexpr int32_t kTransparencyNone = -1;

// As with other lookups, an automatic identifier has no number to report and gets a code of its
// own.
int32_t Missing(const ObjectID& id, int32_t code) {
  if (id.IsAutomatic()) return ERR_FINDARRAY;
  SetErrorNumber(id.number);
  return code;
}

int32_t ReadBrushToModify(VMState* L, BrushRecord** out) {
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  return GetBrushToModify(L, id, out);
}

// The alpha byte of a channel at (x, y), which must lie inside it.
uint8_t& AlphaByte(const BitmapHandle* alpha, int32_t x, int32_t y) {
  // The attribute is a pointer handed back as an integer. Rows may be longer than the width, so
  // the offset uses the stored row size: with 16 bytes per row, (3, 2) is byte 35.
  auto* bytes = reinterpret_cast<uint8_t*>(GetBitmapAttr(alpha, BMATTR_ALPHA_PIXELS));
  const auto row = static_cast<intptr_t>(GetBitmapAttr(alpha, BMATTR_ALPHA_BYTES_PER_ROW));
  return bytes[row * y + x];
}

// Gives the brush a new mask and alpha channel (either may be null) and
// colour key; planes it no longer holds are deleted.
void SetTransparencyPlanes(BrushRecord* b, BitmapHandle* mask, BitmapHandle* alpha, uint32_t transparentColour) {
  // Comparing before deleting lets a caller keep a plane by passing the one the brush already
  // holds, as DeleteAlphaChannelCommand does with the mask.
  if (b->mask != mask) DeleteMaskBitmap(b->mask);
  if (b->alpha != alpha) DeleteAlphaBitmap(b->alpha);
  b->mask = mask;
  b->alpha = alpha;
  b->transparent_colour = transparentColour;
}

// Replaces the brush's planes by copies of a rectangle inside it.
int32_t CutBrush(BrushRecord* b, int32_t x, int32_t y, int32_t width, int32_t height) {
  // The copy is made before anything is deleted, so a failure leaves the brush unchanged. The
  // rectangle must already lie inside the brush; callers clip it.
  OwnedPlanes part;
  if (int32_t e = part.CopyOf(b->bitmap, b->mask, b->alpha, x, y, width, height)) return e;
  DeleteBitmap(b->bitmap);
  b->bitmap = part.bitmap;
  SetTransparencyPlanes(b, part.mask, part.alpha, b->transparent_colour);
  // The brush owns these planes now, and part must let go of them before it goes out of scope.
  part.Release();
  b->width = width;
  b->height = height;
  b->source_row_length = width;
  return 0;
}

// The colour bits a comparison of stored pixels looks at.
uint32_t ColourBits(int32_t format) { return FloodCompareMask32(format); }

// The colour key a brush made from a masked layer is given.
constexpr uint32_t kLayerMaskColourKey = 0x123456;

// Adds a raster brush that takes over the planes.
int32_t AddRasterBrush(ObjectID* id, int32_t width, int32_t height, OwnedPlanes* planes, uint32_t transparentColour) {
  // On failure the planes stay with the caller's OwnedPlanes; they are released only after the
  // record has taken them.
  if (int32_t e = AddBrush(id, IMAGETYPE_RASTER, width, height, width, 0, nullptr, planes->bitmap, transparentColour,
                           planes->mask, planes->alpha, nullptr, nullptr))
    return e;
  planes->Release();
  return 0;
}

// The planes of an object a brush is made from.
struct PictureSource {
  // These handles are borrowed from the source object, or point into the decoded frame below. They
  // are valid only while that object and this struct live, so a new brush needs copies.
  const BitmapHandle* bitmap = nullptr;
  const BitmapHandle* mask = nullptr;
  const BitmapHandle* alpha = nullptr;
  int32_t x = 0, y = 0, width = 0, height = 0;
  uint32_t transparent = kNoTransparency;
  // A frame decoded from disk: the source's own planes, deleted with it.
  AnimFrameImages decoded;
  PictureSource() = default;
  PictureSource(const BitmapHandle* b, const BitmapHandle* m, const BitmapHandle* a, int32_t px, int32_t py,
                int32_t w, int32_t h, uint32_t t)
      : bitmap(b), mask(m), alpha(a), x(px), y(py), width(w), height(h), transparent(t) {}
  // A copy would hold the same decoded frame, and two destructors would drop it.
  PictureSource(const PictureSource&) = delete;
  PictureSource& operator=(const PictureSource&) = delete;
  ~PictureSource() { DropOwnedFrame(&decoded); }
};

// The source is argument `sourceArg`: an object identifier, or for layers a
// layer's position or name.
int32_t FindPictureSource(VMState* L, int32_t type, int sourceArg, int32_t frame, PictureSource* out) {
  if (type == OBJ_LAYER) {
    // The layer code is reached through a table of function pointers, and an empty entry means
    // there are no layers to find.
    const auto picture = GetLayerEngine().layerPicture;
    if (!picture) return ERR_NOLAYERS;
    LayerPicture l;
    // The source argument is passed on by its position because a layer may be given by place or by
    // name, not by an object identifier.
    if (int32_t e = picture(L, sourceArg, frame, &l, &out->decoded)) return e;
    out->bitmap = l.bitmap;
    out->mask = l.mask;
    out->alpha = l.alpha;
    out->x = l.x;
    out->y = l.y;
    out->width = l.width;
    out->height = l.height;
    // A layer has no colour key of its own: a masked one is given a colour
    // that names its mask.
    out->transparent = l.mask ? kLayerMaskColourKey : kNoTransparency;
    return 0;
  }
  ObjectID source;
  GetObjectIDArg(&source, L, sourceArg);
  switch (type) {
    case OBJ_BGPIC: {
      BGPic* p = nullptr;
      if (int32_t e = GetBGPic(L, source, &p, 0)) return e;
      // Takes the drawing triple rather than the display one, so the brush gets the drawing size
      // however large the picture is shown.
      out->bitmap = p->drawing.bitmap;
      out->mask = p->drawing.mask;
      out->alpha = p->drawing.alpha;
      out->width = p->drawing_width;
      out->height = p->drawing_height;
      out->transparent = p->transparent_colour;
      return 0;
    }
    case OBJ_BRUSH: {
      BrushRecord* b = nullptr;
      if (int32_t e = GetBrush(L, source, &b, 0)) return e;
      out->bitmap = b->bitmap;
      out->mask = b->mask;
      out->alpha = b->alpha;
      out->width = b->width;
      out->height = b->height;
      out->transparent = b->transparent_colour;
      return 0;
    }
    case OBJ_ANIM: {
      const AnimAccess& anims = GetAnimAccess();
      AnimFrameImages& f = out->decoded;
      // Scripts count frames from 1 and loadFrame from 0, so frame 1 loads index 0. The images
      // land in the source's own decoded frame, and its destructor drops them after the copy.
      if (int32_t e = anims.loadFrame(L, source, frame - 1, 0, &f)) return e;
      out->bitmap = f.bitmap;
      out->mask = f.mask;
      out->alpha = f.alpha;
      out->width = f.width;
      out->height = f.height;
      out->transparent = f.transparent;
      return 0;
    }
    case OBJ_TEXTOBJECT: {
      TextObjectImages t;
      if (int32_t e = FindTextObjectImages(L, source, &t)) return e;
      // No colour key is set for a text object, so transparent keeps its default of
      // kNoTransparency.
      out->bitmap = t.bitmap;
      out->mask = t.mask;
      out->alpha = t.alpha;
      out->width = t.width;
      out->height = t.height;
      return 0;
    }
    // Sprites are kept by their own group; none exists without it.
    case OBJ_SPRITE: {
      const auto frame_of = GetLayerEngine().spriteFrame;
      if (!frame_of) return Missing(source, ERR_FINDSPRITE);
      // The fields of the source are pointers to const, so the call fills plain local handles that
      // are then assigned.
      BitmapHandle *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
      if (int32_t e = frame_of(source, frame, &bitmap, &mask, &alpha, &out->width, &out->height, &out->transparent))
        return e;
      out->bitmap = bitmap;
      out->mask = mask;
      out->alpha = alpha;
      return 0;
    }
    default: return ERR_WRONGUSAGE;
  }
}

// The frame (1-based) counts for anim, anim layer and sprite sources.
int32_t ConvertObjectToBrush(VMState* L, int32_t type, int sourceArg, int32_t frame, NewObjectArg* target) {
  // Shared by both conversion commands, which differ only in argument order. A brush converted
  // onto itself is refused, because the target is freed before the source is read. Other object
  // types cannot collide with a brush in this way.
  if (type == OBJ_BRUSH && !target->arg.automatic) {
    ObjectID source;
    GetObjectIDArg(&source, L, sourceArg);
    if (source == OldObjectID(*target)) return ERR_WRONGUSAGE;
  }
  // From here on the old target is gone, so a later failure leaves no brush under that number.
  if (!target->arg.automatic)
    if (int32_t e = FreeBrushByID(L, OldObjectID(*target), false)) return e;
  if (type > OBJ_SPRITE) return ERR_WRONGUSAGE;
  PictureSource s;
  if (int32_t e = FindPictureSource(L, type, sourceArg, frame, &s)) return e;
  // A source can be found and still have no bitmap to copy.
  if (!s.bitmap) return ERR_BITMAP;
  OwnedPlanes copy;
  // The offset is nonzero only for layers, whose picture may be a part of a larger bitmap.
  if (int32_t e = copy.CopyOf(s.bitmap, s.mask, s.alpha, s.x, s.y, s.width, s.height)) return e;
  if (int32_t e = AddRasterBrush(&target->id, s.width, s.height, &copy, s.transparent)) return e;
  return PushNewObjectResult(L, *target);
}

// A single pixel of the brush: #RIGHT and #BOTTOM name its last column and
// row, as they do for a pixel of the display.
int32_t ResolveInBrushX(int32_t x, const BrushRecord* b) { return ResolveXPosition(x, 1, b->width, 0); }
int32_t ResolveInBrushY(int32_t y, const BrushRecord* b) { return ResolveYPosition(y, 1, b->height, 0); }

// Paints a bitmap in one solid colour, larger than the source by the radius on each side, and puts
// the shape of the shadow or border into its alpha channel. With the default radius of 5 a 100 x
// 50 brush gives 110 x 60.
int32_t MakeShadowOrBorderBrush(VMState* L, bool shadow) {
  CheckArgs(L, 3, 5, 0, 0);
  NewObjectArg target;
  ReadNewObjectArg(L, 1, &target);
  ObjectID source;
  GetObjectIDArg(&source, L, 2);
  const uint32_t colour = ColourArg(L, 3);
  const double radius = VMGetTop(L) >= 4 && VMGetType(L, 4) != VT_NIL ? CheckArgNumber(L, 4) : 5.0;
  const double sigma = VMGetTop(L) >= 5 && VMGetType(L, 5) != VT_NIL ? CheckArgNumber(L, 5) : radius / 3;
  // Written as a negated comparison so that a NaN is refused too.
  if (!(radius >= 1)) return ERR_WRONGUSAGE;
  if (!target.arg.automatic) {
    // Must come before the free below, which would otherwise destroy the source.
    if (OldObjectID(target) == source) return ERR_WRONGUSAGE;
    if (int32_t e = FreeBrushByID(L, OldObjectID(target), false)) return e;
  }
  BrushRecord* b = nullptr;
  if (int32_t e = GetBrush(L, source, &b, 0)) return e;
  // Radii whose brush could never be allocated end here, before the sizes
  // are computed.
  if (radius > 1 << 20) return ERR_MEM;
  const double r = radius;
  // Only whole pixels are added: a radius of 5.7 grows each side by 5, while the full value still
  // goes to MakeShadowAlpha.
  const int32_t grow = static_cast<int32_t>(r);
  // Computed in 64 bits so the sum cannot wrap. The limit of a quarter of INT32_MAX keeps width
  // times 4 bytes within 32 bits.
  const int64_t w64 = int64_t(b->width) + 2 * int64_t(grow), h64 = int64_t(b->height) + 2 * int64_t(grow);
  if (w64 > INT32_MAX / 4 || h64 > INT32_MAX / 4) return ERR_MEM;
  const int32_t w = int32_t(w64), h = int32_t(h64);
  OwnedPlanes made;
  made.bitmap = CreateBitmap(w, h, 0, nullptr);
  if (!made.bitmap) return ERR_BITMAP;
  FillBitmapRect(made.bitmap, 0, 0, w, h, colour & 0xFFFFFF);
  // A border around a brush without mask or alpha channel is a plain opaque rectangle, so it needs
  // no alpha channel. A shadow gets one in every case.
  if (shadow || b->mask || b->alpha) {
    // The source's alpha channel wins over its mask. The top byte of the colour counts
    // transparency, so it is turned round into opacity: 0x80 gives 255 - 128 = 127.
    made.alpha = MakeShadowAlpha(b->alpha, b->alpha ? nullptr : b->mask, 0, 0, b->width, b->height,
                                 uint8_t(255 - (colour >> 24)), shadow ? 0 : 1, r >= 4 ? 1 : 0, r, sigma);
    if (!made.alpha) return ERR_MEM;
  }
  if (int32_t e = AddRasterBrush(&target.id, w, h, &made, kNoTransparency)) return e;
  return PushNewObjectResult(L, target);
}

// The monitor that shows the display: origin and size.
int32_t MonitorOf(Display* d, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  // The display stores a zero-based index into the monitor list. The list is allocated for this
  // call and freed on both ways out, so the values are copied out before that.
  MonitorNode* monitors = GetMonitorList(d);
  const MonitorNode* m = monitors;
  for (uint32_t i = 0; m && i < d->monitor; ++i) m = m->next;
  if (!m) {
    FreeMonitorList(monitors);
    return ERR_GETMONITORINFO;
  }
  *x = m->x;
  *y = m->y;
  *width = m->width;
  *height = m->height;
  FreeMonitorList(monitors);
  return 0;
}

// Clipboard: a brush's picture offered to other programs, and a picture
// read from the clipboard kept as a new brush.
int32_t ClipboardBrush(VMState* L, const ObjectID& id, ClipboardOffer* picture) {
  // The offer points at the brush's own planes and no copy is made here, so they must stay alive
  // while the offer is being read.
  BrushRecord* b = nullptr;
  if (int32_t e = GetBrush(L, id, &b, 0)) return e;
  if (!b->bitmap) return ERR_BITMAP;
  picture->width = b->width;
  picture->height = b->height;
  picture->bitmap = b->bitmap;
  picture->mask = b->mask;
  picture->alpha = b->alpha;
  return 0;
}

int32_t ClipboardToBrush(VMState* L, ClipboardReadRecord* picture) {
  // Number zero with this pointer is the same form ReadNewObjectArg uses to ask for an automatic
  // identifier.
  ObjectID id{0, reinterpret_cast<void*>(1)};
  BrushRecord* b = nullptr;
  if (int32_t e = AddBrush(&id, IMAGETYPE_RASTER, picture->width, picture->height, picture->width, 0, nullptr,
                           picture->bitmap, kNoTransparency, picture->mask, picture->alpha, nullptr, &b))
    return e;
  // The record's address is the new brush's identifier. It is left on the stack while 0 is
  // returned for success, unlike in the commands, where the return value counts the results.
  VMPushLightUserdata(L, b);
  return 0;
}

}  // namespace

// Keeps the argument as the script gave it in arg, and prepares id as the value that the creating
// call fills in or uses.
void ReadNewObjectArg(VMState* L, int n, NewObjectArg* out) {
  GetNewObjectIDArg(&out->arg, L, n);
  out->id = out->arg.automatic ? ObjectID{0, reinterpret_cast<void*>(1)} : ObjectID{out->arg.number, nullptr};
}

// A numbered object gives the script nothing back, since it already knows the number. The count
// returned can be used directly as the command's own result.
int32_t PushNewObjectResult(VMState* L, const NewObjectArg& a) {
  if (!a.arg.automatic) return 0;
  VMPushLightUserdata(L, a.id.pointer);
  return 1;
}

// All arguments, including the hardware display, are checked before an existing brush of the same
// number is freed, so a wrong call leaves that brush alone.
int32_t CreateBrushCommand(VMState* L) {
  CheckArgs(L, 3, 5, 0, 0);
  NewObjectArg target;
  ReadNewObjectArg(L, 1, &target);
  const int32_t w = IntegerArg(L, 2), h = IntegerArg(L, 3);
  const uint32_t colour = OptionalColourArg(L, 4, 0);
  int32_t alpha = 0, mask = 0, clear = 0, hardware = 0;
  ObjectID displayId{};
  if (VMGetTop(L) >= 5 && VMGetType(L, 5) != VT_NIL) {
    CheckArgTable(L, 5);
    GetTableIntField(L, 5, "alphachannel", &alpha, nullptr);
    GetTableIntField(L, 5, "mask", &mask, nullptr);
    GetTableIntField(L, 5, "clear", &clear, nullptr);
    GetTableIntField(L, 5, "hardware", &hardware, nullptr);
    GetTableIDField(L, 5, "display", &displayId, nullptr);
  }
  if (w < 1 || h < 1) return ERR_BADDIMENSIONS;
  // A new brush can have a mask or an alpha channel, not both.
  if (alpha && mask) return ERR_WRONGUSAGE;
  Display* display = nullptr;
  if (hardware)
    if (int32_t e = GetHardwareBitmapDisplay(&displayId, &display)) return e;
  if (!target.arg.automatic)
    if (int32_t e = FreeBrushByID(L, OldObjectID(target), false)) return e;
  if (int32_t e = CreateBrushObject(&target.id, w, h, colour, mask != 0, alpha != 0, clear != 0, false, hardware != 0,
                                    display))
    return e;
  return PushNewObjectResult(L, target);
}

int32_t FreeBrushCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  return FreeBrushByID(L, id, true);
}

// Reads the whole colour table before it touches the brush, so a malformed table changes no
// pixels.
int32_t ReplaceColorsCommand(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  BrushRecord* b = nullptr;
  if (int32_t e = ReadBrushToModify(L, &b)) return e;
  CheckArgTable(L, 2);
  std::vector<uint32_t> pairs;
  // The table starts at index 0 and holds old and new colours in turn. With [0] = 0xFF0000 and [1]
  // = 0x00FF00, red becomes green. A missing entry or -1 in an old colour's place ends the list.
  for (int i = 0;; i += 2) {
    VMRawGetI(L, 2, i);
    if (VMGetType(L, -1) == VT_NIL) {
      VMPop(L, 1);
      break;
    }
    const double old = CheckTableFieldNumber(L, -1, "colortable");
    VMPop(L, 1);
    if (old == -1) break;
    VMRawGetI(L, 2, i + 1);
    // An old colour without its replacement is an error, not the end of the list.
    if (VMGetType(L, -1) == VT_NIL) {
      VMPop(L, 1);
      return ERR_WRONGUSAGE;
    }
    const double replacement = CheckTableFieldNumber(L, -1, "colortable");
    VMPop(L, 1);
    pairs.push_back(NumberToUInt32(old));
    pairs.push_back(NumberToUInt32(replacement));
  }
  if (pairs.empty()) return 0;
  FilterLock lock(b->bitmap, nullptr);
  if (!lock.ok()) return ERR_LOCKBMAP;
  // Stored pixels are compared directly, so both colours must be in the bitmap's own format, which
  // is known only once it is locked.
  for (uint32_t& p : pairs) p = ARGBToPixel(p & 0xFFFFFF, lock->format, false);
  // The replace functions get no length, so this value marks the end of the pairs. It is added
  // after the conversion, which would have changed it.
  pairs.push_back(0xFFFFFFFF);
  int32_t w = b->width, h = b->height;
  // The locked area may be smaller than the brush record says; the loops must stay inside it.
  if (!LimitToLock(*lock, w, h)) return 0;
  if (lock->bytesPerPixel == 4)
    ReplaceColors32(w, h, pairs.data(), static_cast<uint32_t*>(lock->pixels), lock->rowLength,
                    ColourBits(lock->format));
  else if (lock->bytesPerPixel == 2)
    ReplaceColors16(w, h, pairs.data(), static_cast<uint16_t*>(lock->pixels), lock->rowLength);
  return 0;
}

// The result is an independent copy of the source's picture, made just as in
// ConvertToBrushCommand. Only the argument order differs: target, type, source, frame.
int32_t GetBrushLinkCommand(VMState* L) {
  CheckArgs(L, 3, 4, 0, 0);
  NewObjectArg target;
  ReadNewObjectArg(L, 1, &target);
  const int32_t type = IntegerArg(L, 2);
  return ConvertObjectToBrush(L, type, 3, OptionalIntegerArg(L, 4, 1), &target);
}

// Argument order here is type, source, target, frame.
int32_t ConvertToBrushCommand(VMState* L) {
  CheckArgs(L, 3, 4, 0, 0);
  const int32_t type = IntegerArg(L, 1);
  NewObjectArg target;
  ReadNewObjectArg(L, 3, &target);
  return ConvertObjectToBrush(L, type, 2, OptionalIntegerArg(L, 4, 1), &target);
}

// Makes a software or a hardware copy, depending on the source and on the hardware option, which
// stays -1 when the script does not give it.
int32_t CopyBrushCommand(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  ObjectID source;
  GetObjectIDArg(&source, L, 1);
  NewObjectArg target;
  ReadNewObjectArg(L, 2, &target);
  int32_t hardware = -1;
  ObjectID displayId{};
  int displayGiven = 0;
  if (VMGetTop(L) >= 3 && VMGetType(L, 3) != VT_NIL) {
    CheckArgTable(L, 3);
    GetTableIntField(L, 3, "hardware", &hardware, nullptr);
    GetTableIDField(L, 3, "display", &displayId, &displayGiven);
  }
  BrushRecord* b = nullptr;
  if (int32_t e = GetBrush(L, source, &b, BRUSH_HARDWARE)) return e;
  if (!target.arg.automatic) {
    // Copying onto itself would free the source before it is read.
    if (OldObjectID(target) == source) return ERR_WRONGUSAGE;
    if (int32_t e = FreeBrushByID(L, OldObjectID(target), false)) return e;
  }
  // A software brush stays one unless hardware was asked for; leaving the option out and passing 0
  // are the same here.
  if (!b->hardware && hardware <= 0) {
    if (int32_t e = CopyBrushRecord(L, b, &target.id, false, nullptr, nullptr)) return e;
    return PushNewObjectResult(L, target);
  }
  // Only a hardware source can reach this line with 0, and turning one into a software brush is
  // refused.
  if (hardware == 0) return ERR_WRONGUSAGE;
  // A hardware source hands its display on to the copy. The display is looked up only when the
  // script named one or when a software brush is being made into a hardware one.
  Display* display = b->display;
  if (displayGiven || !b->hardware)
    if (int32_t e = GetHardwareBitmapDisplay(&displayId, &display)) return e;
  if (int32_t e = CopyBrushRecord(L, b, &target.id, true, display, nullptr)) return e;
  return PushNewObjectResult(L, target);
}

// Takes software and hardware brushes alike and tells the saving code which of the two it has.
int32_t SaveBrushCommand(VMState* L) {
  CheckArgs(L, 2, 5, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  const std::string file = CheckArgString(L, 2, nullptr);
  const uint32_t colour = OptionalColourArg(L, 3, 0);
  const int32_t format = OptionalIntegerArg(L, 4, IMGFMT_BMP);
  SaveImageOptions options;
  GetSaveImageOptions(L, 5, &options);
  BrushRecord* b = nullptr;
  if (int32_t e = GetBrush(L, id, &b, BRUSH_HARDWARE)) return e;
  if (!b->bitmap) return ERR_BITMAP;
  // The colour stands for the brush's invisible pixels; a brush without
  // mask or alpha channel has none, and its pixels of that colour stay
  // visible in formats with a transparent colour.
  const int64_t transparent = b->mask || b->alpha ? int64_t(colour & 0xFFFFFF) : -1;
  return SaveBitmapToImageFile(format, b->bitmap, b->width, b->height, file.c_str(), b->mask, transparent, b->alpha,
                               options, b->hardware != 0);
}

// The new mask is built before the old planes go, so running out of memory leaves the brush as it
// was. Any alpha channel is dropped, and kNoTransparency leaves the brush with neither plane.
int32_t SetBrushTransparencyCommand(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  BrushRecord* b = nullptr;
  if (int32_t e = ReadBrushToModify(L, &b)) return e;
  const uint32_t colour = ColourArg(L, 2);
  BitmapHandle* mask = nullptr;
  if (colour != kNoTransparency) {
    mask = MaskFromColorKey(b->bitmap, b->width, b->height, colour & 0xFFFFFF);
    if (!mask) return ERR_MEM;
  }
  SetTransparencyPlanes(b, mask, nullptr, colour);
  return 0;
}

int32_t DeleteAlphaChannelCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  BrushRecord* b = nullptr;
  if (int32_t e = ReadBrushToModify(L, &b)) return e;
  // Passing the brush's own mask and colour key back keeps both; only the alpha channel is
  // deleted.
  SetTransparencyPlanes(b, b->mask, nullptr, b->transparent_colour);
  return 0;
}

int32_t DeleteMaskCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  BrushRecord* b = nullptr;
  if (int32_t e = ReadBrushToModify(L, &b)) return e;
  // The colour key goes together with the mask it describes, while an alpha channel stays.
  SetTransparencyPlanes(b, nullptr, b->alpha, kNoTransparency);
  return 0;
}

int32_t CropBrushCommand(VMState* L) {
  CheckArgs(L, 5, 5, 0, 0);
  BrushRecord* b = nullptr;
  if (int32_t e = ReadBrushToModify(L, &b)) return e;
  int32_t w = IntegerArg(L, 4), h = IntegerArg(L, 5);
  if (w < 1 || h < 1) return ERR_BADDIMENSIONS;
  // The size is needed first, because special position constants are resolved from both the part's
  // size and the brush's.
  const int32_t x = ResolveXPosition(IntegerArg(L, 2), w, b->width, 0);
  const int32_t y = ResolveYPosition(IntegerArg(L, 3), h, b->height, 0);
  if (x < 0 || y < 0) return ERR_NEGCOORDS;
  if (x >= b->width || y >= b->height) return ERR_COORDSRANGE;
  // A part that runs over the edge is shortened, not refused: from x = 90 in a brush 100 wide, a
  // width of 30 becomes 10. After the checks above at least one pixel remains.
  w = std::min(w, b->width - x);
  h = std::min(h, b->height - y);
  return CutBrush(b, x, y, w, h);
}

// Starts at one pixel of the brush and hands the work to a fill routine for the bitmap's pixel
// size. A border or fill colour that is left out counts as 0, black.
int32_t FloodFillCommand(VMState* L) {
  CheckArgs(L, 3, 5, 0, 0);
  BrushRecord* b = nullptr;
  if (int32_t e = ReadBrushToModify(L, &b)) return e;
  const int32_t x = ResolveInBrushX(IntegerArg(L, 2), b);
  const int32_t y = ResolveInBrushY(IntegerArg(L, 3), b);
  const uint32_t border = VMGetTop(L) >= 4 ? ColourArg(L, 4) : 0;
  const uint32_t fill = VMGetTop(L) >= 5 ? ColourArg(L, 5) : 0;
  if (x < 0 || y < 0) return ERR_NEGCOORDS;
  if (x >= b->width || y >= b->height) return ERR_COORDSRANGE;
  FilterLock lock(b->bitmap, nullptr);
  if (!lock.ok()) return ERR_LOCKBMAP;
  int32_t w = b->width, h = b->height;
  // The locked area can be smaller than the brush, and a start point outside it means there is
  // nothing to fill.
  if (!LimitToLock(*lock, w, h) || x >= w || y >= h) return 0;
  const FloodFillArea area{lock->pixels,
                           w,
                           h,
                           lock->rowLength,
                           ARGBToPixel(border & 0xFFFFFF, lock->format, false),
                           ARGBToPixel(fill & 0xFFFFFF, lock->format, false),
                           0,
                           0};
  bool done = true;
  if (lock->bytesPerPixel == 4) done = FloodFillPixels32(area, x, y, ColourBits(lock->format));
  else if (lock->bytesPerPixel == 2) done = FloodFillPixels16(area, x, y);
  // The fill routines report only success or failure, and a failure is passed on as lack of
  // memory.
  return done ? 0 : ERR_MEM;
}

// Without options it grabs the whole monitor that shows the current display. Options are in
// desktop coordinates, not relative to that monitor.
int32_t GrabDesktopCommand(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  NewObjectArg target;
  ReadNewObjectArg(L, 1, &target);
  Display* d = CurrentDisplay;
  if (!d) {
    SetErrorNumber(1);
    return ERR_FINDDISPLAY;
  }
  int32_t mx = 0, my = 0, mw = 0, mh = 0;
  if (int32_t e = MonitorOf(d, &mx, &my, &mw, &mh)) return e;
  int32_t x = mx, y = my, w = mw, h = mh;
  if (VMGetTop(L) >= 2 && VMGetType(L, 2) != VT_NIL) {
    CheckArgTable(L, 2);
    GetTableIntField(L, 2, "x", &x, nullptr);
    GetTableIntField(L, 2, "y", &y, nullptr);
    GetTableIntField(L, 2, "width", &w, nullptr);
    GetTableIntField(L, 2, "height", &h, nullptr);
  }
  // A negative start is refused, but a rectangle that is too large is cut to the monitor's far
  // edge below.
  if (x < 0 || y < 0) return ERR_WRONGUSAGE;
  // The monitor spans mx .. mx + mw of the desktop: a second monitor right
  // of the first keeps its own width.
  w = int32_t(std::min<int64_t>(w, int64_t(mx) + mw - x));
  // With my = 0, mh = 1080 and y = 1000, a height of 200 becomes 80. The 64-bit sum keeps extreme
  // values from wrapping, and a start beyond the edge gives a size below 1, which is refused next.
  h = int32_t(std::min<int64_t>(h, int64_t(my) + mh - y));
  if (w < 1 || h < 1) return ERR_WRONGUSAGE;
  if (!target.arg.automatic)
    if (int32_t e = FreeBrushByID(L, OldObjectID(target), false)) return e;
  OwnedPlanes grabbed;
  if (DispGrabScreenPixels(d, x, y, w, h, 0, 0, &grabbed.bitmap) != 0 || !grabbed.bitmap) return ERR_MEM;
  if (int32_t e = AddRasterBrush(&target.id, w, h, &grabbed, kNoTransparency)) return e;
  return PushNewObjectResult(L, target);
}

// Cuts the brush down to the smallest rectangle holding its visible pixels and returns how far the
// left and top edges moved in, so a script can adjust the position where it draws.
int32_t TrimBrushCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  BrushRecord* b = nullptr;
  if (int32_t e = ReadBrushToModify(L, &b)) return e;
  // The answer when nothing is cut off: both edges stayed where they were.
  const auto zeroes = [L] {
    VMPushNumber(L, 0);
    VMPushNumber(L, 0);
    return 2;
  };
  if (!b->mask && !b->alpha) return zeroes();
  // The bounds start out inverted so that the first visible pixel sets all four. If none is found,
  // right is still -1, which the test after the loops uses.
  int32_t left = b->width, top = b->height, right = -1, bottom = -1;
  for (int32_t y = 0; y < b->height; ++y) {
    for (int32_t x = 0; x < b->width; ++x) {
      // The alpha channel decides when there is one, and any value above 0 counts as visible,
      // however faint.
      const bool visible = b->alpha ? AlphaByte(b->alpha, x, y) != 0 : ReadBitmapPixel(b->mask, x, y, true) != 0;
      if (!visible) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return ERR_TRANSBRUSH;
  // Both bounds are inclusive, hence the 1: left 3 and right 7 make a width of 5.
  const int32_t w = right - left + 1, h = bottom - top + 1;
  if (w == b->width && h == b->height) return zeroes();
  if (int32_t e = CutBrush(b, left, top, w, h)) return e;
  VMPushNumber(L, left);
  VMPushNumber(L, top);
  return 2;
}

// Turns a vector brush into a raster one by keeping its present bitmap and dropping the image it
// was drawn from. No pixels are changed.
int32_t RasterizeBrushCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  // A brush that drawing currently goes into must not be converted underneath that output.
  if (IsSelectedObject(OBJ_BRUSH, id)) return ERR_MODIFYABR;
  BrushRecord* b = nullptr;
  if (int32_t e = GetBrush(L, id, &b, BRUSH_MODIFY)) return e;
  if (b->kind != IMAGETYPE_VECTOR) return ERR_WRONGUSAGE;
  // After the image is released the bitmap is all the brush has, so it must exist.
  if (!b->bitmap) return ERR_BITMAP;
  if (b->source_image) ReleaseImageHandle(b->source_image);
  b->source_image = nullptr;
  b->kind = IMAGETYPE_RASTER;
  b->transformed_vector = 0;
  return 0;
}

// Switches a brush between mask, alpha channel and neither, carrying the present transparency
// over. The new plane is complete before the old one is deleted, and asking for the kind the brush
// already has does nothing.
int32_t ChangeBrushTransparencyCommand(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  BrushRecord* b = nullptr;
  if (int32_t e = ReadBrushToModify(L, &b)) return e;
  const int32_t kind = IntegerArg(L, 2);
  if (kind == OBJ_MASK) {
    if (b->mask) return 0;
    BitmapHandle* mask = CreateMask(b->bitmap, b->width, b->height, true, nullptr, 0);
    if (!mask) return ERR_ALLOCMASK;
    // A brush without any transparency gets a mask that shows every pixel, so its look does not
    // change.
    if (b->alpha) AlphaToMask(b->alpha, 0, 0, mask, 0, 0, b->width, b->height, MASKVISIBLE);
    else FillMaskRect(mask, 0, 0, b->width, b->height, MASKVISIBLE);
    SetTransparencyPlanes(b, mask, nullptr, b->transparent_colour);
    return 0;
  }
  if (kind == OBJ_ALPHACHANNEL) {
    if (b->alpha) return 0;
    BitmapHandle* alpha = CreateAlphaChannel(b->width, b->height, true, nullptr, 0);
    if (!alpha) return ERR_ALLOCALPHA;
    // Pixels visible through the mask become fully opaque, 255; without a mask the entire channel
    // is set to that value.
    if (b->mask) MaskToAlpha(b->mask, 0, 0, alpha, 0, 0, b->width, b->height, 255);
    else FillAlphaRect(alpha, 0, 0, b->width, b->height, 255);
    // A colour key describes a mask; an alpha channel has none.
    SetTransparencyPlanes(b, nullptr, alpha, kNoTransparency);
    return 0;
  }
  if (kind == kTransparencyNone) {
    SetTransparencyPlanes(b, nullptr, nullptr, kNoTransparency);
    return 0;
  }
  return ERR_WRONGUSAGE;
}

int32_t CreateShadowBrushCommand(VMState* L) { return MakeShadowOrBorderBrush(L, true); }
int32_t CreateBorderBrushCommand(VMState* L) { return MakeShadowOrBorderBrush(L, false); }

// Pushes a table of ARGB values, row by row from index 0, so pixel (x, y) is found at y * width +
// x.
int32_t BrushToRGBArrayCommand(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  const bool invert = OptionalIntegerArg(L, 2, 0) != 0;
  BrushRecord* b = nullptr;
  if (int32_t e = GetBrush(L, id, &b, 0)) return e;
  if (!b->bitmap) return ERR_LOCKBMAP;
  uint32_t* argb = ReadBitmapToARGBMasked(b->bitmap, 0, 0, b->width, b->height, b->mask, b->alpha, -1, true, 0);
  if (!argb) return ERR_LOCKBMAP;
  const int64_t count = int64_t(b->width) * b->height;
  // The count only reserves space, and it is capped because the call takes a 32-bit number.
  VMCreateTable(L, count > INT32_MAX ? INT32_MAX : int32_t(count), 0);
  for (int64_t i = 0; i < count; ++i) {
    uint32_t v = argb[i];
    // Flips just the top byte, for scripts that count transparency instead of opacity: 0xFF102030
    // becomes 0x00102030.
    if (invert) v = (v & 0xFFFFFF) | ((255 - (v >> 24)) << 24);
    VMPushNumber(L, v);
    VMRawSetI(L, -2, int(i));
  }
  FreeARGBArray(argb);
  return 1;
}

// The reverse of BrushToRGBArrayCommand: reads w * h values from index 0 and builds a brush from
// them. The top byte is used only when a mask or an alpha channel is asked for.
int32_t RGBArrayToBrushCommand(VMState* L) {
  CheckArgs(L, 4, 6, 0, 0);
  NewObjectArg target;
  ReadNewObjectArg(L, 1, &target);
  CheckArgTable(L, 2);
  const int32_t w = IntegerArg(L, 3), h = IntegerArg(L, 4);
  const int32_t kind = OptionalIntegerArg(L, 5, kTransparencyNone);
  const bool invert = OptionalIntegerArg(L, 6, 0) != 0;
  if (w < 1 || h < 1) return ERR_BADDIMENSIONS;
  if (!target.arg.automatic)
    if (int32_t e = FreeBrushByID(L, OldObjectID(target), false)) return e;
  // Multiplied in 64 bits, since 65536 x 65536 would wrap in 32. The limit that follows also keeps
  // every index within the int that the VM call takes.
  const int64_t count = int64_t(w) * h;
  if (count > INT32_MAX) return ERR_MEM;
  ScratchBuffer<uint32_t> argb(uint64_t(count), false);
  if (!argb) return ERR_MEM;
  for (int64_t i = 0; i < count; ++i) {
    VMRawGetI(L, 2, int(i));
    if (VMGetType(L, -1) == VT_NIL) {
      VMPop(L, 1);
      // Every pixel needs a value. Entries beyond w * h are never read.
      return ERR_NOTENOUGHPIXELS;
    }
    uint32_t v = NumberToUInt32(CheckTableFieldNumber(L, -1, "rgbarray"));
    VMPop(L, 1);
    if (invert) v = (v & 0xFFFFFF) | ((255 - (v >> 24)) << 24);
    argb[size_t(i)] = v;
  }
  const bool withMask = kind == OBJ_MASK, withAlpha = kind == OBJ_ALPHACHANNEL;
  if (int32_t e = CreateBrushObject(&target.id, w, h, 0, withMask, withAlpha, true, true, false, nullptr)) return e;
  BrushRecord* b = nullptr;
  // The return value can be ignored, because a failed lookup leaves b null and the next line tests
  // for that.
  GetBrush(L, target.id, &b, 0);
  if (!b || !b->bitmap) return ERR_LOCKBMAP;
  // The script's values are packed without gaps, so a row is w * 4 bytes long.
  ARGBToBitmapPixels(argb.get(), 0, 0, w * 4, b->bitmap, 0, 0, w, h);
  for (int32_t y = 0; y < h && (withMask || withAlpha); ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // The alpha channel takes the byte as it is. A mask knows only two states, so even an alpha
      // of 1 becomes visible.
      const uint8_t a = uint8_t(argb[size_t(y) * size_t(w) + size_t(x)] >> 24);
      if (withAlpha) AlphaByte(b->alpha, x, y) = a;
      else WriteBitmapPixel(b->mask, x, y, a ? MASKVISIBLE : MASKINVISIBLE, true);
    }
  }
  return PushNewObjectResult(L, target);
}

// Returns two values, the colour and the transparency. The second is the mask value, the alpha
// byte, or -1 for a brush that has neither.
int32_t ReadBrushPixelCommand(VMState* L) {
  CheckArgs(L, 3, 3, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  BrushRecord* b = nullptr;
  if (int32_t e = GetBrush(L, id, &b, 0)) return e;
  const int32_t x = ResolveInBrushX(IntegerArg(L, 2), b);
  const int32_t y = ResolveInBrushY(IntegerArg(L, 3), b);
  // A position outside the brush is no error. Real colours are cut to 24 bits below, so 0xFFFFFFFF
  // cannot be mistaken for one.
  if (x < 0 || y < 0 || x >= b->width || y >= b->height || !b->bitmap) {
    VMPushNumber(L, 0xFFFFFFFFu);
    VMPushNumber(L, -1);
    return 2;
  }
  VMPushNumber(L, ReadBitmapPixel(b->bitmap, x, y, false) & 0xFFFFFF);
  if (b->mask) VMPushNumber(L, ReadBitmapPixel(b->mask, x, y, true));
  else if (b->alpha) VMPushNumber(L, AlphaByte(b->alpha, x, y));
  else VMPushNumber(L, -1);
  return 2;
}

// A position outside the brush is ignored without an error. The colour is always written there,
// and the transparency only if the fifth argument is given.
int32_t WriteBrushPixelCommand(VMState* L) {
  CheckArgs(L, 4, 5, 0, 0);
  BrushRecord* b = nullptr;
  if (int32_t e = ReadBrushToModify(L, &b)) return e;
  const int32_t x = ResolveInBrushX(IntegerArg(L, 2), b);
  const int32_t y = ResolveInBrushY(IntegerArg(L, 3), b);
  const uint32_t colour = ColourArg(L, 4);
  const int32_t alpha = OptionalIntegerArg(L, 5, -1);
  if (x < 0 || y < 0 || x >= b->width || y >= b->height) return 0;
  WriteBitmapPixel(b->bitmap, x, y, colour & 0xFFFFFF, false);
  if (alpha == -1) return 0;
  // A mask only tells zero from nonzero, while an alpha channel takes the value clamped to a byte,
  // so 300 is stored as 255.
  if (b->mask) WriteBitmapPixel(b->mask, x, y, alpha == 0 ? MASKINVISIBLE : MASKVISIBLE, true);
  else if (b->alpha) AlphaByte(b->alpha, x, y) = uint8_t(std::clamp(alpha, 0, 255));
  return 0;
}

// At scale 1 the brush's own bitmap is lent out and owned stays false; the caller must not delete
// it. At any other scale a new bitmap is made, owned is true and the caller has to delete it.
int32_t GetTextureBrushBitmap(VMState* L, const ObjectID& id, double scaleX, double scaleY, BitmapHandle** bitmap,
                              int32_t* width, int32_t* height, bool* owned) {
  *bitmap = nullptr;
  *owned = false;
  BrushRecord* b = nullptr;
  if (int32_t e = GetBrush(L, id, &b, 0)) return e;
  if (!b->bitmap) return ERR_BITMAP;
  // Only the size of a scale matters here, so -1 gives the same unscaled bitmap as 1.
  const double sx = std::fabs(scaleX), sy = std::fabs(scaleY);
  if (sx == 1 && sy == 1) {
    *bitmap = b->bitmap;
    *width = b->width;
    *height = b->height;
    return 0;
  }
  // Each side is kept between 1 and 65536. A brush 10 wide at scale 0.05 comes to 0.5 and still
  // gets one pixel.
  const int32_t w = ClampToInt(sx * b->width, 1, 1 << 16, 1), h = ClampToInt(sy * b->height, 1, 1 << 16, 1);
  if (int32_t e = ScaleBitmap(b->bitmap, nullptr, nullptr, 0, 0, nullptr, b->width, b->height, w, h, 0, nullptr,
                              bitmap, nullptr, nullptr))
    return e;
  *width = w;
  *height = h;
  *owned = true;
  return 0;
}

// Must run before the clipboard code can offer a brush or make one, as it reaches the two
// functions above through these hooks.
void InstallClipboardBrushHooks() { SetClipboardBrushHooks({ClipboardBrush, ClipboardToBrush}); }

}  // namespace ov
