// The anim command group: loading, creating, copying, scaling, editing,
// showing and freeing anims, and the group's opener.
#include <cstring>
#include <string>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/group_registration.h"
#include "display/display_list.h"
#include "graphics/attribute_query.h"
#include "graphics/bitmap.h"
#include "graphics/size_args.h"
#include "imaging/bitmap_scaling.h"
#include "media/anim/anim_file.h"
#include "media/anim/anim_frames.h"
#include "media/anim/anim_loading.h"
#include "media/anim/anim_playback.h"
#include "media/anim/anim_record.h"
#include "media/anim/anim_saving.h"
#include "media/media_groups.h"
#include "os/os_memory.h"
#include "pictures/brush_commands.h"
#include "pictures/brush_record.h"
#include "pictures/object_drawing.h"
#include "pictures/output_target.h"
#include "plugins/loader_selection.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/int_range.h"
#include "runtime/object_registry.h"
#include "vm/vm.h"

namespace ov {

namespace {

// Returns the id by value, so a lookup can take it inline, as in GetAnimByID(L, IDArgAt(L, 1),
// ...).
ObjectID IDArgAt(VMState* L, int n) {
  ObjectID id;
  GetObjectIDArg(&id, L, n);
  return id;
}

// Only the argument count is checked here. LoadAnimCore reads the arguments from L itself and its
// return value goes straight to the VM, so the anim pointer it fills is not used afterwards.
int32_t LoadAnimCommand(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  AnimObject* a = nullptr;
  return LoadAnimCore(L, ANIMTARGET_ANIM, &a);
}

// Decodes one frame of an anim file into a new brush, so the target id is freed and added among
// brushes, not anims. The optional fourth argument is either a colour number or an options table;
// nil counts as absent and other types are refused.
int32_t LoadAnimFrameCommand(VMState* L) {
  CheckArgs(L, 3, 4, 0, 0);
  NewObjectArg target;
  ReadNewObjectArg(L, 1, &target);
  int32_t frame = IntegerArg(L, 2);
  const std::string file = GetFileNameArg(L, 3, false, nullptr);
  // Held in 64 bits so that -1 (no colour) stays apart from all 24-bit colours, black (0)
  // included.
  int64_t transparency = -1;
  int32_t loadAlpha = 0, loadTransparency = 0, deinterlace = 0;
  char loader[256] = {}, adapter[256] = {};
  if (VMGetTop(L) >= 4 && VMGetType(L, 4) == VT_NUMBER) {
    const uint32_t c = ColourArg(L, 4);
    // 0xFFFFFFFF means no colour; other values lose their top byte, so 0x80FF0000 becomes
    // 0xFF0000.
    transparency = c == 0xFFFFFFFF ? -1 : int64_t(c & 0xFFFFFF);
  } else if (VMGetTop(L) >= 4 && VMGetType(L, 4) == VT_TABLE) {
    uint32_t c = 0;
    if (GetTableUIntField(L, 4, "transparency", &c, nullptr)) transparency = c == 0xFFFFFFFF ? -1 : int64_t(c & 0xFFFFFF);
    GetTableIntField(L, 4, "loadalpha", &loadAlpha, nullptr);
    GetTableIntField(L, 4, "loadtransparency", &loadTransparency, nullptr);
    GetTableIntField(L, 4, "deinterlace", &deinterlace, nullptr);
    GetTableStringField(L, 4, "loader", loader, sizeof loader, nullptr);
    GetTableStringField(L, 4, "adapter", adapter, sizeof adapter, nullptr);
  } else if (VMGetTop(L) >= 4 && VMGetType(L, 4) != VT_NIL) {
    SetErrorNumber(4);
    return ERR_TABEXPECTED;
  }
  // Transparency from the file excludes both other sources, while loadalpha together with a colour
  // key is allowed and yields a mask and an alpha channel.
  if ((loadAlpha && loadTransparency) || (loadTransparency && transparency != -1)) return ERR_WRONGUSAGE;
  // An explicit id frees its old brush before the file is opened; with an automatic id there is no
  // old brush to free.
  if (!target.arg.automatic)
    if (int32_t e = FreeBrushByID(L, OldObjectID(target), false)) return e;
  AnimDecoder* decoder = nullptr;
  int32_t w = 0, h = 0, frames = 0, hasAlpha = 0;
  if (int32_t e = OpenAnimFile(file.c_str(), loader[0] ? loader : nullptr, adapter[0] ? adapter : nullptr,
                               deinterlace, loadTransparency, &decoder, &w, &h, &frames, &hasAlpha, nullptr))
    return e;
  // Closes the decoder on each return below. The frame triple is declared later and so destroyed
  // earlier, and its planes are separate from the decoder's pixels.
  struct Close {
    AnimDecoder* d;
    ~Close() { CloseAnimFile(d); }
  } close{decoder};
  if (loadAlpha && !hasAlpha) {
    SetErrorString(file.c_str());
    return ERR_NOALPHA;
  }
  // -1 picks the last frame: in a file of 12 frames it becomes 12, which is decoded as index 11.
  // This can only be resolved once the file is open and the count known.
  if (frame == -1) frame = frames;
  if (frame < 1 || frame > frames) return ERR_ANIMFRAME;
  // Turns -1 back into 0xFFFFFFFF, the value FrameFromARGB reads as no colour key.
  const uint32_t key = transparency < 0 ? 0xFFFFFFFFu : uint32_t(transparency);
  FrameTriple t;
  // The only frame read before the file is closed.
  if (int32_t e = DecodeAnimFrame(decoder, frame - 1, w, h, key, loadAlpha, loadTransparency, file.c_str(), &t, true))
    return e;
  if (int32_t e = AddBrush(&target.id, IMAGETYPE_RASTER, w, h, w, 0, nullptr, t.bitmap, key, t.mask, t.alpha, nullptr,
                           nullptr))
    return e;
  // The brush has the planes now, so they are cleared to keep the destructor of t from deleting
  // them. When AddBrush fails, the early return above skips this and t deletes them.
  t.bitmap = t.mask = t.alpha = nullptr;
  return PushNewObjectResult(L, target);
}

// Answers through IsAnimFile, which really opens the file, so the loader and adapter options
// affect the result just as they do for a load.
int32_t IsAnimCommand(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  const std::string file = GetFileNameArg(L, 1, false, nullptr);
  char loader[256] = {}, adapter[256] = {};
  if (VMGetTop(L) >= 2 && VMGetType(L, 2) != VT_NIL) {
    CheckArgTable(L, 2);
    GetTableStringField(L, 2, "loader", loader, sizeof loader, nullptr);
    GetTableStringField(L, 2, "adapter", adapter, sizeof adapter, nullptr);
  }
  // An empty loader or adapter buffer means the option was not given and is passed on as null.
  return PushOne(L, IsAnimFile(file.c_str(), loader[0] ? loader : nullptr, adapter[0] ? adapter : nullptr));
}

// Builds an anim out of a brush's picture: ReadGridArgs reads how to cut it from the third
// argument on, and CreateAnimFromFrames does the work from the filled request.
int32_t CreateAnimCommand(VMState* L) {
  CheckArgs(L, 6, 8, 0, 0);
  NewObjectArg target;
  ReadNewObjectArg(L, 1, &target);
  const ObjectID brush = IDArgAt(L, 2);
  AnimLoadRequest r;
  ReadGridArgs(L, 3, &r);
  if (!target.arg.automatic)
    if (int32_t e = FreeAnimChecked(L, OldObjectID(target), false)) return e;
  // The request points at locals of this function, so it is only valid during the call below. The
  // new object's id is reported from the same target.id.
  r.id = &target.id;
  r.sourceID = &brush;
  r.sourceKind = ANIMSOURCE_PICTURE;
  r.targetKind = ANIMTARGET_ANIM;
  r.cutMode = 7;
  AnimObject* a = nullptr;
  if (int32_t e = CreateAnimFromFrames(L, &r, &a)) return e;
  return PushNewObjectResult(L, target);
}

int32_t CopyAnimCommand(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const ObjectID source = IDArgAt(L, 1);
  NewObjectArg target;
  ReadNewObjectArg(L, 2, &target);
  // Copying an anim onto its own id is refused because the next step frees the target, which would
  // destroy the source before it is looked up.
  if (!target.arg.automatic && source == OldObjectID(target)) return ERR_WRONGUSAGE;
  if (!target.arg.automatic)
    if (int32_t e = FreeAnimChecked(L, OldObjectID(target), false)) return e;
  AnimObject* a = nullptr;
  if (int32_t e = GetAnimByID(L, source, &a, 0)) return e;
  AnimObject* copy = nullptr;
  if (int32_t e = CopyAnimData(L, a, &target.id, &copy)) return e;
  return PushNewObjectResult(L, target);
}

int32_t FreeAnimCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  return FreeAnimChecked(L, IDArgAt(L, 1), true);
}

// Scales an anim in one of two ways: a disk anim only records the new size and mode, while a
// memory anim has all its frames rescaled now.
int32_t ScaleAnimCommand(VMState* L) {
  CheckArgs(L, 3, 4, 0, 0);
  const ObjectID id = IDArgAt(L, 1);
  // The selected anim may not change size or frames while it is the output target;
  // ModifyAnimFrames applies the same rule.
  if (IsSelectedObject(OBJ_ANIM, id)) return ERR_MODIFYAANIM;
  AnimObject* a = nullptr;
  if (int32_t e = GetAnimByID(L, id, &a, ANIM_MODIFY)) return e;
  int32_t w = 0, h = 0;
  if (int32_t e = ScaleSizeArgs(L, 2, a->width, a->height, &w, &h)) return e;
  const int32_t smooth = OptionalIntegerArg(L, 4, 0);
  // With an unchanged size nothing happens at all, so a new smooth value is not stored either.
  if (w == a->width && h == a->height) return 0;
  // A disk anim's frames are scaled one at a time as they are shown; a
  // memory anim holds all of them at the new size, refused before any is.
  if (int32_t e = FrameListSizeError(w, h, a->fromDisk ? 1 : a->frameCount)) return e;
  // sourceWidth and sourceHeight stay as they were here, whereas a memory anim moves them along
  // with its new frames.
  if (a->fromDisk) {
    a->width = w;
    a->height = h;
    a->smoothScale = smooth;
    return 0;
  }
  // Every frame is scaled before any is replaced, so a failure leaves the
  // anim as it was.
  FrameArrays scaled;
  // Allocate also makes raw frame and delay arrays. They are not used here and go with the
  // destructor; the anim keeps its own delays.
  if (!scaled.Allocate(a->frameCount)) return ERR_MEM;
  for (int32_t i = 0; i < a->frameCount; ++i) {
    if (!a->bitmaps[i]) return ERR_BITMAP;
    // A mask or alpha plane is requested only where the old frame has one, so frames without them
    // stay without them after the swap.
    if (int32_t e = ScaleBitmap(a->bitmaps[i], a->masks[i], a->alphas[i], 0, 0, nullptr, a->width, a->height, w, h,
                                smooth, nullptr, &scaled.bitmaps[i], a->masks[i] ? &scaled.masks[i] : nullptr,
                                a->alphas[i] ? &scaled.alphas[i] : nullptr))
      return e;
  }
  // Swapping hands the old planes to scaled, whose destructor then deletes them. Nothing in this
  // loop can fail, so the anim never ends up with frames of mixed sizes.
  for (int32_t i = 0; i < a->frameCount; ++i) {
    std::swap(a->bitmaps[i], scaled.bitmaps[i]);
    std::swap(a->masks[i], scaled.masks[i]);
    std::swap(a->alphas[i], scaled.alphas[i]);
  }
  // Size and source size must both follow, since the scaled frames are now the only ones the anim
  // has.
  a->width = a->sourceWidth = w;
  a->height = a->sourceHeight = h;
  a->smoothScale = smooth;
  return 0;
}

// Refuses the selected anim before handing over to ModifyAnimFramesCore; a missing position is
// passed as 0.
int32_t ModifyAnimFramesCommand(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  const ObjectID id = IDArgAt(L, 1);
  const int32_t count = IntegerArg(L, 2);
  const int32_t position = OptionalIntegerArg(L, 3, 0);
  if (IsSelectedObject(OBJ_ANIM, id)) return ERR_MODIFYAANIM;
  return ModifyAnimFramesCore(L, id, count, position, false);
}

// Frames count from 1 for the script, so frame 3 writes delays[2]. A delay of 0 is accepted.
// Negative ones are refused, which keeps scripts from writing the -1 that AllocateDelays fills in.
int32_t SetAnimFrameDelayCommand(VMState* L) {
  CheckArgs(L, 3, 3, 0, 0);
  AnimObject* a = nullptr;
  if (int32_t e = GetAnimByID(L, IDArgAt(L, 1), &a, 0)) return e;
  const int32_t frame = IntegerArg(L, 2);
  const int32_t delay = IntegerArg(L, 3);
  if (delay < 0) return ERR_WRONGUSAGE;
  if (frame < 1 || frame > a->frameCount) return ERR_ANIMFRAME;
  a->delays[frame - 1] = delay;
  return 0;
}

// Turns one frame of an anim into a new brush. An old brush under an explicit id is freed before
// the anim is looked up and the frame number checked.
int32_t GetAnimFrameCommand(VMState* L) {
  CheckArgs(L, 3, 3, 0, 0);
  NewObjectArg target;
  ReadNewObjectArg(L, 1, &target);
  const int32_t frame = IntegerArg(L, 2);
  const ObjectID id = IDArgAt(L, 3);
  if (!target.arg.automatic)
    if (int32_t e = FreeBrushByID(L, OldObjectID(target), false)) return e;
  AnimObject* a = nullptr;
  if (int32_t e = GetAnimByID(L, id, &a, 0)) return e;
  if (frame < 1 || frame > a->frameCount) return ERR_ANIMFRAME;
  FrameTriple t;
  // Used for memory and disk anims alike. It fills t, so the planes are deleted by t unless
  // AddBrush succeeds and they are cleared below.
  if (int32_t e = LoadAnimDiskFrame(a, frame - 1, true, false, &t.bitmap, &t.mask, &t.alpha)) return e;
  if (int32_t e = AddBrush(&target.id, IMAGETYPE_RASTER, a->width, a->height, a->width, 0, nullptr, t.bitmap,
                           a->transparentColor, t.mask, t.alpha, nullptr, nullptr))
    return e;
  t.bitmap = t.mask = t.alpha = nullptr;
  return PushNewObjectResult(L, target);
}

int32_t DisplayAnimFrameCommand(VMState* L) {
  CheckArgs(L, 4, 5, 0, 0);
  const ObjectID id = IDArgAt(L, 1);
  const int32_t x = IntegerArg(L, 2), y = IntegerArg(L, 3);
  const int32_t frame = IntegerArg(L, 4);
  // The script's frame counts from 1 and the drawing core's from 0, so 3 goes in as 2. No range
  // check comes first, and a plain frame - 1 would overflow for INT32_MIN.
  return DrawObjectFrameCore(L, OBJ_ANIM, id, AddClamped(frame, -1), 0, 0, x, y, 0, 0, 5, nullptr, nullptr, 0,
                             nullptr);
}

// Passes the frame number on as the script gave it, without the shift to 0 that DisplayAnimFrame
// makes. The two optional arguments default to 0.
int32_t SelectAnimCommand(VMState* L) {
  CheckArgs(L, 2, 4, 0, 0);
  const ObjectID id = IDArgAt(L, 1);
  const int32_t frame = IntegerArg(L, 2);
  return SelectOutputTarget(L, OBJ_ANIM, id, OUTPUT_SELECTION, frame, OptionalIntegerArg(L, 3, 0),
                            OptionalIntegerArg(L, 4, 0));
}

// In the order of registration.
const CommandEntry kAnimCommands[] = {
    {"LoadAnim", LoadAnimCommand},
    {"LoadAnimFrame", LoadAnimFrameCommand},
    {"IsAnim", IsAnimCommand},
    {"CreateAnim", CreateAnimCommand},
    {"CopyAnim", CopyAnimCommand},
    {"FreeAnim", FreeAnimCommand},
    {"ScaleAnim", ScaleAnimCommand},
    {"ModifyAnimFrames", ModifyAnimFramesCommand},
    {"SetAnimFrameDelay", SetAnimFrameDelayCommand},
    {"GetAnimFrame", GetAnimFrameCommand},
    {"DisplayAnimFrame", DisplayAnimFrameCommand},
    {"SelectAnim", SelectAnimCommand},
    {"PlayAnim", PlayAnimCommand},
    {"PlayAnimDisk", PlayAnimDiskCommand},
    {"BeginAnimStream", BeginAnimStreamCommand},
    {"WriteAnimFrame", WriteAnimFrameCommand},
    {"FinishAnimStream", FinishAnimStreamCommand},
    {"SaveAnim", SaveAnimCommand},
    {nullptr, nullptr},
};

// Scripts use these for the deinterlace field of the options table, whose number LoadAnimFrame
// passes unchanged to OpenAnimFile.
const ConstantEntry kAnimConstants[] = {
    {"DEINTERLACE_DEFAULT", nullptr, DEINTERLACE_DEFAULT},
    {"DEINTERLACE_DOUBLE", nullptr, DEINTERLACE_DOUBLE},
    {nullptr, nullptr, 0},
};

// Answers the attribute queries for OBJ_ANIM once OpenAnimLib has installed it; the anim's id and
// the optional parameter sit at fixed argument positions.
int32_t AnimAttribute(VMState* L, int32_t attribute) {
  AnimObject* a = nullptr;
  if (int32_t e = GetAnimByID(L, IDArgAt(L, kAttributeIDArg), &a, ANIM_PENDING)) return e;
  switch (attribute) {
    case ATTRWIDTH: return PushOne(L, a->width);
    case ATTRHEIGHT: return PushOne(L, a->height);
    case ATTRTRANSPARENTCOLOR: return PushOne(L, a->transparentColor);
    case ATTRNUMFRAMES: return PushOne(L, a->frameCount);
    // The first frame stands for the whole anim. A disk anim answers false before its arrays are
    // touched, as it may have none.
    case ATTRHASMASK: return PushBool(L, !a->fromDisk && a->masks[0] != nullptr);
    case ATTRHASALPHA: return PushBool(L, !a->fromDisk && a->alphas[0] != nullptr);
    case ATTRFRAMEDELAY: {
      // A missing frame number becomes 0 and fails the range check, so this attribute in effect
      // requires one.
      const int32_t frame = OptionalIntegerArg(L, kAttributeParameterArg, 0);
      if (frame < 1 || frame > a->frameCount) return ERR_ANIMFRAME;
      return PushOne(L, GetAnimFrameDelay(a, frame - 1));
    }
    case ATTRLOADER: return PushText(L, GetImageLoaderName(a->loader));
    default: return ERR_UNKNOWNATTR;
  }
}

// Anims whose free waits for the layers that show them are gone for the
// script.
int32_t CountScriptAnims() {
  // The predicate picks the anims to leave out of the count, not those to include.
  return CountScriptObjects<AnimObject>(*AnimListHead(), [](const AnimObject& a) { return a.pendingFree != 0; });
}

}  // namespace

// Sets up the group for a VM state. Anims and anim streams are separate object lists and both are
// registered. An error returns at once, before the attribute answerer, the counter and
// InstallAnimAccess are reached.
int32_t OpenAnimLib(VMState* L) {
  if (int32_t e = RegisterGroup(L, "anim", kAnimCommands)) return e;
  RegisterConstants(L, kAnimConstants, 0);
  if (int32_t e = RegisterObjectList(AnimListHead())) return e;
  if (int32_t e = RegisterObjectList(AnimStreamListHead())) return e;
  SetAttributeAnswerer(OBJ_ANIM, AnimAttribute);
  SetObjectCounter(OBJ_ANIM, CountScriptAnims);
  InstallAnimAccess();
  return 0;
}

}  // namespace ov
