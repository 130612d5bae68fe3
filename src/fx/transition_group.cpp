/*
 * Turns script calls into transition requests and runs them. A command that draws wipes a
 * TransitionFxState in its own stack frame, fills in the target object, lets an option table or
 * positional arguments set the effect, and hands the request to the driver through RunWithRepeat.
 * The wipe has to come first, because the later steps rely on zero in the fields they leave alone.
 * Failures found while reading the arguments return before the driver is reached.
 */
#include "fx/transition_group.h"

#include <cstring>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/group_registration.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "fx/fx_driver.h"
#include "fx/fx_effect_choice.h"
#include "fx/fx_effects.h"
#include "fx/fx_options.h"
#include "fx/fx_state.h"
#include "layers/layer_engine_core.h"
#include "layers/layer_model.h"
#include "pictures/bgpic_commands.h"
#include "pictures/bgpic_record.h"
#include "pictures/brush_record.h"
#include "pictures/output_target.h"
#include "runtime/error_codes.h"
#include "runtime/object_header.h"
#include "vm/vm.h"

namespace ov {

namespace {

// Put into bgpicX and bgpicY before the options are read, so a call with positional arguments,
// which reads no x or y, still carries it.
constexpr int32_t kNotGiven = 99999;

// Runs the request again as long as the driver asks for it (the output
// changed size under a synchronous run).
int32_t RunWithRepeat(TransitionFxState* request) {
  int32_t result = 0;
  do {
    // Cleared before each run; otherwise a request to repeat left by the previous pass would keep
    // the loop going. An error ends the loop even when repeat is set.
    request->repeat = 0;
    result = RunTransitionFx(request);
  } while (result == 0 && request->repeat != 0);
  return result;
}

void NewRequest(VMState* L, int32_t type, TransitionFxState* request) {
  // Must precede every other write to the request. Fields a command does not set, such as layers
  // or bgpicEmu, are then zero, which the tests further down read as switched off.
  std::memset(static_cast<void*>(request), 0, sizeof(TransitionFxState));
  request->vm = L;
  request->requestType = type;
}

// The table counts only as the last argument: with position 2 and three arguments on the stack
// this is false, and the arguments are read by position.
bool TableAt(VMState* L, int position) { return VMGetTop(L) == position && VMGetType(L, position) == VT_TABLE; }

// The effect, speed and parameter: from the option table at `position`, or
// from the arguments there and after. Answers whether a table was read.
bool ReadEffectArgs(VMState* L, int position, TransitionFxState* request) {
  const bool table = TableAt(L, position);
  // Without a table the index is one past the last argument, where the stack holds nothing. The
  // call comes before the positional reads so that effect, step and parameter from the arguments
  // have the last word.
  ParseFxOptions(L, table ? position : VMGetTop(L) + 1, request);
  if (table) return true;
  request->effect = OptionalIntegerArg(L, position, RANDOMEFFECT);
  request->step = OptionalIntegerArg(L, position + 1, -1);
  request->parameter = OptionalIntegerArg(L, position + 2, RANDOMPARAMETER);
  return false;
}

int32_t ReadLayerArg(VMState* L, TransitionFxState* request) {
  int32_t position = 0;
  if (int32_t e = GetLayerArg(L, 1, CurrentOutputTarget(), &position)) return e;
  // A null pointer beside the number makes this a numeric identifier: the layer's position in the
  // current output target.
  request->object = ObjectID{position, nullptr};
  return 0;
}

int32_t ShowHideLayer(VMState* L, int32_t type) {
  CheckArgs(L, 1, 4, 0, 0);
  TransitionFxState request;
  NewRequest(L, type, &request);
  // Showing runs forward; hiding and removing both run reversed.
  request.reverse = type == FX_REQUEST_LAYER ? 0 : 1;
  if (int32_t e = ReadLayerArg(L, &request)) return e;
  if (ReadEffectArgs(L, 2, &request)) {
    GetTableIntField(L, 2, "bgpicemu", &request.bgpicEmu, nullptr);
    if (request.bgpicEmu != 0) {
      VMPushString(L, "bgpic");
      // The lookup replaces the pushed key with the field's value, so exactly one entry is left to
      // pop on either path.
      VMGetTable(L, 2);
      if (VMGetType(L, -1) == VT_NIL) {
        VMPop(L, 1);
        return ERR_MISSINGPARAMTR;
      }
      ObjectID id;
      GetObjectIDArg(&id, L, VMGetTop(L));
      // The value is popped before the picture is looked up, so the error return below leaves the
      // stack as it was.
      VMPop(L, 1);
      if (int32_t e = GetBGPic(L, id, &request.emuBGPic, 0)) return e;
      request.emuBGPic->layers_changed = 0;
    }
  }
  return RunWithRepeat(&request);
}

int32_t DisplayTransitionFXCommand(VMState* L) {
  CheckArgs(L, 1, 4, 0, 0);
  TransitionFxState request;
  NewRequest(L, FX_REQUEST_BGPIC, &request);
  GetObjectIDArg(&request.object, L, 1);
  request.bgpicX = request.bgpicY = kNotGiven;
  if (ReadEffectArgs(L, 2, &request)) {
    // Refused before the run, so nothing has been drawn when the error is returned.
    if (request.async != 0) return ERR_WRONGUSAGE;
    GetTableIntField(L, 2, "x", &request.bgpicX, nullptr);
    GetTableIntField(L, 2, "y", &request.bgpicY, nullptr);
  }
  return RunWithRepeat(&request);
}

int32_t ShowLayerFXCommand(VMState* L) { return ShowHideLayer(L, FX_REQUEST_LAYER); }
int32_t HideLayerFXCommand(VMState* L) { return ShowHideLayer(L, FX_REQUEST_HIDELAYER); }
int32_t RemoveLayerFXCommand(VMState* L) { return ShowHideLayer(L, FX_REQUEST_REMOVELAYER); }

int32_t DisplayObjectPartFx(VMState* L, int32_t type) {
  CheckArgs(L, 3, 6, 0, 0);
  TransitionFxState request;
  NewRequest(L, type, &request);
  GetObjectIDArg(&request.object, L, 1);
  const int32_t x = NumberToInt32(CheckArgNumber(L, 2)), y = NumberToInt32(CheckArgNumber(L, 3));
  request.x = x;
  request.y = y;
  // Effect, step and parameter are arguments 4 to 6 here, after the object and its position.
  ReadEffectArgs(L, 4, &request);
  return RunWithRepeat(&request);
}

int32_t DisplayBrushFXCommand(VMState* L) { return DisplayObjectPartFx(L, FX_REQUEST_BRUSH); }
int32_t DisplayTextObjectFXCommand(VMState* L) { return DisplayObjectPartFx(L, FX_REQUEST_TEXTOBJECT); }

int32_t DisplayBGPicPartFXCommand(VMState* L) {
  CheckArgs(L, 5, 11, 0, 0);
  TransitionFxState request;
  NewRequest(L, FX_REQUEST_BGPICPART, &request);
  GetObjectIDArg(&request.object, L, 1);
  request.partX = NumberToInt32(CheckArgNumber(L, 2));
  request.partY = NumberToInt32(CheckArgNumber(L, 3));
  request.width = NumberToInt32(CheckArgNumber(L, 4));
  request.height = NumberToInt32(CheckArgNumber(L, 5));
  // The destination defaults to the part's own place in the picture. It is set before the options
  // are read because the table form skips the positional reads below.
  request.x = request.partX;
  request.y = request.partY;
  if (!ReadEffectArgs(L, 6, &request)) {
    request.x = OptionalIntegerArg(L, 9, request.partX);
    request.y = OptionalIntegerArg(L, 10, request.partY);
    request.layers = OptionalIntegerArg(L, 11, 0);
  }
  // Tested after both argument forms have been read, so it holds for a layers value from either.
  if (request.layers != 0 && (CurrentDisplay == nullptr || CurrentDisplay->layers_on == 0)) return ERR_WRONGUSAGE;
  return RunWithRepeat(&request);
}

// The level-th layer from the top that was made for the object.
int32_t FindUndoLayer(int32_t type, const ObjectID& id, int32_t level, int32_t* index) {
  const BGPic* target = CurrentOutputTarget();
  int32_t n = target != nullptr ? CountLayers(target) : 0;
  // Walks down from the top layer with n as the current layer's position, starting at the layer
  // count. With five layers, matches at 5 and 2 and level 2, the match at 5 lowers level to 1 and
  // the one at 2 lowers it to 0, so index becomes 2. A level of 0 or less, or no target, skips the
  // loop and gives ERR_FINDARRAY.
  for (ovLayer* l = target != nullptr ? LastLayer(target) : nullptr; l != nullptr && level > 0; l = PrevLayer(l), --n) {
    // The order of the tests matters: level drops only for a layer whose type and identifier both
    // match.
    if (l->type == type && l->createdFrom == id && --level == 0) {
      *index = n;
      return 0;
    }
  }
  return ERR_FINDARRAY;
}

int32_t UndoFXCommand(VMState* L) {
  CheckArgs(L, 2, 6, 0, 0);
  TransitionFxState request;
  NewRequest(L, FX_REQUEST_REMOVELAYER, &request);
  request.reverse = 1;
  request.undoType = NumberToInt32(CheckArgNumber(L, 1));
  ObjectID id;
  GetObjectIDArg(&id, L, 2);
  // In the positional form the level follows the three effect arguments and defaults to 1, the
  // topmost match.
  if (!ReadEffectArgs(L, 3, &request)) request.undoLevel = OptionalIntegerArg(L, 6, 1);
  if (CurrentDisplay == nullptr || CurrentDisplay->layers_on == 0) return ERR_NOLAYERS;
  int32_t index = 0;
  if (int32_t e = FindUndoLayer(request.undoType, id, request.undoLevel, &index)) return e;
  // From here the request names the layer by position; the type and identifier served the search.
  request.object = ObjectID{index, nullptr};
  return RunWithRepeat(&request);
}

int32_t ClearScreenCommand(VMState* L) {
  CheckArgs(L, 1, 4, 0, 0);
  TransitionFxState request;
  NewRequest(L, FX_REQUEST_BGPIC, &request);
  const int32_t effect = NumberToInt32(CheckArgNumber(L, 1));
  const uint32_t colour = OptionalColourArg(L, 2, 0);
  if (TableAt(L, 3)) {
    ParseFxOptions(L, 3, &request);
    // The picture exists only for the length of this call.
    if (request.async != 0) return ERR_WRONGUSAGE;
  } else {
    ParseFxOptions(L, VMGetTop(L) + 1, &request);
    request.step = OptionalIntegerArg(L, 3, -1);
    request.parameter = OptionalIntegerArg(L, 4, RANDOMPARAMETER);
  }
  // Stored after ParseFxOptions, which works on the same request, so the first argument decides
  // the effect.
  request.effect = effect;
  request.bgpicX = request.bgpicY = kNotGiven;
  const BGPic* target = CurrentOutputTarget();
  // Without a display or target there is no size for a colour picture, so the request goes to the
  // driver with its object still zero.
  if (CurrentDisplay == nullptr || target == nullptr) return RunWithRepeat(&request);
  // Any pointer asks for an automatic identifier: the picture's address.
  ObjectID id{0, &request};
  if (int32_t e = CreateColorBGPic(&id, target->display_width, target->display_height, colour)) return e;
  request.object = id;
  const int32_t result = RunWithRepeat(&request);
  // Frees the picture whether the run succeeded or failed; the result was saved first so that it
  // can still be returned.
  FreeBGPicObject(L, id, false);
  return result;
}

int32_t GetRandomFXCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const int32_t layerSafe = NumberToInt32(CheckArgNumber(L, 1));
  VMPushNumber(L, PickRandomEffect(layerSafe != 0));
  return 1;
}

// The pair of nulls ends the table, so new commands go above it.
const CommandEntry kTransitionfxCommands[] = {
    {"DisplayBrushFX", DisplayBrushFXCommand},
    {"DisplayTextObjectFX", DisplayTextObjectFXCommand},
    {"DisplayTransitionFX", DisplayTransitionFXCommand},
    {"DisplayBGPicPartFX", DisplayBGPicPartFXCommand},
    {"UndoFX", UndoFXCommand},
    {"ShowLayerFX", ShowLayerFXCommand},
    {"HideLayerFX", HideLayerFXCommand},
    {"RemoveLayerFX", RemoveLayerFXCommand},
    {"GetRandomFX", GetRandomFXCommand},
    {"ClearScreen", ClearScreenCommand},
    {nullptr, nullptr},
};

}  // namespace

int32_t OpenTransitionFxLib(VMState* L) {
  // The constants are registered only once the commands are in place.
  if (int32_t e = RegisterGroup(L, "transitionfx", kTransitionfxCommands)) return e;
  RegisterConstants(L, FxConstants().data(), 0);
  return 0;
}

}  // namespace ov
