#include "core/event_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace ov {
namespace {

// Injected clock: microseconds since 1970, shared by every thread.
std::atomic<uint64_t> fake_now_us{1'700'000'000ull * 1'000'000};

void FakeClock(TimeVal* now) {
  uint64_t us = fake_now_us.load();
  now->seconds = static_cast<uint32_t>(us / 1'000'000);
  now->microseconds = static_cast<uint32_t>(us % 1'000'000);
}
void AdvanceMs(int64_t ms) { fake_now_us.fetch_add(static_cast<uint64_t>(ms * 1000)); }

// Payloads are numbered slots; the freer counts how often each is freed, and
// the type it was freed as.
constexpr int kSlots = 40000;
std::atomic<int> free_count[kSlots];
std::atomic<int> freed_as_type[kSlots];

void* Payload(int slot) { return &free_count[slot]; }
int SlotOf(void* payload) { return static_cast<int>(static_cast<std::atomic<int>*>(payload) - free_count); }

void CountingFreer(VMState*, int32_t type, void* payload) {
  if (!payload) return;
  int slot = SlotOf(payload);
  freed_as_type[slot] = type;
  free_count[slot].fetch_add(1);
}

// Stand-in displays: only their addresses matter here.
alignas(8) char display_storage[4];
Display* DisplayAt(int i) { return reinterpret_cast<Display*>(&display_storage[i]); }
bool ScalesAutomatically(const Display* d) { return d == DisplayAt(3); }

class EventQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto& c : free_count) c = 0;
    for (auto& t : freed_as_type) t = -1;
    SetEventClock(FakeClock);
    SetEventPayloadFreer(CountingFreer);
    SetDisplayScalingQuery(ScalesAutomatically);
    SetEventExpiryTimeout(DEFAULT_EVENT_TIMEOUT_MS);
    ASSERT_EQ(InitEventQueue(), 0);
  }
  void TearDown() override {
    ShutdownEventQueue(nullptr);
    SetEventClock(nullptr);
    SetEventPayloadFreer(nullptr);
    SetDisplayScalingQuery(nullptr);
  }

  // Types and values of the queued events, in order.
  static std::vector<std::pair<int32_t, int32_t>> Queued() {
    std::vector<std::pair<int32_t, int32_t>> out;
    EventQueueLock lock;
    PeekedEvent e{};
    for (int32_t i = 0; PeekEvent(nullptr, i, &e, 0) == i + 1; ++i) out.emplace_back(e.type, e.value);
    return out;
  }
  static int QueueLength() { return static_cast<int>(Queued().size()); }
};

TEST_F(EventQueueTest, PeekCopiesArgumentsByKind) {
  struct {
    int32_t type;
    int32_t x, y, value, code1, code2;  // expected; -9 = untouched
  } cases[] = {
      {1, 10, 20, 30, -9, -9},  {2, 10, 20, 30, -9, -9},  {16, 10, 20, 30, -9, -9},
      {14, 10, 20, -9, -9, -9}, {22, 10, 20, -9, -9, -9}, {26, -9, -9, 30, -9, -9},
      {3, -9, -9, 10, 30, 20},  {7, -9, -9, -9, -9, -9},  {EVENT_QUIT, -9, -9, -9, -9, -9},
  };
  int slot = 0;
  for (auto& k : cases) ASSERT_EQ(PostEvent(DisplayAt(1), k.type, 10, 20, 30, Payload(slot++)), 1);
  EventQueueLock lock;
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(cases)); ++i) {
    PeekedEvent e{nullptr, -9, nullptr, -9, -9, -9, -9, -9};
    ASSERT_EQ(PeekEvent(nullptr, i, &e, 0), i + 1);
    EXPECT_EQ(e.type, cases[i].type);
    EXPECT_EQ(e.display, DisplayAt(1));
    EXPECT_EQ(e.payload, Payload(i));
    EXPECT_EQ(e.x, cases[i].x) << "type " << e.type;
    EXPECT_EQ(e.y, cases[i].y) << "type " << e.type;
    EXPECT_EQ(e.value, cases[i].value) << "type " << e.type;
    EXPECT_EQ(e.code1, cases[i].code1) << "type " << e.type;
    EXPECT_EQ(e.code2, cases[i].code2) << "type " << e.type;
  }
  // Beyond the last event: 0 and the record untouched.
  PeekedEvent untouched{nullptr, 77, nullptr, 1, 2, 3, 4, 5};
  EXPECT_EQ(PeekEvent(nullptr, static_cast<int32_t>(std::size(cases)), &untouched, 1), 0);
  EXPECT_EQ(PeekEvent(nullptr, -1, &untouched, 1), 0);
  EXPECT_EQ(untouched.type, 77);
  EXPECT_EQ(untouched.x, 1);
}

