/*
 * Wakes the event loop by passing fixed-size messages through a single process-wide pipe. Writers
 * call PostPipeMessage from threads or a signal handler; the reader sleeps in WaitForPipe, then
 * takes messages one at a time with ReadPipeMessage. CreateWakeupPipe has to succeed before
 * posting has an effect.
 */
#include "os/os_wakeup_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "runtime/attention.h"

namespace ov {

namespace {

// Both ends are atomics so that PostPipeMessage can load them in a signal handler without taking
// the mutex.
std::atomic<int> pipe_read_end{-1};
std::atomic<int> pipe_write_end{-1};
std::mutex pipe_creation;
std::atomic<SampleLoopHandler> sample_loop_handler{nullptr};

}  // namespace

int CreateWakeupPipe(int* read_end, int* write_end) {
  std::lock_guard<std::mutex> hold(pipe_creation);
  if (pipe_read_end.load() < 0) {
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return 0;
    pipe_read_end.store(ends[0]);
    pipe_write_end.store(ends[1]);
  }
  if (read_end != nullptr) *read_end = pipe_read_end.load();
  if (write_end != nullptr) *write_end = pipe_write_end.load();
  return 1;
}

int WakeupPipeReadEnd() { return pipe_read_end.load(); }

long PostPipeMessage(uint32_t type, uint64_t value) {
  // Every message but the relay's stop is work for the event loop; the
  // timer handler raises its own bit.
  if (type == PIPE_WAKEUP || type == PIPE_POINTER_MOVED || type == PIPE_SAMPLE_LOOP) RaiseAttention(ATTENTION_WAKEUP);
  int saved_errno = errno;
  PipeMessage message{type, 0, value};
  long written = -1;
  int end = pipe_write_end.load();
  // The write end never blocks: with a full pipe the write returns -1 and the message is dropped.
  if (end >= 0) {
    do {
      written = write(end, &message, sizeof message);
    } while (written == -1 && errno == EINTR);
  }
  errno = saved_errno;
  return written;
}

bool ReadPipeMessage(int read_end, PipeMessage* message) {
  ssize_t got;
  do {
    got = read(read_end, message, sizeof *message);
  } while (got == -1 && errno == EINTR);
  // An empty pipe gives -1 here, which counts as no message, just as a short read does.
  return got == static_cast<ssize_t>(sizeof *message);
}

void WaitForPipe(int read_end) {
  pollfd entry{read_end, POLLIN, 0};
  while (poll(&entry, 1, -1) == -1 && errno == EINTR) {
  }
}

void SetSampleLoopHandler(SampleLoopHandler handler) { sample_loop_handler.store(handler); }

void HandleSampleLoopMessage(const PipeMessage& message) {
  if (SampleLoopHandler handler = sample_loop_handler.load()) handler(message.value);
}

}  // namespace ov
