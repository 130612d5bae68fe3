// The dispatcher against fake sources: the fixed rotating order of its
// sources, the two stages of a queued mouse event, the legacy label areas,
// and the hover tracking of buttons under a real pointer.
#include "event_test_support.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>

#include "os/os_memory.h"
#include "os/os_timers.h"
#include "platform/x11/x_window.h"
#include "support/windowed_display.h"

namespace ov::test {
namespace {

// The interval of the fake script timers: number 5 calls `g_interval_ref`.
int32_t g_interval_ref = -1;
// Answers for id 5 alone; 0 tells the dispatcher that the script has no handler for the timer. The
// -1 passed out as userdata means no user value.
int IntervalHandler(const ObjectID& id, int32_t* function, int32_t* userdata) {
  if (id.number != 5) return 0;
  *function = g_interval_ref;
  *userdata = -1;
  return 1;
}

// Buttons of the fake background picture, for every display.
ovBGPicButton* g_buttons = nullptr;
// The pointer is the address of g_buttons, not a real BGPic, so it may be handed to PictureButtons
// but must not be read as a picture.
BGPic* ShownPicture(Display*) { return reinterpret_cast<BGPic*>(&g_buttons); }
ovBGPicButton** PictureButtons(BGPic*) { return &g_buttons; }

// Builds an enabled button without handlers. The corners are inclusive, so 0 to 49 is 50 pixels
// wide.
ovBGPicButton MakeButton(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  ovBGPicButton b{};
  b.id = ObjectID{id, nullptr};
  b.type = SIMPLEBUTTON;
  b.x1 = x1;
  b.y1 = y1;
  b.x2 = x2;
  b.y2 = y2;
  b.enabled = 1;
  b.userdata = -1;
  // Zeroed slots would not mean empty: the mark for no handler is -1, so each slot is set by hand.
  for (int32_t& h : b.handlers) h = -1;
  return b;
}

// An area as the event group makes it (freed by FreeEventAreas).
EventArea* NewArea(uint32_t kind, int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // The area must come from OSAlloc because TearDown hands the whole list to FreeEventAreas. The
  // assignment below then fills all the fields, with no next area, no key name and the area
  // enabled.
  auto* area = static_cast<EventArea*>(OSAlloc(sizeof(EventArea), 1));
  *area = EventArea{nullptr, kind, id, x1, y1, x2, y2, nullptr, 1};
  return area;
}

class Dispatcher : public EventTest {
 protected:
  // The buttons are locals of the test bodies and are gone by now, so the global pointer to them
  // is dropped first. The areas a test left linked are freed before the base class tears down.
  void TearDown() override {
    g_buttons = nullptr;
    FreeEventAreas();
    EventTest::TearDown();
  }
  // One call; the action and the result.
  int32_t Dispatch(EventMessage* msg, int32_t no_over = 0) {
    const int32_t r = DispatchEvent(L, no_over, 0, msg);
    // Drops whatever the callback left on the stack, so that each call starts from an empty one.
    // Tests therefore look at the message and g_seen, not at the stack.
    VMSetTop(L, 0);
    return r;
  }
  void DispatchAll(int calls) {
    for (int i = 0; i < calls; ++i) {
      EventMessage msg{};
      // A failed assertion leaves only this helper, not the test that called it.
      ASSERT_EQ(Dispatch(&msg), 0);
    }
  }
  size_t QueueLength() {
    // Held for the whole count, so that the index n keeps meaning the same place in the queue.
    // Peeking leaves the events where they are.
    EventQueueLock hold;
    PeekedEvent e{};
    size_t n = 0;
    while (PeekEvent(nullptr, static_cast<int32_t>(n), &e, 0) != 0) ++n;
    return n;
  }
};

TEST_F(Dispatcher, AFastIntervalCannotStarveQueuedInput) {
  const ObjectID id{5, nullptr};
  // The interval is long because the test marks the timer as pending itself and so decides when it
  // fires.
  ASSERT_EQ(OSTimerControl(TIMEROP_ADD_INTERVAL, id, 100000), 0);
  TimerNode* node = OSFindTimer(TIMER_INTERVAL, id, nullptr);
  ASSERT_NE(node, nullptr);
  // Must be set before the first dispatch, since IntervalHandler hands out this reference.
  g_interval_ref = Ref(Record);
  const ScriptTimerSources timers{IntervalHandler, nullptr};
  SetScriptTimerSources(&timers);
  Display* d = NewDisplay(1);
  d->handlers[HANDLER_ONKEYDOWN] = {Ref(Record), -1};

  OSMarkTimerPending(reinterpret_cast<uint64_t>(node));
  // Now the interval and the key are both waiting. The interval's source comes first in the pass,
  // so it wins the first call.
  PostEvent(d, EVENT_KEY, 1, 0, 'k', nullptr);
  EventMessage msg{};
  ASSERT_EQ(Dispatch(&msg), 0);
  EXPECT_EQ(msg.kind, MSG_INTERVAL);
  // The interval fires again at once; the queued key comes first anyway.
  OSMarkTimerPending(reinterpret_cast<uint64_t>(node));
  ASSERT_EQ(Dispatch(&msg), 0);
  EXPECT_EQ(msg.kind, MSG_KEY);
  // The pass ends without serving the interval again...
  ASSERT_EQ(Dispatch(&msg), 0);
  EXPECT_EQ(msg.kind, MSG_NOTHING);
  EXPECT_EQ(DispatcherState()->cursor, CURSOR_FRESH);
  // ...and the next pass begins with it.
  ASSERT_EQ(Dispatch(&msg), 0);
  EXPECT_EQ(msg.kind, MSG_INTERVAL);
  EXPECT_EQ(g_seen, (std::vector<Seen>{{"Interval", "5"}, {"OnKeyDown", "1"}, {"Interval", "5"}}));
  // The timer list outlives the test, so the interval is taken out by hand.
  OSTimerControl(TIMEROP_REMOVE_INTERVAL, id, 0);
}

TEST_F(Dispatcher, PointerMotionRotatesOverTheDisplays) {
  Display* a = NewDisplay(1);
  Display* b = NewDisplay(2);
  a->handlers[HANDLER_ONMOUSEMOVE] = {Ref(Record), -1};
  b->handlers[HANDLER_ONMOUSEMOVE] = {Ref(Record), -1};
  // Each display has its own motion flag, and one call serves one display. The key is queued
  // before the first call but still waits for both: calls 1 and 2 report displays 1 and 2, call 3
  // the key.
  a->pointer_moved = b->pointer_moved = 1;
  a->handlers[HANDLER_ONKEYDOWN] = {Ref(Record), -1};
  PostEvent(a, EVENT_KEY, 1, 0, 'z', nullptr);
  DispatchAll(3);
  EXPECT_EQ(g_seen, (std::vector<Seen>{{"OnMouseMove", "1"}, {"OnMouseMove", "2"}, {"OnKeyDown", "1"}}));
}

TEST_F(Dispatcher, AMouseEventGoesToTheDisplayThenToTheButtons) {
  Display* d = NewDisplay(3);
  d->handlers[HANDLER_ONMOUSEDOWN] = {Ref(Record), -1};
  // Covers 0 to 99 both ways, so the press at 10,10 hits it and the release at 500,500 misses.
  ovBGPicButton button = MakeButton(7, 0, 0, 99, 99);
  button.handlers[BUTTON_ONMOUSEDOWN] = Ref(Record);
  // Installed so that the missing "OnMouseUp" at the end proves something; without a handler it
  // could not be seen anyway.
  button.handlers[BUTTON_ONMOUSEUP] = Ref(Record);
  g_buttons = &button;
  ButtonServices services{};
  services.shown_picture = ShownPicture;
  services.picture_buttons = PictureButtons;
  SetButtonServices(&services);

  PostEvent(d, EVENT_LEFTMOUSE, 10, 10, 1, nullptr);
  EventMessage msg{};
  ASSERT_EQ(Dispatch(&msg), 0);
  EXPECT_EQ(msg.kind, MSG_DISPLAY);
  // The event has left the queue but is not finished: the dispatcher keeps it, and the next call
  // offers it to the buttons.
  EXPECT_EQ(DispatcherState()->cursor, CURSOR_SECOND_STAGE);
  ASSERT_EQ(Dispatch(&msg), 0);
  EXPECT_EQ(msg.kind, MSG_BUTTON);
  EXPECT_EQ(button.down[MOUSE_LEFT], 1u);
  // Released outside every button: the down-state is forgotten and no
  // "OnMouseUp" follows later.
  PostEvent(d, EVENT_LEFTMOUSE, 500, 500, 0, nullptr);
  // More calls than the release needs, so that a late "OnMouseUp" would have a chance to show up.
  DispatchAll(3);
  EXPECT_EQ(button.down[MOUSE_LEFT], 0u);
  EXPECT_EQ(g_seen, (std::vector<Seen>{{"OnMouseDown", "3"}, {"OnMouseDown", "7"}}));
}

TEST_F(Dispatcher, AQuitEventEndsTheWaitOnlyAfterTheEventsBeforeIt) {
  Display* d = NewDisplay(1);
  d->handlers[HANDLER_ONKEYDOWN] = {Ref(Record), -1};
  PostEvent(d, EVENT_KEY, 1, 0, 'a', nullptr);
  // Quit belongs to no display and takes its turn in the queue: the first call still delivers the
  // key, the second returns the abort.
  PostEvent(nullptr, EVENT_QUIT, 0, 0, 0, nullptr);
  EventMessage msg{};
  EXPECT_EQ(Dispatch(&msg), 0);
  EXPECT_EQ(Dispatch(&msg), ERR_USERABORT);
  EXPECT_EQ(g_seen.size(), 1u);
}

TEST_F(Dispatcher, ALabelJumpDiscardsTheMatchedAndEveryOlderEvent) {
  Display* d = NewDisplay(1);
  // Builds a table with the one label "onbuttonclick4" at 42 and stores it in the registry under
  // "labels". The name is pushed before the table so that the last VMRawSet finds key and value in
  // order.
  VMPushString(L, "labels");
  VMNewTable(L);
  VMPushString(L, "onbuttonclick4");
  VMPushNumber(L, 42);
  VMRawSet(L, -3);
  VMRawSet(L, PSEUDO_REGISTRY);
  // Two overlapping areas: the first decides; its label is missing, so the
  // second is not tried for that press.
  LegacyEvents().areas = NewArea(AREA_ONBUTTONCLICK, 3, 0, 0, 50, 50);
  // The press at 10,10 lies in both areas, the one at 100,10 only in this one, because the first
  // ends at x 50.
  LegacyEvents().areas->next = NewArea(AREA_ONBUTTONCLICK, 4, 0, 0, 200, 200);

  PostEvent(d, EVENT_KEY, 1, 0, 'a', nullptr);
  PostEvent(d, EVENT_LEFTMOUSE, 10, 10, 1, nullptr);   // first area: no label
  PostEvent(d, EVENT_LEFTMOUSE, 100, 10, 0, nullptr);  // a release matches nothing
  PostEvent(d, EVENT_LEFTMOUSE, 100, 10, 1, nullptr);  // second area: jumps
  PostEvent(d, EVENT_KEY, 1, 0, 'b', nullptr);
  CallInstructionIndex = 7;
  EventMessage msg{};
  EXPECT_EQ(Dispatch(&msg), LABEL_JUMP_AFTER);
  EXPECT_EQ(msg.kind, MSG_LABEL);
  // The jump is relative to the calling instruction: label 42 minus index 7 gives 35.
  EXPECT_EQ(LabelJumpOffset, 42 - 7);
  EXPECT_EQ(DispatcherState()->cursor, CURSOR_FRESH);
  // Of the five events, the matched press and the three before it are gone; the key 'b' stays for
  // the next pass.
  EXPECT_EQ(QueueLength(), 1u);
}

TEST_F(Dispatcher, BreakEventHandlerFreesTheEventWaitingForItsSecondStage) {
  Display* d = NewDisplay(1);
  d->handlers[HANDLER_ONWHEELUP] = {Ref(Record), -1};
  // The payload is allocated because the dispatcher takes it over with the event and has to free
  // it.
  PostEvent(d, EVENT_WHEELUP, 0, 0, 0, OSAlloc(16, 1));
  EventMessage msg{};
  ASSERT_EQ(Dispatch(&msg), 0);
  ASSERT_EQ(DispatcherState()->cursor, CURSOR_SECOND_STAGE);
  // The first stage keeps the payload, since the second stage may still need it.
  ASSERT_NE(DispatcherState()->current.payload, nullptr);
  ASSERT_EQ(Call("breakeventhandler"), 0);
  EXPECT_EQ(DispatcherState()->cursor, CURSOR_FRESH);
  EXPECT_EQ(DispatcherState()->current.payload, nullptr);  // freed (the sanitizer run sees a leak otherwise)
}

TEST_F(Dispatcher, KeyNamesOfTheKeyHandlers) {
  // The text a handler gets is not always a name that can be looked up: code 272 gives eight
  // spaces here, while the lookup below knows it as "Tab".
  const struct {
    int32_t code;
    const char* name;
  } rows[] = {{272, "        "}, {273, "\n"}, {274, "\n"}, {276, " "}, {275, "ESC"},
              {286, "PAUSE"},     {261, "F1"}, {65, "A"},   {97, "a"}};
  for (const auto& row : rows) {
    char name[kActionTextSize];
    KeyNameOfCode(row.code, name);
    EXPECT_STREQ(name, row.name) << row.code;
  }
  // Names longer than one character ignore case, single characters do not: "a" is 97 and "A" is
  // 65. A result of 0 means unknown.
  EXPECT_EQ(LookupKeyCode("esc", false), 275u);
  EXPECT_EQ(LookupKeyCode("Tab", false), 272u);
  EXPECT_EQ(LookupKeyCode("a", false), 97u);
  EXPECT_EQ(LookupKeyCode("A", false), 65u);
  EXPECT_EQ(LookupKeyCode("LSHIFT", false), 0u);
  // The second argument admits the qualifiers, so "lshift" is found here while "LSHIFT" with false
  // gives 0.
  EXPECT_EQ(LookupKeyCode("lshift", true), 0x80010000u);
  EXPECT_EQ(LookupKeyCode("CLOSEWINDOW", true), 0u);
  EXPECT_EQ(LookupKeyCode(" ", false), 0u);
}

// Hover tracking needs the pointer: a real window, and the pointer warped
// over it.
class ButtonTracking : public Dispatcher {
 protected:
  void Warp(WindowedDisplay& w, int x, int y) {
    // With no source window the move is unconditional, and x and y count from the window's own
    // corner.
    XWarpPointer(w.XWindow()->x_display, 0, w.Window(), 0, 0, 0, 0, x, y);
    // Waits until the server has carried out the warp; otherwise the dispatcher could still read
    // the old position. False keeps the events already received.
    XSync(w.XWindow()->x_display, False);
    (&w.display)->pointer_moved = 1;
  }
};

TEST_F(ButtonTracking, OnMouseOutComesBeforeOnMouseOver) {
  WindowedDisplay w(1, 300, 100);
  ASSERT_EQ(w.Open(0, 0, false), 0);
  CurrentDisplay = &w.display;
  ovBGPicButton a = MakeButton(1, 0, 0, 49, 49);
  ovBGPicButton b = MakeButton(2, 100, 0, 149, 49);
  // Both buttons get both handlers, so g_seen shows the full order of leaving and entering.
  for (ovBGPicButton* button : {&a, &b}) {
    button->handlers[BUTTON_ONMOUSEOVER] = Ref(Record);
    button->handlers[BUTTON_ONMOUSEOUT] = Ref(Record);
  }
  a.next = &b;
  g_buttons = &a;
  ButtonServices services{};
  services.shown_picture = ShownPicture;
  services.picture_buttons = PictureButtons;
  SetButtonServices(&services);

  Warp(w, 10, 10);
  DispatchAll(2);
  EXPECT_TRUE(a.hovered);
  Warp(w, 120, 10);
  EventMessage msg{};
  ASSERT_EQ(Dispatch(&msg), 0);
  EXPECT_EQ(msg.kind, MSG_BUTTON);
  // One call runs one callback, but this move needs two. The cursor stays at the buttons so that
  // the next call can report button 2 as entered.
  EXPECT_EQ(DispatcherState()->cursor, CURSOR_BUTTONS);
  DispatchAll(2);
  EXPECT_EQ(g_seen, (std::vector<Seen>{{"OnMouseOver", "1"}, {"OnMouseOut", "1"}, {"OnMouseOver", "2"}}));
  EXPECT_FALSE(a.hovered);
  EXPECT_TRUE(b.hovered);
}

TEST_F(ButtonTracking, WithAButtonHeldOtherButtonsDoNotHover) {
  WindowedDisplay w(1, 300, 100);
  ASSERT_EQ(w.Open(0, 0, false), 0);
  CurrentDisplay = &w.display;
  ovBGPicButton a = MakeButton(1, 0, 0, 49, 49);
  ovBGPicButton b = MakeButton(2, 100, 0, 149, 49);
  for (ovBGPicButton* button : {&a, &b}) {
    button->handlers[BUTTON_ONMOUSEOVER] = Ref(Record);
    button->handlers[BUTTON_ONMOUSEOUT] = Ref(Record);
  }
  a.next = &b;
  // Makes button 1 look pressed and not yet released, without sending a press.
  a.down[MOUSE_LEFT] = 1;
  g_buttons = &a;
  ButtonServices services{};
  services.shown_picture = ShownPicture;
  services.picture_buttons = PictureButtons;
  SetButtonServices(&services);
  Warp(w, 120, 10);
  // Several calls, so that a delayed hover of button 2 would show as well.
  DispatchAll(3);
  EXPECT_FALSE(b.hovered);
  EXPECT_TRUE(g_seen.empty());
  // The held button itself may still hover.
  Warp(w, 10, 10);
  DispatchAll(2);
  EXPECT_EQ(g_seen, (std::vector<Seen>{{"OnMouseOver", "1"}}));
}

}  // namespace
}  // namespace ov::test