TEST_F(EventQueueTest, SizeEventsCoalescePerDisplay) {
  ASSERT_EQ(PostEvent(DisplayAt(1), EVENT_SIZE, 0, 0, 100, nullptr), 1);
  ASSERT_EQ(PostEvent(DisplayAt(2), EVENT_SIZE, 0, 0, 200, nullptr), 1);
  ASSERT_EQ(PostEvent(DisplayAt(1), 1, 0, 0, 0, nullptr), 1);
  ASSERT_EQ(PostEvent(DisplayAt(1), EVENT_SIZE, 0, 0, 101, nullptr), 1);
  // The older size of display 1 is cancelled; display 2 keeps its own.
  EventQueueLock lock;
  std::vector<int32_t> types;
  PeekedEvent e{};
  for (int32_t i = 0; PeekEvent(nullptr, i, &e, 0); ++i) types.push_back(e.type);
  EXPECT_EQ(types, (std::vector<int32_t>{EVENT_CANCELLED, EVENT_SIZE, 1, EVENT_SIZE}));
  // A display that scales automatically gets no size events at all.
  EXPECT_EQ(PostEvent(DisplayAt(3), EVENT_SIZE, 0, 0, 0, Payload(0)), 0);
  EXPECT_EQ(PostEvent(DisplayAt(3), 1, 0, 0, 0, nullptr), 1);
  EXPECT_EQ(free_count[0], 0);  // a refused payload stays with the caller
}

TEST_F(EventQueueTest, FlushRemovesTheFirstNPlusOneAndFreesPayloadsOnce) {
  struct {
    int32_t n;
    int removed;
  } cases[] = {{0, 1}, {2, 3}, {-2, 0}, {-1, 6}};
  for (auto& k : cases) {
    for (int i = 0; i < 6; ++i) ASSERT_EQ(PostEvent(nullptr, 30 + i, 0, 0, 0, Payload(i)), 1);
    FlushEvents(nullptr, k.n, 1);
    EXPECT_EQ(QueueLength(), 6 - k.removed) << "n = " << k.n;
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(free_count[i], i < k.removed ? 1 : 0) << "n = " << k.n << " slot " << i;
      if (i < k.removed) {
        EXPECT_EQ(freed_as_type[i], 30 + i);  // freed by its own kind
      }
    }
    FlushEvents(nullptr, -1, 1);
    for (auto& c : free_count) c = 0;
  }
}

TEST_F(EventQueueTest, TakenPayloadsBelongToTheReader) {
  ASSERT_EQ(PostEvent(nullptr, 21, 0, 0, 0, Payload(0)), 1);
  ASSERT_EQ(PostEvent(nullptr, 21, 0, 0, 0, Payload(1)), 1);
  {
    EventQueueLock lock;
    PeekedEvent e{};
    ASSERT_EQ(PeekEvent(nullptr, 0, &e, 1), 1);
    EXPECT_EQ(e.payload, Payload(0));
    FlushEvents(nullptr, 0, 0);
  }
  EXPECT_EQ(free_count[0], 0);  // taken: not freed by the queue
  ShutdownEventQueue(nullptr);   // shutdown frees what is still queued
  EXPECT_EQ(free_count[1], 1);
}

TEST_F(EventQueueTest, PostingAfterShutdownQueuesNothing) {
  ShutdownEventQueue(nullptr);
  EXPECT_EQ(PostEvent(nullptr, 1, 0, 0, 0, Payload(0)), 0);
  EXPECT_EQ(QueueLength(), 0);
  EXPECT_EQ(free_count[0], 0);
  ASSERT_EQ(InitEventQueue(), 0);
  EXPECT_EQ(PostEvent(nullptr, 1, 0, 0, 0, nullptr), 1);
}

TEST_F(EventQueueTest, ExpiryDropsTheLeadingRunOfOldEvents) {
  struct {
    std::vector<int64_t> ages_ms;  // age of each event when expiring, oldest first
    int32_t timeout;
    size_t kept;
  } cases[] = {
      {{61000, 1000}, 60000, 1},
      {{60000, 1000}, 60000, 2},          // exactly at the timeout stays
      {{60001, 60001, 60001}, 60000, 0},  // all too old
      {{1000, 61000}, 60000, 2},          // a young first event ends the walk
      {{0}, 0, 1},
      {{1500, 200}, 1000, 1},
  };
  int case_number = 0;
  for (auto& k : cases) {
    SetEventExpiryTimeout(k.timeout);
    // Post each event so that its age comes out as listed at the end.
    int64_t previous = k.ages_ms.front();
    for (size_t i = 0; i < k.ages_ms.size(); ++i) {
      AdvanceMs(previous - k.ages_ms[i]);
      previous = k.ages_ms[i];
      // Kind 26 carries c as its value, which names the event here.
      ASSERT_EQ(PostEvent(nullptr, 26, 0, 0, static_cast<int32_t>(i), Payload(static_cast<int>(i))), 1);
    }
    AdvanceMs(k.ages_ms.back());
    ExpireEvents(nullptr);
    auto left = Queued();
    ASSERT_EQ(left.size(), k.kept) << "case " << case_number;
    size_t dropped = k.ages_ms.size() - k.kept;
    for (size_t i = 0; i < k.ages_ms.size(); ++i)
      EXPECT_EQ(free_count[i], i < dropped ? 1 : 0) << "case " << case_number << " event " << i;
    if (!left.empty()) {
      EXPECT_EQ(left.front().second, static_cast<int32_t>(dropped));
    }
    FlushEvents(nullptr, -1, 1);
    for (auto& c : free_count) c = 0;
    ++case_number;
  }
}

