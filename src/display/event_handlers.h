// Event handlers and the call of a script callback: the handler keys of a
// display and the global ones, InstallEventHandler, the message table that
// each kind of event hands its callback, CallEventCallback, the direct
// FillMusicBuffer call of the sound engine, the freeing of event payloads,
// and the custom event types that plugins register.
#pragma once

#include <cstdint>

#include "display/display_record.h"
#include "runtime/object_header.h"

namespace ov {

struct EventMessage;
struct VMState;


enum GlobalHandlerSlot : int {
  GLOBAL_ONSAMPLELOOP = 0,
  GLOBAL_ONSAMPLEEND,
  GLOBAL_ONMUSICEND,
  GLOBAL_ONAREXX,
  GLOBAL_ONCONNECT,
  GLOBAL_ONDISCONNECT,
  GLOBAL_ONRECEIVEDATA,
  GLOBAL_ONRECEIVEUDPDATA,
  GLOBAL_ONVIDEOEND,
  GLOBAL_ONUSERMESSAGE,
  GLOBAL_FILLMUSICBUFFER,
  GLOBAL_HANDLER_COUNT,
};

struct HandlerKey {
  const char* key;     // lower case, as InstallEventHandler reads it
  const char* action;  // what the dispatcher reports; null: never dispatched
};
extern const HandlerKey DisplayHandlerKeys[kDisplayHandlerSlots];
extern const HandlerKey GlobalHandlerKeys[GLOBAL_HANDLER_COUNT];

// The global slots; they start as {-1, -1}.
HandlerSlot& GlobalHandler(int slot);
inline bool HandlerInstalled(const HandlerSlot& slot) { return slot.function != kNoReference; }
// Empties every global slot (the references are not released: the state
// they live in goes with them).
void ResetGlobalHandlers();

// A type of event that a plugin registered.
enum CustomEventKind : uint32_t {
  CUSTOM_EVENT_FILL = 0,     // the player builds the table; the fill function adds fields
  CUSTOM_EVENT_BUILDER = 1,  // the plugin pushes the function and its arguments itself
};
using CustomEventFunction = int32_t (*)(VMState* L, int32_t number, void* data);
struct CustomEventType {
  CustomEventType* next;
  const char* name;  // the handler key and the action text; stored behind the record
  int32_t number;    // 28 and up
  uint32_t kind;     // CustomEventKind
  HandlerSlot handler;
  CustomEventFunction fill;
  CustomEventFunction builder, finish, free_data;
  uint32_t call_mode;  // non-zero: foreign functions, called through the foreign-call stub
};
// The registered types, in registration order.
CustomEventType* CustomEventTypes();
CustomEventType* FindCustomEventType(int32_t number);
// Registers a type: its number, or 0 when the name is taken by a handler
// key or another type (case-insensitive) or memory is short. `functions`
// holds one function for the fill kind, three (builder, finish, free) for
// the builder kind.
int32_t RegisterCustomEvent(const char* name, uint32_t kind, const CustomEventFunction* functions,
                            uint32_t call_mode);
void FreeCustomEventTypes();

// The script command InstallEventHandler(handlers [, userdata]).
int32_t InstallEventHandler(VMState* L);
// The script command BreakEventHandler().
int32_t BreakEventHandler(VMState* L);

// Builds the message table of the dispatched event and calls the handler
// under a protected call. Mode 0 (the dispatcher) leaves the table below the
// function's results for the waiting core; other modes keep nothing. 0, the
// callback's error, or ERR_USERABORT when the quit flag went up meanwhile.
int32_t CallEventCallback(VMState* L, EventMessage* msg, int32_t mode);

// The "fillmusicbuffer" handler with {id, samples, count}: the message is
// the dispatcher's, or null for a direct call of the sound engine (mode 1).
// 0 also without a handler.
int32_t CallFillMusicBufferHandler(VMState* L, EventMessage* msg, ObjectID id, int32_t samples, int32_t count,
                                   int32_t mode);
// Whether a "fillmusicbuffer" handler is installed: its reference or -1.
int32_t FillMusicBufferHandlerRef();
// True while the FillMusicBuffer handler runs.
bool InFillMusicBufferCallback();

// Frees a dequeued event's payload as its type requires.
void FreeEventData(VMState* L, int32_t type, void* payload);

// Splits a message text after its first space into NUL-separated
// arguments: double quotes toggle quoting (and are dropped), spaces outside
// quotes separate. Writes into `out` (room for the text's length) and
// answers the argument count; `*length` receives the bytes written.
int32_t SplitMessageArguments(const char* text, char* out, size_t* length);

// Lower-cases a handler key into `out` of kHandlerKeySize bytes, cut to
// what it holds.
inline constexpr size_t kHandlerKeySize = 152;  // 151 characters and a NUL
void LowerHandlerKey(const char* key, char out[kHandlerKeySize]);

}  // namespace ov
