// The X event pump against real input: xdotool types and clicks into a
// window of the test's own display record on the binary's Xvfb, and the
// events the pump posts are read back from the event queue.
// GoogleTest comes before the X headers, whose None would clash with it.
#include "x11_test_support.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/event_queue.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "platform/x11/platform.h"
#include "platform/x11/platform_hooks.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_event_pump.h"
#include "platform/x11/x_window.h"
#include "runtime/error_codes.h"
#include "support/windowed_display.h"
#include "vm/vm.h"

namespace ov::test {
namespace {

// One queued event flattened to its display, its type and three arguments, so that whole sequences
// compare with one EXPECT_EQ. What a, b and c hold depends on the type, as Queued fills them in.
struct Posted {
  const Display* display;
  int32_t type;
  int32_t a, b, c;
  bool operator==(const Posted& o) const {
    return display == o.display && type == o.type && a == o.a && b == o.b && c == o.c;
  }
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the namespace of Posted.
void PrintTo(const Posted& p, std::ostream* out) {
  *out << "{type " << p.type << ": " << p.a << ", " << p.b << ", " << p.c << "}";
}

// The queued events with the arguments the pump posted.
std::vector<Posted> Queued() {
  std::vector<Posted> out;
  // Held for the whole walk, so that an index names the same event from one peek to the next.
  EventQueueLock hold;
  PeekedEvent e{};
  // Peeking leaves the events queued: PumpFor counts the same ones again after each pass, and
  // tests read them back several times.
  for (int32_t i = 0; PeekEvent(nullptr, i, &e, 0) != 0; ++i) {
    // Types without a branch below keep zeros, so focus, wheel and close events can be told apart
    // here by display and type alone.
    Posted p{e.display, e.type, 0, 0, 0};
    if (e.type == 3) {
      // The order is value, code2, code1: a is 1 for a press and 0 for a release, and c is the key
      // code. Pressing "A" gives {d, 3, 1, 0, 65}.
      p = {e.display, e.type, e.value, e.code2, e.code1};
    } else if (e.type == 1 || e.type == 2 || e.type == 16) {
      // Button events carry the pointer position in a and b, and 1 for down or 0 for up in c.
      p = {e.display, e.type, e.x, e.y, e.value};
    }
    out.push_back(p);
    // Cleared so that no field of this event shows through in the next one.
    e = PeekedEvent{};
  }
  return out;
}

// Only the events of these types.
std::vector<Posted> QueuedOf(std::initializer_list<int32_t> types) {
  // Keeps the order of the queue, not that of the type list, so tests can check how events of
  // different types follow each other.
  std::vector<Posted> out;
  for (const Posted& p : Queued()) {
    for (int32_t t : types) {
      if (p.type == t) out.push_back(p);
    }
  }
  return out;
}

int g_reopened = 0;
int g_can_toggle = 1;
// Takes the place of reopening the window, so a mode toggle shows up as a count.
int32_t CountReopen(VMState*, Display*) {
  ++g_reopened;
  return 0;
}
int CanToggle(const Display*) { return g_can_toggle; }

class XEventPump : public PumpTest {
 protected:
  void SetUp() override {
    // PumpFor counts everything in the queue, so an event left by an earlier test would satisfy it
    // too soon.
    FlushEvents(nullptr, -1, 1);
    g_reopened = 0;
    g_can_toggle = 1;
    XEventPumpServices services{};
    services.reopen_display_window = CountReopen;
    services.can_toggle_full_screen = CanToggle;
    SetXEventPumpServices(&services);
    CtrlCQuit = 1;
    LeftMouseQuit = 0;
    VMSetAbortFlag(0);
  }
  void TearDown() override {
    SetXEventPumpServices(nullptr);
    VMSetAbortFlag(0);
    CtrlCQuit = 1;
    LeftMouseQuit = 0;
    FlushEvents(nullptr, -1, 1);
  }

