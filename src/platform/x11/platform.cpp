/*
 * Starts and stops the process-wide side of the X11 platform and carries wake-ups to the main
 * thread. InitPlatform notes in two flags what it has started, and ShutdownPlatform undoes those
 * parts under the same flags, so a start that stopped halfway can still be torn down. Signals and
 * other threads reach the main loop as messages in the wake-up pipe.
 */
#include "platform/x11/platform.h"

#include <X11/Xlib.h>

#include <atomic>
#include <clocale>

#include "graphics/display_adapter.h"
#include "os/os_timers.h"
#include "os/os_wakeup_pipe.h"
#include "platform/x11/builtin_icons.h"
#include "platform/x11/desktop_libraries.h"
#include "platform/x11/gtk_requester_thread.h"
#include "platform/x11/joysticks.h"
#include "platform/x11/x_clipboard.h"
#include "platform/x11/x_connection.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

bool g_timers_started = false;
bool g_libraries_loaded = false;
bool g_pointer_polling = true;
// Atomic because WakeEventLoop may read it on one thread while another installs the hook.
std::atomic<ForceIterationHook> g_force_iteration{nullptr};

}  // namespace

bool PointerPollingWanted() { return g_pointer_polling; }

void SetPointerPolling(bool enabled) { g_pointer_polling = enabled; }

void AudioSignalHandler(int, siginfo_t* information, void*) {
  PostPipeMessage(PIPE_SAMPLE_LOOP, reinterpret_cast<uint64_t>(information->si_value.sival_ptr));
}

int32_t InitPlatform() {
  // The requester dialogs' thread and the main thread each have an Xlib
  // connection; Xlib must guard its shared state before the first opens.
  XInitThreads();
  InstallXErrorHandlers();
  SwapIconBlock();
  if (!g_libraries_loaded) {
    LoadSystemLibraries();
    g_libraries_loaded = true;
  }
  // Numbers are then formatted and parsed with a dot as decimal point, whatever the user's locale.
  std::setlocale(LC_ALL, "C");
  if (int32_t e = OSInitTimers()) return e;
  g_timers_started = true;
  struct sigaction action {};
  action.sa_sigaction = AudioSignalHandler;
  // SA_SIGINFO delivers the channel pointer to the handler; SA_RESTART resumes interrupted system
  // calls that can be restarted.
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGRTMIN + 1, &action, nullptr) != 0) return ERR_SIGNAL;
  return 0;
}

void ShutdownPlatform() {
  CloseJoysticks();
  if (g_timers_started) {
    OSFreeTimers();
    g_timers_started = false;
  }
  CloseClipboardConverters();
  CloseXConnections();
  StopGtkThread();
  if (g_libraries_loaded) {
    CloseSystemLibraries();
    g_libraries_loaded = false;
  }
}

int32_t InitXEventPipe() { return CreateWakeupPipe(nullptr, nullptr) ? 0 : ERR_PIPE; }

void SetForceIterationHook(ForceIterationHook hook) { g_force_iteration.store(hook); }

void WakeEventLoop() {
  if (ActiveDisplayAdapter() != nullptr) {
    ForceIterationHook force = g_force_iteration.load();
    // A missing hook or a 0 from it falls through to the pipe.
    if (force != nullptr && force()) return;
  }
  PostPipeMessage(PIPE_WAKEUP, 0);
}

}  // namespace ov
