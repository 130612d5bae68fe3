// The moveobject command group: five commands over one argument parser and
// the motion engine.
#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/group_registration.h"
#include "layers/layer_engine_core.h"
#include "layers/layer_groups.h"
#include "layers/motion_engine.h"
#include "os/os_memory.h"
#include "pictures/output_target.h"
#include "vm/vm.h"

namespace ov {

namespace {

// The value goes through NumberToInt32, so positions, speeds and effects reach the context as
// whole numbers.
int32_t Truncated(VMState* L, int n) { return NumberToInt32(CheckArgNumber(L, n)); }

// Fills a context on the stack first, so an argument error returned on the way leaves nothing to
// free. The effect stays 0, MOVEFX_STRAIGHT, from the zeroing unless the script gives one.
int32_t ParseMoveArgs(VMState* L, int32_t type) {
  const bool animated = type == OBJ_ANIM || type == OBJ_SPRITE;
  CheckArgs(L, 5, animated ? 8 : 7, 0, 0);
  MoveContext c{};
  c.vm = L;
  c.objectType = type;
  c.x = Truncated(L, 2);
  c.y = Truncated(L, 3);
  c.targetX = Truncated(L, 4);
  c.targetY = Truncated(L, 5);
  if (type == OBJ_LAYER) {
    if (int32_t e = GetLayerArg(L, 1, CurrentOutputTarget(), &c.objectID.number)) return e;
  } else {
    GetObjectIDArg(&c.objectID, L, 1);
  }
  // -1 asks for normal speed. Both are set before the optional arguments are read, so a call that
  // leaves them out keeps this value.
  c.stepX = -1;
  c.animSpeed = -1;
  const int top = VMGetTop(L);
  // The table form applies when the table is the sixth and last argument.
  if (top == 6 && VMGetType(L, 6) == VT_TABLE) {
    GetTableIntField(L, 6, "fx", &c.effect, nullptr);
    GetTableIntField(L, 6, "speed", &c.stepX, nullptr);
    GetTableIntField(L, 6, "animspeed", &c.animSpeed, nullptr);
    GetTableIntField(L, 6, "async", &c.async, nullptr);
  } else {
    // The seventh argument depends on the type: with 4 and 1 as sixth and seventh, MoveBrush gets
    // stepX 4 and effect 1, MOVEFX_BOUNCE, while MoveAnim gets stepX 4 and animSpeed 1. With eight
    // the order is speed, anim speed, effect.
    if (top == 8) {
      c.effect = Truncated(L, 8);
      c.animSpeed = Truncated(L, 7);
    } else if (top == 7) {
      (animated ? c.animSpeed : c.effect) = Truncated(L, 7);
    }
    if (top >= 6) c.stepX = Truncated(L, 6);
  }
  // RunMoveObject takes the context over and may keep it as an asynchronous draw object after this
  // call returns, so it has to live on the heap.
  auto* context = static_cast<MoveContext*>(OSAlloc(sizeof(MoveContext), 1));
  if (!context) return ERR_MEM;
  *context = c;
  return RunMoveObject(context);
}

int32_t MoveBrush(VMState* L) { return ParseMoveArgs(L, OBJ_BRUSH); }
int32_t MoveAnim(VMState* L) { return ParseMoveArgs(L, OBJ_ANIM); }
int32_t MoveTextObject(VMState* L) { return ParseMoveArgs(L, OBJ_TEXTOBJECT); }
int32_t MoveLayer(VMState* L) { return ParseMoveArgs(L, OBJ_LAYER); }
int32_t MoveSprite(VMState* L) { return ParseMoveArgs(L, OBJ_SPRITE); }

const CommandEntry kMoveobjectCommands[] = {
    {"MoveBrush", MoveBrush},   {"MoveAnim", MoveAnim},     {"MoveTextObject", MoveTextObject},
    {"MoveLayer", MoveLayer},   {"MoveSprite", MoveSprite}, {nullptr, nullptr},
};

const ConstantEntry kMoveConstants[] = {
    {"BOUNCE", nullptr, MOVEFX_BOUNCE},         {"SMOOTHOUT", nullptr, MOVEFX_SMOOTHOUT},
    {"DAMPED", nullptr, MOVEFX_DAMPED},         {"SINE", nullptr, MOVEFX_SINE},
    {"BIGSINE", nullptr, MOVEFX_BIGSINE},       {"LOWERCURVE", nullptr, MOVEFX_LOWERCURVE},
    {"UPPERCURVE", nullptr, MOVEFX_UPPERCURVE}, {nullptr, nullptr, 0},
};

}  // namespace

int32_t OpenMoveObjectLib(VMState* L) {
  if (int32_t e = RegisterGroup(L, "moveobject", kMoveobjectCommands)) return e;
  RegisterConstants(L, kMoveConstants, 0);
  return 0;
}

}  // namespace ov
