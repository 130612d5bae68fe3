// Threads with a start handshake and a stop flag.
//
// Owner side: OSStartTask -> (work) -> OSRequestTaskStop -> OSEndTask.
// Thread side: OSGetTaskFromArg -> OSTaskStartup -> OSGetTaskData -> own
// set-up -> OSTaskReady or OSTaskExit(non-zero) -> work, polling
// OSTaskStopRequested -> OSWaitTaskEnd -> release -> OSTaskExit.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace ov {

using OSThreadEntry = void* (*)(void* argument);
using OSThreadHandle = pthread_t;

// 0 when the thread cannot be created. A non-zero priority asks for
// round-robin real-time scheduling; creation still inherits the creator's
// scheduling, and a priority Linux does not allow (or may not grant) falls
// back to the default attributes instead of failing.
OSThreadHandle OSCreateThread(OSThreadEntry entry, void* argument, int priority);

struct TaskRecord {
  OSThreadHandle thread;
  pthread_cond_t condition;
  pthread_mutex_t mutex;  // guards `started` and the handshake
  void* user_data;
  std::atomic<int32_t> exit_code;
  int32_t started;
  std::atomic<int32_t> stop_requested;
  std::atomic<int32_t> end_flag;
};

// Null when the record, its locks or the thread cannot be made, or when the
// thread reports a non-zero exit code before OSTaskReady (it is joined first).
// The name and the stack size are not used here.
TaskRecord* OSStartTask(const char* name, OSThreadEntry entry, void* user_data, void* reserved,
                        size_t stack_size, int priority);

TaskRecord* OSGetTaskFromArg(void* argument);
void OSTaskStartup();
void* OSGetTaskData(TaskRecord* task);
// Reports a successful set-up to the starter.
void OSTaskReady(TaskRecord* task);
// Stores the exit code; a non-zero code also releases a starter still waiting.
void OSTaskExit(TaskRecord* task, int32_t code);
int OSTaskStopRequested(TaskRecord* task);
// Sleeps in 1-millisecond steps until the owner has called OSEndTask.
void OSWaitTaskEnd(TaskRecord* task);

void OSRequestTaskStop(TaskRecord* task);
// Sets the end flag, joins the thread and frees the record.
void OSEndTask(TaskRecord* task);

}  // namespace ov
