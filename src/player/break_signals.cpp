#include "player/break_signals.h"

#include <signal.h>

#include "os/os_wakeup_pipe.h"
#include "vm/vm.h"

namespace ov {
namespace {

void OnBreak(int signal_number) {
  if (AbortFlag) {
    // Asked twice: the default action ends the program.
    signal(signal_number, SIG_DFL);
    raise(signal_number);
    return;
  }
  VMSetAbortFlag(1);  // a volatile store and a lock-free atomic: safe here
  // A script waiting for events sleeps in the event loop, which the signal
  // may not interrupt (another thread can take it): the loop is woken to
  // see the stop. One write, safe here.
  PostPipeMessage(PIPE_WAKEUP, 0);
}

}  // namespace

void InstallBreakSignals() {
  struct sigaction action {};
  action.sa_handler = OnBreak;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace ov
