/*
 * Puts clickable regions into two separate stores and reads input state from the current display.
 * Legacy buttons and key handlers are event areas found by kind and identifier, while the newer
 * buttons form a linked list belonging to the background picture that the current display draws
 * into. Each command checks its arguments first, then returns an error code or the number of
 * values it pushed. Button handlers and user values are held as registry references, so a button's
 * arguments are checked in full before references are taken.
 */
#include "display/button_commands.h"

#include <cstring>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/event_queue.h"
#include "display/display_list.h"
#include "display/display_primitives.h"
#include "display/event_buttons.h"
#include "graphics/geometry.h"
#include "os/os_memory.h"
#include "runtime/int_range.h"
#include "runtime/console.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

// The three areas a legacy button is made of.
constexpr uint32_t kButtonAreaKinds[] = {AREA_ONBUTTONOVER, AREA_ONBUTTONCLICK, AREA_ONBUTTONRIGHTCLICK};

// The button handler keys, in the order of the record's handler slots.
constexpr const char* kButtonHandlerKeys[BUTTON_HANDLER_COUNT] = {
    "onmouseover", "onmouseout", "onmousedown", "onmouseup",
    "onrightmousedown", "onrightmouseup", "onmidmousedown", "onmidmouseup"};

struct Corners {
  int32_t x1, y1, x2, y2;
};

// Argument 1 is the identifier, so the corners start at 2. A braced list is evaluated from left to
// right, which keeps the checks in argument order.
Corners CornerArgs(VMState* L) {
  return {CheckArgInteger(L, 2), CheckArgInteger(L, 3), CheckArgInteger(L, 4), CheckArgInteger(L, 5)};
}

// A flag argument: a boolean, or a number that is non-zero.
uint32_t FlagArg(VMState* L, int n) {
  // Booleans are dealt with first, so they never reach the integer check below.
  if (VMGetType(L, n) == VT_BOOLEAN) return VMToBoolean(L, n) ? 1 : 0;
  return CheckArgInteger(L, n) != 0 ? 1 : 0;
}

// The button list of the picture the current display draws into: null
// with ERR_BGPICBUTTON when drawing goes neither to the display nor to a
// background picture.
ovBGPicButton** OutputButtonList(int32_t* error, BGPic** picture_out = nullptr) {
  *error = ERR_BGPICBUTTON;
  // The error is set before the checks, so each early return already carries it; it is cleared
  // only once the list is known. The answer is the address of the list head rather than the first
  // button, because callers must be able to put a new button in front. An empty list is therefore
  // a success.
  Display* display = CurrentDisplay;
  if (display == nullptr || (display->output_kind != OUTPUT_DISPLAY && display->output_kind != OUTPUT_BGPIC)) {
    return nullptr;
  }
  const ButtonServices& services = GetButtonServices();
  if (services.output_picture == nullptr || services.picture_buttons == nullptr) return nullptr;
  BGPic* picture = services.output_picture(display);
  if (picture == nullptr) return nullptr;
  ovBGPicButton** list = services.picture_buttons(picture);
  if (list == nullptr) return nullptr;
  if (picture_out != nullptr) *picture_out = picture;
  *error = 0;
  return list;
}

ovBGPicButton* FindButton(ovBGPicButton* list, const ObjectID& id) {
  for (ovBGPicButton* button = list; button != nullptr; button = button->next) {
    if (button->id == id) return button;
  }
  return nullptr;
}

int32_t ButtonNotFound(const ObjectID& id) {
  // An automatic identifier is a pointer and has no number to show, so it gets a different error
  // and the error number is left alone.
  if (id.IsAutomatic()) return ERR_FINDARRAY;
  SetErrorNumber(id.number);
  return ERR_FINDBUTTON;
}

