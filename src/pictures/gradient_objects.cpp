/*
 * Script commands that make brushes and background pictures whose pixels are a gradient or a tiled
 * brush. Each command hands its argument positions or object group to one of two builders, which
 * read the arguments, free the object that holds the wanted identifier, draw into a new bitmap and
 * register it through AddMade. Sizes and gradient settings are checked before the old object is
 * freed, so a refused size or type leaves it in place. Background pictures also get a BGPicFill
 * that records how they were drawn; brushes get none.
 */
#include "pictures/gradient_objects.h"

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "display/gradient_options.h"
#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "pictures/bgpic_record.h"
#include "pictures/brush_commands.h"
#include "pictures/brush_record.h"
#include "pictures/output_target.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

enum class Made { kBrush, kBGPic };

// Where each argument of a creation command stands.
struct GradientArgs {
  // Positions count from 1. The optional table has no field, because ParseGradientTable looks for
  // it right after the angle: angle 7 puts the table at 8.
  int type, start, end, width, height, angle;
};

// A width or height argument; absent ones take the output target's drawing
// size.
int32_t SizeArg(VMState* L, int n, bool height) {
  if (n <= VMGetTop(L) && VMGetType(L, n) != VT_NIL) return NumberToInt32(CheckArgNumber(L, n));
  const BGPic* target = CurrentOutputTarget();
  // Gives 0 without a target, which both builders refuse as ERR_BADDIMENSIONS.
  if (!target) return 0;
  return height ? target->drawing_height : target->drawing_width;
}

int32_t FreeOld(VMState* L, Made made, const NewObjectArg& target) {
  if (target.arg.automatic) return 0;
  return made == Made::kBrush ? FreeBrushByID(L, OldObjectID(target), false)
                              : FreeBGPicObject(L, OldObjectID(target), false);
}

// Adds the new bitmap as a brush or as a picture of kind 1 that keeps its
// fill; the bitmap is deleted when that fails.
int32_t AddMade(VMState* L, Made made, NewObjectArg* target, BitmapHandle* bitmap, int32_t width, int32_t height,
                BGPicFill* fill) {
  int32_t e = 0;
  if (made == Made::kBrush) {
    e = AddBrush(&target->id, IMAGETYPE_RASTER, width, height, width, 0, nullptr, bitmap, kNoTransparency, nullptr,
                 nullptr, nullptr, nullptr);
  } else {
    fill->fill_valid = 1;
    e = AddBGPic(&target->id, 1, width, height, width, nullptr, bitmap, nullptr, kNoTransparency, nullptr, nullptr,
                 fill, nullptr);
  }
  // A failed add leaves both bitmaps to this function; fill is null for brushes, which have no
  // texture copy.
  if (e != 0) {
    DeleteBitmap(bitmap);
    if (fill) DeleteBitmap(fill->texture_bitmap);
    return e;
  }
  return PushNewObjectResult(L, *target);
}

int32_t CreateGradientObject(VMState* L, Made made, const GradientArgs& at) {
  NewObjectArg target;
  ReadNewObjectArg(L, 1, &target);
  GradientDef def{};
  // The type goes into def first because ParseGradientTable takes it from there.
  def.type = NumberToUInt32(CheckArgNumber(L, at.type));
  def.startColour = NumberToUInt32(CheckArgNumber(L, at.start));
  def.endColour = NumberToUInt32(CheckArgNumber(L, at.end));
  const int32_t width = SizeArg(L, at.width, false), height = SizeArg(L, at.height, true);
  if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
  if (int32_t e = ParseGradientTable(L, at.angle, &def)) return e;
  if (int32_t e = FreeOld(L, made, target)) return e;
  BitmapHandle* bitmap = CreateBitmap(width, height, 0, nullptr);
  if (!bitmap) return ERR_BITMAP;
  DrawGradient(bitmap, 0, 0, width, height, &def);
  BGPicFill fill{};
  fill.kind = BGFILL_GRADIENT;
  // Copied after parsing, so types 0 and 1 are already stored as linear with their angle.
  fill.gradient = def;
  return AddMade(L, made, &target, bitmap, width, height, made == Made::kBGPic ? &fill : nullptr);
}

