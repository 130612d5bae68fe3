/*
 * Drives timers from their firing to their collection. A firing posts a message to the wake-up
 * pipe, a reader of the pipe marks the timer as pending, and a walk over the timers then hands out
 * the pending events. RunLoopFor stands in for the platform's reader and CollectAll does the walk,
 * so most tests call them in that order. Other tests replace the event loop hooks to observe the
 * shared poll timer, the relay thread and waits that nest or stop early.
 */
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "os/os_time.h"
#include "os/os_timers.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Drops the fraction of a millisecond, so 99.7 ms count as 99.
long ElapsedMs(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

// Plays the platform's event loop: reads the wake-up pipe for a while and
// marks the timers whose messages arrive.
void RunLoopFor(int ms) {
  int read_end = WakeupPipeReadEnd();
  auto until = Clock::now() + milliseconds(ms);
  while (Clock::now() < until) {
    pollfd entry{read_end, POLLIN, 0};
    // Can be negative when time runs out between the two clock reads. It is raised to 0, because
    // poll takes a negative timeout as no limit.
    int left = static_cast<int>(std::chrono::duration_cast<milliseconds>(until - Clock::now()).count());
    // A timeout or an interrupted poll only leads back to the clock check.
    if (poll(&entry, 1, left > 0 ? left : 0) <= 0) continue;
    PipeMessage message;
    // Empties the pipe before polling again. Messages of other types are read and dropped.
    while (ReadPipeMessage(read_end, &message)) {
      if (message.type == PIPE_TIMER_FIRED) OSHandleTimerMessage(message);
    }
  }
}

struct Collected {
  int intervals = 0;
  int timeouts = 0;
  std::vector<ObjectID> ids;
};

Collected CollectAll() {
  Collected collected;
  TimerNode* node = nullptr;
  // A null node both starts the walk and ends it, so the first pass needs its own flag.
  bool first = true;
  while (first || node != nullptr) {
    first = false;
    int32_t kind;
    ObjectID id;
    node = OSNextTimerEvent(node, &kind, &id);
    // The kind is looked at before the loop tests the node, so an event handed out together with a
    // null node still counts.
    if (kind == TIMER_INTERVAL) ++collected.intervals;
    if (kind == TIMER_TIMEOUT) ++collected.timeouts;
    if (kind != TIMER_NONE) collected.ids.push_back(id);
  }
  return collected;
}

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(OSInitTimers(), 0);
    ASSERT_EQ(CreateWakeupPipe(nullptr, nullptr), 1);
    PipeMessage stale;
    // TearDown does not close the pipe, so messages from an earlier test could still be in it.
    while (ReadPipeMessage(WakeupPipeReadEnd(), &stale)) {
    }
  }
  void TearDown() override {
    // Several tests install their own hooks and leave them in place; the next test must start with
    // the defaults.
    OSSetEventLoopHooks(OSDefaultEventLoopHooks());
    OSFreeTimers();
  }
};

TEST_F(TimerTest, IntervalKeepsFiringTimeoutFiresOnce) {
  const ObjectID interval{1, nullptr};
  const ObjectID timeout{2, nullptr};
  ASSERT_EQ(OSTimerControl(TIMEROP_ADD_INTERVAL, interval, 100), 0);
  ASSERT_EQ(OSTimerControl(TIMEROP_ADD_TIMEOUT, timeout, 150), 0);
  EXPECT_EQ(CollectAll().ids.size(), 0u) << "nothing fired yet";
  int intervals = 0;
  int timeouts = 0;
  // Eight rounds make 960 ms. An interval gives at most one event per collection however often it
  // fired, so at most 8 are possible, and asking for 4 leaves slack for a busy machine.
  for (int round = 0; round < 8; ++round) {
    RunLoopFor(120);
    Collected collected = CollectAll();
    intervals += collected.intervals;
    timeouts += collected.timeouts;
  }
  EXPECT_GE(intervals, 4);
  EXPECT_EQ(timeouts, 1);
  TimerNode* next = nullptr;
  EXPECT_NE(OSFindTimer(TIMER_INTERVAL, interval, &next), nullptr);
  EXPECT_EQ(OSFindTimer(TIMER_TIMEOUT, timeout, &next), nullptr) << "collected timeouts are gone";
}