  // Runs passes of the pump until `done` holds (at most five seconds);
  // answers whether it did. Every pass's result and error are kept.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      int32_t error = 0;
      last_result_ = HandleXEvents(nullptr, &error);
      // Sticky, because the pass that asks to quit may come before the one after which `done`
      // holds. A test that goes on after a quit resets it itself.
      stopped_ = stopped_ || last_result_ != 0;
      if (error != 0) last_error_ = error;
      // Checked after a pass, so at least one pass runs even when the condition holds from the
      // start.
      if (done()) return true;
      if (std::chrono::steady_clock::now() > limit) return false;
      usleep(2000);
    }
  }
  // Passes until the queue holds `count` events of the types.
  bool PumpFor(std::initializer_list<int32_t> types, size_t count) {
    // The count covers everything since the last flush, not just new events: a test waits for 1
    // after a press and for 2 after the release that follows.
    return PumpUntil([&] { return QueuedOf(types).size() >= count; });
  }
  // The window has the focus and the pump has seen it.
  void Focus(WindowedDisplay& w) {
    ASSERT_TRUE(w.XDoTool("windowfocus --sync %w"));
    // activate_on_open doubles as the focus mark: the pump sets it on focus in and clears it on
    // focus out.
    ASSERT_TRUE(PumpUntil([&] { return (&w.display)->activate_on_open != 0; }));
    // Drops the focus event, so the test starts from an empty queue.
    FlushEvents(nullptr, -1, 1);
  }