TEST_F(EventQueueTest, ExpiryAfterTheClockWasSetBackKeepsEvents) {
  ASSERT_EQ(PostEvent(nullptr, 40, 0, 0, 0, Payload(0)), 1);
  AdvanceMs(-3'600'000);  // an hour back
  ExpireEvents(nullptr);
  EXPECT_EQ(QueueLength(), 1);
  EXPECT_EQ(free_count[0], 0);
  AdvanceMs(3'600'000 + 60'001);
  ExpireEvents(nullptr);
  EXPECT_EQ(QueueLength(), 0);
}

TEST_F(EventQueueTest, DetachClearsOnlyThatDisplay) {
  ASSERT_EQ(PostEvent(DisplayAt(1), 1, 0, 0, 0, nullptr), 1);
  ASSERT_EQ(PostEvent(DisplayAt(2), 1, 0, 0, 0, nullptr), 1);
  ASSERT_EQ(PostEvent(DisplayAt(1), 2, 0, 0, 0, Payload(0)), 1);
  DetachEventsFromDisplay(DisplayAt(1));
  EventQueueLock lock;
  PeekedEvent e{};
  std::vector<Display*> displays;
  for (int32_t i = 0; PeekEvent(nullptr, i, &e, 0); ++i) displays.push_back(e.display);
  EXPECT_EQ(displays, (std::vector<Display*>{nullptr, DisplayAt(2), nullptr}));
  EXPECT_EQ(e.payload, Payload(0));  // the payload stays with its event
}

// Producers on several threads post while the main thread reads, takes,
// flushes and expires, and another thread detaches displays. Every payload
// ends up freed exactly once or taken exactly once; nothing is lost.
TEST_F(EventQueueTest, ManyProducersOneReader) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 5000;
  static_assert(kProducers * kPerProducer <= kSlots);
  SetEventExpiryTimeout(50);
  std::atomic<int> running{kProducers};
  std::atomic<int> refused{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([p, &running, &refused] {
      for (int i = 0; i < kPerProducer; ++i) {
        int slot = p * kPerProducer + i;
        // Every 7th event is a size event of this producer's display.
        int32_t type = i % 7 == 0 ? EVENT_SIZE : 1 + i % 4;
        int r = PostEvent(DisplayAt(p % 3), type, slot, 0, 0, Payload(slot));
        if (r != 1) refused.fetch_add(1);
        if (i % 64 == 0) AdvanceMs(7);
      }
      running.fetch_sub(1);
    });
  }
  std::thread detacher([&running] {
    while (running.load() > 0) DetachEventsFromDisplay(DisplayAt(2));
  });
  std::vector<char> taken(kSlots, 0);
  int rounds = 0;
  while (running.load() > 0) {
    {
      EventQueueLock lock;
      PeekedEvent e{};
      if (PeekEvent(nullptr, 0, &e, rounds % 2) == 1) {
        if (rounds % 2 && e.payload) taken[SlotOf(e.payload)]++;
        FlushEvents(nullptr, 0, 0);
      }
    }
    if (rounds % 50 == 0) ExpireEvents(nullptr);
    ++rounds;
  }
  for (auto& t : producers) t.join();
  detacher.join();
  FlushEvents(nullptr, -1, 1);
  EXPECT_EQ(refused.load(), 0);
  int freed = 0, was_taken = 0;
  for (int s = 0; s < kProducers * kPerProducer; ++s) {
    ASSERT_LE(free_count[s] + taken[s], 1) << "slot " << s << " released twice";
    ASSERT_EQ(free_count[s] + taken[s], 1) << "slot " << s << " lost";
    freed += free_count[s];
    was_taken += taken[s];
  }
  EXPECT_EQ(freed + was_taken, kProducers * kPerProducer);
}

}  // namespace
}  // namespace ov
