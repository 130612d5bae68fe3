#include "platform/x11/x_event_pump.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <ctime>

#include "display/display_list.h"
#include "platform/x11/platform.h"
#include "platform/x11/platform_hooks.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_window.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

constexpr long kPassBudgetMicroseconds = 50000;
constexpr int32_t kEscapeKey = 275;

long MonotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000L + now.tv_nsec / 1000;
}

Display* DisplayOfEvent(const X11Display* connection, Window window) {
  for (Display* display = DisplayListHead(); display != nullptr; display = NextDisplay(display)) {
    const auto* w = static_cast<const X11Window*>(display->platform_window);
    if (w != nullptr && w->x_display == connection->display && w->window == window) return display;
  }
  return nullptr;
}

int ModifierOf(KeySym keysym) {
  switch (keysym) {
    case XK_Control_L: return MOD_LEFT_CONTROL;
    case XK_Control_R: return MOD_RIGHT_CONTROL;
    case XK_Alt_L: return MOD_LEFT_ALT;
    case XK_Alt_R:
    case XK_ISO_Level3_Shift: return MOD_RIGHT_ALT;
    case XK_Shift_L: return MOD_LEFT_SHIFT;
    case XK_Shift_R: return MOD_RIGHT_SHIFT;
    case XK_Super_L: return MOD_LEFT_SUPER;
    case XK_Super_R: return MOD_RIGHT_SUPER;
    default: return -1;
  }
}

// The input state the platform hooks answer from: modifier keys, the quit
// keys and the left button. Returns true when the event asks to quit.
bool TrackInput(Display* display, X11Window* w, XEvent& event) {
  if (event.type == KeyPress || event.type == KeyRelease) {
    char text[10];
    KeySym keysym = NoSymbol;
    XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
    const bool pressed = event.type == KeyPress;
    if (const int modifier = ModifierOf(keysym); modifier >= 0) w->modifier_states[modifier] = pressed ? 1 : 0;
    const bool control = w->modifier_states[MOD_LEFT_CONTROL] || w->modifier_states[MOD_RIGHT_CONTROL];
    if (control && keysym == XK_c && CtrlCQuit) return true;
    if (keysym == XK_Escape) w->last_key = kEscapeKey;
  } else if ((event.type == ButtonPress || event.type == ButtonRelease) && event.xbutton.button == Button1) {
    display->button_states[0] = event.type == ButtonPress ? 1 : 0;
  }
  return false;
}

}  // namespace

// Until the pump of the windows' events is built, what arrives is read so
// that it never piles up or keeps the wait from blocking; of the input only
// what the platform hooks answer from is kept (modifier states, the quit
// keys). Messages of the wake-up pipe are handled too, so that a script
// that never waits still sees them.
int HandleXEvents(VMState*, int32_t* error) {
  *error = 0;
  ReadWakeupMessages();
  for (Display* display = DisplayListHead(); display != nullptr; display = NextDisplay(display)) {
    if (auto* w = static_cast<X11Window*>(display->platform_window)) w->last_key = -1;
  }
  bool quit = false;
  const long start = MonotonicMicroseconds();
  for (X11Display* record = XConnectionList(); record != nullptr; record = record->next) {
    if (record->lost.load()) continue;
    for (;;) {
      const int waiting = XEventsQueued(record->display, QueuedAfterReading);
      if (waiting <= 0 || record->lost.load()) break;
      if (MonotonicMicroseconds() - start > kPassBudgetMicroseconds) {
        XPumpStoppedEarly = 1;
        break;
      }
      XEvent event;
      XNextEvent(record->display, &event);
      Display* display = DisplayOfEvent(record, event.xany.window);
      if (display != nullptr && TrackInput(display, static_cast<X11Window*>(display->platform_window), event)) {
        quit = true;
      }
    }
  }
  if (XConnectionLost()) {
    *error = ERR_XDISPLAY;
    return 1;
  }
  for (Display* display = DisplayListHead(); display != nullptr; display = NextDisplay(display)) {
    const auto* w = static_cast<const X11Window*>(display->platform_window);
    if (w == nullptr || w->x_display == nullptr) continue;
    if (LeftMouseQuit && display->button_states[0]) quit = true;
    if (EscapeQuit && w->last_key == kEscapeKey) quit = true;
  }
  if (quit) VMSetAbortFlag(1);
  return AbortFlag ? 1 : 0;
}

}  // namespace ov