// DeleteButton, EnableButton and DisableButton find their button alike.
int32_t ButtonArg(VMState* L, ovBGPicButton*** list_out, ovBGPicButton** button_out) {
  // Both outputs are written only on success; after an error the caller's pointers are unchanged
  // and must not be used.
  CheckArgs(L, 1, 1, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  int32_t error = 0;
  ovBGPicButton** list = OutputButtonList(&error);
  if (list == nullptr) return error;
  ovBGPicButton* button = FindButton(*list, id);
  if (button == nullptr) return ButtonNotFound(id);
  *list_out = list;
  *button_out = button;
  return 0;
}

int32_t SetButtonEnabled(VMState* L, uint32_t enabled) {
  ovBGPicButton** list = nullptr;
  ovBGPicButton* button = nullptr;
  if (int32_t error = ButtonArg(L, &list, &button)) return error;
  button->enabled = enabled;
  // The pressed marks are cleared when enabling as well as when disabling, so a press begun before
  // the switch does not carry over it.
  button->down[MOUSE_LEFT] = button->down[MOUSE_RIGHT] = button->down[MOUSE_MIDDLE] = 0;
  return 0;
}

// Reads the eight handler keys of the table at `index`: every value must be
// nil or a function. Answers the number of functions; references them only
// when `references` is given.
int32_t ReadButtonHandlers(VMState* L, int index, int32_t* references) {
  // The table index must be counted from the stack bottom: the key pushed in each round would
  // shift an index counted from the top. Each round leaves the stack as it found it.
  int32_t found = 0;
  for (int slot = 0; slot < BUTTON_HANDLER_COUNT; ++slot) {
    VMPushString(L, kButtonHandlerKeys[slot]);
    VMRawGet(L, index);
    const int type = VMGetType(L, -1);
    if (type == VT_NIL) {
      VMPop(L, 1);
      // Slots without a function are marked too, so after a full pass with an array no slot is
      // left unset.
      if (references != nullptr) references[slot] = kNoReference;
      continue;
    }
    if (type != VT_FUNCTION) {
      VMPop(L, 1);
      SetErrorNumber(index);
      return -1;
    }
    ++found;
    if (references != nullptr) {
      // Taking the reference also removes the function from the stack, which is why only the other
      // branch pops.
      references[slot] = VMRef(L, PSEUDO_REGISTRY);
    } else {
      VMPop(L, 1);
    }
  }
  return found;
}

int32_t SetEventSwitch(VMState* L, uint32_t on) {
  CheckArgs(L, 2, 2, 0, 0);
  const int32_t kind = CheckArgInteger(L, 1);
  const int32_t id = CheckArgInteger(L, 2);
  LegacyEventState& legacy = LegacyEvents();
  // A kind can act at two levels: on a switch for the whole kind, and below on the single area
  // with this kind and identifier. Kinds 11 to 14 use switches 0 to 3, so kind 12 sets
  // all_switches[1]. A kind that matches neither level is accepted without an error.
  if (kind == AREA_CLOSEWINDOW) {
    if (CurrentDisplay != nullptr) CurrentDisplay->close_handler_set = on;
  } else if (kind >= 11 && kind <= 14) {
    legacy.all_switches[kind - 11] = on;
  }
  if (EventArea* area = FindEventArea(static_cast<uint32_t>(kind), id)) area->enabled = on;
  return 0;
}

int32_t PushNumber(VMState* L, double value) {
  VMPushNumber(L, value);
  return 1;
}

int32_t MouseButtonState(VMState* L, int button) {
  CheckArgs(L, 0, 0, 0, 0);
  const Display* display = CurrentDisplay;
  // Without a current display the button counts as not pressed.
  return PushNumber(L, display != nullptr ? display->button_states[button] : 0);
}

}  // namespace

int32_t EvtCreateButton(VMState* L) {
  CheckArgs(L, 5, 5, 0, 0);
  const int32_t id = CheckArgInteger(L, 1);
  const Corners c = CornerArgs(L);
  // One legacy button is stored as three areas that share its identifier and corners. Changing and
  // removing must go through the same three kinds, or parts of the button would be left behind.
  for (uint32_t kind : kButtonAreaKinds) AddEventArea(kind, id, c.x1, c.y1, c.x2, c.y2, nullptr);
  return 0;
}

int32_t EvtModifyButton(VMState* L) {
  CheckArgs(L, 5, 5, 0, 0);
  const int32_t id = CheckArgInteger(L, 1);
  const Corners c = CornerArgs(L);
  for (uint32_t kind : kButtonAreaKinds) ChangeEventArea(kind, id, c.x1, c.y1, c.x2, c.y2, nullptr);
  return 0;
}

int32_t EvtRemoveButton(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const int32_t id = CheckArgInteger(L, 1);
  for (uint32_t kind : kButtonAreaKinds) RemoveEventArea(kind, id);
  return 0;
}