int32_t CreateTexturedObject(VMState* L, Made made) {
  NewObjectArg target;
  ReadNewObjectArg(L, 1, &target);
  ObjectID texture;
  GetObjectIDArg(&texture, L, 2);
  const int32_t width = SizeArg(L, 3, false), height = SizeArg(L, 4, true);
  const int32_t offsetX = OptionalIntegerArg(L, 5, 0), offsetY = OptionalIntegerArg(L, 6, 0);
  if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
  // A brush cannot be tiled onto its own identifier, as FreeOld would release the source before it
  // is read.
  if (made == Made::kBrush && !target.arg.automatic && OldObjectID(target) == texture) return ERR_WRONGUSAGE;
  if (int32_t e = FreeOld(L, made, target)) return e;
  BrushRecord* brush = nullptr;
  if (int32_t e = GetBrush(L, texture, &brush, 0)) return e;
  if (!brush->bitmap) return ERR_BITMAP;
  BitmapHandle* bitmap = CreateBitmap(width, height, 0, nullptr);
  if (!bitmap) return ERR_BITMAP;
  BltBitmapTiled(bitmap, 0, 0, width, height, brush->bitmap, offsetX, offsetY, brush->width, brush->height, false, 0);
  if (made == Made::kBrush) return AddMade(L, made, &target, bitmap, width, height, nullptr);
  BGPicFill fill{};
  fill.kind = BGFILL_TEXTURE;
  fill.texture_brush = texture;
  fill.texture_x = offsetX;
  fill.texture_y = offsetY;
  fill.texture_width = brush->width;
  fill.texture_height = brush->height;
  // The picture keeps a copy: it is made anew at other sizes even after the
  // brush is gone.
  BitmapHandle* copy = CreateBitmap(brush->width, brush->height, 0, nullptr);
  // The tiled bitmap is not registered yet, so it is deleted here.
  if (!copy) {
    DeleteBitmap(bitmap);
    return ERR_BITMAP;
  }
  BltBitmap(brush->bitmap, 0, 0, copy, 0, 0, brush->width, brush->height);
  fill.texture_bitmap = copy;
  return AddMade(L, made, &target, bitmap, width, height, &fill);
}

}  // namespace

int32_t ParseGradientTable(VMState* L, int index, GradientDef* def) {
  // The type is saved because InitGradientSettings works on the whole definition.
  const uint32_t type = def->type;
  InitGradientSettings(def);
  def->type = type;
  def->stopCount = 0;
  def->angle = 0;
  switch (type) {
    case 0: def->type = GRADIENT_LINEAR; break;
    case 1:
      def->type = GRADIENT_LINEAR;
      def->angle = 90;
      break;
    case GRADIENT_LINEAR:
    case GRADIENT_CONICAL:
      if (index <= VMGetTop(L) && VMGetType(L, index) != VT_NIL) def->angle = NumberToInt32(CheckArgNumber(L, index));
      break;
    // Radial gradients skip the angle argument, yet their table still stands at index + 1.
    case GRADIENT_RADIAL: break;
    default: return ERR_WRONGUSAGE;
  }
  // With index 7 a table needs an eighth argument: a top of 7 returns here with the defaults kept.
  if (VMGetTop(L) <= index || VMGetType(L, index + 1) == VT_NIL) return 0;
  CheckArgTable(L, index + 1);
  return ParseGradientColors(L, index + 1, def, {"centerx", "centery", "balance", "border", "colors"}, nullptr);
}

int32_t CreateGradientBrushCommand(VMState* L) {
  CheckArgs(L, 6, 8, 0, 0);
  // Order on the stack: identifier, width, height, type, two colours, angle, table.
  return CreateGradientObject(L, Made::kBrush, {4, 5, 6, 2, 3, 7});
}

int32_t CreateGradientBGPicCommand(VMState* L) {
  CheckArgs(L, 4, 8, 0, 0);
  // The size follows the colours here, so four arguments are enough and the output target supplies
  // width and height.
  return CreateGradientObject(L, Made::kBGPic, {2, 3, 4, 5, 6, 7});
}

int32_t CreateTexturedBrushCommand(VMState* L) {
  CheckArgs(L, 4, 6, 0, 0);
  return CreateTexturedObject(L, Made::kBrush);
}

int32_t CreateTexturedBGPicCommand(VMState* L) {
  CheckArgs(L, 2, 6, 0, 0);
  return CreateTexturedObject(L, Made::kBGPic);
}

}  // namespace ov
