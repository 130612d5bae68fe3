#include <poll.h>

#include <cerrno>
#include <vector>

#include "display/display_list.h"
#include "os/os_time.h"
#include "os/os_timers.h"
#include "os/os_wakeup_pipe.h"
#include "platform/x11/platform.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_window.h"

namespace ov {

namespace {

// The pointer moved outside the windows of a server: the display of that
// server which has the input focus notes it for the dispatcher.
void MarkPointerMoved(uint64_t connection) {
  for (Display* display = DisplayListHead(); display != nullptr; display = NextDisplay(display)) {
    const auto* window = static_cast<const X11Window*>(display->platform_window);
    if (!display->activate_on_open || window == nullptr) continue;
    if (reinterpret_cast<uint64_t>(window->connection) != connection) continue;
    OSGetTime(&display->move_time);
    display->pointer_moved = 1;
    return;
  }
}

// Events Xlib has read already never make the connection readable again.
// Flushing is part of the look: requests still in Xlib's buffer would never
// reach the server while the main thread sleeps, and writing them may read
// what the server sent meanwhile into the library's buffers.
bool EventsAlreadyQueued() {
  for (X11Display* record = XConnectionList(); record != nullptr; record = record->next) {
    if (!record->lost.load() && XEventsQueued(record->display, QueuedAfterFlush) > 0) return true;
  }
  return false;
}

}  // namespace

int32_t WaitXEvents() {
  if (XPumpStoppedEarly) {
    XPumpStoppedEarly = 0;
    return 0;
  }
  // A lost server is for the pump to report; its dead socket would only
  // keep the wait from blocking.
  if (XConnectionLost() || EventsAlreadyQueued()) return 0;
  int read_end = WakeupPipeReadEnd();
  if (read_end < 0 && !CreateWakeupPipe(&read_end, nullptr)) read_end = -1;

  std::vector<pollfd> watched;
  if (read_end >= 0) watched.push_back({read_end, POLLIN, 0});
  for (X11Display* record = XConnectionList(); record != nullptr; record = record->next) {
    watched.push_back({record->connection_descriptor, POLLIN, 0});
  }
  if (watched.empty()) return 0;
  int ready;
  do {
    ready = poll(watched.data(), watched.size(), -1);
  } while (ready < 0 && errno == EINTR);
  if (ready < 1) return 0;
  if (read_end >= 0 && (watched[0].revents & POLLIN)) ReadWakeupMessages();
  return 0;
}

void ReadWakeupMessages() {
  const int read_end = WakeupPipeReadEnd();
  if (read_end < 0) return;
  PipeMessage message;
  while (ReadPipeMessage(read_end, &message)) {
    switch (message.type) {
      case PIPE_TIMER_FIRED: OSHandleTimerMessage(message); break;
      case PIPE_POINTER_MOVED: MarkPointerMoved(message.value); break;
      case PIPE_SAMPLE_LOOP: HandleSampleLoopMessage(message); break;
      default: break;
    }
  }
}

}  // namespace ov