int32_t EvtCreateKeyDown(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const int32_t id = CheckArgInteger(L, 1);
  const char* key = CheckArgString(L, 2, nullptr);
  // A key area has no position, so its corners are zero and the key text is what sets it apart.
  // The result of adding it becomes the result of the command.
  return AddEventArea(AREA_ONKEYDOWN, id, 0, 0, 0, 0, key);
}

int32_t EvtModifyKeyDown(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const int32_t id = CheckArgInteger(L, 1);
  const char* key = CheckArgString(L, 2, nullptr);
  return ChangeEventArea(AREA_ONKEYDOWN, id, 0, 0, 0, 0, key);
}

int32_t EvtRemoveKeyDown(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  RemoveEventArea(AREA_ONKEYDOWN, CheckArgInteger(L, 1));
  return 0;
}

int32_t EvtClearEvents(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  FreeEventAreas();
  return 0;
}

int32_t EvtDisableEvent(VMState* L) { return SetEventSwitch(L, 0); }
int32_t EvtEnableEvent(VMState* L) { return SetEventSwitch(L, 1); }

int32_t EvtGetEventCode(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  return PushNumber(L, LegacyEvents().event_code);
}

int32_t EvtBreakWhileMouseOn(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  // Only the record of the area under the pointer is forgotten; the area itself stays in place.
  LegacyEvents().over_area = nullptr;
  return 0;
}

int32_t EvtMakeButton(VMState* L) {
  // The layout depends on the type. A layer button takes layer, two flags and the handler table at
  // 6; a simple button takes x, y, width, height and the table at 7. An optional user value
  // follows the table.
  CheckArgs(L, 6, 8, 0, 0);
  NewObjectID wanted;
  GetNewObjectIDArg(&wanted, L, 1);
  const int32_t type = CheckArgInteger(L, 2);
  int32_t error = 0;
  BGPic* picture = nullptr;
  ovBGPicButton** list = OutputButtonList(&error, &picture);
  if (list == nullptr) return error;
  if (!wanted.automatic) {
    // The old holder of the number goes before the layer check below, so a layer button can be
    // made again under its own number without colliding with itself.
    if (ovBGPicButton* old = FindButton(*list, ObjectID{wanted.number, nullptr})) FreeButton(L, list, old);
  }
  // The fields are gathered in a local record first, so the error returns before the allocation
  // have no block to free.
  ovBGPicButton shape{};
  shape.type = static_cast<uint32_t>(type);
  int table = 0;
  if (type == LAYERBUTTON) {
    const ButtonServices& services = GetButtonServices();
    void* layer = services.layer_arg != nullptr ? services.layer_arg(L, 3, picture) : nullptr;
    if (layer == nullptr) return ERR_LAYERRANGE;
    shape.layer = layer;
    shape.pixel_exact = FlagArg(L, 4);
    shape.active_while_hidden = FlagArg(L, 5);
    for (const ovBGPicButton* button = *list; button != nullptr; button = button->next) {
      // A layer can carry only one layer button within the same picture's list.
      if (button->type == LAYERBUTTON && button->layer == layer) return ERR_WRONGUSAGE;
    }
    table = 6;
  } else if (type == SIMPLEBUTTON) {
    const int32_t x = CheckArgInteger(L, 3);
    const int32_t y = CheckArgInteger(L, 4);
    const int32_t width = CheckArgInteger(L, 5);
    const int32_t height = CheckArgInteger(L, 6);
    // With sizes of at least 1 the inclusive far corner cannot fall before the near one.
    if (width < 1 || height < 1) return ERR_WRONGUSAGE;
    shape.x1 = ResolveXPosition(x, width, 0, 0.0);
    shape.y1 = ResolveYPosition(y, height, 0, 0.0);
    // Corners are inclusive: x1 = 10 and a width of 100 give x2 = 109. The sum is clamped, so a
    // huge width cannot wrap round.
    shape.x2 = AddClamped(shape.x1, width - 1);
    shape.y2 = AddClamped(shape.y1, height - 1);
    table = 7;
  } else {
    return ERR_WRONGUSAGE;
  }
  CheckArgTable(L, table);
  // This first pass only checks and counts. References are taken in a second pass after the
  // allocation, so a refused table leaves none in the registry.
  const int32_t functions = ReadButtonHandlers(L, table, nullptr);
  if (functions < 0) return ERR_FUNCEXPECTED;
  if (functions == 0) return ERR_WRONGUSAGE;
  auto* button = static_cast<ovBGPicButton*>(OSAlloc(sizeof(ovBGPicButton), 1));
  if (button == nullptr) return ERR_MEM;
  *button = shape;
  // An automatic button is identified by its own address, so the identifier can only be set once
  // the block exists. The same address is pushed at the end as the script's handle.
  button->id = wanted.automatic ? ObjectID{0, button} : ObjectID{wanted.number, nullptr};
  button->enabled = 1;
  ReadButtonHandlers(L, table, button->handlers);
  button->userdata = kNoReference;
  if (VMGetTop(L) > table) {
    // The value is copied to the top because that is where the reference is taken from; the
    // argument itself stays in place.
    VMPushValue(L, table + 1);
    button->userdata = VMRef(L, PSEUDO_REGISTRY);
  }
  // New buttons go to the front, so walks through the list meet the newest one first.
  button->next = *list;
  *list = button;
  if (!wanted.automatic) return 0;
  VMPushLightUserdata(L, button);
  return 1;
}

