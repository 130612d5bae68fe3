/*
 * Wraps pthread mutexes and conditions in heap objects that the create functions return and the
 * delete functions release. A signal pairs a condition with a flag, and the flag carries the
 * state: setting raises it, and a finished wait clears it. Setter and waiter must use the same
 * mutex.
 */
#include "os/os_mutex.h"

#include <new>

namespace ov {

bool OSInitRecursiveMutex(pthread_mutex_t* storage) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  bool ok = pthread_mutex_init(storage, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return ok;
}

OSMutex* OSCreateMutex() {
  auto* mutex = new (std::nothrow) OSMutex{};
  if (mutex == nullptr) return nullptr;
  if (!OSInitRecursiveMutex(&mutex->mutex)) {
    delete mutex;
    return nullptr;
  }
  return mutex;
}

void OSLockMutex(OSMutex* mutex) { pthread_mutex_lock(&mutex->mutex); }

void OSUnlockMutex(OSMutex* mutex) { pthread_mutex_unlock(&mutex->mutex); }

int OSTryLockMutex(OSMutex* mutex) { return pthread_mutex_trylock(&mutex->mutex) == 0 ? 1 : 0; }

void OSDeleteMutex(OSMutex* mutex) {
  if (mutex == nullptr) return;
  pthread_mutex_destroy(&mutex->mutex);
  delete mutex;
}

OSSignal* OSCreateSignal() {
  auto* signal = new (std::nothrow) OSSignal{};
  if (signal == nullptr) return nullptr;
  if (pthread_cond_init(&signal->condition, nullptr) != 0) {
    delete signal;
    return nullptr;
  }
  return signal;
}

// Rechecks the flag after each wake-up, since a condition wait may return without a signal. A flag
// already set skips the wait, and two sets before one wait count as one.
int OSWaitSignal(OSSignal* signal, OSMutex* mutex, int) {
  // pthread_cond_wait resumes by itself after a signal handler ran, so timer
  // signals need no special care here.
  while (signal->flag.load() == 0) pthread_cond_wait(&signal->condition, &mutex->mutex);
  signal->flag.store(0);
  return 0;
}

void OSSetSignal(OSSignal* signal) {
  // The flag goes up first, so the woken thread finds it set and leaves its loop.
  signal->flag.store(1);
  pthread_cond_signal(&signal->condition);
}

void OSDeleteSignal(OSSignal* signal) {
  if (signal == nullptr) return;
  pthread_cond_destroy(&signal->condition);
  delete signal;
}

}  // namespace ov
