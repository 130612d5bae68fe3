/*
 * Turns what plugins report into entries of the player's event queue. HandlePluginEvent sorts the
 * reports by type: custom events pass straight on, window events first look up their display and
 * go to a helper that updates it and posts, and functions to run are copied into a record for the
 * queue. After posting, the event loop is woken so that a waiting player notices.
 * RunPluginEventLoop serves the other direction, where a plugin lets the player work.
 * InstallPluginEventLinks stores the main state and publishes these entries to the plugin
 * interface.
 */
#include "display/plugin_events.h"

#include <atomic>
#include <cstring>

#include "core/event_queue.h"
#include "core/player_records.h"
#include "display/display_list.h"
#include "display/display_primitives.h"
#include "display/display_services.h"
#include "display/event_buttons.h"
#include "display/event_dispatcher.h"
#include "display/event_group.h"
#include "display/event_handlers.h"
#include "display/script_timers.h"
#include "orvella/plugin.h"
#include "os/os_memory.h"
#include "os/os_time.h"
#include "platform/x11/joysticks.h"
#include "platform/x11/platform.h"
#include "platform/x11/platform_hooks.h"
#include "platform/x11/x_event_pump.h"
#include "plugins/plugin_event_links.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

// The run-function event's payload is the dispatcher's record.
static_assert(sizeof(PluginRunFunction) == sizeof(RunFunctionPayload) &&
              offsetof(PluginRunFunction, argument) == offsetof(RunFunctionPayload, argument));

constexpr int32_t kEscapeKey = 275;
constexpr int32_t kReturnKey = 274;
constexpr uint32_t kControlBits = QUALIFIER_LEFT_CONTROL | QUALIFIER_RIGHT_CONTROL;
constexpr uint32_t kAltBits = QUALIFIER_LEFT_ALT | QUALIFIER_RIGHT_ALT;

// The state of the main script: the one plugins mean when they hand none.
std::atomic<VMState*> g_main_state{nullptr};

// The flag is an ordinary int32_t, so it is read through atomic_ref: plugins may ask from any
// thread.
bool ShuttingDown() { return std::atomic_ref<int32_t>(ShutdownInProgress).load() != 0; }

// The outcome of one post: a record that could not be allocated makes the
// whole call answer ERR_ADDSYSEVENT.
struct Poster {
  bool failed = false;
  void Post(Display* display, int32_t type, int32_t a, int32_t b, int32_t c, void* payload = nullptr) {
    failed = PostEvent(display, type, a, b, c, payload) < 0;
  }
};

// The third word selects the button, 1 left, 2 right and 3 middle; other values mean plain
// movement. The fourth word is the button's state, non-zero while pressed.
int32_t PointerEvent(Display* display, const int32_t* w, Poster* poster) {
  switch (w[2]) {
    case 1:
      display->button_states[MOUSE_LEFT] = static_cast<uint32_t>(w[3]);
      poster->Post(display, EVENT_LEFTMOUSE, w[0], w[1], w[3]);
      // Only the press quits, not the release, and the click itself is already posted by then.
      if (w[3] != 0 && LeftMouseQuit) PostQuitEvent();
      break;
    case 2:
      display->button_states[MOUSE_RIGHT] = static_cast<uint32_t>(w[3]);
      poster->Post(display, EVENT_RIGHTMOUSE, w[0], w[1], w[3]);
      break;
    case 3:
      display->button_states[MOUSE_MIDDLE] = static_cast<uint32_t>(w[3]);
      poster->Post(display, EVENT_MIDMOUSE, w[0], w[1], w[3]);
      break;
    default:
      // Movement is not queued from here; the display just keeps the time and a flag that the
      // pointer moved.
      OSGetTime(&display->move_time);
      display->pointer_moved = 1;
      break;
  }
  return 0;
}

void KeyEvent(Display* display, const int32_t* w, Poster* poster) {
  const int32_t code = w[0], pressed = w[1];
  const uint32_t qualifiers = static_cast<uint32_t>(w[2]);
  // A code outside the table is not remembered, but its event is still posted.
  if (code >= 0 && code < kKeyStateCount) display->key_states[code] = static_cast<uint8_t>(pressed);
  // The plugin sends code, state and qualifiers; the event carries state, qualifiers and code.
  poster->Post(display, EVENT_KEY, pressed, static_cast<int32_t>(qualifiers), code);
  if (pressed) {
    const int32_t low = code & 0xFF;
    if (code == kEscapeKey && EscapeQuit) PostQuitEvent();
    if ((low == 'c' || low == 'C') && (qualifiers & kControlBits) && CtrlCQuit) PostQuitEvent();
  } else if (code == kReturnKey && (qualifiers & kAltBits)) {
    // Alt+Return switches between window and full screen on its release.
    auto can_toggle = GetXEventPumpServices().can_toggle_full_screen;
    // Four conditions must hold: the platform offers the hook, the hook agrees for this display,
    // the display allows mode switches and no requester is open on it.
    if (can_toggle != nullptr && can_toggle(display) && !(display->flags & DISPF_NOMODESWITCH) &&
        !display->requester_open) {
      poster->Post(display, EVENT_MODESWITCH, 0, 0, 0);
    }
  }
}

int32_t SizeEvent(VMState* L, Display* display, const int32_t* w, Poster* poster) {
  auto resize = GetDisplayServices().resize_display;
  if (resize != nullptr) {
    // The display is resized before the event is posted, so that a handler finds the new size.
    // When resizing fails no size event follows, but the loop is woken all the same.
    if (int32_t error = resize(L, display, w[0], w[1])) {
      WakeEventLoop();
      return error;
    }
  }
  poster->Post(display, EVENT_SIZEWINDOW, 0, 0, 0);
  WakeEventLoop();
  return poster->failed ? ERR_ADDSYSEVENT : 0;
}

