/*
 * Exercises the recursive mutex, the signal that is waited on together with a mutex, and the start
 * and stop handshake of worker threads. Helper threads report through locals of the test that
 * started them, so they are joined or ended before those locals go. The task tests share one
 * worker function, whose outcome is steered and observed through a Work record on the test's
 * stack.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "os/os_mutex.h"
#include "os/os_thread.h"
#include "os/os_time.h"

namespace ov {
namespace {

TEST(OSMutex, IsRecursiveAndExcludesOtherThreads) {
  OSMutex* mutex = OSCreateMutex();
  ASSERT_NE(mutex, nullptr);
  OSLockMutex(mutex);
  EXPECT_EQ(OSTryLockMutex(mutex), 1);  // the owner may lock again
  // -1 stands for a thread that has not tried yet. The attempts run on other threads because the
  // owner's own attempt would succeed.
  int from_other = -1;
  std::thread([&] { from_other = OSTryLockMutex(mutex); }).join();
  EXPECT_EQ(from_other, 0);
  OSUnlockMutex(mutex);
  std::thread([&] { from_other = OSTryLockMutex(mutex); }).join();
  EXPECT_EQ(from_other, 0) << "still held once";
  OSUnlockMutex(mutex);
  std::thread([&] {
    from_other = OSTryLockMutex(mutex);
    // The thread that got the lock must release it itself, so that the mutex is free when it is
    // deleted.
    if (from_other) OSUnlockMutex(mutex);
  }).join();
  EXPECT_EQ(from_other, 1);
  OSDeleteMutex(mutex);
}

TEST(OSMutex, GuardsACounterAcrossThreads) {
  OSMutex* mutex = OSCreateMutex();
  ASSERT_NE(mutex, nullptr);
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        // Without the guard the increments could overlap and get lost, leaving fewer than 4 *
        // 10000.
        OSMutexGuard hold(mutex);
        ++counter;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 40000);
  OSDeleteMutex(mutex);
}

TEST(OSSignal, SetBeforeWaitIsKeptAndCleared) {
  OSMutex* mutex = OSCreateMutex();
  OSSignal* signal = OSCreateSignal();
  ASSERT_NE(signal, nullptr);
  OSLockMutex(mutex);
  OSSetSignal(signal);
  EXPECT_EQ(OSWaitSignal(signal, mutex, 0), 0);  // returns at once
  EXPECT_EQ(signal->flag.load(), 0);
  OSUnlockMutex(mutex);
  OSDeleteSignal(signal);
  OSDeleteMutex(mutex);
}

TEST(OSSignal, WakesAWaiterOnAnotherThread) {
  OSMutex* mutex = OSCreateMutex();
  OSSignal* signal = OSCreateSignal();
  std::atomic<int> woke{0};
  std::thread waiter([&] {
    OSLockMutex(mutex);
    // The same 0 as in the test above, but with the flag unset: the call has to sleep until the
    // signal comes.
    OSWaitSignal(signal, mutex, 0);
    woke = 1;
    OSUnlockMutex(mutex);
  });
  OSDelay(20);
  EXPECT_EQ(woke.load(), 0);
  // Gets the mutex only if the sleeping waiter gave it up inside OSWaitSignal. Should the waiter
  // start later than the delay, the flag stays set until it waits, so the join still returns.
  OSLockMutex(mutex);
  OSSetSignal(signal);
  OSUnlockMutex(mutex);
  waiter.join();
  EXPECT_EQ(woke.load(), 1);
  OSDeleteSignal(signal);
  OSDeleteMutex(mutex);
}

// A worker in the shape every thread of the player has: handshake, work
// until asked to stop, wait for the owner's end, exit.
struct Work {
  // Set before the start; any value but 0 makes the worker exit before it reports ready.
  std::atomic<int> setup_result{0};
  std::atomic<int> loops{0};
  std::atomic<int> released{0};
};

void* Worker(void* argument) {
  TaskRecord* task = OSGetTaskFromArg(argument);
  if (task == nullptr) return nullptr;
  OSTaskStartup();
  auto* work = static_cast<Work*>(OSGetTaskData(task));
  if (work->setup_result != 0) {
    OSTaskExit(task, work->setup_result);
    return nullptr;
  }
  OSTaskReady(task);
  while (!OSTaskStopRequested(task)) {
    ++work->loops;
    OSDelay(1);
  }
  // The Work record belongs to the owner's stack, so the last write to it comes before OSTaskExit,
  // while OSEndTask still holds the owner.
  OSWaitTaskEnd(task);
  work->released = 1;
  OSTaskExit(task, 0);
  return nullptr;
}

TEST(OSStartTask, RunsUntilStoppedAndEnded) {
  for (int priority : {0, 100, 25}) {  // 100 is above what Linux allows
    Work work;
    TaskRecord* task = OSStartTask("worker", Worker, &work, nullptr, 16384, priority);
    ASSERT_NE(task, nullptr) << priority;
    while (work.loops < 3) OSDelay(1);
    OSRequestTaskStop(task);
    // Must not return before the worker has passed its last write, or released could still be 0
    // and the record could vanish under the thread.
    OSEndTask(task);
    EXPECT_EQ(work.released.load(), 1);
  }
}

TEST(OSStartTask, FailedSetUpYieldsNullAndNoThread) {
  Work work;
  // The worker exits with 7 without calling OSTaskReady, and the starter must turn that into null.
  work.setup_result = 7;
  EXPECT_EQ(OSStartTask("failing", Worker, &work, nullptr, 16384, 0), nullptr);
  EXPECT_EQ(work.loops.load(), 0);
}

TEST(OSCreateThread, AnyPriorityGivesARunningThread) {
  for (int priority : {0, 1, 99, 100, 1000, -5}) {
    std::atomic<int> ran{0};
    OSThreadHandle thread = OSCreateThread(
        [](void* argument) -> void* {
          static_cast<std::atomic<int>*>(argument)->store(1);
          return nullptr;
        },
        &ran, priority);
    ASSERT_NE(thread, 0u) << priority;
    // The thread writes to a local of this loop pass, so it is joined before the pass ends.
    pthread_join(thread, nullptr);
    EXPECT_EQ(ran.load(), 1) << priority;
  }
}

}  // namespace
}  // namespace ov
