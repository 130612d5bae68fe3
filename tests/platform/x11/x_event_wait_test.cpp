// The blocking wait of the X11 event loop: what wakes it (other threads,
// timers, signals, pointer moves, X events) and what it does with the
// messages of the wake-up pipe.
// GoogleTest comes before the X headers, whose None would clash with it.
#include "x11_test_support.h"

#include <X11/Xlib.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "display/display_list.h"
#include "os/os_timers.h"
#include "os/os_wakeup_pipe.h"
#include "platform/x11/platform.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_event_pump.h"
#include "platform/x11/x_window.h"

namespace ov::test {
namespace {

using Clock = std::chrono::steady_clock;

// Wakes the wait after a time limit, so that a wait that should have ended
// by itself fails the test instead of hanging it.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::milliseconds limit)
      : thread_([this, limit] {
          std::unique_lock<std::mutex> hold(lock_);
          // False means that the time ran out with done_ still unset. The predicate also covers a
          // Cancel that comes before this thread starts to wait.
          if (!done_cv_.wait_for(hold, limit, [this] { return done_; })) {
            fired_ = true;
            // fired_ is set before the message goes out, so a wait ended by it finds the flag
            // already set.
            PostPipeMessage(PIPE_WAKEUP, 0);
          }
        }) {}
  // A std::thread that is still joinable ends the program when destroyed. After an explicit Cancel
  // this second call finds nothing to join.
  ~Watchdog() { Cancel(); }
  // True when the watchdog had to wake the wait.
  bool Cancel() {
    {
      // The lock is released before the join, because the thread needs it to leave its wait.
      std::lock_guard<std::mutex> hold(lock_);
      done_ = true;
    }
    done_cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    return fired_;
  }

 private:
  std::mutex lock_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::atomic<bool> fired_{false};
  // Declared last, so the lock, the condition and the flags exist before the thread that uses them
  // starts.
  std::thread thread_;
};

std::atomic<uint64_t> g_looped_channel{0};
std::atomic<int> g_loop_messages{0};
// Keeps the last channel and the number of calls, which lets a test check both the order and the
// count of messages.
void RecordLoop(uint64_t channel) {
  g_looped_channel.store(channel);
  g_loop_messages.fetch_add(1);
}

class XEventWait : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(InitPlatform(), 0);
    ASSERT_EQ(InitXEventPipe(), 0);
    SetSampleLoopHandler(RecordLoop);
  }
  static void TearDownTestSuite() {
    SetSampleLoopHandler(nullptr);
    ShutdownPlatform();
  }
  void SetUp() override {
    // Nothing from an earlier test may be waiting in the pipe.
    PipeMessage message;
    // Reads until the pipe is empty; a leftover message would end the next test's wait before its
    // own cause did.
    while (ReadPipeMessage(WakeupPipeReadEnd(), &message)) {
    }
    g_loop_messages.store(0);
  }
  void TearDown() override {
    while (DisplayListHead() != nullptr) UnlinkDisplay(DisplayListHead());
    CloseXConnections();
  }
};

TEST_F(XEventWait, AnotherThreadWakesTheWait) {
  Watchdog watchdog(std::chrono::seconds(10));
  std::thread waker([] {
    // Gives the main thread time to enter the wait, so that it is woken from blocking.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    WakeEventLoop();
  });
  EXPECT_EQ(WaitXEvents(), 0);
  waker.join();
  EXPECT_FALSE(watchdog.Cancel());
}

TEST_F(XEventWait, ATimerWakesTheWaitAndIsMarkedPending) {
  int marker = 0;
  // The address of a local serves as an identity that the fired timer can be compared with.
  const ObjectID timer{0, &marker};
  ASSERT_EQ(OSTimerControl(TIMEROP_ADD_TIMEOUT, timer, 30), 0);
  Watchdog watchdog(std::chrono::seconds(10));
  const auto start = Clock::now();
  WaitXEvents();
  EXPECT_FALSE(watchdog.Cancel());
  // The clock starts after the 30 ms timer is set, so slightly less than 30 ms may be measured.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(25));
  int32_t kind = -1;
  ObjectID fired{};
  // The wait leaves the timer event pending, and it is fetched here as a separate step.
  OSNextTimerEvent(nullptr, &kind, &fired);
  EXPECT_EQ(kind, TIMER_TIMEOUT);
  EXPECT_EQ(fired, timer);
}

TEST_F(XEventWait, TheSecondRealTimeSignalOnlyPassesItsChannelThroughThePipe) {
  Watchdog watchdog(std::chrono::seconds(10));
  sigval value{};
  // Just a number to recognise: the signal carries it as a pointer, and the handler receives it as
  // the channel.
  value.sival_ptr = reinterpret_cast<void*>(0x5EED0);
  ASSERT_EQ(sigqueue(getpid(), SIGRTMIN + 1, value), 0);
  WaitXEvents();
  EXPECT_FALSE(watchdog.Cancel());
  EXPECT_EQ(g_loop_messages.load(), 1);
  EXPECT_EQ(g_looped_channel.load(), 0x5EED0u);
}

TEST_F(XEventWait, AllMessagesWaitingAreReadInOnePass) {
  PostPipeMessage(PIPE_SAMPLE_LOOP, 1);
  PostPipeMessage(PIPE_WAKEUP, 0);
  PostPipeMessage(PIPE_SAMPLE_LOOP, 2);
  PostPipeMessage(PIPE_SAMPLE_LOOP, 3);
  // All four messages are in the pipe beforehand. The plain wake-up among them must not end the
  // reading early: three loop messages arrive, the last with channel 3.
  WaitXEvents();
  EXPECT_EQ(g_loop_messages.load(), 3);
  EXPECT_EQ(g_looped_channel.load(), 3u);
}