int32_t EvtDeleteButton(VMState* L) {
  ovBGPicButton** list = nullptr;
  ovBGPicButton* button = nullptr;
  if (int32_t error = ButtonArg(L, &list, &button)) return error;
  FreeButton(L, list, button);
  return 0;
}

int32_t EvtEnableButton(VMState* L) { return SetButtonEnabled(L, 1); }
int32_t EvtDisableButton(VMState* L) { return SetButtonEnabled(L, 0); }

int32_t EvtDumpButtons(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  int32_t error = 0;
  BGPic* picture = nullptr;
  ovBGPicButton** list = OutputButtonList(&error, &picture);
  if (list == nullptr) return error;
  int32_t count = 0;
  // The total is printed ahead of the rows, so the list is walked once just to count.
  for (const ovBGPicButton* button = *list; button != nullptr; button = button->next) ++count;
  // A picture record begins with its object header.
  const auto* header = reinterpret_cast<const ObjectHeader*>(picture);
  PrintF("BUTTON SYSTEM INFO - BGPIC: %d (%p)\nsizeof(ovBGPicButton): %d\nButtons: %d\n", header->id_number,
         static_cast<const void*>(picture), kDumpedButtonRecordSize, count);
  int32_t number = 1;
  for (const ovBGPicButton* button = *list; button != nullptr; button = button->next, ++number) {
    PrintF("(%d) Type: %d - X1: %d - Y1: %d - X2: %d - Y2: %d\n", number, static_cast<int32_t>(button->type),
           button->x1, button->y1, button->x2, button->y2);
  }
  return 0;
}

int32_t EvtMouseX(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  return PushNumber(L, CurrentDisplay != nullptr ? GetDisplayMouseX(CurrentDisplay) : 0);
}

int32_t EvtMouseY(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  return PushNumber(L, CurrentDisplay != nullptr ? GetDisplayMouseY(CurrentDisplay) : 0);
}

int32_t EvtIsLeftMouse(VMState* L) { return MouseButtonState(L, MOUSE_LEFT); }
int32_t EvtIsRightMouse(VMState* L) { return MouseButtonState(L, MOUSE_RIGHT); }
int32_t EvtIsMidMouse(VMState* L) { return MouseButtonState(L, MOUSE_MIDDLE); }

int32_t EvtIsKeyDown(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  size_t length = 0;
  const char* name = CheckArgString(L, 1, &length);
  const uint32_t code = LookupKeyCode({name, length}, true);
  // The name is judged before the display is looked at, so an unknown key is an error even when
  // there is no current display.
  if (code == 0) return ERR_WRONGUSAGE;
  Display* display = CurrentDisplay;
  if (display == nullptr) return PushNumber(L, 0);
  // Codes with the top bit set stand for qualifiers and have no entry in the key table. Every bit
  // of the code must be present: 0x80000003 is not down when only one of its two low bits is set.
  if (code & 0x80000000u) return PushNumber(L, (DispGetQualifiers(display) & code) == code ? 1 : 0);
  // Codes beyond the state table read as not pressed instead of indexing past its end.
  return PushNumber(L, code < static_cast<uint32_t>(kKeyStateCount) ? display->key_states[code] : 0);
}

int32_t EvtResetKeyStates(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  if (CurrentDisplay != nullptr) ClearDisplayInputState(CurrentDisplay);
  return 0;
}

int32_t EvtFreeEventCache(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  FlushEvents(L, -1, 1);
  return 0;
}

}  // namespace ov
