/*
 * Finds the next thing the script should hear about and hands it over, serving at most one event
 * callback or label jump per DispatchEvent call. DispatchEvent tries the sources in a fixed order;
 * a step that finds work stores a resume point in the shared EventState, fills the EventMessage
 * and makes the call or arranges the jump. The next call continues from that resume point, and a
 * walk that finds nothing sets it back to CURSOR_FRESH. Queued input events can take two calls,
 * first for the display's handler and then for its buttons. Because callbacks may free objects the
 * walk still points to, the Forget functions must be told before such an object goes.
 */
#include "display/event_dispatcher.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/network_sources.h"
#include "display/display_list.h"
#include "display/event_buttons.h"
#include "display/event_handlers.h"
#include "os/os_memory.h"
#include "os/os_timers.h"
#include "platform/x11/platform_hooks.h"
#include "platform/x11/x_event_pump.h"
#include "runtime/char_table.h"
#include "vm/vm.h"

namespace ov {

// Lookups scan this table by row range (kFirstSpecialKeyRow, kFirstEscRow, kLastSpecialKeyRow), so
// the order of the rows matters: inserting or moving one shifts what those constants select. The
// modifier codes have the top bit set, which is why key codes are cast to uint32_t before they are
// compared.
const KeyName KeyNameTable[kKeyNameRows] = {
    {"MOVEWINDOW", 6},          {"SIZEWINDOW", 7},        {"INACTIVEWINDOW", 8},   {"ACTIVEWINDOW", 9},
    {"CLOSEWINDOW", 10},        {"ONBUTTONCLICKALL", 11}, {"ONBUTTONRIGHTCLICKALL", 12},
    {"ONBUTTONOVERALL", 13},    {"ONKEYDOWNALL", 14},     {"TAB", 272},            {"RETURN", 274},
    {"ENTER", 273},             {"SPACE", 276},           {"ESC", 275},            {"UP", 256},
    {"DOWN", 257},              {"RIGHT", 258},           {"LEFT", 259},           {"HELP", 260},
    {"BACKSPACE", 271},         {"DEL", 277},             {"F1", 261},             {"F2", 262},
    {"F3", 263},                {"F4", 264},              {"F5", 265},             {"F6", 266},
    {"F7", 267},                {"F8", 268},              {"F9", 269},             {"F10", 270},
    {"F11", 278},               {"F12", 279},             {"F13", 287},            {"F14", 288},
    {"F15", 289},               {"F16", 290},             {"INSERT", 280},         {"HOME", 281},
    {"END", 282},               {"PAGEUP", 283},          {"PAGEDOWN", 284},       {"PRINT", 285},
    {"PAUSE", 286},             {"LSHIFT", 0x80010000},   {"RSHIFT", 0x80020000},  {"LALT", 0x80040000},
    {"RALT", 0x80080000},       {"LCOMMAND", 0x80100000}, {"RCOMMAND", 0x80200000},
    {"LCONTROL", 0x80400000},   {"RCONTROL", 0x80800000},
};

namespace {

// Null until CreateDispatcherState succeeds and again after FreeDispatcherState, so the functions
// that can be called from outside test it first.
EventState* g_state = nullptr;
// A copy of the installed callbacks. Each may be null, and the step that needs it is then skipped.
AudioEventSources g_audio{};
ScriptTimerSources g_timers{};

// What a queued event type hands its display handler in the second stage.
struct SecondStageRow {
  int32_t type;
  // Indexes both the display's handlers array and DisplayHandlerKeys, so the handler and its
  // action name come from the same number.
  int slot;
  uint32_t kind;
};
// Mouse, key and custom events are handled before this table is searched. A type without a row,
// such as the wheel events, has no second stage and is dropped there.
constexpr SecondStageRow kSecondStage[] = {
    {EVENT_MOVEWINDOW, HANDLER_MOVEWINDOW, MSG_MOVEWINDOW},
    {EVENT_SIZEWINDOW, HANDLER_SIZEWINDOW, MSG_SIZEWINDOW},
    {EVENT_INACTIVEWINDOW, HANDLER_INACTIVEWINDOW, MSG_DISPLAY},
    {EVENT_CLOSEWINDOW, HANDLER_CLOSEWINDOW, MSG_DISPLAY},
    {EVENT_ACTIVEWINDOW, HANDLER_ACTIVEWINDOW, MSG_DISPLAY},
    {EVENT_HIDEWINDOW, HANDLER_HIDEWINDOW, MSG_DISPLAY},
    {EVENT_SHOWWINDOW, HANDLER_SHOWWINDOW, MSG_DISPLAY},
    {EVENT_MODESWITCH, HANDLER_MODESWITCH, MSG_MODESWITCH},
    {EVENT_DROPFILES, HANDLER_ONDROPFILE, MSG_DROPFILE},
    {EVENT_CLIPBOARDCHANGE, HANDLER_CLIPBOARDCHANGE, MSG_DISPLAY},
    {EVENT_ORIENTATION, HANDLER_ORIENTATIONCHANGE, MSG_ORIENTATION},
    {EVENT_SHOWKEYBOARD, HANDLER_SHOWKEYBOARD, MSG_DISPLAY},
    {EVENT_HIDEKEYBOARD, HANDLER_HIDEKEYBOARD, MSG_DISPLAY},
    {EVENT_HOTKEY, HANDLER_HOTKEY, MSG_DISPLAY},
    {EVENT_TRAYICON, HANDLER_TRAYICON, MSG_DISPLAY},
    {EVENT_TOUCH, HANDLER_ONTOUCH, MSG_TOUCH},
    {EVENT_APPMESSAGE, HANDLER_ONAPPLICATIONMESSAGE, MSG_APPMESSAGE},
    {EVENT_MENUSELECT, HANDLER_ONMENUSELECT, MSG_MENUSELECT},
    {EVENT_DOCKCLICK, HANDLER_ONDOCKYCLICK, MSG_DISPLAY},
};

// The mouse events: their button, the display handlers of the first stage
// and the button handlers and actions of a press and a release.
struct MouseRow {
  int32_t type;
  // Index into a button's down array, which remembers a press until the matching release.
  int button;
  int display_down, display_up;
  int button_down, button_up;
  const char* down_action;
  const char* up_action;
};
constexpr MouseRow kMouseRows[] = {
    {EVENT_LEFTMOUSE, MOUSE_LEFT, HANDLER_ONMOUSEDOWN, HANDLER_ONMOUSEUP, BUTTON_ONMOUSEDOWN, BUTTON_ONMOUSEUP,
     "OnMouseDown", "OnMouseUp"},
    {EVENT_RIGHTMOUSE, MOUSE_RIGHT, HANDLER_ONRIGHTMOUSEDOWN, HANDLER_ONRIGHTMOUSEUP, BUTTON_ONRIGHTMOUSEDOWN,
     BUTTON_ONRIGHTMOUSEUP, "OnRightMouseDown", "OnRightMouseUp"},
    {EVENT_MIDMOUSE, MOUSE_MIDDLE, HANDLER_ONMIDMOUSEDOWN, HANDLER_ONMIDMOUSEUP, BUTTON_ONMIDMOUSEDOWN,
     BUTTON_ONMIDMOUSEUP, "OnMidMouseDown", "OnMidMouseUp"},
};

// A null result doubles as the test that an event is not a mouse event.
const MouseRow* MouseRowOf(int32_t type) {
  for (const MouseRow& row : kMouseRows) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

// Resets just these two fields. The others keep whatever an earlier event left, so a step must set
// the ones its message kind uses.
void ClearMessageKind(EventMessage* msg) {
  msg->kind = MSG_NOTHING;
  msg->has_id = 0;
}

int32_t Call(VMState* L, EventMessage* msg) { return CallEventCallback(L, msg, 0); }

void SetFunction(EventMessage* msg, const HandlerSlot& slot) {
  msg->function = slot.function;
  msg->userdata = slot.user_data;
}

// The label jump: the label's position relative to the instruction after
// the waiting command.
bool ArrangeLabelJump(VMState* L, const char* label, EventState* s, EventMessage* msg) {
  // A negative position means the script has no such label; nothing has been changed by then, so
  // the caller can go on searching. With the label at 40 and CallInstructionIndex at 25 the offset
  // becomes 15.
  const int32_t pc = GetLabelPC(L, label);
  if (pc < 0) return false;
  LabelJumpOffset = pc - CallInstructionIndex;
  // A jump leaves the walk, so the next call begins again with the first source.
  s->cursor = CURSOR_FRESH;
  msg->kind = MSG_LABEL;
  return true;
}

// ---- step 1: custom-stream music that needs sound data -------------------
bool MusicStep(VMState* L, EventState* s, EventMessage* msg, int32_t* result) {
  // The handler is checked before the streams, so no search is made when nobody could supply the
  // data.
  if (g_audio.find_starved_music_stream == nullptr || FillMusicBufferHandlerRef() == kNoReference) return false;
  ObjectID owner{};
  int32_t fill_counter = 0;
  const uint32_t missing = g_audio.find_starved_music_stream(&owner, &fill_counter);
  if (missing == 0) return false;
  // Stored before the call, because the callback may set the cursor itself and that must win.
  // DispatchEvent resumes this cursor at the timers, so one walk asks for music data at most once.
  s->cursor = CURSOR_MUSIC;
  *result = CallFillMusicBufferHandler(L, msg, owner, static_cast<int32_t>(missing), fill_counter, 0);
  return true;
}

// ---- step 2: timers -------------------------------------------------------
bool TimerStep(VMState* L, EventState* s, EventMessage* msg, bool resumed, int32_t* result) {
  // A resumed walk whose cursor reached the end has nothing left: starting
  // again at the head would let a fast interval starve the other sources.
  if (resumed && s->timer_cursor == nullptr) return false;
  // On a fresh walk the cursor is null and the search starts at the head. The body runs before the
  // cursor is tested, so a timer returned together with a null cursor is still served.
  do {
    int32_t kind = TIMER_NONE;
    ObjectID id{};
    s->timer_cursor = OSNextTimerEvent(s->timer_cursor, &kind, &id);
    if (kind == TIMER_INTERVAL && g_timers.interval_handler != nullptr) {
      int32_t function = kNoReference, userdata = kNoReference;
      // When no handler is found for this timer, the loop moves on to the next one.
      if (g_timers.interval_handler(id, &function, &userdata)) {
        s->cursor = CURSOR_TIMERS;
        SetMessageAction(msg, "Interval");
        msg->display = nullptr;
        msg->kind = MSG_INTERVAL;
        msg->object_id = id;
        msg->function = function;
        msg->userdata = userdata;
        *result = Call(L, msg);
        return true;
      }
    } else if (kind == TIMER_TIMEOUT && g_timers.dispatch_timeout != nullptr) {
      s->cursor = CURSOR_TIMERS;
      // The source fills the message and the result itself. On false the search continues; the
      // cursor value set above does no harm, since whichever step serves next, or the end of the
      // walk, overwrites it.
      if (g_timers.dispatch_timeout(L, msg, id, result)) return true;
    }
  } while (s->timer_cursor != nullptr);
  return false;
}

// ---- step 3: sound and video ends ------------------------------------------
bool AudioStep(VMState* L, EventState* s, EventMessage* msg, int32_t* result) {
  struct AudioRow {
    int32_t type;
    int slot;
  };
  // The audio event types: 5 sample end, 6 sample loop, 7 music end, 8
  // video end.
  static constexpr AudioRow kRows[] = {{6, GLOBAL_ONSAMPLELOOP},
                                       {5, GLOBAL_ONSAMPLEEND},
                                       {7, GLOBAL_ONMUSICEND},
                                       {8, GLOBAL_ONVIDEOEND}};
  if (g_audio.pop_audio_event == nullptr) return false;
  bool any = false;
  // With none of the four handlers installed the step returns before popping, so the source keeps
  // its events.
  for (const AudioRow& row : kRows) any = any || HandlerInstalled(GlobalHandler(row.slot));
  if (!any) return false;
  int32_t type = 0, count = 0;
  ObjectID owner{};
  int64_t position = 0;
  // Popping removes the event, so one whose own handler is missing is discarded. With just the
  // sample end handler installed, a popped type 7 is lost and the loop goes on to the next event.
  while (g_audio.pop_audio_event(&type, &owner, &position, &count)) {
    for (const AudioRow& row : kRows) {
      const HandlerSlot& slot = GlobalHandler(row.slot);
      if (row.type != type || !HandlerInstalled(slot)) continue;
      // The next call comes back to this same step and keeps popping until the source has nothing
      // left to deliver.
      s->cursor = CURSOR_AUDIO;
      SetMessageAction(msg, GlobalHandlerKeys[row.slot].action);
      msg->display = nullptr;
      msg->kind = MSG_AUDIO;
      msg->object_id = owner;
      msg->time = static_cast<int32_t>(position);
      msg->starts = count;
      SetFunction(msg, slot);
      *result = Call(L, msg);
      return true;
    }
  }
  return false;
}

// ---- step 4: pointer motion ------------------------------------------------
bool MotionStep(VMState* L, EventState* s, EventMessage* msg, bool resumed, int32_t* result) {
  // A resumed walk takes up the display stored before the last callback; a null there means the
  // last display was already reached.
  Display* display = resumed ? s->display_cursor : DisplayListHead();
  if (resumed && s->display_cursor == nullptr) return false;
  for (; display != nullptr; display = NextDisplay(display)) {
    const HandlerSlot& slot = display->handlers[HANDLER_ONMOUSEMOVE];
    // The moved flag is read but not cleared here: TrackingStep needs it later in the walk, and
    // PrepareTracking clears it.
    if (!HandlerInstalled(slot) || !display->pointer_moved) continue;
    s->cursor = CURSOR_MOUSEMOVE;
    // The next display is stored before the callback, which may free the current one. If the
    // stored one is freed instead, ForgetDisplayInDispatcher moves the cursor on.
    s->display_cursor = NextDisplay(display);
    SetMessageAction(msg, "OnMouseMove");
    msg->display = display;
    msg->kind = MSG_MOUSEMOVE;
    SetFunction(msg, slot);
    *result = Call(L, msg);
    return true;
  }
  s->display_cursor = nullptr;
  return false;
}

// ---- steps 5 to 8: the network ----------------------------------------------
struct NetworkScan {
  NetworkSourceList list;
  uint32_t cursor;
  int slot;
  uint32_t kind;
};
// DispatchEvent picks a row by its distance from the UDP step, so the rows must stay in the order
// of its Step values. The connection list is scanned twice, for data first and for closed
// connections afterwards.
constexpr NetworkScan kNetworkScans[] = {
    {NETSOURCE_UDP, CURSOR_UDP, GLOBAL_ONRECEIVEUDPDATA, MSG_RECEIVEUDP},
    {NETSOURCE_SERVER, CURSOR_CONNECT, GLOBAL_ONCONNECT, MSG_CONNECT},
    {NETSOURCE_CONNECTION, CURSOR_RECEIVE, GLOBAL_ONRECEIVEDATA, MSG_RECEIVEDATA},
    {NETSOURCE_CONNECTION, CURSOR_DISCONNECT, GLOBAL_ONDISCONNECT, MSG_DISCONNECT},
};

bool NetworkScanStep(VMState* L, EventState* s, EventMessage* msg, const NetworkScan& scan, bool resumed,
                     int32_t* result) {
  const NetworkEventSources* sources = GetNetworkEventSources();
  // A reference to the list's stored cursor, so assigning to it changes the shared walk state. The
  // receive and disconnect scans use the same one, which is why a finished scan sets it to null.
  ObjectHeader*& cursor = NetworkSourceCursor(scan.list);
  const HandlerSlot& slot = GlobalHandler(scan.slot);
  if (sources == nullptr || !HandlerInstalled(slot) || (resumed && cursor == nullptr)) {
    cursor = nullptr;
    return false;
  }
  // The list entry is a pointer to the head pointer, so a scan that starts afresh sees the list's
  // head as it is now.
  ObjectHeader* record = resumed ? cursor : *sources->lists[scan.list];
  for (; record != nullptr; record = record->next) {
    ObjectHeader* client = nullptr;
    bool ready = false;
    switch (scan.kind) {
      case MSG_RECEIVEUDP: ready = sources->poll_udp_data(record) != 0; break;
      // Accepting also yields the new client, which is passed on as the message's connection.
      case MSG_CONNECT: ready = sources->poll_server_accept(record, &client) != 0; break;
      case MSG_RECEIVEDATA: ready = sources->poll_connection_data(record) != 0; break;
      default: ready = sources->poll_connection_closed(record) != 0; break;
    }
    if (!ready) continue;
    s->cursor = scan.cursor;
    // Taken before the call, since the callback may free this record.
    cursor = record->next;
    SetMessageAction(msg, GlobalHandlerKeys[scan.slot].action);
    msg->display = nullptr;
    msg->kind = scan.kind;
    msg->udp_object = scan.kind == MSG_RECEIVEUDP ? record : nullptr;
    msg->server = scan.kind == MSG_CONNECT ? record : nullptr;
    // For a connect event this is the accepted client and the polled record goes into server. In
    // the other scans it is the polled record, so a UDP message carries it both here and in
    // udp_object.
    msg->connection = scan.kind == MSG_CONNECT ? client : record;
    SetFunction(msg, slot);
    *result = Call(L, msg);
    return true;
  }
  cursor = nullptr;
  return false;
}

// ---- step 10: the event queue ---------------------------------------------
// kRunFunction: a plugin's function to run on this thread, taken off the
// queue; it runs once the queue mutex is released.
enum class QueueOutcome { kEmpty, kCall, kReturn, kRunFunction };

// Both edges count: an area from 10 to 20 accepts 10 and 20. The event position is in window
// coordinates and is converted through CurrentDisplay first; without a current display nothing
// matches.
bool InsideArea(const EventArea* area, int32_t x, int32_t y) {
  const Display* display = CurrentDisplay;
  if (display == nullptr) return false;
  const int32_t dx = WindowToDisplayX(display, x);
  const int32_t dy = WindowToDisplayY(display, y);
  return area->x1 <= dx && dx <= area->x2 && area->y1 <= dy && dy <= area->y2;
}

// The label of the first enabled area that matches the event, or false.
bool AreaLabel(const PeekedEvent& event, char* label, size_t size) {
  LegacyEventState& legacy = LegacyEvents();
  // Only a key press can match an area; a release leaves the key text empty.
  const bool pressed_key = event.type == EVENT_KEY && event.value != 0;
  char key[kActionTextSize] = "";
  if (pressed_key) {
    // Special keys are compared by their table name, other keys by their character: code 97
    // becomes "a".
    for (int row = kFirstSpecialKeyRow; row <= kLastSpecialKeyRow; ++row) {
      if (static_cast<uint32_t>(event.code1) == KeyNameTable[row].code) {
        std::snprintf(key, sizeof key, "%s", KeyNameTable[row].name);
        break;
      }
    }
    if (key[0] == '\0') std::snprintf(key, sizeof key, "%c", event.code1);
  }
  auto labelled = [&](const char* stem, const EventArea* area, int all_switch) {
    // With the switch on, areas of one kind share a label and event_code tells the script which
    // one matched. For area 3 of the key kind the label is ONKEYDOWN3 with the switch off, or
    // ONKEYDOWNALL with event_code 3 when it is on.
    if (legacy.all_switches[all_switch]) {
      std::snprintf(label, size, "%sALL", stem);
      legacy.event_code = area->id;
    } else {
      std::snprintf(label, size, "%s%d", stem, area->id);
    }
    return true;
  };
  // The list order decides: the first enabled area that matches wins and later ones are not looked
  // at.
  for (const EventArea* area = legacy.areas; area != nullptr; area = area->next) {
    if (!area->enabled) continue;
    switch (area->kind) {
      case AREA_ONBUTTONCLICK:
        if (event.type == EVENT_LEFTMOUSE && event.value != 0 && InsideArea(area, event.x, event.y)) {
          return labelled("ONBUTTONCLICK", area, SWITCH_ONBUTTONCLICKALL);
        }
        break;
      case AREA_ONBUTTONRIGHTCLICK:
        if (event.type == EVENT_RIGHTMOUSE && event.value != 0 && InsideArea(area, event.x, event.y)) {
          return labelled("ONBUTTONRIGHTCLICK", area, SWITCH_ONBUTTONRIGHTCLICKALL);
        }
        break;
      case AREA_ONKEYDOWN:
        // Key names are compared without regard to case, so "esc" matches ESC.
        if (pressed_key && area->key_name != nullptr && StrCaseCmp(area->key_name, key) == 0) {
          legacy.key_down_code = event.code1;
          return labelled("ONKEYDOWN", area, SWITCH_ONKEYDOWNALL);
        }
        break;
      default: {
        // Window areas match on the event type alone; their labels carry no area number and there
        // is no ALL form here.
        static constexpr struct {
          uint32_t kind;
          int32_t type;
          const char* label;
        } kWindowAreas[] = {{AREA_MOVEWINDOW, EVENT_MOVEWINDOW, "MOVEWINDOW"},
                            {AREA_SIZEWINDOW, EVENT_SIZEWINDOW, "SIZEWINDOW"},
                            {AREA_INACTIVEWINDOW, EVENT_INACTIVEWINDOW, "INACTIVEWINDOW"},
                            {AREA_ACTIVEWINDOW, EVENT_ACTIVEWINDOW, "ACTIVEWINDOW"},
                            {AREA_CLOSEWINDOW, EVENT_CLOSEWINDOW, "CLOSEWINDOW"}};
        for (const auto& row : kWindowAreas) {
          if (row.kind == area->kind && row.type == event.type) {
            std::snprintf(label, size, "%s", row.label);
            return true;
          }
        }
        break;
      }
    }
  }
  return false;
}

// The legacy areas over the queued events (the queue mutex is held): true
// when a label jump was arranged.
bool LegacyAreaStep(VMState* L, EventState* s, EventMessage* msg) {
  if (LegacyEvents().areas == nullptr) return false;
  PeekedEvent event{};
  // Looks through the queue without taking anything out, until PeekEvent reports that there is no
  // event at the index.
  for (int32_t index = 0; PeekEvent(nullptr, index, &event, 0) != 0; ++index) {
    if (event.display == nullptr) continue;
    char label[64];
    if (!AreaLabel(event, label, sizeof label)) continue;
    // The flush waits until the label is known to exist. An event whose label the script lacks
    // stays queued and can still reach the ordinary handlers.
    if (!ArrangeLabelJump(L, label, s, msg)) continue;
    FlushEvents(L, index, 0);
    return true;
  }
  return false;
}

// The button pass of a mouse event's second stage: true with the message
// filled when a button handler is to run.
bool ButtonPass(VMState* L, EventState* s, EventMessage* msg, const MouseRow& row) {
  const PeekedEvent& event = s->current;
  ovBGPicButton** list = DisplayButtonList(event.display);
  if (list == nullptr) return false;
  const bool press = event.value != 0;
  for (ovBGPicButton* button = *list; button != nullptr; button = button->next) {
    // Ineligible buttons and those not under the pointer are passed over; the first one that can
    // take the event ends the search.
    if (!IsButtonEligible(button) || !HitTestButton(L, event.x, event.y, button)) continue;
    int handler;
    if (press) {
      button->down[row.button] = 1;
      handler = row.button_down;
    } else if (button->down[row.button]) {
      button->down[row.button] = 0;
      handler = row.button_up;
    } else {
      continue;
    }
    // A button without this handler still stops the search, so the ones after it do not receive
    // the event. The break, unlike a return, lets the release clean-up below run.
    if (button->handlers[handler] == kNoReference) break;
    const ButtonServices& services = GetButtonServices();
    msg->kind = MSG_BUTTON;
    msg->display = event.display;
    msg->bgpic = services.shown_picture != nullptr ? services.shown_picture(event.display)
                                                   : nullptr;
    msg->button = button;
    msg->function = button->handlers[handler];
    msg->userdata = button->userdata;
    SetMessageAction(msg, press ? row.down_action : row.up_action);
    return true;
  }
  // The button may have been pressed and the pointer moved away before the release. Clearing the
  // flag on the enabled buttons keeps such a button from counting as held in PrepareTracking.
  if (!press) {
    for (ovBGPicButton* button = *list; button != nullptr; button = button->next) {
      if (button->enabled && (button->type == SIMPLEBUTTON || button->type == LAYERBUTTON)) {
        button->down[row.button] = 0;
      }
    }
  }
  return false;
}

// The second stage of the current event: true with the message filled, or
// false when the event is dropped.
bool SecondStage(VMState* L, EventState* s, EventMessage* msg) {
  const PeekedEvent& event = s->current;
  msg->has_id = 0;
  msg->kind = MSG_NOTHING;
  msg->userdata = kNoReference;
  if (const MouseRow* row = MouseRowOf(event.type)) return ButtonPass(L, s, msg, *row);
  if (event.type == EVENT_KEY) {
    const bool press = event.value != 0;
    const HandlerSlot& slot = event.display->handlers[press ? HANDLER_ONKEYDOWN : HANDLER_ONKEYUP];
    if (!HandlerInstalled(slot)) return false;
    msg->kind = MSG_KEY;
    msg->display = event.display;
    msg->qualifiers = static_cast<uint32_t>(event.code2);
    SetMessageAction(msg, press ? "OnKeyDown" : "OnKeyUp");
    KeyNameOfCode(event.code1, msg->key);
    SetFunction(msg, slot);
    return true;
  }
  if (event.type >= FIRST_CUSTOM_EVENT) {
    CustomEventType* type = FindCustomEventType(event.type);
    // The type is looked up now, not when the event was posted, and an unknown one is dropped. A
    // builder type is passed on even without a script handler; other kinds need one.
    if (type == nullptr || (type->kind != CUSTOM_EVENT_BUILDER && !HandlerInstalled(type->handler))) return false;
    msg->kind = MSG_CUSTOM;
    msg->display = nullptr;
    msg->custom_type = type;
    msg->custom_data = event.payload;
    SetFunction(msg, type->handler);
    SetMessageAction(msg, type->name);
    return true;
  }
  for (const SecondStageRow& row : kSecondStage) {
    if (row.type != event.type) continue;
    // A missing handler makes this return 0, and the event is then dropped by the caller.
    return FillHandlerMessage(event.display->handlers[row.slot], row.kind, DisplayHandlerKeys[row.slot].action,
                              event, msg) != 0;
  }
  return false;
}

// Steps 10.2 to 10.8 with the queue mutex held.
QueueOutcome TakeQueuedEvents(VMState* L, EventState* s, EventMessage* msg, bool second_stage_first,
                              int32_t* result, RunFunctionPayload** run_out) {
  // When true, s->current already holds an event whose first stage is done, so the first round
  // skips taking a new one from the queue.
  bool second_stage = second_stage_first;
  for (;;) {
    if (!second_stage) {
      PeekedEvent event{};
      if (PeekEvent(nullptr, 0, &event, 1) == 0) return QueueOutcome::kEmpty;
      // The event leaves the queue before it is kept in s->current, which holds its payload across
      // calls until a later stage releases it.
      FlushEvents(L, 0, 0);
      s->current = event;
      if (event.type == EVENT_QUIT) {
        FreeEventData(L, event.type, event.payload);
        s->current.payload = nullptr;
        *result = ERR_USERABORT;
        return QueueOutcome::kReturn;
      }
      if (event.type == EVENT_RUNFUNCTION) {
        *run_out = static_cast<RunFunctionPayload*>(event.payload);
        // The payload now belongs to QueueStep, which frees it after running the function;
        // clearing it here prevents a second free.
        s->current.payload = nullptr;
        return QueueOutcome::kRunFunction;
      }
      if (event.type == EVENT_MODESWITCH && event.display != nullptr && IsDisplayAdapterActive()) {
        // Switches to the opposite of the present mode: 0 from full screen, 1 from a window. On
        // success the event continues to the mode switch handler in the second stage; an error
        // ends the call and is returned.
        if (int32_t e = ReopenForModeSwitch(L, event.display, event.display->full_screen ? 0 : 1)) {
          *result = e;
          return QueueOutcome::kReturn;
        }
      }
      // A built-in event that has no display has no handler to go to. Custom events are exempt, as
      // their handler belongs to the type.
      if (event.type < FIRST_CUSTOM_EVENT && event.display == nullptr) {
        FreeEventData(L, event.type, event.payload);
        s->current.payload = nullptr;
        continue;
      }
      // First stage: the display's own mouse and wheel handlers.
      int first = -1;
      const char* action = nullptr;
      if (const MouseRow* row = MouseRowOf(event.type)) {
        first = event.value != 0 ? row->display_down : row->display_up;
      } else if (event.type == EVENT_WHEELUP) {
        first = HANDLER_ONWHEELUP;
      } else if (event.type == EVENT_WHEELDOWN) {
        first = HANDLER_ONWHEELDOWN;
      }
      if (first >= 0 && HandlerInstalled(event.display->handlers[first])) {
        action = DisplayHandlerKeys[first].action;
        msg->kind = MSG_DISPLAY;
        msg->display = event.display;
        msg->payload = event.payload;
        SetFunction(msg, event.display->handlers[first]);
        SetMessageAction(msg, action);
        // The event stays in s->current with its payload. The next DispatchEvent call enters at
        // the queue step and gives the same event to the second stage.
        s->cursor = CURSOR_SECOND_STAGE;
        return QueueOutcome::kCall;
      }
    }
    second_stage = false;
    // Tested again because the first-stage callback may have freed the display, in which case
    // ForgetDisplayInDispatcher has set it to null.
    if (s->current.type >= FIRST_CUSTOM_EVENT || s->current.display != nullptr) {
      if (SecondStage(L, s, msg)) {
        // Tells QueueStep that this event is finished after the coming call, and the next
        // DispatchEvent to take a new one.
        s->cursor = CURSOR_NEXT_EVENT;
        return QueueOutcome::kCall;
      }
    }
    FreeEventData(L, s->current.type, s->current.payload);
    s->current.payload = nullptr;
  }
}

// Runs the queue in two parts: an event is chosen under the queue mutex, and the callback runs
// after the mutex is released. The loop repeats only to run plugins' functions, which are executed
// one after another until an ordinary event, an error or an empty queue ends it.
bool QueueStep(VMState* L, EventState* s, EventMessage* msg, bool second_stage_first, int32_t* result) {
  ExpireEvents(L);
  QueueOutcome outcome;
  for (bool first_pass = true;; first_pass = false) {
    RunFunctionPayload* run = nullptr;
    {
      EventQueueLock hold;
      // Label areas are checked once per call, and not while an event waits for its second stage,
      // since a jump would abandon that event halfway.
      if (first_pass && !second_stage_first && LegacyAreaStep(L, s, msg)) {
        *result = LABEL_JUMP_AFTER;
        return true;
      }
      outcome = TakeQueuedEvents(L, s, msg, second_stage_first, result, &run);
    }
    if (outcome != QueueOutcome::kRunFunction) break;
    // Plugins' functions run without the queue mutex: they call back into
    // the script, and plugin threads must be able to post meanwhile (a
    // function that waits for such a thread would otherwise never return).
    const int32_t error = run != nullptr && run->function != nullptr ? run->function(L, run->argument) : 0;
    OSFree(run);
    if (error != 0) {
      *result = error;
      outcome = QueueOutcome::kReturn;
      break;
    }
    // s->current now describes the function event just run, so the next round has to take a new
    // event.
    second_stage_first = false;
  }
  if (outcome == QueueOutcome::kEmpty) return false;
  if (outcome == QueueOutcome::kReturn) {
    // A quit request or an error ends the walk; the next call starts with the first source.
    s->cursor = CURSOR_FRESH;
    return true;
  }
  // A second-stage callback's event is finished whatever the callback does
  // to the cursor (BreakEventHandler sets it back): its payload is freed
  // after the call.
  const bool last_stage = s->cursor == CURSOR_NEXT_EVENT;
  // Type and payload are copied out before the call because the callback may change s->current.
  // After a first-stage call the local payload is null, since the state still holds the real one
  // for the second stage.
  const int32_t type = s->current.type;
  void* payload = last_stage ? s->current.payload : nullptr;
  if (last_stage) s->current.payload = nullptr;
  *result = Call(L, msg);
  FreeEventData(L, type, payload);
  return true;
}

// ---- step 11: the over-labels ------------------------------------------------
bool OverLabelStep(VMState* L, EventState* s, EventMessage* msg, int32_t no_over_labels) {
  LegacyEventState& legacy = LegacyEvents();
  Display* display = CurrentDisplay;
  // Over-labels need an open current display and at least one area, and the caller can switch them
  // off with no_over_labels.
  if (legacy.areas == nullptr || no_over_labels || display == nullptr || display->state != DISPSTATE_OPEN) {
    return false;
  }
  const int32_t x = GetDisplayMouseX(display);
  const int32_t y = GetDisplayMouseY(display);
  for (EventArea* area = legacy.areas; area != nullptr; area = area->next) {
    if (!area->enabled || area->kind != AREA_ONBUTTONOVER) continue;
    // The mouse position is already in display coordinates, so unlike InsideArea nothing is
    // converted. The edges belong to the area.
    if (x < area->x1 || x > area->x2 || y < area->y1 || y > area->y2) continue;
    // Recorded before the label is looked up, so it is set even when the script has no such label
    // and the search moves to the next area.
    legacy.over_area = area;
    char label[64];
    if (legacy.all_switches[SWITCH_ONBUTTONOVERALL]) {
      std::snprintf(label, sizeof label, "ONBUTTONOVERALL");
      legacy.event_code = area->id;
    } else {
      std::snprintf(label, sizeof label, "ONBUTTONOVER%d", area->id);
    }
    if (ArrangeLabelJump(L, label, s, msg)) return true;
  }
  return false;
}

// ---- step 12: button tracking --------------------------------------------
bool DispatchButton(VMState* L, EventState* s, EventMessage* msg, Display* display, ovBGPicButton* button,
                    int handler, const char* action, int32_t* result) {
  // The caller must have set button_cursor and checked that the handler is installed before coming
  // here; after the callback the button may no longer exist.
  s->cursor = CURSOR_BUTTONS;
  const ButtonServices& services = GetButtonServices();
  msg->kind = MSG_BUTTON;
  msg->display = display;
  msg->bgpic = services.shown_picture != nullptr ? services.shown_picture(display) : nullptr;
  msg->button = button;
  msg->function = button->handlers[handler];
  msg->userdata = button->userdata;
  SetMessageAction(msg, action);
  *result = Call(L, msg);
  return true;
}

// Reads the pointer and finds the pressed and the hit button of the display.
void PrepareTracking(VMState* L, EventState* s, Display* display) {
  int32_t x = 0, y = 0;
  // Window coordinates, the same kind that mouse events carry into HitTestButton.
  GetWindowMousePos(display, &x, &y);
  s->hit_button = nullptr;
  s->pressed_button = nullptr;
  s->button_cursor = nullptr;
  // Consumes the motion, so this display is not tracked again until the pointer moves once more.
  display->pointer_moved = 0;
  ovBGPicButton** list = DisplayButtonList(display);
  if (list == nullptr) return;
  for (ovBGPicButton* button = *list; button != nullptr; button = button->next) {
    if (!IsButtonEligible(button)) continue;
    // Held means that one of the three mouse buttons went down on it and has not been released.
    // The first such button in the list counts, as does the first one hit.
    if (s->pressed_button == nullptr && (button->down[0] || button->down[1] || button->down[2])) {
      s->pressed_button = button;
    }
    if (s->hit_button == nullptr && HitTestButton(L, x, y, button)) s->hit_button = button;
    if (s->pressed_button != nullptr && s->hit_button != nullptr) break;
  }
}

// Walks the display's buttons from the button cursor: true when a hover
// change was dispatched.
bool WalkButtons(VMState* L, EventState* s, EventMessage* msg, Display* display, int32_t* result) {
  ovBGPicButton** list = DisplayButtonList(display);
  if (list == nullptr) return false;
  // A null cursor starts at the head. That also happens after a callback for the last button, and
  // is harmless because the hover flags were already updated and the same change is not reported
  // twice.
  ovBGPicButton* button = s->button_cursor != nullptr ? s->button_cursor : *list;
  for (; button != nullptr; button = button->next) {
    if (!IsButtonEligible(button)) continue;
    // While a button is held, it alone gets hover changes; the others are left as they are until
    // the release.
    if (s->pressed_button != nullptr && button != s->pressed_button) continue;
    if (button == s->hit_button && !button->hovered) {
      // Entering a button first ends the hover of the others, so OnMouseOut comes before
      // OnMouseOver. Moving from A to B, one call sends A its OnMouseOut and leaves B unmarked;
      // the null cursor restarts the walk, and the next call marks B and sends its OnMouseOver.
      if (s->pressed_button == nullptr) {
        ovBGPicButton* out = nullptr;
        for (ovBGPicButton* other = *list; other != nullptr; other = other->next) {
          if (other == button || !other->hovered) continue;
          other->hovered = 0;
          // All other hover flags are cleared, but one OnMouseOut at most is sent, to the first
          // eligible button that has the handler.
          if (out == nullptr && IsButtonEligible(other) && other->handlers[BUTTON_ONMOUSEOUT] != kNoReference) {
            out = other;
          }
        }
        if (out != nullptr) {
          s->button_cursor = nullptr;
          return DispatchButton(L, s, msg, display, out, BUTTON_ONMOUSEOUT, "OnMouseOut", result);
        }
      }
      // Set even without a handler, so that leaving the button is noticed later.
      button->hovered = 1;
      if (button->handlers[BUTTON_ONMOUSEOVER] != kNoReference) {
        // Stored before the callback, which may free this button. ForgetButtonInDispatcher moves
        // the cursor on if the stored one is freed.
        s->button_cursor = button->next;
        return DispatchButton(L, s, msg, display, button, BUTTON_ONMOUSEOVER, "OnMouseOver", result);
      }
    } else if (button != s->hit_button && button->hovered) {
      button->hovered = 0;
      if (button->handlers[BUTTON_ONMOUSEOUT] != kNoReference) {
        s->button_cursor = button->next;
        return DispatchButton(L, s, msg, display, button, BUTTON_ONMOUSEOUT, "OnMouseOut", result);
      }
    }
  }
  s->button_cursor = nullptr;
  return false;
}

bool TrackingStep(VMState* L, EventState* s, EventMessage* msg, bool resumed, int32_t* result) {
  Display* display = resumed ? s->display_cursor : DisplayListHead();
  if (resumed && display != nullptr && !s->tracking_prepared) {
    // The display under the walk went away: the next one starts afresh.
    resumed = false;
  }
  // Only the first display can be a resumed one. The flag is cleared on moving on, so the displays
  // after it are checked for motion and prepared anew.
  for (; display != nullptr; display = NextDisplay(display), resumed = false) {
    if (!resumed) {
      if (!display->pointer_moved) continue;
      PrepareTracking(L, s, display);
    }
    s->display_cursor = display;
    // Marks hit_button and pressed_button as belonging to display_cursor.
    // ForgetDisplayInDispatcher clears it when that display goes, which forces a new preparation.
    s->tracking_prepared = true;
    if (WalkButtons(L, s, msg, display, result)) return true;
  }
  s->display_cursor = nullptr;
  s->tracking_prepared = false;
  return false;
}

}  // namespace

EventState* DispatcherState() { return g_state; }

// May be called repeatedly: an existing state is kept with its cursors. Returns ERR_MEM when the
// allocation fails.
int32_t CreateDispatcherState() {
  if (g_state == nullptr) {
    g_state = static_cast<EventState*>(OSAlloc(sizeof(EventState), 1));
    if (g_state == nullptr) return ERR_MEM;
  }
  return 0;
}

// Releases the payload that is held between the two stages when the second one will not follow. It
// has to run before FreeDispatcherState, which frees the state block but not what the block points
// to.
void DropEventAwaitingSecondStage(VMState* L) {
  if (g_state == nullptr || g_state->cursor != CURSOR_SECOND_STAGE) return;
  FreeEventData(L, g_state->current.type, g_state->current.payload);
  g_state->current.payload = nullptr;
}

void FreeDispatcherState() {
  OSFree(g_state);
  g_state = nullptr;
}

// Copies the structure, so the caller's need not outlive the call. Null removes the callbacks and
// so turns the audio steps off.
void SetAudioEventSources(const AudioEventSources* sources) { g_audio = sources ? *sources : AudioEventSources{}; }
void SetScriptTimerSources(const ScriptTimerSources* sources) {
  g_timers = sources ? *sources : ScriptTimerSources{};
}

// Text longer than the field is cut to fit, and a null action becomes an empty string.
void SetMessageAction(EventMessage* msg, const char* action) {
  std::snprintf(msg->action, sizeof msg->action, "%s", action != nullptr ? action : "");
}

// Turns a key code into the text the script receives: a name for the keys in the scanned rows,
// otherwise what the key types. Tab gives eight spaces, both Enter and Return give a newline, and
// code 65 gives "A".
void KeyNameOfCode(int32_t code, char out[kActionTextSize]) {
  for (int row = kFirstEscRow; row <= kLastSpecialKeyRow; ++row) {
    if (static_cast<uint32_t>(code) == KeyNameTable[row].code) {
      std::snprintf(out, kActionTextSize, "%s", KeyNameTable[row].name);
      return;
    }
  }
  switch (code) {
    case KEY_TAB: std::snprintf(out, kActionTextSize, "        "); return;
    case KEY_ENTER:
    case KEY_RETURN: std::snprintf(out, kActionTextSize, "\n"); return;
    case KEY_SPACE: std::snprintf(out, kActionTextSize, " "); return;
    default: std::snprintf(out, kActionTextSize, "%c", code); return;
  }
}

// Without an installed handler it returns 0 and leaves the message untouched. The event's x, y and
// value travel in a, b and c, whose meaning depends on the kind.
int FillHandlerMessage(const HandlerSlot& slot, uint32_t kind, const char* action, const PeekedEvent& event,
                       EventMessage* msg) {
  if (!HandlerInstalled(slot)) return 0;
  msg->kind = kind;
  msg->display = event.display;
  msg->payload = event.payload;
  msg->a = event.x;
  msg->b = event.y;
  msg->c = event.value;
  SetMessageAction(msg, action);
  SetFunction(msg, slot);
  return 1;
}

// Must run while the display is still linked, because the walk moves on to its successor. The
// button pointers are dropped along with it, since they were found for the display that goes.
void ForgetDisplayInDispatcher(const Display* display) {
  if (g_state == nullptr) return;
  // An event waiting for its second stage whose display goes (its first
  // handler freed it) is dropped like every queued event of that display.
  if (g_state->current.display == display) g_state->current.display = nullptr;
  if (g_state->display_cursor != display) return;
  g_state->display_cursor = NextDisplay(display);
  g_state->button_cursor = nullptr;
  g_state->hit_button = nullptr;
  g_state->pressed_button = nullptr;
  g_state->tracking_prepared = false;
}

// Has to be called before the button is freed, as its next pointer is read. Clearing hit_button
// and pressed_button keeps WalkButtons from comparing against a dead address.
void ForgetButtonInDispatcher(const ovBGPicButton* button) {
  if (g_state == nullptr) return;
  if (g_state->button_cursor == button) g_state->button_cursor = button->next;
  if (g_state->hit_button == button) g_state->hit_button = nullptr;
  if (g_state->pressed_button == button) g_state->pressed_button = nullptr;
}

// The caller supplies the successor. If that is null, a resumed TimerStep takes it as the end of
// the list and goes no further.
void ForgetTimerInDispatcher(const TimerNode* node, TimerNode* next) {
  if (g_state != nullptr && g_state->timer_cursor == node) g_state->timer_cursor = next;
}

int32_t DispatchEvent(VMState* L, int32_t no_over_labels, int32_t, EventMessage* msg) {
  EventState* s = g_state;
  ClearMessageKind(msg);
  if (s == nullptr) return 0;
  // Read before the steps run, because they overwrite the cursor while this call still needs to
  // know where the last one stopped.
  const uint32_t resume = s->cursor;
  // A fresh walk drops positions left over from one that was cut short, for example by a label
  // jump.
  if (resume == CURSOR_FRESH) {
    s->timer_cursor = nullptr;
    s->button_cursor = nullptr;
    s->hit_button = nullptr;
    s->pressed_button = nullptr;
    s->display_cursor = nullptr;
    s->tracking_prepared = false;
    for (int list = 0; list < NETSOURCE_LIST_COUNT; ++list) {
      NetworkSourceCursor(static_cast<NetworkSourceList>(list)) = nullptr;
    }
  }
  // The sources in their fixed order; `from` is where this call begins.
  enum Step { MUSIC, TIMERS, AUDIO, MOTION, UDP, CONNECT, RECEIVE, DISCONNECT, USERMESSAGE, QUEUE, OVER, TRACKING };
  Step from = MUSIC;
  // Most cursors re-enter their own step so that it can go on with its list. Music moves on to the
  // timers instead, and an unknown or fresh value starts at the top.
  switch (resume) {
    case CURSOR_MUSIC:
    case CURSOR_TIMERS: from = TIMERS; break;
    case CURSOR_AUDIO: from = AUDIO; break;
    case CURSOR_MOUSEMOVE: from = MOTION; break;
    case CURSOR_UDP: from = UDP; break;
    case CURSOR_CONNECT: from = CONNECT; break;
    case CURSOR_RECEIVE: from = RECEIVE; break;
    case CURSOR_DISCONNECT: from = DISCONNECT; break;
    case CURSOR_USERMESSAGE: from = USERMESSAGE; break;
    case CURSOR_SECOND_STAGE:
    case CURSOR_NEXT_EVENT: from = QUEUE; break;
    case CURSOR_BUTTONS: from = TRACKING; break;
    default: break;
  }
  int32_t result = 0;
  // True just for the step that stopped last time; the steps after it start from the head of their
  // lists.
  auto resumed_at = [&](uint32_t cursor) { return resume == cursor; };
  bool served = false;
  // Stops at the first step that serves something. A step that finds nothing lets the next one try
  // within the same call.
  for (int step = from; step <= TRACKING && !served; ++step) {
    switch (step) {
      case MUSIC: served = MusicStep(L, s, msg, &result); break;
      case TIMERS: served = TimerStep(L, s, msg, resumed_at(CURSOR_TIMERS), &result); break;
      case AUDIO: served = AudioStep(L, s, msg, &result); break;
      case MOTION: served = MotionStep(L, s, msg, resumed_at(CURSOR_MOUSEMOVE), &result); break;
      case UDP:
      case CONNECT:
      case RECEIVE:
      case DISCONNECT: {
        // The step's distance from UDP selects the row: CONNECT gives row 1, DISCONNECT row 3.
        const NetworkScan& scan = kNetworkScans[step - UDP];
        served = NetworkScanStep(L, s, msg, scan, resumed_at(scan.cursor), &result);
        break;
      }
      case USERMESSAGE:
        // This platform has no message ports: GetPortMessage never delivers.
        served = false;
        break;
      case QUEUE: served = QueueStep(L, s, msg, resumed_at(CURSOR_SECOND_STAGE), &result); break;
      case OVER:
        served = OverLabelStep(L, s, msg, no_over_labels);
        if (served) result = LABEL_JUMP_AFTER;
        break;
      case TRACKING: served = TrackingStep(L, s, msg, resumed_at(CURSOR_BUTTONS), &result); break;
    }
  }
  // Nothing was found in any remaining source. The next call starts a new walk, and the kind is
  // cleared again in case a step wrote to the message before giving up.
  if (!served) {
    s->cursor = CURSOR_FRESH;
    ClearMessageKind(msg);
    return 0;
  }
  return result;
}

}  // namespace ov