TEST_F(XEventWait, AnEventXlibHoldsAlreadyEndsTheWaitAtOnce) {
  X11Display* record = nullptr;
  ASSERT_EQ(OpenXConnection(nullptr, &record), 0);
  XEvent event{};
  event.type = ClientMessage;
  event.xclient.display = record->display;
  event.xclient.window = record->root;
  event.xclient.format = 32;
  // This places the event in Xlib's own queue without any bytes on the socket, so polling the
  // descriptor alone would miss it.
  XPutBackEvent(record->display, &event);
  Watchdog watchdog(std::chrono::seconds(5));
  WaitXEvents();
  EXPECT_FALSE(watchdog.Cancel());
  // Takes the event back out, so it does not stay in the connection's queue.
  XNextEvent(record->display, &event);
}

TEST_F(XEventWait, AnEventArrivingOnAConnectionEndsTheWait) {
  X11Display* record = nullptr;
  ASSERT_EQ(OpenXConnection(nullptr, &record), 0);
  // Drop whatever the connection's set-up left.
  while (XPending(record->display)) {
    XEvent ignored;
    XNextEvent(record->display, &ignored);
  }
  Window window = XCreateSimpleWindow(record->display, record->root, 0, 0, 10, 10, 0, 0, 0);
  XSelectInput(record->display, window, StructureNotifyMask);
  // The window must exist on the server before the other client names it, or its map request would
  // fail with BadWindow.
  XSync(record->display, False);
  ::Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const auto limit = Clock::now() + std::chrono::seconds(5);
  // Started after `limit` was taken, with the same length: when it wakes a stuck wait, the loop's
  // time is up as well and the loop ends.
  Watchdog watchdog(std::chrono::seconds(5));
  std::thread mapper([other, window] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XMapWindow(other, window);
    // Mapping has no reply to wait for, so without a flush the request could stay in the client's
    // buffer.
    XFlush(other);
  });
  // The poll thread may wake the wait first with the pointer's position.
  do {
    WaitXEvents();
  } while (XEventsQueued(record->display, QueuedAfterReading) == 0 && Clock::now() < limit);
  // The thread uses `other`, so it has to finish before that connection is closed.
  mapper.join();
  EXPECT_FALSE(watchdog.Cancel());
  EXPECT_GT(XPending(record->display), 0);
  XCloseDisplay(other);
  XDestroyWindow(record->display, window);
}

TEST_F(XEventWait, ThePumpsLeftoverEventsEndTheNextWaitAtOnce) {
  XPumpStoppedEarly = 1;
  Watchdog watchdog(std::chrono::seconds(5));
  WaitXEvents();
  EXPECT_FALSE(watchdog.Cancel());
  // The flag is used up by one wait, so the following one can block again.
  EXPECT_EQ(XPumpStoppedEarly, 0);
}

TEST_F(XEventWait, APointerMoveMarksTheFocusedDisplayOfItsServer) {
  X11Display* record = nullptr;
  ASSERT_EQ(OpenXConnection(nullptr, &record), 0);
  ASSERT_TRUE(record->poll_thread_running);
  X11Window focused_window{}, other_window{};
  focused_window.connection = record;
  other_window.connection = record;
  Display unfocused{}, focused{};
  unfocused.platform_window = &other_window;
  focused.platform_window = &focused_window;
  focused.activate_on_open = 1;
  // Both displays share one connection and the unfocused one comes first, so picking the first
  // display of the server would fail the test.
  AppendDisplay(&unfocused);
  AppendDisplay(&focused);

  ::Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const auto limit = Clock::now() + std::chrono::seconds(5);
  int step = 0;
  while (!focused.pointer_moved && Clock::now() < limit) {
    // The x position changes on each round, 101, 102 and so on up to 149 and then 100, so each
    // warp is a real move.
    XWarpPointer(other, None, DefaultRootWindow(other), 0, 0, 0, 0, 100 + (++step % 50), 200);
    XFlush(other);
    // Firing is no failure here: it ends a round without a wake-up after 200 ms, and the loop
    // warps the pointer again.
    Watchdog watchdog(std::chrono::milliseconds(200));
    WaitXEvents();
    // The pump reads what the connection delivered, as the event loop does.
    int32_t error = 0;
    HandleXEvents(nullptr, &error);
  }
  XCloseDisplay(other);
  EXPECT_EQ(focused.pointer_moved, 1u);
  EXPECT_NE(focused.move_time.seconds, 0u);
  EXPECT_EQ(unfocused.pointer_moved, 0u);
}

TEST_F(XEventWait, APointerMoveOfAServerWithoutAFocusedDisplayChangesNothing) {
  X11Window window{};
  Display display{};
  display.platform_window = &window;
  display.activate_on_open = 1;
  AppendDisplay(&display);
  int other_connection = 0;
  // The message names its server by the connection's address. This one matches no window, so even
  // a display that has the focus must stay unmarked.
  PostPipeMessage(PIPE_POINTER_MOVED, reinterpret_cast<uint64_t>(&other_connection));
  WaitXEvents();
  EXPECT_EQ(display.pointer_moved, 0u);
}

}  // namespace
}  // namespace ov::test
