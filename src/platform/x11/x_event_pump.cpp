#include "platform/x11/x_event_pump.h"

#include <ctime>

#include "platform/x11/x_connection.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

constexpr long kPassBudgetMicroseconds = 50000;
// Looking at the sockets costs a system call; the line hook runs a pass on
// every script line, so the sockets are looked at this often at most.
constexpr long kSocketCheckMicroseconds = 5000;

long MonotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000L + now.tv_nsec / 1000;
}

long g_last_socket_check = 0;

}  // namespace

// Until the windows' events are handled, what arrives is read and dropped
// so that it never piles up or keeps the wait from blocking.
int HandleXEvents(VMState*, int32_t* error) {
  *error = 0;
  const long start = MonotonicMicroseconds();
  const bool check_sockets = XSocketsReadable || start - g_last_socket_check >= kSocketCheckMicroseconds;
  if (check_sockets) {
    g_last_socket_check = start;
    XSocketsReadable = 0;
  }
  for (X11Display* record = XConnectionList(); record != nullptr; record = record->next) {
    if (record->lost.load()) continue;
    for (;;) {
      const int waiting = XEventsQueued(record->display, check_sockets ? QueuedAfterReading : QueuedAlready);
      if (waiting <= 0 || record->lost.load()) break;
      if (MonotonicMicroseconds() - start > kPassBudgetMicroseconds) {
        XPumpStoppedEarly = 1;
        break;
      }
      XEvent event;
      XNextEvent(record->display, &event);
    }
  }
  if (XConnectionLost()) {
    *error = ERR_XDISPLAY;
    return 1;
  }
  return AbortFlag ? 1 : 0;
}

}  // namespace ov
