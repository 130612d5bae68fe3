#include "platform/x11/x_event_pump.h"

#include <ctime>

#include "platform/x11/platform.h"
#include "platform/x11/x_connection.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

constexpr long kPassBudgetMicroseconds = 50000;

long MonotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000L + now.tv_nsec / 1000;
}

}  // namespace

// Until the windows' events are handled, what arrives is read and dropped
// so that it never piles up or keeps the wait from blocking. Messages of
// the wake-up pipe are handled too, so that a script that never waits still
// sees them.
int HandleXEvents(VMState*, int32_t* error) {
  *error = 0;
  ReadWakeupMessages();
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
    }
  }
  if (XConnectionLost()) {
    *error = ERR_XDISPLAY;
    return 1;
  }
  return AbortFlag ? 1 : 0;
}

}  // namespace ov