  int last_result_ = 0;
  bool stopped_ = false;
  int32_t last_error_ = 0;
};

TEST_F(XEventPump, ShiftAReportsTheUpperCaseLetterAndTheShiftKeyNothing) {
  WindowedDisplay w(1, 200, 200);
  ASSERT_EQ(w.Open(0, 0, false), 0);
  CurrentDisplay = &w.display;
  Focus(w);
  // The letter is released while shift is still down, so press and release both carry 65, the code
  // of "A".
  ASSERT_TRUE(w.XDoTool("keydown shift key a keyup shift"));
  ASSERT_TRUE(PumpFor({3}, 2));
  const Display* d = (&w.display);
  EXPECT_EQ(QueuedOf({3}), (std::vector<Posted>{{d, 3, 1, 0, 65}, {d, 3, 0, 0, 65}}));
  // The state is indexed by the reported code, 65, and not by the 97 of the unshifted letter.
  EXPECT_EQ((&w.display)->key_states[65], 0);
  EXPECT_EQ(w.XWindow()->modifier_states[MOD_LEFT_SHIFT], 0u);
}

TEST_F(XEventPump, SpecialKeysReportTheirCodes) {
  WindowedDisplay w(1, 200, 200);
  ASSERT_EQ(w.Open(0, 0, false), 0);
  CurrentDisplay = &w.display;
  Focus(w);
  ASSERT_TRUE(w.XDoTool("key --delay 20 KP_Enter Return space KP_5 F11 Escape"));
  // Six keys, each with a press and a release, make twelve events.
  ASSERT_TRUE(PumpFor({3}, 12));
  std::vector<int32_t> pressed;
  for (const Posted& p : QueuedOf({3})) {
    if (p.a == 1) pressed.push_back(p.c);
  }
  // The codes follow the order of the keys typed. The 5 of the keypad arrives as 53, the character
  // "5", while Return and the keypad's Enter stay distinct as 274 and 273.
  EXPECT_EQ(pressed, (std::vector<int32_t>{273, 274, 276, 53, 278, 275}));
}

TEST_F(XEventPump, HeldKeysAreRecordedWhilePressed) {
  WindowedDisplay w(1, 200, 200);
  ASSERT_EQ(w.Open(0, 0, false), 0);
  CurrentDisplay = &w.display;
  Focus(w);
  ASSERT_TRUE(w.XDoTool("keydown x"));
  ASSERT_TRUE(PumpFor({3}, 1));
  EXPECT_EQ((&w.display)->key_states[static_cast<unsigned char>('x')], 1);
  ASSERT_TRUE(w.XDoTool("keyup x"));
  ASSERT_TRUE(PumpFor({3}, 2));
  EXPECT_EQ((&w.display)->key_states[static_cast<unsigned char>('x')], 0);
}

TEST_F(XEventPump, TheWheelReportsPressesOnly) {
  WindowedDisplay w(1, 200, 200);
  ASSERT_EQ(w.Open(0, 0, false), 0);
  CurrentDisplay = &w.display;
  // X reports the wheel as buttons 4 and 5, each click with a press and a release. Six button
  // events must therefore give three wheel events: 11, 12, 11.
  ASSERT_TRUE(w.XDoTool("mousemove --window %w 20 30 click 4 click 5 click 4"));
  ASSERT_TRUE(PumpFor({11, 12}, 3));
  const Display* d = (&w.display);
  std::vector<Posted> wheel;
  for (const Posted& p : Queued()) {
    if (p.type == 11 || p.type == 12) wheel.push_back(p);
    EXPECT_NE(p.type, 1) << "a wheel button posted a left button event";
  }
  ASSERT_EQ(wheel.size(), 3u);
  EXPECT_EQ(wheel[0].type, 11);
  EXPECT_EQ(wheel[1].type, 12);
  EXPECT_EQ(wheel[2].type, 11);
  EXPECT_EQ(wheel[0].display, d);
  EXPECT_TRUE((&w.display)->pointer_moved);
}

TEST_F(XEventPump, ADragKeepsReportingOutsideTheWindowThroughTheGrab) {
  WindowedDisplay w(1, 200, 200);
  ASSERT_EQ(w.Open(0, 0, false), 0);
  CurrentDisplay = &w.display;
  ASSERT_TRUE(w.XDoTool("mousemove --window %w 10 12 mousedown 1"));
  ASSERT_TRUE(PumpFor({1}, 1));
  EXPECT_EQ((&w.display)->button_states[0], 1u);
  (&w.display)->pointer_moved = 0;
  // Without --window the position is relative to the root. The window is 200 by 200 at the origin,
  // so (300, 310) lies outside it; the server still sends the events there because the held button
  // keeps the pointer grabbed.
  ASSERT_TRUE(w.XDoTool("mousemove 300 310 mouseup 1"));
  ASSERT_TRUE(PumpFor({1}, 2));
  const Display* d = (&w.display);
  // With the window at the origin, root and window coordinates agree, so the release is reported
  // at (300, 310) without clamping to the window.
  EXPECT_EQ(QueuedOf({1}), (std::vector<Posted>{{d, 1, 10, 12, 1}, {d, 1, 300, 310, 0}}));
  EXPECT_EQ((&w.display)->button_states[0], 0u);
  // The mark was cleared after the press, so it can come only from the drag.
  EXPECT_TRUE((&w.display)->pointer_moved);
}

TEST_F(XEventPump, RightAndMiddleButtonsHaveTheirOwnTypesAndStates) {
  WindowedDisplay w(1, 200, 200);
  ASSERT_EQ(w.Open(0, 0, false), 0);
  CurrentDisplay = &w.display;
  ASSERT_TRUE(w.XDoTool("mousemove --window %w 5 6 mousedown 3"));
  ASSERT_TRUE(PumpFor({2}, 1));
  EXPECT_EQ((&w.display)->button_states[1], 1u);
  ASSERT_TRUE(w.XDoTool("mouseup 3 click 2"));
  // The right press read earlier is still queued, so the four are right down, right up, middle
  // down and middle up.
  ASSERT_TRUE(PumpFor({2, 16}, 4));
  const Display* d = (&w.display);
  EXPECT_EQ(QueuedOf({2, 16}), (std::vector<Posted>{{d, 2, 5, 6, 1}, {d, 2, 5, 6, 0}, {d, 16, 5, 6, 1},
                                                   {d, 16, 5, 6, 0}}));
  EXPECT_EQ((&w.display)->button_states[1], 0u);
  EXPECT_EQ((&w.display)->button_states[2], 0u);
}

TEST_F(XEventPump, FocusInAndOutAreReportedAndLosingTheFocusReleasesTheKeys) {
  WindowedDisplay a(1, 100, 100);
  ASSERT_EQ(a.Open(0, 0, false), 0);
  CurrentDisplay = &a.display;
  WindowedDisplay b(2, 100, 100);
  // Placed beside the first window, which is 100 wide, so the two do not overlap.
  ASSERT_EQ(b.Open(200, 0, false), 0);
  ASSERT_TRUE(a.XDoTool("windowfocus --sync %w"));
  ASSERT_TRUE(PumpFor({8}, 1));
  EXPECT_EQ((&a.display)->activate_on_open, 1u);
  (&a.display)->key_states[65] = 1;
  // Key 65 was marked as held by hand, with no key event behind it, so a release event cannot be
  // what clears it below.
  ASSERT_TRUE(b.XDoTool("windowfocus --sync %w"));
  // Waits for the loss event of this very display, since the queue holds events of both windows.
  ASSERT_TRUE(PumpUntil([&] {
    for (const Posted& p : QueuedOf({6})) {
      if (p.display == (&a.display)) return true;
    }
    return false;
  }));
  EXPECT_EQ((&a.display)->activate_on_open, 0u);
  EXPECT_EQ((&a.display)->key_states[65], 0);
  EXPECT_EQ((&b.display)->activate_on_open, 1u);
}

TEST_F(XEventPump, AltReturnTogglesOnTheReleaseOfReturnAndStillReportsTheKey) {
  WindowedDisplay w(1, 200, 200);
  ASSERT_EQ(w.Open(0, 0, false), 0);
  CurrentDisplay = &w.display;
  Focus(w);
  ASSERT_TRUE(w.XDoTool("keydown alt+Return"));
  ASSERT_TRUE(PumpFor({3}, 1));
  // The press alone must not switch; the toggle waits for the release of Return.
  EXPECT_EQ(g_reopened, 0);
  EXPECT_TRUE(QueuedOf({13}).empty());
  ASSERT_TRUE(w.XDoTool("keyup Return"));
  ASSERT_TRUE(PumpFor({3}, 2));
  EXPECT_EQ(g_reopened, 1);
  EXPECT_EQ((&w.display)->mode.mode, DISPMODE_FULLSCREEN);
  EXPECT_EQ(QueuedOf({13}).size(), 1u);
  const Display* d = (&w.display);
  EXPECT_EQ(QueuedOf({3}), (std::vector<Posted>{{d, 3, 1, 0, 274}, {d, 3, 0, 0, 274}}));

  // Without the right to switch modes only the key is reported.
  FlushEvents(nullptr, -1, 1);
  (&w.display)->flags |= DISPF_NOMODESWITCH;
  // Alt is still held from the first half, so this is Alt+Return again, now with mode switching
  // forbidden.
  ASSERT_TRUE(w.XDoTool("key Return"));
  ASSERT_TRUE(PumpFor({3}, 2));
  EXPECT_EQ(g_reopened, 1);
  ASSERT_TRUE(w.XDoTool("keyup alt"));
  // Reading the release of Alt also gives a late toggle the chance to show before the last check.
  ASSERT_TRUE(PumpUntil([&] { return w.XWindow()->modifier_states[MOD_LEFT_ALT] == 0; }));
  EXPECT_TRUE(QueuedOf({13}).empty());
}

TEST_F(XEventPump, ControlCQuitsUntilTheOptionIsOff) {
  WindowedDisplay w(1, 200, 200);
  ASSERT_EQ(w.Open(0, 0, false), 0);
  CurrentDisplay = &w.display;
  Focus(w);
  ASSERT_TRUE(w.XDoTool("key ctrl+c"));
  ASSERT_TRUE(PumpUntil([&] { return stopped_; }));
  // Quitting is reported through the result and the abort flag, not as an error.
  EXPECT_EQ(last_error_, 0);
  EXPECT_NE(AbortFlag, 0);
  // The pump may stop at the "c" with the release of Control still unread. Reading it here keeps
  // it out of the second half.
  ASSERT_TRUE(PumpUntil([&] { return w.XWindow()->modifier_states[MOD_LEFT_CONTROL] == 0; }));

  VMSetAbortFlag(0);
  stopped_ = false;
  FlushEvents(nullptr, -1, 1);
  CtrlCQuit = 0;
  ASSERT_TRUE(w.XDoTool("key ctrl+c"));
  ASSERT_TRUE(PumpFor({3}, 2));
  EXPECT_FALSE(stopped_);
  // The key is reported as the plain letter, not as the control character 3.
  EXPECT_EQ(QueuedOf({3})[0].c, 'c');
}

// A click whose press and release are read in one pass leaves the button
// up at the end of the pass: the press alone must end the player.
TEST_F(XEventPump, LeftMouseQuitQuitsForAClickReadInOnePass) {
  WindowedDisplay w(1, 200, 200);
  ASSERT_EQ(w.Open(0, 0, false), 0);
  CurrentDisplay = &w.display;
  ASSERT_TRUE(w.XDoTool("mousemove --sync --window %w 20 30 click 3"));
  // Puts the pointer in the window and drains that click, so the single pass below meets just the
  // left one.
  ASSERT_TRUE(PumpFor({2}, 2));
  EXPECT_FALSE(stopped_);

  LeftMouseQuit = 1;
  ASSERT_TRUE(w.XDoTool("click 1"));
  // The round trip on the pump's own connection brings both halves of the click into Xlib's queue,
  // so one pass can read them together.
  XSync(w.XWindow()->x_display, False);
  int32_t error = 0;
  EXPECT_EQ(HandleXEvents(nullptr, &error), 1);
  EXPECT_EQ(error, 0);
  EXPECT_NE(AbortFlag, 0);
  EXPECT_EQ(w.display.button_states[0], 0);  // the left button
}

TEST_F(XEventPump, ACloseRequestQuitsOnlyWithoutACloseHandler) {
  // A window manager has made the protocol's atom before windows open; the
  // window asks for the protocol only when the atom exists.
  X11Display* connection = nullptr;
  ASSERT_EQ(ConnectXServer(nullptr, &connection), 0);
  // False creates the atom when it does not exist yet.
  XInternAtom(connection->display, "WM_DELETE_WINDOW", False);
  WindowedDisplay w(1, 200, 200);
  ASSERT_EQ(w.Open(0, 0, false), 0);
  ASSERT_NE(w.XWindow()->wm_delete_window, 0u);
  CurrentDisplay = &w.display;
  const std::string client = std::string(OVT_WM_DELETE_CLIENT) + " " + std::to_string(w.Window());
  (&w.display)->close_handler_set = 1;
  // system() returns after the client has ended, so the request has been sent by the time the pump
  // runs.
  ASSERT_EQ(std::system(client.c_str()), 0);
  ASSERT_TRUE(PumpFor({7}, 1));
  EXPECT_FALSE(stopped_);
  EXPECT_EQ(AbortFlag, 0);

  (&w.display)->close_handler_set = 0;
  ASSERT_EQ(std::system(client.c_str()), 0);
  // The first request is still queued, so the second makes two. The event is posted with or
  // without a handler; what differs is whether the pump also quits.
  ASSERT_TRUE(PumpFor({7}, 2));
  EXPECT_TRUE(stopped_);
  EXPECT_NE(AbortFlag, 0);
}

TEST_F(XEventPump, BorderHitTestFindsTheEdgesOfASizeRegion) {
  Display d{};
  d.width = 200;
  d.height = 100;
  struct Row {
    DisplayRegionRecord region;
    int32_t x, y;
    int32_t edge, offset_x, offset_y;
  };
  // Edges 0 to 3 are the corners top left, bottom left, top right and bottom right; 4 to 7 are
  // left, right, top and bottom; 8 is none. Offsets count from the nearest border, with -1 for an
  // axis that does not resize. At width 200, x = 195 gives 200 - 1 - 195 = 4.
  const Row rows[] = {
      {{14, 0, 0, 10, 10}, 3, 4, 0, 3, 4},         {{14, 0, 90, 10, 10}, 2, 95, 1, 2, 4},
      {{14, 190, 0, 10, 10}, 195, 2, 2, 4, 2},     {{14, 190, 90, 10, 10}, 199, 99, 3, 0, 0},
      {{14, 0, 20, 5, 50}, 1, 30, 4, 1, -1},        {{14, 195, 20, 5, 50}, 196, 30, 5, 3, -1},
      {{14, 50, 0, 100, 5}, 60, 1, 6, -1, 1},       {{14, 50, 95, 100, 5}, 60, 97, 7, -1, 2},
      {{14, 50, 40, 20, 20}, 55, 45, 8, -1, -1},
  };
  for (const Row& row : rows) {
    int32_t ox = -1, oy = -1;
    EXPECT_EQ(BorderHitTest(&d, row.x, row.y, row.region, &ox, &oy), row.edge) << row.region.x << "," << row.region.y;
    EXPECT_EQ(ox, row.offset_x) << row.edge;
    EXPECT_EQ(oy, row.offset_y) << row.edge;
  }
}

}  // namespace
}  // namespace ov::test
