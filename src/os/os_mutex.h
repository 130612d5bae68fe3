// Recursive mutexes and {flag, condition} signals for every thread of the
// player.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace ov {

struct OSMutex {
  pthread_mutex_t mutex;
};

// Null when memory is short. The mutex is recursive: the owner may lock it
// again and it is free after as many unlocks as locks.
OSMutex* OSCreateMutex();
// Initialises storage in place as a recursive mutex; false on failure.
bool OSInitRecursiveMutex(pthread_mutex_t* storage);
void OSLockMutex(OSMutex* mutex);
void OSUnlockMutex(OSMutex* mutex);
// 1 when the mutex was obtained, 0 when another thread holds it.
int OSTryLockMutex(OSMutex* mutex);
void OSDeleteMutex(OSMutex* mutex);

// Holds an OSMutex for the lifetime of a scope.
class OSMutexGuard {
 public:
  explicit OSMutexGuard(OSMutex* mutex) : mutex_(mutex) { OSLockMutex(mutex_); }
  ~OSMutexGuard() { OSUnlockMutex(mutex_); }
  OSMutexGuard(const OSMutexGuard&) = delete;
  OSMutexGuard& operator=(const OSMutexGuard&) = delete;

 private:
  OSMutex* mutex_;
};

// The waiter supplies the mutex that guards the flag; a signal set before
// anybody waits is kept until the next wait.
struct OSSignal {
  std::atomic<int32_t> flag;
  pthread_cond_t condition;
};

OSSignal* OSCreateSignal();
// The caller holds `mutex` (locked once). Waits while the flag is clear, then
// clears it. Always 0.
int OSWaitSignal(OSSignal* signal, OSMutex* mutex, int reserved);
// Sets the flag and wakes one waiter; the caller holds the waiter's mutex.
void OSSetSignal(OSSignal* signal);
void OSDeleteSignal(OSSignal* signal);

}  // namespace ov