TEST_F(TimerTest, ChangingAndRemovingMissingTimersChangesNothing) {
  const ObjectID id{5, nullptr};
  EXPECT_EQ(OSTimerControl(TIMEROP_CHANGE_INTERVAL, id, 50), 0);
  EXPECT_EQ(OSFindTimer(TIMER_INTERVAL, id, nullptr), nullptr);
  EXPECT_EQ(OSTimerControl(TIMEROP_REMOVE_INTERVAL, id, 0), 0);
  EXPECT_EQ(OSTimerControl(TIMEROP_REMOVE_TIMEOUT, id, 0), 0);
  EXPECT_EQ(OSTimerControl(17, id, 0), 0);

  // An existing interval takes its new period.
  ASSERT_EQ(OSTimerControl(TIMEROP_ADD_INTERVAL, id, 10000), 0);
  // The old period of 10000 ms could not fire within the 200 ms below, so an event proves the new
  // one. The several firings at 40 ms are collected as one event.
  ASSERT_EQ(OSTimerControl(TIMEROP_CHANGE_INTERVAL, id, 40), 0);
  RunLoopFor(200);
  EXPECT_EQ(CollectAll().intervals, 1);
  // A timeout with the same identifier is a different timer.
  EXPECT_EQ(OSTimerControl(TIMEROP_REMOVE_TIMEOUT, id, 0), 0);
  EXPECT_NE(OSFindTimer(TIMER_INTERVAL, id, nullptr), nullptr);
}

TEST_F(TimerTest, RemovedBeforeCollectionLeavesNoEvent) {
  const ObjectID id{9, nullptr};
  ASSERT_EQ(OSTimerControl(TIMEROP_ADD_TIMEOUT, id, 20), 0);
  // Kept past the removal on purpose, as the stale address for the checks below. After that point
  // it may be passed on but not read.
  TimerNode* node = OSFindTimer(TIMER_TIMEOUT, id, nullptr);
  ASSERT_NE(node, nullptr);
  RunLoopFor(100);
  ASSERT_EQ(node->pending.load(), 1);
  ASSERT_EQ(OSTimerControl(TIMEROP_REMOVE_TIMEOUT, id, 0), 0);
  EXPECT_EQ(CollectAll().ids.size(), 0u);
  // A message about the freed node that arrives late is ignored, and a walk
  // that still holds it ends instead of reading it.
  EXPECT_EQ(OSHandleTimerMessage({PIPE_TIMER_FIRED, 0, reinterpret_cast<uint64_t>(node)}), 0);
  // With another timer present, the walk below cannot end merely because there are no timers.
  ASSERT_EQ(OSTimerControl(TIMEROP_ADD_INTERVAL, ObjectID{10, nullptr}, 10000), 0);
  int32_t kind = -1;
  ObjectID collected;
  EXPECT_EQ(OSNextTimerEvent(node, &kind, &collected), nullptr);
  EXPECT_EQ(kind, TIMER_NONE);
}

TEST_F(TimerTest, MessagesCarryWholeAddresses) {
  // Uses the high half of the 64 bits: cut to 32 bits it would arrive as 0x89ABCDE0. It is no
  // node's address, so it is read back and never handed to the timer code.
  const uint64_t value = 0x8123456789ABCDE0ull;
  ASSERT_EQ(PostPipeMessage(PIPE_TIMER_FIRED, value), static_cast<long>(sizeof(PipeMessage)));
  PipeMessage message{};
  ASSERT_TRUE(ReadPipeMessage(WakeupPipeReadEnd(), &message));
  EXPECT_EQ(message.type, PIPE_TIMER_FIRED);
  EXPECT_EQ(message.value, value);
  EXPECT_FALSE(ReadPipeMessage(WakeupPipeReadEnd(), &message));
}

TEST_F(TimerTest, TimersDoNotCutDelaysShort) {
  ASSERT_EQ(OSTimerControl(TIMEROP_ADD_INTERVAL, ObjectID{3, nullptr}, 5), 0);
  // The interval fires many times during either delay, and none of these firings may end the delay
  // early.
  for (uint32_t ms : {120u, 1100u}) {
    auto start = Clock::now();
    OSDelay(ms);
    EXPECT_GE(ElapsedMs(start), static_cast<long>(ms));
  }
}