int32_t RunFunctionEvent(const PluginRunFunction* run, Poster* poster) {
  // The plugin's record need only live as long as this call, so the queue gets its own copy.
  auto* copy = static_cast<RunFunctionPayload*>(OSAlloc(sizeof(RunFunctionPayload), 0));
  if (copy == nullptr) {
    WakeEventLoop();
    return ERR_MEM;
  }
  copy->function = run->function;
  copy->argument = run->argument;
  // With the answer 1 the queue has taken the copy. With others it is still ours and must be freed
  // here; the 0 returned below then becomes ERR_ADDSYSEVENT in HandlePluginEvent through the
  // poster.
  if (PostEvent(nullptr, EVENT_RUNFUNCTION, 0, 0, 0, copy) != 1) {
    OSFree(copy);
    poster->failed = true;
  }
  return 0;
}

int32_t RegisterCustomEventLink(const char* name, uint32_t kind, void* const* functions, uint32_t call_mode) {
  return RegisterCustomEvent(name, kind, reinterpret_cast<const CustomEventFunction*>(functions), call_mode);
}

}  // namespace

int PostQuitEvent() {
  // Raised before the event is queued, so the flag is set even if posting fails.
  VMSetAbortFlag(1);
  return PostEvent(nullptr, EVENT_QUIT, 0, 0, 0, nullptr);
}

int32_t HandlePluginEvent(VMState* L, int32_t type, void* data) {
  if (ShuttingDown()) return 0;
  // The state is used by the size event alone, which passes it to the resize service.
  if (L == nullptr) L = g_main_state.load();
  Poster poster;
  if (type >= FIRST_CUSTOM_EVENT) {
    // The data pointer is handed on as it is, without a copy, unlike the record of a function to
    // run.
    poster.Post(nullptr, type, 0, 0, 0, data);
  } else if (type == PLUGINEVENT_QUIT) {
    PostQuitEvent();
  } else if (type == PLUGINEVENT_RUNFUNCTION) {
    if (data == nullptr) return ERR_WRONGUSAGE;
    if (int32_t error = RunFunctionEvent(static_cast<const PluginRunFunction*>(data), &poster)) return error;
  } else if (type == PLUGINEVENT_WAKE) {
    WakeEventLoop();
    return 0;
  } else if (type >= PLUGINEVENT_POINTER && type <= PLUGINEVENT_ACTIVATE) {
    const auto* event = static_cast<const PluginDisplayEvent*>(data);
    // Null data and an unknown window end the same way: ERR_FINDDISPLAY, except for keys, which
    // are dropped with 0.
    Display* display = event != nullptr ? FindDisplayByWindow(event->display) : nullptr;
    if (display == nullptr) {
      WakeEventLoop();
      return type == PLUGINEVENT_KEY ? 0 : ERR_FINDDISPLAY;
    }
    const int32_t* w = event->words;
    switch (type) {
      case PLUGINEVENT_POINTER: PointerEvent(display, w, &poster); break;
      case PLUGINEVENT_KEY: KeyEvent(display, w, &poster); break;
      case PLUGINEVENT_CLOSE: poster.Post(display, EVENT_CLOSEWINDOW, 0, 0, 0); break;
      // Returns directly because SizeEvent wakes the loop and works out the answer itself.
      case PLUGINEVENT_SIZE: return SizeEvent(L, display, w, &poster);
      case PLUGINEVENT_MOVE:
        // The position is stored before the event is posted, so a handler reads the new one.
        display->x = w[0];
        display->y = w[1];
        poster.Post(display, EVENT_MOVEWINDOW, 0, 0, 0);
        break;
      case PLUGINEVENT_SHOW:
        poster.Post(display, w[0] != 0 ? EVENT_SHOWWINDOW : EVENT_HIDEWINDOW, 0, 0, 0);
        display->state = w[0] != 0 ? DISPSTATE_OPEN : DISPSTATE_MINIMIZED;
        break;
      default:  // PLUGINEVENT_ACTIVATE
        poster.Post(display, w[0] != 0 ? EVENT_ACTIVEWINDOW : EVENT_INACTIVEWINDOW, 0, 0, 0);
        display->activate_on_open = w[0] != 0 ? 1 : 0;
        break;
    }
  }
  // Types 10 to 27 and negative ones are ignored.
  WakeEventLoop();
  return poster.failed ? ERR_ADDSYSEVENT : 0;
}

int32_t RunPluginEventLoop(VMState* L, int32_t flags) {
  if (ShuttingDown()) return 0;
  int32_t code = 0;
  if (flags & 2) code = DrawQueuedVideoFrames(L);
  ReadJoysticks();
  if (flags & 1) {
    // The wait also runs after a drawing error, but the earlier code is the one returned. Results
    // below ERR_MEM are not errors and are dropped.
    const int32_t result = WaitEventCore(L, 1, 1, nullptr);
    if (code == 0 && result >= ERR_MEM) code = result;
  }
  return code;
}

void InstallPluginEventLinks(VMState* main_state) {
  // Stored before the links are published, so that a plugin calling at once with a null state
  // already finds the main one.
  g_main_state.store(main_state);
  PluginEventLinks links{};
  links.register_custom_event = RegisterCustomEventLink;
  links.handle_plugin_event = HandlePluginEvent;
  links.run_event_loop = RunPluginEventLoop;
  links.dispatch_adapter_timer = DispatchAdapterTimer;
  links.set_timer_adapter = SetTimerAdapter;
  SetPluginEventLinks(links);
}

}  // namespace ov
