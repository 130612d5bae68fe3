// The event dispatcher: the one place that decides what the script reacts
// to next. Each call serves at most one source: it runs one script callback
// or arranges one label jump, and a resumable cursor makes the next call go
// on with the sources after the one served, so no source starves another.
// Main thread only.
#pragma once

#include <cstdint>

#include "core/event_queue.h"
#include "runtime/object_header.h"

namespace ov {

struct BGPic;
struct Display;
struct VMState;
struct ovBGPicButton;
struct CustomEventType;
struct TimerNode;

// The payload of EVENT_RUNFUNCTION.
// Plugins hand their functions over with the state as an untyped pointer,
// and they are called as such.
struct RunFunctionPayload {
  int32_t (*function)(void* state, void* argument);
  void* argument;
};

// The layout of the message table a callback receives.
enum MessageKind : uint32_t {
  MSG_NOTHING = 0,
  MSG_BUTTON = 1,
  MSG_KEY = 2,
  MSG_DISPLAY = 3,
  MSG_SIZEWINDOW = 4,
  MSG_MOVEWINDOW = 5,
  MSG_INTERVAL = 6,
  MSG_TIMEOUT = 7,
  MSG_MOUSEMOVE = 8,
  MSG_AUDIO = 9,
  MSG_PORTREPLY = 10,
  MSG_LABEL = 11,
  MSG_MODESWITCH = 12,
  MSG_DROPFILE = 13,
  MSG_CONNECT = 14,
  MSG_DISCONNECT = 15,
  MSG_RECEIVEDATA = 16,
  MSG_RECEIVEUDP = 17,
  MSG_USERMESSAGE = 18,
  MSG_ORIENTATION = 19,
  MSG_FILLMUSICBUFFER = 20,
  MSG_CUSTOM = 21,
  MSG_TOUCH = 22,
  MSG_APPMESSAGE = 23,
  MSG_MENUSELECT = 24,
};

inline constexpr int kActionTextSize = 32;  // 31 characters and a NUL

// What one dispatch describes. The caller owns it for the whole wait; the
// dispatcher fills it and hands it to CallEventCallback.
struct EventMessage {
  Display* display;
  uint32_t kind;  // MessageKind
  BGPic* bgpic;
  ovBGPicButton* button;
  int32_t function;  // registry references; -1 none
  int32_t userdata;
  ObjectID object_id;  // the timer, sound, music or video of kinds 6, 7, 9 and 20
  uint32_t qualifiers;
  int32_t a, b, c;
  char action[kActionTextSize];
  char key[kActionTextSize];
  int32_t time, starts;
  const char* command;
  char* reply;
  void* payload;
  int32_t stack_top;
  ObjectHeader* server;
  ObjectHeader* connection;
  ObjectHeader* udp_object;
  int32_t samples, count;
  uint32_t has_id;
  ObjectID id;
  CustomEventType* custom_type;
  void* custom_data;
};

// Where the next call of DispatchEvent resumes.
enum DispatchCursor : uint32_t {
  CURSOR_FRESH = 0,
  CURSOR_TIMERS = 1,
  CURSOR_AUDIO = 2,
  CURSOR_MOUSEMOVE = 3,
  CURSOR_SECOND_STAGE = 5,
  CURSOR_NEXT_EVENT = 6,
  CURSOR_BUTTONS = 7,
  CURSOR_UDP = 9,
  CURSOR_CONNECT = 10,
  CURSOR_RECEIVE = 11,
  CURSOR_DISCONNECT = 12,
  CURSOR_MUSIC = 13,
  CURSOR_USERMESSAGE = 14,
};

struct EventState {
  uint32_t cursor;           // DispatchCursor
  TimerNode* timer_cursor;   // null: the head of the timer list
  PeekedEvent current;       // the queued event being dispatched
  ovBGPicButton* button_cursor;
  ovBGPicButton* hit_button;
  ovBGPicButton* pressed_button;
  // The pointer-motion scan: the display it looks at next. Button tracking:
  // the display whose buttons it walks (prepared: its pointer was read).
  Display* display_cursor;
  bool tracking_prepared;
};

// The dispatcher's state; null before OpenEventLib and after shutdown.
EventState* DispatcherState();
// 0 or ERR_MEM; the state starts zero-filled.
int32_t CreateDispatcherState();
void FreeDispatcherState();
// Frees the payload of an event whose display handler ran and whose second
// stage has not come yet (BreakEventHandler, the shutdown).
void DropEventAwaitingSecondStage(VMState* L);

// Serves at most one source (see the cursor). 0: a callback returned
// normally, or nothing was found (kind 0); -1: a label jump is pending
// (kind 11); else ERR_USERABORT or the error of the callback.
int32_t DispatchEvent(VMState* L, int32_t no_over_labels, int32_t unused, EventMessage* msg);

struct HandlerSlot;
// Fills the message from a display handler slot: 0 when the slot has no
// function.
int FillHandlerMessage(const HandlerSlot& slot, uint32_t kind, const char* action, const PeekedEvent& event,
                       EventMessage* msg);

// Copies an action text into the message, cut to what the field holds.
void SetMessageAction(EventMessage* msg, const char* action);

// The key names shared by the dispatcher, the key commands and the
// key-down areas: rows 0-8 legacy event constants, 9-43 special keys, 44-51
// qualifiers by their bit.
struct KeyName {
  const char* name;
  uint32_t code;
};
inline constexpr int kKeyNameRows = 52;
extern const KeyName KeyNameTable[kKeyNameRows];
inline constexpr int kFirstSpecialKeyRow = 9;
inline constexpr int kFirstEscRow = 13;
inline constexpr int kLastSpecialKeyRow = 43;
inline constexpr int kLastQualifierRow = 51;

enum KeyCode : int32_t {
  KEY_UP = 256,
  KEY_DOWN = 257,
  KEY_RIGHT = 258,
  KEY_LEFT = 259,
  KEY_HELP = 260,
  KEY_F1 = 261,
  KEY_F10 = 270,
  KEY_BACKSPACE = 271,
  KEY_TAB = 272,
  KEY_ENTER = 273,
  KEY_RETURN = 274,
  KEY_ESC = 275,
  KEY_SPACE = 276,
  KEY_DEL = 277,
  KEY_F11 = 278,
  KEY_F12 = 279,
  KEY_INSERT = 280,
  KEY_HOME = 281,
  KEY_END = 282,
  KEY_PAGEUP = 283,
  KEY_PAGEDOWN = 284,
  KEY_PRINT = 285,
  KEY_PAUSE = 286,
  KEY_F13 = 287,
  KEY_F16 = 290,
};

// The name a key event reports to "OnKeyDown"/"OnKeyUp".
void KeyNameOfCode(int32_t code, char out[kActionTextSize]);

// The audio sources the sound group registers when it opens: the audio
// event queue and the custom-stream music that needs sound data.
struct AudioEventSources {
  // 1 with the oldest audio event taken, else 0.
  int (*pop_audio_event)(int32_t* type, ObjectID* owner, int64_t* position, int32_t* count);
  // The number of sound bytes missing in the first starving custom stream
  // (0: none), with its music and its fill counter.
  uint32_t (*find_starved_music_stream)(ObjectID* owner, int32_t* fill_counter);
};
// Null clears the registration.
void SetAudioEventSources(const AudioEventSources* sources);

// The timer sources of the script timers (the event group's intervals and
// timeouts). Without them fired timers are collected and dropped.
struct ScriptTimerSources {
  // 1 with the script function and user data of the interval, 0 when there
  // is no such interval or it has no function (an internal one).
  int (*interval_handler)(const ObjectID& id, int32_t* function, int32_t* userdata);
  // Runs the timeout's callback (mode 0) and frees it: 1 with its result in
  // *result when the timeout exists, else 0.
  int (*dispatch_timeout)(VMState* L, EventMessage* msg, const ObjectID& id, int32_t* result);
};
void SetScriptTimerSources(const ScriptTimerSources* sources);

// Moves the dispatcher's cursors off a display, a button or a timer node
// before it is freed.
void ForgetDisplayInDispatcher(const Display* display);
void ForgetButtonInDispatcher(const ovBGPicButton* button);
void ForgetTimerInDispatcher(const TimerNode* node, TimerNode* next);

}  // namespace ov
