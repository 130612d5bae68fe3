/*
 * Creates threads and runs the life cycle of a task through one shared TaskRecord. OSStartTask
 * launches the thread and blocks until OSTaskReady, or OSTaskExit with a non-zero code, raises the
 * started flag. Stopping is cooperative: the thread polls the stop flag, then holds in
 * OSWaitTaskEnd until the owner's OSEndTask raises the end flag. The owner frees the record only
 * after joining, so the thread may use it until it returns.
 */
#include "os/os_thread.h"

#include <sched.h>

#include <new>

#include "os/os_mutex.h"
#include "os/os_time.h"

namespace ov {

namespace {

// Round-robin attributes for a priority the system accepts; false when the
// priority is outside its range, and the default attributes are used instead.
bool SetRealTimeAttributes(pthread_attr_t* attributes, int priority) {
  // Linux allows 1 to 99 for round-robin, so a priority of 100 is turned down here.
  if (priority < sched_get_priority_min(SCHED_RR) || priority > sched_get_priority_max(SCHED_RR)) {
    return false;
  }
  sched_param parameters{};
  parameters.sched_priority = priority;
  return pthread_attr_setschedpolicy(attributes, SCHED_RR) == 0 &&
         pthread_attr_setschedparam(attributes, &parameters) == 0;
}

}  // namespace

OSThreadHandle OSCreateThread(OSThreadEntry entry, void* argument, int priority) {
  pthread_t thread{};
  if (priority != 0) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) == 0) {
      bool created = SetRealTimeAttributes(&attributes, priority) &&
                     pthread_create(&thread, &attributes, entry, argument) == 0;
      pthread_attr_destroy(&attributes);
      if (created) return thread;
    }
  }
  // Reached for priority 0 and also after a failed real-time attempt.
  if (pthread_create(&thread, nullptr, entry, argument) != 0) return 0;
  return thread;
}

TaskRecord* OSStartTask(const char*, OSThreadEntry entry, void* user_data, void*, size_t,
                        int priority) {
  auto* task = new (std::nothrow) TaskRecord{};
  if (task == nullptr) return nullptr;
  task->user_data = user_data;
  // Each failure from here on releases what was made before it, in reverse order.
  if (!OSInitRecursiveMutex(&task->mutex)) {
    delete task;
    return nullptr;
  }
  if (pthread_cond_init(&task->condition, nullptr) != 0) {
    pthread_mutex_destroy(&task->mutex);
    delete task;
    return nullptr;
  }
  task->thread = OSCreateThread(entry, task, priority);
  if (task->thread == 0) {
    pthread_cond_destroy(&task->condition);
    pthread_mutex_destroy(&task->mutex);
    delete task;
    return nullptr;
  }
  // Checking the flag under the mutex means a signal sent before the wait begins is not lost; the
  // loop also absorbs spurious wake-ups.
  pthread_mutex_lock(&task->mutex);
  while (task->started == 0) pthread_cond_wait(&task->condition, &task->mutex);
  pthread_mutex_unlock(&task->mutex);
  if (task->exit_code.load() != 0) {
    // The join comes first because the thread may still be using the mutex and condition.
    pthread_join(task->thread, nullptr);
    pthread_cond_destroy(&task->condition);
    pthread_mutex_destroy(&task->mutex);
    delete task;
    return nullptr;
  }
  return task;
}

TaskRecord* OSGetTaskFromArg(void* argument) { return static_cast<TaskRecord*>(argument); }

void OSTaskStartup() {}

void* OSGetTaskData(TaskRecord* task) { return task->user_data; }

void OSTaskReady(TaskRecord* task) {
  pthread_mutex_lock(&task->mutex);
  task->started = 1;
  pthread_cond_signal(&task->condition);
  pthread_mutex_unlock(&task->mutex);
}

void OSTaskExit(TaskRecord* task, int32_t code) {
  // Stored before started is raised, so the woken starter sees the code.
  task->exit_code.store(code);
  // A zero code wakes nobody: the thread must have called OSTaskReady earlier, or the starter
  // keeps waiting.
  if (code == 0) return;
  pthread_mutex_lock(&task->mutex);
  task->started = 1;
  pthread_cond_signal(&task->condition);
  pthread_mutex_unlock(&task->mutex);
}

int OSTaskStopRequested(TaskRecord* task) { return task->stop_requested.load(); }

void OSWaitTaskEnd(TaskRecord* task) {
  while (task->end_flag.load() == 0) OSDelay(1);
}

void OSRequestTaskStop(TaskRecord* task) { task->stop_requested.store(1); }

void OSEndTask(TaskRecord* task) {
  if (task == nullptr) return;
  // Must precede the join, or a thread in OSWaitTaskEnd would never return. The stop flag is not
  // set here, so the owner requests the stop beforehand.
  task->end_flag.store(1);
  pthread_join(task->thread, nullptr);
  pthread_cond_destroy(&task->condition);
  pthread_mutex_destroy(&task->mutex);
  delete task;
}

}  // namespace ov
