#include "platform/x11/gtk_requester_thread.h"

#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "display/display_list.h"
#include "os/os_thread.h"
#include "os/os_timers.h"
#include "platform/x11/desktop_libraries.h"
#include "platform/x11/gtk_dialogs.h"
#include "platform/x11/gtk_library.h"
#include "platform/x11/x11_back_end.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_window.h"
#include "vm/vm.h"

namespace ov {

GtkRequest TheGtkRequest{};

namespace {

constexpr useconds_t kPollMicroseconds = 20000;
constexpr unsigned int kGrabPointerMask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ButtonMotionMask;

OSThreadHandle g_thread{};
bool g_thread_running = false;
bool g_gtk_refused = false;  // gtk_init_check failed once: the console serves from then on
std::atomic<uint32_t> g_stop{0};
std::atomic<uint32_t> g_cancel{0};
std::atomic<uint32_t> g_gtk_connection_lost{0};
std::atomic<Window> g_parent_window{0};
std::atomic<::Display*> g_parent_connection{nullptr};

// GTK takes its own options (--display and the like) from the program's
// command line; it may remove them from this copy.
bool InitGtk() {
  static std::vector<std::string> words;
  static std::vector<char*> pointers;
  words.clear();
  if (std::FILE* file = std::fopen("/proc/self/cmdline", "rb")) {
    std::string word;
    for (int c; (c = std::fgetc(file)) != EOF;) {
      if (c == 0) {
        words.push_back(word);
        word.clear();
      } else {
        word.push_back(static_cast<char>(c));
      }
    }
    std::fclose(file);
  }
  if (words.empty()) words.emplace_back("orvella");
  pointers.clear();
  for (std::string& w : words) pointers.push_back(w.data());
  pointers.push_back(nullptr);
  int argc = static_cast<int>(words.size());
  char** argv = pointers.data();
  // GTK would switch the process to the user's locale, and with it the way
  // every number of the player is read and written. The player's own "C"
  // locale, set at start-up, stays: setting it again from this thread would
  // race the main thread's reads of it.
  gtk_disable_setlocale();
  const bool started = gtk_init_check(&argc, &argv) != 0;
  // GDK installs X error handlers that end the process: an error caused by
  // another client, or a lost server, must reach the player's instead.
  ReclaimXErrorHandlers(started ? gdk_x11_get_default_xdisplay() : nullptr, &g_gtk_connection_lost);
  return started;
}

// Runs the dialog of the posted operation and stores its results.
void RunRequest(GtkRequest& r, int32_t op) {
  switch (op) {
    case GTKOP_SYSTEM:
      r.status = RunGtkMessageDialog(r.title, r.body, r.buttons, r.kind, r.icon);
      break;
    case GTKOP_FILE:
      r.status = RunGtkFileDialog(r.title, r.initial_directory, r.initial_file, r.pattern, r.save, r.multi_select,
                                  &r.result_path, &r.result_names, &r.result_count);
      break;
    case GTKOP_PATH:
      r.status = RunGtkPathDialog(r.title, r.initial_directory, r.save, &r.result_path);
      break;
    case GTKOP_STRING:
      r.status = RunGtkStringDialog(r.title, r.body, r.default_text, r.destination, r.max_length, r.password, r.kind);
      break;
    case GTKOP_LIST:
      r.status = RunGtkListDialog(r.title, r.body, r.choices, r.default_index, &r.chosen_index);
      break;
    case GTKOP_FONT:
      r.status = RunGtkFontDialog(r.title, r.initial_font_name, r.initial_font_size, r.font_result);
      break;
    case GTKOP_COLOR:
      r.status = RunGtkColorDialog(r.title, r.initial_color, &r.chosen_color);
      break;
    default:
      break;
  }
}

void* GtkRequesterThread(void*) {
  g_main_loop_new(nullptr, 0);
  for (;;) {
    if (g_stop.load()) return nullptr;
    g_main_context_iteration(nullptr, 0);
    const int32_t op = TheGtkRequest.op.load(std::memory_order_acquire);
    if (op <= GTKOP_NONE || op > GTKOP_COLOR) {
      usleep(kPollMicroseconds);
      continue;
    }
    // Nothing may leave this thread's loop: a dialog that memory cannot
    // make fails as one GTK could not make.
    try {
      RunRequest(TheGtkRequest, op);
    } catch (const std::bad_alloc&) {
      TheGtkRequest.status = -1;
    }
    TheGtkRequest.op.store(GTKOP_NONE, std::memory_order_release);
  }
}

// The window the dialog belongs to: the first display that is to have the
// input focus, unless a display adapter owns the windows.
X11Window* ParentDisplayWindow() {
  if (IsDisplayAdapterActive()) return nullptr;
  for (Display* d = DisplayListHead(); d != nullptr; d = NextDisplay(d)) {
    if (!d->activate_on_open) continue;
    auto* w = static_cast<X11Window*>(d->platform_window);
    return w != nullptr && w->window != 0 && w->x_display != nullptr ? w : nullptr;
  }
  return nullptr;
}

// Keeps the player's windows alive while the dialog is open without
// running script callbacks: a pump pass while a script runs, otherwise the
// pending events of every connection are read and dropped (a RandR change
// among them still has the monitors read again). Answers whether
// the player is to stop (a break or quit, or a server gone); the pass that
// saw it leaves it where the script's next line finds it again.
bool ServiceWindows(VMState* state) {
  const OSEventLoopHooks hooks = OSGetEventLoopHooks();
  if (state != nullptr && hooks.pump_events != nullptr) {
    int32_t error = 0;
    if (hooks.pump_events(state, 2, &error) != 0) return true;
  } else {
    for (X11Display* c = XConnectionList(); c != nullptr; c = c->next) {
      if (c->lost.load()) continue;
      while (XPending(c->display) > 0) {
        XEvent event;
        XNextEvent(c->display, &event);
        NoteXScreenEvent(c, event.type);
      }
    }
  }
  return AbortFlag != 0 || XConnectionLost() || g_gtk_connection_lost.load() != 0;
}

}  // namespace

bool GtkRequestCancelled() { return g_cancel.load() != 0; }

TransientParent CurrentTransientParent() { return {g_parent_window.load(), g_parent_connection.load()}; }

int32_t StartGtkThread() {
  if (!GtkAvailable || g_gtk_refused) return 0;
  if (!g_thread_running) {
    if (!OpenDialogLibraries()) return 0;
    if (!InitGtk()) {
      g_gtk_refused = true;
      return 0;
    }
    g_stop.store(0);
    g_thread = OSCreateThread(GtkRequesterThread, nullptr, 0);
    g_thread_running = g_thread != OSThreadHandle{};
  }
  return g_thread_running ? 1 : 0;
}

void WaitForGtkRequest(VMState* state, int32_t op) {
  g_parent_window.store(0);
  g_parent_connection.store(nullptr);
  X11Window* parent = ParentDisplayWindow();
  const bool regrab = parent != nullptr && parent->grab_held != 0;
  if (parent != nullptr) {
    g_parent_window.store(parent->window);
    g_parent_connection.store(parent->x_display);
    if (regrab) {
      XUngrabPointer(parent->x_display, CurrentTime);
      XUngrabKeyboard(parent->x_display, CurrentTime);
      XFlush(parent->x_display);
    }
  }
  g_cancel.store(0);
  TheGtkRequest.op.store(op, std::memory_order_release);
  while (TheGtkRequest.op.load(std::memory_order_acquire) == op) {
    if (ServiceWindows(state)) g_cancel.store(1);
    usleep(kPollMicroseconds);
  }
  if (regrab && parent->window != 0) {
    XGrabPointer(parent->x_display, parent->window, True, kGrabPointerMask, GrabModeAsync, GrabModeAsync, None, None,
                 CurrentTime);
    XGrabKeyboard(parent->x_display, parent->window, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    XFlush(parent->x_display);
  }
}

void StopGtkThread() {
  if (!g_thread_running) return;
  g_stop.store(1);
  pthread_join(g_thread, nullptr);
  g_thread_running = false;
}

}  // namespace ov
