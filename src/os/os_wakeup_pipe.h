// The event loop's wake-up pipe: other threads and the timer signal handler
// wake the waiting loop by writing one fixed-size message to it.
#pragma once

#include <limits.h>

#include <cstdint>

namespace ov {

// Message kinds.
enum PipeMessageType : uint32_t {
  PIPE_WAKEUP = 0,
  PIPE_TIMER_FIRED = 1,  // value: the TimerNode's address
  PIPE_POINTER_MOVED = 2,
  PIPE_STOP_RELAY = 3,
  PIPE_SAMPLE_LOOP = 4,  // value: the sound channel that looped
};

// Wide enough for an address on a 64-bit host; smaller than PIPE_BUF, so one
// write is one atomic message even with many writers.
struct PipeMessage {
  uint32_t type;
  uint32_t pad;
  uint64_t value;
};
static_assert(sizeof(PipeMessage) == 16 && sizeof(PipeMessage) <= PIPE_BUF);

// Creates the pipe once (both ends non-blocking, close-on-exec) and hands out
// its ends; later calls hand out the same ends. 1, or 0 when no pipe can be
// made.
int CreateWakeupPipe(int* read_end, int* write_end);
// The read end, or -1 while no pipe exists.
int WakeupPipeReadEnd();
// Writes one message; the write's result (-1 while no pipe exists). Safe in
// a signal handler: one write and nothing else, errno preserved.
long PostPipeMessage(uint32_t type, uint64_t value);
// Reads one whole message from the read end; false when none is waiting.
bool ReadPipeMessage(int read_end, PipeMessage* message);
// Blocks until the read end is readable (signals do not end the wait).
void WaitForPipe(int read_end);

// What the reader of the pipe does with a PIPE_SAMPLE_LOOP message; the
// audio back end installs it (the signal handler that writes the message
// may take no lock itself). Without one the message is dropped.
using SampleLoopHandler = void (*)(uint64_t channel);
void SetSampleLoopHandler(SampleLoopHandler handler);
void HandleSampleLoopMessage(const PipeMessage& message);

}  // namespace ov