// Hooks that count their calls and check their arguments. The lambdas capture nothing, so the
// counters are static, and Make sets them to 0 for each new set of hooks.
struct CountingHooks {
  static inline std::atomic<int> adds{0};
  static inline std::atomic<int> removes{0};
  static inline std::atomic<int> wakes{0};
  static inline ObjectID added{};
  static OSEventLoopHooks Make(bool adapter) {
    OSEventLoopHooks hooks = OSDefaultEventLoopHooks();
    adds = removes = wakes = 0;
    hooks.add_interval = [](VMState*, ObjectID* id, int32_t ms, int internal) -> int32_t {
      EXPECT_EQ(ms, 20);
      EXPECT_EQ(internal, 1);
      EXPECT_EQ(id->number, 0);
      EXPECT_NE(id->pointer, nullptr);
      id->pointer = &added;  // the record's address becomes the identifier
      ++adds;
      return 0;
    };
    // Must receive the identifier that add_interval wrote into the record, not the pointer it was
    // first given.
    hooks.remove_interval = [](VMState*, const ObjectID* id) -> int32_t {
      EXPECT_EQ(id->pointer, &added);
      ++removes;
      return 0;
    };
    hooks.wake_event_loop = [] { ++wakes; };
    if (adapter) hooks.display_adapter_active = [] { return true; };
    return hooks;
  }
};

TEST_F(TimerTest, PollTimerIsSharedByItsTwoClients) {
  OSSetEventLoopHooks(CountingHooks::Make(false));
  // The second client and the repeated request find the interval running, so it is added once.
  ASSERT_EQ(OSEnablePollTimer(nullptr, POLL_MUSIC_END), 0);
  ASSERT_EQ(OSEnablePollTimer(nullptr, POLL_EVENT_HANDLERS), 0);
  ASSERT_EQ(OSEnablePollTimer(nullptr, POLL_MUSIC_END), 0);
  EXPECT_EQ(CountingHooks::adds.load(), 1);
  // The other client still needs the interval, so it stays until the last one leaves.
  OSDisablePollTimer(nullptr, POLL_MUSIC_END);
  EXPECT_EQ(CountingHooks::removes.load(), 0);
  OSDisablePollTimer(nullptr, POLL_MUSIC_END);
  OSDisablePollTimer(nullptr, POLL_EVENT_HANDLERS);
  EXPECT_EQ(CountingHooks::removes.load(), 1);
  EXPECT_EQ(OSEnablePollTimer(nullptr, 2), ERR_WRONGUSAGE);
}

TEST_F(TimerTest, PollTimerWithoutEventGroupIsAPlainInterval) {
  ASSERT_EQ(OSEnablePollTimer(nullptr, POLL_EVENT_HANDLERS), 0);
  RunLoopFor(150);
  EXPECT_GE(CollectAll().intervals, 1);
  OSDisablePollTimer(nullptr, POLL_EVENT_HANDLERS);
  // A firing from before the disabling may still be in the pipe. This run and the collection after
  // it use it up, so that only new firings could show in the last check.
  RunLoopFor(60);
  CollectAll();
  RunLoopFor(60);
  EXPECT_EQ(CollectAll().intervals, 0);
}

TEST_F(TimerTest, RelayThreadOnlyWithADisplayAdapter) {
  // Without an adapter nothing starts: the message stays for the loop.
  ASSERT_EQ(OSStartTimerThread(), 0);
  PostPipeMessage(PIPE_WAKEUP, 0);
  OSDelay(50);
  PipeMessage message;
  EXPECT_TRUE(ReadPipeMessage(WakeupPipeReadEnd(), &message));
  OSStopTimerThread();

  OSSetEventLoopHooks(CountingHooks::Make(true));
  ASSERT_EQ(OSStartTimerThread(), 0);
  const ObjectID id{4, nullptr};
  // The loop is not run here, so the timeout can only be collected if the relay thread read its
  // message and marked it.
  ASSERT_EQ(OSTimerControl(TIMEROP_ADD_TIMEOUT, id, 30), 0);
  auto start = Clock::now();
  while (CountingHooks::wakes.load() == 0 && ElapsedMs(start) < 5000) OSDelay(5);
  EXPECT_GE(CountingHooks::wakes.load(), 1);
  Collected collected = CollectAll();
  EXPECT_EQ(collected.timeouts, 1);
  OSStopTimerThread();

  // An adapter that leaves the wake-up to the pipe does not set the relay
  // reading its own messages forever.
  OSEventLoopHooks hooks = OSDefaultEventLoopHooks();
  hooks.display_adapter_active = [] { return true; };
  OSSetEventLoopHooks(hooks);
  ASSERT_EQ(OSStartTimerThread(), 0);
  PostPipeMessage(PIPE_WAKEUP, 0);
  OSDelay(50);
  OSStopTimerThread();
  // The relay must have taken the message out and left none of its own behind.
  EXPECT_FALSE(ReadPipeMessage(WakeupPipeReadEnd(), &message));
}

