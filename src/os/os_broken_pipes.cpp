/*
 * Installs an empty SIGPIPE handler; SA_RESTART lets system calls the signal interrupts resume
 * where the system can restart them.
 */
#include "os/os_broken_pipes.h"

#include <signal.h>

namespace ov {

namespace {

void OnBrokenPipe(int) {}

}  // namespace

int OSCatchBrokenPipes() {
  struct sigaction action {};
  action.sa_handler = OnBrokenPipe;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return sigaction(SIGPIPE, &action, nullptr) == 0 ? 1 : 0;
}

}  // namespace ov
