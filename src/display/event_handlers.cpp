/*
 * Stores the script functions that react to events and turns a dispatched event into a call of one
 * of them. InstallEventHandler reads a script table into handler slots, which live in the current
 * display, in a global array and in a linked list of custom event types; a slot holds registry
 * references to a function and its user value. When an event is served, CallEventCallback builds a
 * message table from the EventMessage according to its kind and runs the function in a protected
 * call. Custom events of the builder kind push their call themselves. Payload release and the
 * splitting of message arguments are here too.
 */
#include "display/event_handlers.h"

#include <cstring>
#include <new>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "runtime/error_arguments.h"
#include "core/network_sources.h"
#include "display/display_list.h"
#include "display/display_primitives.h"
#include "display/event_buttons.h"
#include "display/event_dispatcher.h"
#include "os/os_memory.h"
#include "os/os_timers.h"
#include "platform/x11/platform_hooks.h"
#include "runtime/char_table.h"
#include "runtime/runtime_attrs.h"
#include "vm/vm.h"

namespace ov {

// The row number is the slot number in a display's handlers array, so the rows must stay in the
// order of the HANDLER_ constants. The first name is the key looked up in the script's table and
// must be lower case.
const HandlerKey DisplayHandlerKeys[kDisplayHandlerSlots] = {
    {"onkeydown", "OnKeyDown"},
    {"onkeyup", "OnKeyUp"},
    {"onmousemove", "OnMouseMove"},
    {"closewindow", "CloseWindow"},
    {"movewindow", "MoveWindow"},
    {"sizewindow", "SizeWindow"},
    {"activewindow", "ActiveWindow"},
    {"inactivewindow", "InactiveWindow"},
    {"hidewindow", "HideWindow"},
    {"showwindow", "ShowWindow"},
    {"onmousedown", "OnMouseDown"},
    {"onmouseup", "OnMouseUp"},
    {"onrightmousedown", "OnRightMouseDown"},
    {"onrightmouseup", "OnRightMouseUp"},
    {"onwheeldown", "OnWheelDown"},
    {"onwheelup", "OnWheelUp"},
    {"modeswitch", "ModeSwitch"},
    {"ondropfile", "OnDropFile"},
    {"clipboardchange", "ClipboardChange"},
    {"onmidmousedown", "OnMidMouseDown"},
    {"onmidmouseup", "OnMidMouseUp"},
    {"orientationchange", "OrientationChange"},
    {"showkeyboard", "ShowKeyboard"},
    {"hidekeyboard", "HideKeyboard"},
    {"hotkey", "Hotkey"},
    {"trayicon", "TrayIcon"},
    {"ontouch", "OnTouch"},
    {"onapplicationmessage", "OnApplicationMessage"},
    {"onmenuselect", "OnMenuSelect"},
    {"ondockyclick", "OnDockyClick"},
};

// Rows follow the GLOBAL_ constants in the same way, as the index is shared with g_global. Both
// key tables also serve RegisterCustomEvent as the list of names a custom event may not take.
const HandlerKey GlobalHandlerKeys[GLOBAL_HANDLER_COUNT] = {
    {"onsampleloop", "OnSampleLoop"},       {"onsampleend", "OnSampleEnd"},   {"onmusicend", "OnMusicEnd"},
    {"onarexx", nullptr},                   {"onconnect", "OnConnect"},       {"ondisconnect", "OnDisconnect"},
    {"onreceivedata", "OnReceiveData"},     {"onreceiveudpdata", "OnReceiveUDPData"},
    {"onvideoend", "OnVideoEnd"},           {"onusermessage", "OnUserMessage"},
    {"fillmusicbuffer", "FillMusicBuffer"},
};

namespace {

// -1 is the reference for none. A plain zero-fill would leave 0 in the slots, which is a different
// value from none.
HandlerSlot g_global[GLOBAL_HANDLER_COUNT] = {
    {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1},
    {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1},
};
// Kept in order of registration with rising numbers, because new types are appended and none is
// removed singly.
CustomEventType* g_custom_types = nullptr;
// True only while CallEventCallback runs a FillMusicBuffer callback; it backs
// InFillMusicBufferCallback.
bool g_in_fill_music_callback = false;

// The handlers that need the poll timer: InstallEventHandler starts it when the first of these
// appears and stops it when the last one is gone.
constexpr int kNetworkHandlers[] = {GLOBAL_ONCONNECT, GLOBAL_ONDISCONNECT, GLOBAL_ONRECEIVEDATA,
                                    GLOBAL_ONRECEIVEUDPDATA};

bool AnyNetworkHandler() {
  for (int slot : kNetworkHandlers) {
    if (HandlerInstalled(g_global[slot])) return true;
  }
  return false;
}

// Marking the reference as none after the release makes a second call do nothing, so no reference
// is given back twice.
void Unref(VMState* L, int32_t* ref) {
  if (*ref != kNoReference) VMUnref(L, PSEUDO_REGISTRY, *ref);
  *ref = kNoReference;
}

// One slot gets a new function reference (or none); a given user value
// replaces the old one, else a removed handler loses its user value.
void SetHandlerSlot(VMState* L, HandlerSlot* slot, int32_t function, bool has_userdata) {
  // The slot takes over the reference passed in. It was created while the old one was still held,
  // so the two numbers differ even when the script installs the same function again.
  Unref(L, &slot->function);
  slot->function = function;
  if (has_userdata) {
    Unref(L, &slot->user_data);
    // Stack index 2 is the second argument of InstallEventHandler. Every slot makes its own
    // reference to the user value, so releasing one slot leaves the others intact.
    VMPushValue(L, 2);
    slot->user_data = VMRef(L, PSEUDO_REGISTRY);
  } else if (function == kNoReference) {
    Unref(L, &slot->user_data);
  }
}

// Reads the handler table's field `key`; a slot of null only checks it.
void ReadHandler(VMState* L, const char* key, HandlerSlot* slot, bool has_userdata) {
  // Built-in keys are lower case already; the conversion matters for custom event types, whose
  // names are kept as registered. The script's table must therefore use lower-case keys, and the
  // raw read runs no metamethods.
  char lower[kHandlerKeySize];
  LowerHandlerKey(key, lower);
  VMPushString(L, lower);
  VMRawGet(L, 1);
  switch (VMGetType(L, -1)) {
    // A missing field leaves the slot alone, so a script can install handlers one at a time
    // through several calls.
    case VT_NIL:
      VMPop(L, 1);
      return;
    case VT_NUMBER:
    // Any number or boolean removes the handler whatever its value: onkeydown = true clears the
    // slot just as 0 or false does.
    case VT_BOOLEAN:
      VMPop(L, 1);
      if (slot != nullptr) SetHandlerSlot(L, slot, kNoReference, has_userdata);
      return;
    case VT_FUNCTION:
      if (slot == nullptr) {
        VMPop(L, 1);
        return;
      }
      // VMRef takes the function off the stack, which is why this path has no pop of its own.
      SetHandlerSlot(L, slot, VMRef(L, PSEUDO_REGISTRY), has_userdata);
      return;
    default:
      SetErrorNumber(1);
      VMError(L, ERR_FUNCEXPECTED);
  }
}

void SetIDField(VMState* L, const char* key, const ObjectID& id) { SetTableIDField(L, key, id); }


// Repeats the table's id in the message, where C++ code can read it after the call.
// CallEventCallback clears has_id first, so it stays 0 for kinds that mark nothing.
void MarkID(EventMessage* msg, const ObjectID& id) {
  msg->has_id = 1;
  msg->id = id;
}

// Both the user-message kinds: action, args, rawargs, argc, command.
int32_t FillUserMessage(VMState* L, EventMessage* msg) {
  SetTableStringField(L, "action", msg->action);
  const char* text = msg->command != nullptr ? msg->command : "";
  const char* space = std::strchr(text, ' ');
  // Without a space the whole text is the command. With one, Load "a b" c gives the command Load,
  // rawargs "a b" c with its quotes, args as a b and c separated by a NUL, and argc 2.
  if (space == nullptr) {
    SetTableStringField(L, "args", "");
    SetTableStringField(L, "rawargs", "");
    SetTableIntField(L, "argc", 0);
    SetTableStringField(L, "command", text);
    return 0;
  }
  // The length of the raw arguments is enough for the split form: splitting drops quotes and turns
  // separating spaces into NULs, so it never grows. The extra byte holds the closing NUL.
  const size_t raw_length = std::strlen(space + 1);
  char* args = static_cast<char*>(OSAlloc(raw_length + 1, 1));
  if (args == nullptr) return ERR_MEM;
  size_t length = 0;
  const int32_t argc = SplitMessageArguments(text, args, &length);
  VMPushString(L, "args");
  // Pushed with its length because the NULs between the arguments would otherwise end the string
  // after the first one.
  VMPushLString(L, args, length);
  VMRawSet(L, -3);
  OSFree(args);
  SetTableStringField(L, "rawargs", space + 1);
  SetTableIntField(L, "argc", argc);
  VMPushString(L, "command");
  VMPushLString(L, text, static_cast<size_t>(space - text));
  VMRawSet(L, -3);
  return 0;
}

void FillDropFiles(VMState* L, const EventMessage* msg) {
  VMPushString(L, "dropfiles");
  VMNewTable(L);
  int32_t count = 0;
  if (const auto* names = static_cast<const char*>(msg->payload)) {
    // The payload is a run of NUL-terminated names closed by an empty one. The table is indexed
    // from 0: two names land at 0 and 1 and numdropfiles is 2. A null payload gives an empty table
    // and 0.
    for (const char* name = names; *name != '\0'; name += std::strlen(name) + 1) {
      VMPushString(L, name);
      VMRawSetI(L, -2, count++);
    }
  }
  VMRawSet(L, -3);
  SetTableIntField(L, "numdropfiles", count);
}

void FillButton(VMState* L, EventMessage* msg) {
  const ovBGPicButton* button = msg->button;
  SetIDField(L, "id", button->id);
  MarkID(msg, button->id);
  SetTableStringField(L, "action", msg->action);
  SetTableIntField(L, "x", button->x1);
  SetTableIntField(L, "y", button->y1);
  // x2 and y2 belong to the button, hence the + 1: x1 = 10 and x2 = 19 make a width of 10.
  SetTableIntField(L, "width", button->x2 + 1 - button->x1);
  SetTableIntField(L, "height", button->y2 + 1 - button->y1);
  SetTableUIntField(L, "mousedown", button->down[MOUSE_LEFT]);
  SetTableUIntField(L, "rightmousedown", button->down[MOUSE_RIGHT]);
  SetTableUIntField(L, "midmousedown", button->down[MOUSE_MIDDLE]);
  if (msg->display != nullptr) SetIDField(L, "display", msg->display->header.Identifier());
  if (button->type == LAYERBUTTON) {
    const char* name = "";
    const ButtonServices& services = GetButtonServices();
    // Layer details come from a service that may not be registered; the script then sees layer -1
    // and an empty name.
    const int32_t index = services.layer_index != nullptr ? services.layer_index(L, button, &name) : -1;
    SetTableIntField(L, "layer", index);
    SetTableStringField(L, "layername", name != nullptr ? name : "");
  }
}

// The fields of the message table by kind; the table is on top.
int32_t FillMessageTable(VMState* L, EventMessage* msg) {
  const Display* display = msg->display;
  auto action = [&] { SetTableStringField(L, "action", msg->action); };
  // Without a display the id field is left out and has_id stays 0; the cases below likewise skip
  // the size and position they would read from it.
  auto display_id = [&] {
    if (display == nullptr) return;
    SetIDField(L, "id", display->header.Identifier());
    MarkID(msg, display->header.Identifier());
  };
  auto object_id = [&] {
    SetIDField(L, "id", msg->object_id);
    MarkID(msg, msg->object_id);
  };
  switch (msg->kind) {
    case MSG_BUTTON: FillButton(L, msg); break;
    case MSG_KEY:
      action();
      SetTableStringField(L, "key", msg->key);
      display_id();
      break;
    case MSG_DISPLAY:
      action();
      display_id();
      break;
    case MSG_SIZEWINDOW:
      action();
      if (display != nullptr) {
        SetTableIntField(L, "width", display->width);
        SetTableIntField(L, "height", display->height);
      }
      display_id();
      break;
    case MSG_MOVEWINDOW:
      action();
      if (display != nullptr) {
        SetTableIntField(L, "x", display->x);
        SetTableIntField(L, "y", display->y);
      }
      display_id();
      break;
    case MSG_INTERVAL:
    case MSG_TIMEOUT:
      action();
      object_id();
      break;
    case MSG_MOUSEMOVE:
      action();
      if (display != nullptr) {
        SetTableIntField(L, "x", GetDisplayMouseX(msg->display));
        SetTableIntField(L, "y", GetDisplayMouseY(msg->display));
      }
      display_id();
      break;
    case MSG_AUDIO:
      // Sample, music and video events share this kind and are told apart by the action text.
      // Music and video ends carry no time and starts fields.
      if (std::strcmp(msg->action, "OnMusicEnd") != 0 && std::strcmp(msg->action, "OnVideoEnd") != 0) {
        SetTableIntField(L, "time", msg->time);
        SetTableIntField(L, "starts", msg->starts);
      }
      action();
      object_id();
      break;
    case MSG_PORTREPLY:
    case MSG_USERMESSAGE:
      // The only case that can fail, when memory for the arguments runs out. The half-filled table
      // is left on the stack for CallEventCallback to remove.
      if (int32_t e = FillUserMessage(L, msg)) return e;
      break;
    case MSG_MODESWITCH:
      action();
      if (display != nullptr) {
        SetTableIntField(L, "mode", display->full_screen ? 2 : 1);
        SetTableIntField(L, "width", display->width);
        SetTableIntField(L, "height", display->height);
      }
      display_id();
      break;
    case MSG_DROPFILE:
      action();
      display_id();
      SetTableIntField(L, "x", msg->a);
      SetTableIntField(L, "y", msg->b);
      FillDropFiles(L, msg);
      break;
    case MSG_CONNECT:
      action();
      // A connection reports both ends under names of their own, so there is no id field and
      // has_id stays 0.
      if (msg->server != nullptr) SetIDField(L, "serverid", msg->server->Identifier());
      if (msg->connection != nullptr) SetIDField(L, "clientid", msg->connection->Identifier());
      break;
    case MSG_DISCONNECT:
    case MSG_RECEIVEDATA:
    case MSG_RECEIVEUDP: {
      action();
      // UDP data arrives with its object in a separate message field; the two other kinds use the
      // connection.
      const ObjectHeader* object = msg->kind == MSG_RECEIVEUDP ? msg->udp_object : msg->connection;
      if (object != nullptr) {
        SetIDField(L, "id", object->Identifier());
        MarkID(msg, object->Identifier());
      }
      break;
    }
    case MSG_ORIENTATION:
      action();
      display_id();
      if (display != nullptr) SetTableUIntField(L, "orientation", display->orientation);
      break;
    case MSG_FILLMUSICBUFFER:
      action();
      object_id();
      SetTableIntField(L, "samples", msg->samples);
      SetTableIntField(L, "count", msg->count);
      break;
    case MSG_CUSTOM: {
      CustomEventType* type = msg->custom_type;
      // The plugin's fill function adds its fields first and action is written after it, so a
      // field of that name set by the plugin is replaced.
      if (type != nullptr && type->fill != nullptr && type->call_mode == 0) {
        type->fill(L, type->number, msg->custom_data);
      }
      action();
      break;
    }
    case MSG_APPMESSAGE: {
      action();
      // Two strings lie back to back in the payload: for hi, NUL, app, NUL the message is hi and
      // the sender starts at offset 2 + 1 = 3.
      const auto* text = static_cast<const char*>(msg->payload);
      SetTableStringField(L, "message", text != nullptr ? text : "");
      SetTableStringField(L, "sender", text != nullptr ? text + std::strlen(text) + 1 : "");
      break;
    }
    case MSG_MENUSELECT:
      action();
      display_id();
      SetTableStringField(L, "item", msg->payload != nullptr ? static_cast<const char*>(msg->payload) : "");
      SetTableIntField(L, "selected", msg->c);
      break;
    default: break;  // MSG_TOUCH and the kinds without fields
  }
  return 0;
}

// A builder-kind custom event: the plugin pushes the call itself.
int32_t CallBuiltEvent(VMState* L, EventMessage* msg) {
  // The builder pushes the function and its arguments and answers the argument count, which goes
  // straight to VMPCall. Anything it leaves on the stack is cleared by CallEventCallback.
  CustomEventType* type = msg->custom_type;
  // Foreign functions go through the foreign-call stub, which calls nothing
  // and answers 0: no arguments are pushed and no call is made.
  const bool foreign = type->call_mode != 0;
  const int32_t n = foreign || type->builder == nullptr ? 0 : type->builder(L, type->number, msg->custom_data);
  int32_t result = 0;
  if (n < 0) {
    // Negative answers mean that no call is made: -1 skips the event quietly with result 0, while
    // -5 is returned as error 5.
    result = n == -1 ? 0 : -n;
  } else if (!foreign && type->builder != nullptr) {
    SetRuntimeAttrs(L, RTATTR_CALLBACK_DEPTH, 1, RTATTR_END);
    const int32_t index = CallInstructionIndex;
    result = VMPCall(L, n, 0, 0);
    CallInstructionIndex = index;
    SetRuntimeAttrs(L, RTATTR_CALLBACK_DEPTH, 0, RTATTR_END);
  }
  // Runs after a failed or skipped call as well, so a plugin can rely on it to end what its
  // builder began.
  if (!foreign && type->finish != nullptr) type->finish(L, type->number, msg->custom_data);
  return result;
}

}  // namespace

// Returns the slot itself, so changes through the reference take effect at once. The index is not
// checked and must lie below GLOBAL_HANDLER_COUNT.
HandlerSlot& GlobalHandler(int slot) { return g_global[slot]; }

// Overwrites the references without releasing them in the registry, which suits only the opening
// of the library, before a handler has been installed.
void ResetGlobalHandlers() {
  for (HandlerSlot& slot : g_global) slot = {kNoReference, kNoReference};
}

void LowerHandlerKey(const char* key, char out[kHandlerKeySize]) {
  size_t i = 0;
  // The room for the NUL is reserved in the loop condition, so a longer key is cut to
  // kHandlerKeySize - 1 characters and still terminated.
  for (; key[i] != '\0' && i + 1 < kHandlerKeySize; ++i) out[i] = ToLowerChar(key[i]);
  out[i] = '\0';
}

CustomEventType* CustomEventTypes() { return g_custom_types; }

CustomEventType* FindCustomEventType(int32_t number) {
  for (CustomEventType* type = g_custom_types; type != nullptr; type = type->next) {
    if (type->number == number) return type;
  }
  return nullptr;
}

// Answers the new event number, or 0 when an argument is invalid, the name is taken or memory runs
// out.
int32_t RegisterCustomEvent(const char* name, uint32_t kind, const CustomEventFunction* functions,
                            uint32_t call_mode) {
  if (name == nullptr || functions == nullptr || kind > CUSTOM_EVENT_BUILDER) return 0;
  // Names are compared without regard to case because handlers are looked up in lower case; two
  // names differing only in case would read the same table field.
  for (const HandlerKey& key : DisplayHandlerKeys) {
    if (StrCaseCmp(name, key.key) == 0) return 0;
  }
  for (const HandlerKey& key : GlobalHandlerKeys) {
    if (StrCaseCmp(name, key.key) == 0) return 0;
  }
  int32_t number = FIRST_CUSTOM_EVENT;
  CustomEventType** link = &g_custom_types;
  // One walk does three jobs: it finds duplicates, derives the number as one more than the last
  // type's, and leaves link at the final null pointer, where the new type is attached.
  for (; *link != nullptr; link = &(*link)->next) {
    if (StrCaseCmp(name, (*link)->name) == 0) return 0;
    number = (*link)->number + 1;
  }
  const size_t length = std::strlen(name) + 1;
  // The name is stored directly behind the structure in the same block, so one OSFree releases
  // both and the type does not depend on the caller's string.
  auto* type = static_cast<CustomEventType*>(OSAlloc(sizeof(CustomEventType) + length, 1));
  if (type == nullptr) return 0;
  char* text = reinterpret_cast<char*>(type + 1);
  std::memcpy(text, name, length);
  type->name = text;
  type->number = number;
  type->kind = kind;
  type->handler = {kNoReference, kNoReference};
  type->call_mode = call_mode;
  // A fill type reads one entry of the array and a builder type three, so the caller's array must
  // be at least that long.
  if (kind == CUSTOM_EVENT_FILL) {
    type->fill = functions[0];
  } else {
    type->builder = functions[0];
    type->finish = functions[1];
    type->free_data = functions[2];
  }
  *link = type;
  return number;
}

// From here on FreeEventData finds no type for a custom number and leaves such payloads untouched,
// so pending ones have to be dropped earlier.
void FreeCustomEventTypes() {
  while (g_custom_types != nullptr) {
    CustomEventType* type = g_custom_types;
    g_custom_types = type->next;
    OSFree(type);
  }
}

int32_t InstallEventHandler(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  CheckArgTable(L, 1);
  // Decided by the number of arguments rather than their value, so an explicit nil also counts as
  // a user value and replaces the old one.
  const bool has_userdata = VMGetTop(L) >= 2;
  Display* display = CurrentDisplay;
  // The state before the change is recorded first, because the loops below overwrite the slots
  // that the later steps compare with.
  const int32_t old_drop = display != nullptr ? display->handlers[HANDLER_ONDROPFILE].function : kNoReference;
  const int32_t old_clip = display != nullptr ? display->handlers[HANDLER_CLIPBOARDCHANGE].function : kNoReference;
  const bool had_network = AnyNetworkHandler();

  // With no current display the display handlers are only checked for their type and stored
  // nowhere; the global and custom handlers are still installed.
  for (int i = 0; i < kDisplayHandlerSlots; ++i) {
    ReadHandler(L, DisplayHandlerKeys[i].key, display != nullptr ? &display->handlers[i] : nullptr, has_userdata);
  }
  for (int i = 0; i < GLOBAL_HANDLER_COUNT; ++i) ReadHandler(L, GlobalHandlerKeys[i].key, &g_global[i], has_userdata);
  for (CustomEventType* type = g_custom_types; type != nullptr; type = type->next) {
    ReadHandler(L, type->name, &type->handler, has_userdata);
  }

  if (display != nullptr) {
    display->close_handler_set = HandlerInstalled(display->handlers[HANDLER_CLOSEWINDOW]) ? 1 : 0;
    if (IsDisplayAdapterActive()) {
      DispSetCloseHandled(display);
    } else {
      // Comparing references detects installing, replacing and removing alike. Leaving the field
      // out keeps the number, so the X setup is not repeated.
      if (display->state != DISPSTATE_CLOSED && display->handlers[HANDLER_ONDROPFILE].function != old_drop) {
        if (int32_t e = EnableXDropFiles(display)) return e;
      }
      if (display->handlers[HANDLER_CLIPBOARDCHANGE].function != old_clip) {
        if (int32_t e = EnableXClipboardWatch(display)) return e;
      }
    }
  }

  const bool has_network = AnyNetworkHandler();
  // Acts only on a change between no network handler and at least one. Adding a second handler to
  // a first leaves the timer as it is, which keeps enable and disable calls paired.
  if (had_network && !has_network) OSDisablePollTimer(L, POLL_EVENT_HANDLERS);
  if (!had_network && has_network) {
    if (int32_t e = OSEnablePollTimer(L, POLL_EVENT_HANDLERS)) return e;
  }

  // Written on every call from the final content of the slots, so handlers the table did not
  // mention keep their flag.
  SetRuntimeAttrs(L, RTATTR_ONSAMPLELOOP, HandlerInstalled(g_global[GLOBAL_ONSAMPLELOOP]) ? 1 : 0,
                  RTATTR_ONSAMPLEEND, HandlerInstalled(g_global[GLOBAL_ONSAMPLEEND]) ? 1 : 0, RTATTR_ONMUSICEND,
                  HandlerInstalled(g_global[GLOBAL_ONMUSICEND]) ? 1 : 0, RTATTR_ONVIDEOEND,
                  HandlerInstalled(g_global[GLOBAL_ONVIDEOEND]) ? 1 : 0, RTATTR_END);
  return 0;
}

int32_t BreakEventHandler(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  EventState* state = DispatcherState();
  if (state == nullptr) return 0;
  // The payload has to go before the cursor is reset: a fresh cursor no longer leads to the second
  // stage, where the event would have been finished.
  DropEventAwaitingSecondStage(L);
  state->cursor = CURSOR_FRESH;
  state->timer_cursor = nullptr;
  return 0;
}

int32_t CallEventCallback(VMState* L, EventMessage* msg, int32_t mode) {
  // The stack height is the base for all later cleaning and for finding results. Mode 0 leaves the
  // message table and the callback's results above it; any other mode returns to this height.
  msg->stack_top = VMGetTop(L);
  msg->has_id = 0;
  if (msg->kind == MSG_CUSTOM && msg->custom_type != nullptr && msg->custom_type->kind == CUSTOM_EVENT_BUILDER) {
    const int32_t result = CallBuiltEvent(L, msg);
    VMSetTop(L, msg->stack_top);
    // An error from the callback takes precedence; the abort flag only turns a success into
    // ERR_USERABORT.
    return result != 0 || !AbortFlag ? result : ERR_USERABORT;
  }
  VMRawGetI(L, PSEUDO_REGISTRY, msg->function);
  VMNewTable(L);
  if (int32_t e = FillMessageTable(L, msg)) {
    VMSetTop(L, msg->stack_top);
    return e;
  }
  if (msg->userdata != kNoReference) {
    VMPushString(L, "userdata");
    VMRawGetI(L, PSEUDO_REGISTRY, msg->userdata);
    VMRawSet(L, -3);
  }
  // A second copy of the table goes below the function so that it outlives the call. With a height
  // of 3, the table is at 4, the function at 5 and its argument at 6; after the call the first
  // result is at 5, that is stack_top + 2.
  if (mode == 0) {
    VMPushValue(L, -1);
    VMInsert(L, msg->stack_top + 1);
  }
  const bool fill_call = msg->kind == MSG_FILLMUSICBUFFER;
  // Restoring the earlier value instead of false keeps the flag right when one fill callback runs
  // inside another.
  const bool outer_fill = g_in_fill_music_callback;
  if (fill_call) g_in_fill_music_callback = true;
  // A callback's own commands move the interpreter's record of the calling
  // instruction; a label jump arranged after the callback needs the one of
  // the waiting command.
  const int32_t call_index = CallInstructionIndex;
  SetRuntimeAttrs(L, RTATTR_CALLBACK_DEPTH, 1, RTATTR_END);
  const int32_t result = VMPCall(L, 1, mode == 0 ? ALL_RESULTS : 0, 0);
  SetRuntimeAttrs(L, RTATTR_CALLBACK_DEPTH, 0, RTATTR_END);
  CallInstructionIndex = call_index;
  if (fill_call) g_in_fill_music_callback = outer_fill;
  if (mode != 0) VMSetTop(L, msg->stack_top);
  // More than the table above the base means that the callback returned something. Only mode 0 can
  // get here, as the other modes have just cut the stack back.
  if (result == 0 && msg->kind == MSG_PORTREPLY && VMGetTop(L) > msg->stack_top + 1) {
    size_t length = 0;
    const char* reply = VMToString(L, msg->stack_top + 2);
    if (reply != nullptr) {
      length = VMStrLen(L, msg->stack_top + 2);
      // The reply is copied because the script's string may be collected once it leaves the stack.
      // The block stays in the message, and whoever owns the message has to free it.
      msg->reply = static_cast<char*>(OSAlloc(length + 1, 0));
      if (msg->reply == nullptr) return ERR_MEM;
      std::memcpy(msg->reply, reply, length);
      msg->reply[length] = '\0';
    }
  }
  if (result == 0 && AbortFlag) return ERR_USERABORT;
  return result;
}

int32_t CallFillMusicBufferHandler(VMState* L, EventMessage* msg, ObjectID id, int32_t samples, int32_t count,
                                   int32_t mode) {
  const HandlerSlot& slot = g_global[GLOBAL_FILLMUSICBUFFER];
  // Without a handler the answer is 0, the same as after a successful call, and the caller's
  // message is not touched.
  if (L == nullptr || !HandlerInstalled(slot)) return 0;
  EventMessage own{};
  // A caller not interested in the message may pass null; a zeroed local one then serves for the
  // duration of the call.
  if (msg == nullptr) msg = &own;
  SetMessageAction(msg, "FillMusicBuffer");
  msg->kind = MSG_FILLMUSICBUFFER;
  msg->display = nullptr;
  msg->object_id = id;
  msg->samples = samples;
  msg->count = count;
  msg->function = slot.function;
  msg->userdata = slot.user_data;
  return CallEventCallback(L, msg, mode);
}

int32_t FillMusicBufferHandlerRef() { return g_global[GLOBAL_FILLMUSICBUFFER].function; }
bool InFillMusicBufferCallback() { return g_in_fill_music_callback; }

// Registered by OpenEventLib as the queue's way to release payloads. Built-in events own a plain
// memory block; a custom payload belongs to its plugin and is released only through the free_data
// of a builder type with call mode 0.
void FreeEventData(VMState* L, int32_t type, void* payload) {
  if (payload == nullptr) return;
  if (type < FIRST_CUSTOM_EVENT) {
    OSFree(payload);
    return;
  }
  CustomEventType* custom = FindCustomEventType(type);
  if (custom == nullptr || custom->kind != CUSTOM_EVENT_BUILDER) return;
  if (custom->call_mode == 0 && custom->free_data != nullptr) custom->free_data(L, type, payload);
}

// Expects out to hold the text after the first space plus a NUL. For Cmd a "b c" it writes a, NUL,
// b c, with length 5 and a count of 2. Without a space it answers 0 and leaves out unwritten.
int32_t SplitMessageArguments(const char* text, char* out, size_t* length) {
  const char* space = std::strchr(text, ' ');
  *length = 0;
  if (space == nullptr) return 0;
  int32_t argc = 1;
  bool quoted = false;
  size_t n = 0;
  for (const char* p = space + 1; *p != '\0'; ++p) {
    if (*p == '"') {
      quoted = !quoted;
    } else if (*p == ' ' && !quoted) {
      out[n++] = '\0';
      ++argc;
    } else {
      out[n++] = *p;
    }
  }
  out[n] = '\0';
  *length = n;
  return argc;
}

}  // namespace ov