TEST_F(TimerTest, WaitEventTimeoutReturnsAfterItsTime) {
  auto start = Clock::now();
  EXPECT_EQ(OSWaitEventTimeout(nullptr, 0), 0);
  EXPECT_LT(ElapsedMs(start), 50);
  start = Clock::now();
  EXPECT_EQ(OSWaitEventTimeout(nullptr, 100), 0);
  long elapsed = ElapsedMs(start);
  // One below the 100 asked for, as ElapsedMs cuts off fractions. The upper bound is wide to allow
  // for a busy machine.
  EXPECT_GE(elapsed, 99);
  EXPECT_LT(elapsed, 3000);
}

TEST_F(TimerTest, WaitEventTimeoutKeepsTimersFlowing) {
  const ObjectID id{6, nullptr};
  ASSERT_EQ(OSTimerControl(TIMEROP_ADD_INTERVAL, id, 20), 0);
  // Nothing else reads the pipe here, so the wait itself has to mark the timers.
  ASSERT_EQ(OSWaitEventTimeout(nullptr, 150), 0);
  EXPECT_EQ(CollectAll().intervals, 1);
}

struct NestedWait {
  static inline int outer_depth_calls = 0;
  static inline int32_t inner_ms = 0;
  static inline long inner_elapsed = 0;
  static int Pump(VMState* state, int, int32_t* error) {
    *error = 0;
    // Only the first call starts an inner wait. That wait pumps through this function too, finds
    // the count above 0 and does not nest again.
    if (outer_depth_calls++ == 0) {
      auto start = Clock::now();
      EXPECT_EQ(OSWaitEventTimeout(state, inner_ms), 0);
      inner_elapsed = ElapsedMs(start);
    }
    return 0;
  }
};

TEST_F(TimerTest, NestedWaitsEachEndOnTheirOwnTime) {
  const struct {
    int32_t outer;
    int32_t inner;
  } cases[] = {{80, 400}, {500, 60}};
  // With 80/400 the inner wait outlasts the outer one, so the total is at least 400 ms. With
  // 500/60 the inner one ends first and must not end the outer, so the total is at least 500 ms.
  for (const auto& c : cases) {
    OSEventLoopHooks hooks = OSDefaultEventLoopHooks();
    hooks.pump_events = NestedWait::Pump;
    OSSetEventLoopHooks(hooks);
    NestedWait::outer_depth_calls = 0;
    NestedWait::inner_ms = c.inner;
    // Keep events arriving so the outer loop pumps right away.
    ASSERT_EQ(OSTimerControl(TIMEROP_ADD_INTERVAL, ObjectID{8, nullptr}, 10), 0);
    auto start = Clock::now();
    ASSERT_EQ(OSWaitEventTimeout(nullptr, c.outer), 0);
    long total = ElapsedMs(start);
    OSTimerControl(TIMEROP_REMOVE_INTERVAL, ObjectID{8, nullptr}, 0);
    EXPECT_GE(NestedWait::inner_elapsed, c.inner - 1) << c.outer << "/" << c.inner;
    EXPECT_GE(total, std::max(c.outer, c.inner) - 1) << c.outer << "/" << c.inner;
  }
}

TEST_F(TimerTest, WaitEndsWhenThePumpAsksToStop) {
  const struct {
    int32_t pump_error;
    int32_t expected;
  } cases[] = {{0, ERR_USERABORT}, {ERR_MEM, ERR_MEM}};
  for (const auto& c : cases) {
    // Static so that the hook, which captures nothing, can reach it.
    static int32_t error_to_give;
    error_to_give = c.pump_error;
    OSEventLoopHooks hooks = OSDefaultEventLoopHooks();
    // Returning 1 asks the wait to stop. With the error left at 0 the wait reports ERR_USERABORT,
    // otherwise the pump's own error.
    hooks.pump_events = [](VMState*, int, int32_t* error) {
      *error = error_to_give;
      return 1;
    };
    // Returns at once, so the wait gets to the pump without needing an event.
    hooks.wait_for_events = [](VMState*) {};
    OSSetEventLoopHooks(hooks);
    EXPECT_EQ(OSWaitEventTimeout(nullptr, 10000), c.expected);
  }
}

}  // namespace
}  // namespace ov
