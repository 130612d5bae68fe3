// Events a plugin hands the player: what each type posts and stores, the
// quit options, Alt+Return acted on at its release, unknown displays, and
// many threads posting at once.
#include "event_test_support.h"

#include <algorithm>
#include <thread>

#include "core/player_records.h"
#include "display/display_services.h"
#include "display/plugin_events.h"
#include "orvella/plugin.h"
#include "os/os_memory.h"
#include "platform/x11/platform_hooks.h"
#include "runtime/error_codes.h"

namespace ov::test {
namespace {

// Feeds hand-filled records to HandlePluginEvent, then checks its result, the fields it leaves in
// the display record and the events it queues. The address of this variable stands for a window:
// SetUp stores it in the test display and Send passes it by default, so events find that display.
// Queued empties the queue as it reads it, so a check covers only what was sent since the last
// one. The function tests also dispatch the queue, and the thread tests post with a null state.
int g_window_handle = 0;  // the adapter's display handle of the test's display

int CanToggle(const Display*) { return 1; }

class PluginEvents : public EventTest {
 protected:
  void SetUp() override {
    EventTest::SetUp();
    display_ = NewDisplay(1);
    display_->platform_window = &g_window_handle;
  }
  void TearDown() override {
    // A failed ASSERT leaves a test body early and skips its own resets, but TearDown still runs,
    // so the quit options are cleared here for later tests.
    SetPlatformOption(nullptr, PLATFORMOPT_LEFTMOUSE_QUIT, 0);
    SetPlatformOption(nullptr, PLATFORMOPT_ESCAPE_QUIT, 0);
    SetPlatformOption(nullptr, PLATFORMOPT_CTRLC_QUIT, 0);
    SetXEventPumpServices(nullptr);
    EventTest::TearDown();
  }
  int32_t Send(int32_t type, std::initializer_list<int32_t> words, void* handle = &g_window_handle) {
    // Words missing from the list stay 0, because the record starts zeroed. The loop has no bounds
    // check, so the list must fit the words array.
    PluginDisplayEvent event{handle, {}};
    int i = 0;
    for (int32_t w : words) event.words[i++] = w;
    return HandlePluginEvent(L, type, &event);
  }
  // The queued events' types, oldest first; the queue is emptied.
  std::vector<int32_t> Queued(std::vector<PeekedEvent>* events = nullptr) {
    std::vector<int32_t> types;
    {
      // One lock spans the whole walk, so the indexes stay valid from peek to peek. The block
      // releases it before FlushEvents is called.
      EventQueueLock hold;
      PeekedEvent e{};
      for (int32_t i = 0; PeekEvent(nullptr, i, &e, 0) != 0; ++i) {
        types.push_back(e.type);
        if (events != nullptr) events->push_back(e);
      }
    }
    FlushEvents(L, -1, 1);
    return types;
  }
  Display* display_ = nullptr;
};

TEST_F(PluginEvents, DisplayEventsPostAndStore) {
  std::vector<PeekedEvent> events;
  // The words are x, y, button and pressed; button 1 is left, 2 right and 3 middle.
  ASSERT_EQ(Send(PLUGINEVENT_POINTER, {12, 34, 1, 1}), 0);
  EXPECT_EQ(display_->button_states[MOUSE_LEFT], 1u);
  ASSERT_EQ(Send(PLUGINEVENT_POINTER, {12, 34, 2, 1}), 0);
  ASSERT_EQ(Send(PLUGINEVENT_POINTER, {12, 34, 3, 1}), 0);
  EXPECT_EQ(display_->button_states[MOUSE_MIDDLE], 1u);
  // Cleared because the presses above may have set it. Button 0 makes the next event a plain move,
  // which sets the flag but queues nothing: four sends leave three events.
  display_->pointer_moved = 0;
  ASSERT_EQ(Send(PLUGINEVENT_POINTER, {50, 60, 0, 0}), 0);
  EXPECT_EQ(display_->pointer_moved, 1u);
  EXPECT_EQ(Queued(&events), (std::vector<int32_t>{EVENT_LEFTMOUSE, EVENT_RIGHTMOUSE, EVENT_MIDMOUSE}));
  EXPECT_EQ(events[0].x, 12);
  EXPECT_EQ(events[0].y, 34);

  ASSERT_EQ(Send(PLUGINEVENT_KEY, {'q', 1, 0}), 0);
  EXPECT_EQ(display_->key_states[int{'q'}], 1);
  ASSERT_EQ(Send(PLUGINEVENT_MOVE, {70, 80}), 0);
  EXPECT_EQ(display_->x, 70);
  EXPECT_EQ(display_->y, 80);
  // Word 0 minimizes and posts EVENT_HIDEWINDOW, 1 opens and posts EVENT_SHOWWINDOW.
  ASSERT_EQ(Send(PLUGINEVENT_SHOW, {0}), 0);
  EXPECT_EQ(display_->state, static_cast<uint32_t>(DISPSTATE_MINIMIZED));
  ASSERT_EQ(Send(PLUGINEVENT_SHOW, {1}), 0);
  EXPECT_EQ(display_->state, static_cast<uint32_t>(DISPSTATE_OPEN));
  ASSERT_EQ(Send(PLUGINEVENT_ACTIVATE, {1}), 0);
  EXPECT_EQ(display_->activate_on_open, 1u);
  ASSERT_EQ(Send(PLUGINEVENT_ACTIVATE, {0}), 0);
  EXPECT_EQ(display_->activate_on_open, 0u);
  ASSERT_EQ(Send(PLUGINEVENT_CLOSE, {}), 0);
  EXPECT_EQ(Queued(), (std::vector<int32_t>{EVENT_KEY, EVENT_MOVEWINDOW, EVENT_HIDEWINDOW, EVENT_SHOWWINDOW,
                                            EVENT_ACTIVEWINDOW, EVENT_INACTIVEWINDOW, EVENT_CLOSEWINDOW}));
  // Types 10 to 27 and negative ones are ignored.
  for (int32_t type : {-1, 10, 20, 27}) EXPECT_EQ(Send(type, {1, 1, 1, 1}), 0) << type;
  EXPECT_TRUE(Queued().empty());
}

TEST_F(PluginEvents, UnknownDisplaysAndShutdown) {
  int other = 0;
  // No display record holds the address of other, so the lookup fails. A pointer event reports
  // that, while a key event is dropped with 0.
  EXPECT_EQ(Send(PLUGINEVENT_POINTER, {1, 1, 1, 1}, &other), ERR_FINDDISPLAY);
  EXPECT_EQ(Send(PLUGINEVENT_KEY, {'a', 1, 0}, &other), 0);
  EXPECT_EQ(Send(PLUGINEVENT_CLOSE, {}, nullptr), ERR_FINDDISPLAY);
  EXPECT_TRUE(Queued().empty());
  // During shutdown even a close for a known display answers 0 and queues nothing. EXPECT, unlike
  // ASSERT, carries on after a failure, so the reset below is still reached.
  ShutdownInProgress = 1;
  EXPECT_EQ(Send(PLUGINEVENT_CLOSE, {}), 0);
  ShutdownInProgress = 0;
  EXPECT_TRUE(Queued().empty());
}

TEST_F(PluginEvents, QuitOptions) {
  struct Case {
    const char* what;
    int32_t option;
    int32_t type;
    std::vector<int32_t> words;
    // Expected twice over: as EVENT_QUIT in the queue and as a nonzero AbortFlag.
    bool quits;
  };
  const Case cases[] = {
      {"left press without the option", -1, PLUGINEVENT_POINTER, {1, 1, 1, 1}, false},
      {"left press", PLATFORMOPT_LEFTMOUSE_QUIT, PLUGINEVENT_POINTER, {1, 1, 1, 1}, true},
      {"left release", PLATFORMOPT_LEFTMOUSE_QUIT, PLUGINEVENT_POINTER, {1, 1, 1, 0}, false},
      {"escape", PLATFORMOPT_ESCAPE_QUIT, PLUGINEVENT_KEY, {275, 1, 0}, true},
      {"escape released", PLATFORMOPT_ESCAPE_QUIT, PLUGINEVENT_KEY, {275, 0, 0}, false},
      {"ctrl+c", PLATFORMOPT_CTRLC_QUIT, PLUGINEVENT_KEY, {'c', 1, int32_t(QUALIFIER_BASE | QUALIFIER_LEFT_CONTROL)}, true},
      {"ctrl+C", PLATFORMOPT_CTRLC_QUIT, PLUGINEVENT_KEY, {'C', 1, int32_t(QUALIFIER_BASE | QUALIFIER_RIGHT_CONTROL)}, true},
      {"c alone", PLATFORMOPT_CTRLC_QUIT, PLUGINEVENT_KEY, {'c', 1, int32_t(QUALIFIER_BASE)}, false},
      {"ctrl+c without the option", -1, PLUGINEVENT_KEY, {'c', 1, int32_t(QUALIFIER_BASE | QUALIFIER_LEFT_CONTROL)}, false},
  };
  for (const Case& c : cases) {
    if (c.option >= 0) SetPlatformOption(nullptr, c.option, 1);
    PluginDisplayEvent event{&g_window_handle, {}};
    for (size_t i = 0; i < c.words.size(); ++i) event.words[i] = c.words[i];
    ASSERT_EQ(HandlePluginEvent(L, c.type, &event), 0) << c.what;
    const std::vector<int32_t> types = Queued();
    const bool quit = std::find(types.begin(), types.end(), EVENT_QUIT) != types.end();
    EXPECT_EQ(quit, c.quits) << c.what;
    EXPECT_EQ(AbortFlag != 0, c.quits) << c.what;
    // Undone after each case: otherwise "escape" would leave AbortFlag set and "escape released"
    // would fail.
    VMSetAbortFlag(0);
    if (c.option >= 0) SetPlatformOption(nullptr, c.option, 0);
  }
  // The quit type itself.
  ASSERT_EQ(HandlePluginEvent(L, PLUGINEVENT_QUIT, nullptr), 0);
  EXPECT_EQ(Queued(), (std::vector<int32_t>{EVENT_QUIT}));
  VMSetAbortFlag(0);
}

TEST_F(PluginEvents, AltReturnSwitchesModesAtItsRelease) {
  // Static, so the pointer handed over stays valid until TearDown replaces it with null.
  static XEventPumpServices services{};
  services.can_toggle_full_screen = CanToggle;
  SetXEventPumpServices(&services);
  const int32_t alt = int32_t(QUALIFIER_BASE | QUALIFIER_LEFT_ALT);
  // 274 is Return. Its press with Alt posts only the key event; the release adds EVENT_MODESWITCH.
  // A release without Alt, or with DISPF_NOMODESWITCH set, gives the key event alone.
  ASSERT_EQ(Send(PLUGINEVENT_KEY, {274, 1, alt}), 0);
  EXPECT_EQ(Queued(), (std::vector<int32_t>{EVENT_KEY}));
  ASSERT_EQ(Send(PLUGINEVENT_KEY, {274, 0, alt}), 0);
  EXPECT_EQ(Queued(), (std::vector<int32_t>{EVENT_KEY, EVENT_MODESWITCH}));
  ASSERT_EQ(Send(PLUGINEVENT_KEY, {274, 0, int32_t(QUALIFIER_BASE)}), 0);
  EXPECT_EQ(Queued(), (std::vector<int32_t>{EVENT_KEY}));
  display_->flags |= DISPF_NOMODESWITCH;
  ASSERT_EQ(Send(PLUGINEVENT_KEY, {274, 0, alt}), 0);
  EXPECT_EQ(Queued(), (std::vector<int32_t>{EVENT_KEY}));
}

VMState* g_resized_in = nullptr;
int32_t g_resized_to[2] = {};
// Stands in for the display service and notes its arguments even when it refuses. The test forces
// a failure with width 0, which gives ERR_WRONGUSAGE.
int32_t Resize(VMState* state, Display*, int32_t width, int32_t height) {
  g_resized_in = state;
  g_resized_to[0] = width;
  g_resized_to[1] = height;
  return width > 0 ? 0 : ERR_WRONGUSAGE;
}

// A size event resizes the display in the main script's state, also when
// the plugin posts it without one.
TEST_F(PluginEvents, SizeEventsResizeInTheMainState) {
  DisplayServices services{};
  services.resize_display = Resize;
  InstallDisplayServices(services);
  PluginDisplayEvent event{&g_window_handle, {320, 200}};
  ASSERT_EQ(HandlePluginEvent(nullptr, PLUGINEVENT_SIZE, &event), 0);
  EXPECT_EQ(g_resized_in, L);
  EXPECT_EQ(g_resized_to[0], 320);
  EXPECT_EQ(g_resized_to[1], 200);
  EXPECT_EQ(Queued(), (std::vector<int32_t>{EVENT_SIZEWINDOW}));
  // A failed resize posts nothing and answers its error.
  event.words[0] = 0;
  EXPECT_EQ(HandlePluginEvent(nullptr, PLUGINEVENT_SIZE, &event), ERR_WRONGUSAGE);
  EXPECT_TRUE(Queued().empty());
  ResetDisplayServices();
}

int32_t g_ran = 0;
int32_t RunMe(void*, void* argument) {
  // Adds instead of assigning, so a repeated run would show: an argument of 5 leaves 5 after one
  // run and 10 after two.
  g_ran += static_cast<int32_t>(reinterpret_cast<intptr_t>(argument));
  return 0;
}

TEST_F(PluginEvents, FunctionsRunOnTheMainThreadFromACopy) {
  g_ran = 0;
  {
    PluginRunFunction run{RunMe, reinterpret_cast<void*>(intptr_t{5})};
    ASSERT_EQ(HandlePluginEvent(L, PLUGINEVENT_RUNFUNCTION, &run), 0);
  }  // the plugin's record is gone: the player runs its copy
  EventMessage msg{};
  ASSERT_EQ(DispatchEvent(L, 0, 0, &msg), 0);
  EXPECT_EQ(g_ran, 5);
}

// A function that waits for a plugin thread which posts: the queue is free
// while the function runs, so the thread's post goes through.
int32_t WaitForPoster(void*, void*) {
  // If the queue were held during this call, the poster would wait for the queue while join waits
  // for the poster, and the test would hang rather than fail.
  std::thread poster([] { HandlePluginEvent(nullptr, FIRST_CUSTOM_EVENT, nullptr); });
  poster.join();
  g_ran = 1;
  return 0;
}

TEST_F(PluginEvents, FunctionsRunWithoutHoldingTheQueue) {
  g_ran = 0;
  PluginRunFunction run{WaitForPoster, nullptr};
  ASSERT_EQ(HandlePluginEvent(L, PLUGINEVENT_RUNFUNCTION, &run), 0);
  EventMessage msg{};
  ASSERT_EQ(DispatchEvent(L, 0, 0, &msg), 0);
  EXPECT_EQ(g_ran, 1);
}

// Plugin threads post at once; every event arrives, none twice.
TEST_F(PluginEvents, ThreadsPostConcurrently) {
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (intptr_t n = 0; n < kEach; ++n) {
        // Payloads are distinct numbers from 0 to 1999: thread 3 with n = 499 posts 3 * 500 + 499
        // = 1999. The value travels as a pointer but is not dereferenced here.
        EXPECT_EQ(HandlePluginEvent(nullptr, FIRST_CUSTOM_EVENT, reinterpret_cast<void*>(t * kEach + n)), 0);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<PeekedEvent> events;
  Queued(&events);
  ASSERT_EQ(events.size(), size_t{kThreads * kEach});
  std::vector<bool> seen(kThreads * kEach);
  for (const PeekedEvent& e : events) {
    EXPECT_EQ(e.type, FIRST_CUSTOM_EVENT);
    seen[reinterpret_cast<intptr_t>(e.payload)] = true;
  }
  // The queue held exactly 2000 events, so 2000 distinct payloads leave no room for a duplicate.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kThreads * kEach);
}

}  // namespace
}  // namespace ov::test
