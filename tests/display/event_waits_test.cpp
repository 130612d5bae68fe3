// The mouse and key waits answered by real input: xdotool clicks and types
// into a window of the test's own display record while the wait blocks.
#include "event_test_support.h"

#include <unistd.h>

#include <thread>

#include "os/os_memory.h"
#include "support/windowed_display.h"

namespace ov::test {
namespace {

// Checks script commands that block the calling thread until input arrives through the X server. A
// test opens a window, makes its record CurrentDisplay, lets Later schedule the input on input_,
// and calls the command, which has to pump that input itself to return. After joining the thread
// it checks button or key states, the pointer position or the queue. Input needed beforehand is
// sent directly and awaited first.
class Waits : public EventTest {
 protected:
  // Runs xdotool from another thread once the wait has begun.
  void Later(WindowedDisplay& w, const std::string& arguments) {
    // The window is captured by reference, so the thread must be joined before w goes out of
    // scope. It must also be joined before another Later, since assigning to a joinable
    // std::thread terminates the program.
    input_ = std::thread([&w, arguments] {
      usleep(150000);
      EXPECT_TRUE(w.XDoTool(arguments));
    });
  }
  void TearDown() override {
    // Destroying a joinable std::thread would also terminate the program.
    if (input_.joinable()) input_.join();
    EventTest::TearDown();
  }
  size_t QueueLength() {
    EventQueueLock hold;
    PeekedEvent e{};
    size_t n = 0;
    while (PeekEvent(nullptr, static_cast<int32_t>(n), &e, 0) != 0) ++n;
    return n;
  }
  std::thread input_;
};

TEST_F(Waits, WaitLeftMouseEndsWithAClickAndDiscardsTheQueue) {
  WindowedDisplay w(1, 200, 200);
  ASSERT_EQ(w.Open(0, 0, false), 0);
  CurrentDisplay = &w.display;
  Later(w, "mousemove --window %w 10 10 click 1");
  ASSERT_EQ(Call("waitleftmouse"), 0);
  input_.join();
  EXPECT_EQ((&w.display)->button_states[0], 0u);
  EXPECT_EQ(QueueLength(), 0u);
}

TEST_F(Waits, WaitLeftMouseWithTheButtonHeldEndsAtItsRelease) {
  WindowedDisplay w(1, 200, 200);
  ASSERT_EQ(w.Open(0, 0, false), 0);
  CurrentDisplay = &w.display;
  ASSERT_TRUE(w.XDoTool("mousemove --window %w 10 10 mousedown 1"));
  // The press reaches the record only when events are pumped. The limit turns a lost press into a
  // failed check below instead of an endless loop.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((&w.display)->button_states[0] == 0 && std::chrono::steady_clock::now() < limit) {
    int32_t error = 0;
    PumpEvents(L, PUMP_ONE_PASS, nullptr, &error);
  }
  ASSERT_EQ((&w.display)->button_states[0], 1u);
  // No new press is sent, so the release alone has to end the wait.
  Later(w, "mouseup 1");
  ASSERT_EQ(Call("waitleftmouse"), 0);
  input_.join();
  EXPECT_EQ(QueueLength(), 0u);
}

TEST_F(Waits, WaitKeyDownWaitsForItsKeyOnly) {
  WindowedDisplay w(1, 200, 200);
  ASSERT_EQ(w.Open(0, 0, false), 0);
  CurrentDisplay = &w.display;
  ASSERT_TRUE(w.XDoTool("windowfocus --sync %w"));
  // The x arrives first and must not end a wait for ESC.
  Later(w, "key --delay 30 x Escape");
  VMPushString(L, "ESC");
  ASSERT_EQ(Call("waitkeydown", 1), 0);
  input_.join();
  EXPECT_EQ((&w.display)->key_states[275], 0);
  VMPushString(L, "no such key");
  // No input is scheduled now, so the command has to refuse these names before it starts waiting.
  EXPECT_EQ(Call("waitkeydown", 1), ERR_WRONGUSAGE);
  VMPushString(L, "LSHIFT");
  EXPECT_EQ(Call("waitkeydown", 1), ERR_WRONGUSAGE);
}

TEST_F(Waits, WaitEventBlocksUntilAKeyIsDispatched) {
  WindowedDisplay w(1, 200, 200);
  ASSERT_EQ(w.Open(0, 0, false), 0);
  CurrentDisplay = &w.display;
  (&w.display)->handlers[HANDLER_ONKEYUP] = {Ref(Record), -1};
  ASSERT_TRUE(w.XDoTool("windowfocus --sync %w"));
  Later(w, "key Tab");
  ASSERT_EQ(Call("waitevent"), 0);
  input_.join();
  // The stack was empty before the call, so the command's message table is at index 1.
  EXPECT_EQ(Field(1, "action"), "OnKeyUp");
  ASSERT_EQ(g_seen.size(), 1u);
}

TEST_F(Waits, WhileMouseDownLastsUntilTheRelease) {
  WindowedDisplay w(1, 200, 200);
  ASSERT_EQ(w.Open(0, 0, false), 0);
  CurrentDisplay = &w.display;
  ASSERT_EQ(Call("whilemousedown"), 0);  // not held: at once
  ASSERT_TRUE(w.XDoTool("mousemove --window %w 30 30 mousedown 1"));
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (w.display.button_states[0] == 0 && std::chrono::steady_clock::now() < limit) {
    int32_t error = 0;
    PumpEvents(L, PUMP_ONE_PASS, nullptr, &error);
  }
  ASSERT_EQ(w.display.button_states[0], 1u);
  Later(w, "mouseup 1");
  ASSERT_EQ(Call("whilemousedown"), 0);
  input_.join();
  EXPECT_EQ(w.display.button_states[0], 0u);
  EXPECT_GE(QueueLength(), 1u);  // it discards nothing
}

TEST_F(Waits, WhileMouseOnLastsWhileThePointerStaysOnTheArea) {
  WindowedDisplay w(1, 200, 200);
  ASSERT_EQ(w.Open(0, 0, false), 0);
  CurrentDisplay = &w.display;
  ASSERT_EQ(Call("whilemouseon"), 0);  // no over-area: at once
  auto* area = static_cast<EventArea*>(OSAlloc(sizeof(EventArea), 1));
  *area = EventArea{nullptr, AREA_ONBUTTONOVER, 1, 0, 0, 50, 50, nullptr, 1};
  LegacyEvents().areas = area;
  // Set by hand, so the command finds an area to wait on. It covers 0 to 50 each way: 20,20 lies
  // inside, 120,120 outside.
  LegacyEvents().over_area = area;
  ASSERT_TRUE(w.XDoTool("mousemove --window %w 20 20"));
  // The pointer must be seen inside first, or the command could return before the scheduled move.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (GetDisplayMouseX(&w.display) != 20 && std::chrono::steady_clock::now() < limit) usleep(2000);
  Later(w, "mousemove --window %w 120 120");
  ASSERT_EQ(Call("whilemouseon"), 0);
  input_.join();
  EXPECT_GT(GetDisplayMouseX(&w.display), 50);
  FreeEventAreas();
}

}  // namespace
}  // namespace ov::test
