// Handlers and callbacks: the message table of every kind, InstallEventHandler
// with its slots and user values, custom event names and handler keys of
// any length, and the pump that never calls the script.
#include "event_test_support.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <string>

#include <atomic>

#include "os/os_memory.h"
#include "os/os_timers.h"
#include "os/os_wakeup_pipe.h"
#include "platform/x11/x_window.h"
#include "support/windowed_display.h"

namespace ov::test {
namespace {

class Handlers : public EventTest {
 protected:
  // Calls Dump with the message in mode 1; the dumped fields.
  std::string Fields(EventMessage msg) {
    // The message is a copy, so the row it came from keeps its own function and user value.
    msg.function = Ref(Dump);
    // A zeroed message has 0 here, but the mark for no user value is -1.
    if (msg.userdata == 0) msg.userdata = -1;
    EXPECT_EQ(CallEventCallback(L, &msg, 1), 0);
    // Mode 1 must leave the stack as it was; mode 0, tested further down, keeps the table and the
    // results.
    EXPECT_EQ(VMGetTop(L), 0);
    // This is the newest dump. If a callback were skipped, the text of the row before would come
    // back and the comparison would fail.
    return g_dumps.empty() ? "" : g_dumps.back();
  }
  // InstallEventHandler(table at the top [, user value]).
  int32_t Install(bool with_userdata = false, const char* userdata = "u") {
    // Goes on top of the table and so becomes the second argument.
    if (with_userdata) VMPushString(L, userdata);
    return Call("installeventhandler", with_userdata ? 2 : 1);
  }
  void SetField(const char* key, VMCFunction fn) {
    VMPushString(L, key);
    if (fn != nullptr) {
      VMPushCFunction(L, fn);
    } else {
      // A number asks InstallEventHandler to remove the handler. Nil would not do: it stores
      // nothing, and a missing key leaves the handler as it is.
      VMPushNumber(L, 0);
    }
    VMRawSet(L, -3);
  }
};

// Makes a message without a function or user value; Fields adds the function when the row is run.
EventMessage Message(uint32_t kind, const char* action, Display* display = nullptr) {
  EventMessage msg{};
  msg.kind = kind;
  msg.display = display;
  msg.userdata = -1;
  SetMessageAction(&msg, action);
  return msg;
}

TEST_F(Handlers, EveryMessageKindHasItsFields) {
  Display* d = NewDisplay(3);
  d->x = 15;
  d->y = 25;
  ovBGPicButton button{};
  button.id = ObjectID{9, nullptr};
  // Both corners belong to the button: the width is 11 - 2 + 1 = 10 and the height 7 - 3 + 1 = 5.
  button.x1 = 2, button.y1 = 3, button.x2 = 11, button.y2 = 7;
  button.down[MOUSE_LEFT] = 1;
  button.down[MOUSE_MIDDLE] = 1;
  ObjectHeader server{}, client{};
  server.id_number = 21;
  client.id_number = 22;
  // The names follow each other, each ended by a NUL, and an empty name ends the list. Here that
  // makes "a" and "bb", so numdropfiles is 2.
  char drops[] = "a\0bb\0";  // ends with the extra NUL of the literal
  // Two strings in one payload: the message, then its sender after the NUL.
  char app[] = "hello\0me";
  char item[] = "Open";

  struct Row {
    EventMessage msg;
    const char* fields;
  };
  std::vector<Row> rows;
  // Copies the message, so m can be changed and added again. What its pointers lead to is not
  // copied and must live until the loop over the rows, which is why the button, headers and texts
  // are declared outside the blocks.
  auto add = [&](EventMessage msg, const char* fields) { rows.push_back({msg, fields}); };
  {
    EventMessage m = Message(MSG_BUTTON, "OnMouseDown", d);
    m.button = &button;
    add(m, "action=OnMouseDown display=3 height=5 id=9 midmousedown=1 mousedown=1 rightmousedown=0 width=10 x=2 y=3");
  }
  {
    EventMessage m = Message(MSG_KEY, "OnKeyDown", d);
    std::strcpy(m.key, "ESC");
    add(m, "action=OnKeyDown id=3 key=ESC");
  }
  add(Message(MSG_DISPLAY, "CloseWindow", d), "action=CloseWindow id=3");
  add(Message(MSG_SIZEWINDOW, "SizeWindow", d), "action=SizeWindow height=480 id=3 width=640");
  // The message carries no position; 15 and 25 are read from the display.
  add(Message(MSG_MOVEWINDOW, "MoveWindow", d), "action=MoveWindow id=3 x=15 y=25");
  {
    EventMessage m = Message(MSG_INTERVAL, "Interval");
    m.object_id = ObjectID{12, nullptr};
    add(m, "action=Interval id=12");
    m = Message(MSG_TIMEOUT, "Timeout");
    m.object_id = ObjectID{13, nullptr};
    add(m, "action=Timeout id=13");
  }
  add(Message(MSG_MOUSEMOVE, "OnMouseMove", d), "action=OnMouseMove id=3 x=0 y=0");
  {
    EventMessage m = Message(MSG_AUDIO, "OnSampleEnd");
    m.object_id = ObjectID{4, nullptr};
    m.time = 250;
    m.starts = 2;
    add(m, "action=OnSampleEnd id=4 starts=2 time=250");
    // The kind alone does not decide the fields: with this action the same message loses time and
    // starts.
    SetMessageAction(&m, "OnMusicEnd");
    add(m, "action=OnMusicEnd id=4");
  }
  add(Message(MSG_MODESWITCH, "ModeSwitch", d), "action=ModeSwitch height=480 id=3 mode=1 width=640");
  {
    EventMessage m = Message(MSG_DROPFILE, "OnDropFile", d);
    m.a = 5;
    m.b = 6;
    m.payload = drops;
    add(m, "action=OnDropFile dropfiles={a,bb} id=3 numdropfiles=2 x=5 y=6");
  }
  {
    EventMessage m = Message(MSG_CONNECT, "OnConnect");
    m.server = &server;
    m.connection = &client;
    add(m, "action=OnConnect clientid=22 serverid=21");
    m = Message(MSG_DISCONNECT, "OnDisconnect");
    m.connection = &client;
    add(m, "action=OnDisconnect id=22");
    m = Message(MSG_RECEIVEDATA, "OnReceiveData");
    m.connection = &client;
    add(m, "action=OnReceiveData id=22");
    m = Message(MSG_RECEIVEUDP, "OnReceiveUDPData");
    m.udp_object = &server;
    add(m, "action=OnReceiveUDPData id=21");
  }
  {
    EventMessage m = Message(MSG_USERMESSAGE, "OnUserMessage");
    // The first word is the command. Quotes hold "my file" together as one argument and are
    // removed in args, but rawargs keeps them.
    m.command = "open \"my file\" now";
    add(m, "action=OnUserMessage argc=2 args=my file|now command=open rawargs=\"my file\" now");
    m.command = "quit";
    add(m, "action=OnUserMessage argc=0 args= command=quit rawargs=");
    // Each single space separates, so two in a row enclose an empty argument: "a", "" and "b",
    // three in all.
    m.command = "go a  b";
    add(m, "action=OnUserMessage argc=3 args=a||b command=go rawargs=a  b");
  }
  {
    EventMessage m = Message(MSG_ORIENTATION, "OrientationChange", d);
    add(m, "action=OrientationChange id=3 orientation=0");
    m = Message(MSG_FILLMUSICBUFFER, "FillMusicBuffer");
    m.object_id = ObjectID{8, nullptr};
    m.samples = 100;
    m.count = 7;
    add(m, "action=FillMusicBuffer count=7 id=8 samples=100");
  }
  // The callback still runs for a touch, but its table has no fields, not even the action.
  add(Message(MSG_TOUCH, "OnTouch", d), "");
  {
    EventMessage m = Message(MSG_APPMESSAGE, "OnApplicationMessage", d);
    m.payload = app;
    add(m, "action=OnApplicationMessage message=hello sender=me");
    m = Message(MSG_MENUSELECT, "OnMenuSelect", d);
    m.payload = item;
    m.c = 1;
    add(m, "action=OnMenuSelect id=3 item=Open selected=1");
  }
  for (const Row& row : rows) EXPECT_EQ(Fields(row.msg), row.fields) << row.msg.action;

  // A user value joins every kind's table.
  VMPushString(L, "mine");
  EventMessage m = Message(MSG_DISPLAY, "ActiveWindow", d);
  // VMRef takes the string off the stack and keeps it in the registry; the message carries just
  // the reference.
  m.userdata = VMRef(L, PSEUDO_REGISTRY);
  EXPECT_EQ(Fields(m), "action=ActiveWindow id=3 userdata=mine");
}

TEST_F(Handlers, TheDispatcherModeKeepsTheTableBelowTheResults) {
  Display* d = NewDisplay(3);
  EventMessage m = Message(MSG_DISPLAY, "HideWindow", d);
  m.function = Ref(TwoResults);
  // A value already on the stack, to show that the call builds above it and does not disturb it.
  VMPushString(L, "below");
  ASSERT_EQ(CallEventCallback(L, &m, 0), 0);
  EXPECT_EQ(m.stack_top, 1);
  // From the bottom: "below", the event table, and the two results. stack_top is 1, the height
  // before the call, so the table is at stack_top + 1.
  ASSERT_EQ(VMGetTop(L), 4);
  EXPECT_EQ(Field(2, "action"), "HideWindow");
  EXPECT_EQ(ValueText(L, 3), "first");
  // The id is filled in from the display for the dispatcher's caller; the test did not set it.
  EXPECT_EQ(m.has_id, 1u);
  EXPECT_EQ(m.id.number, 3);
}

TEST_F(Handlers, InstallEventHandlerSetsTheCurrentDisplaysAndTheGlobalSlots) {
  Display* first = NewDisplay(1);
  VMNewTable(L);
  // A key event belongs to the current display, a sample's end to no display, so one call fills a
  // slot of each sort.
  SetField("onkeydown", Record);
  SetField("onsampleend", Record);
  ASSERT_EQ(Install(true), 0);
  EXPECT_NE(first->handlers[HANDLER_ONKEYDOWN].function, kNoReference);
  EXPECT_NE(first->handlers[HANDLER_ONKEYDOWN].user_data, kNoReference);
  EXPECT_TRUE(HandlerInstalled(GlobalHandler(GLOBAL_ONSAMPLEEND)));
  int32_t value = 0;
  GetRuntimeAttrs(L, RTATTR_ONSAMPLEEND, &value, RTATTR_END);

  // A later display has slots of its own.
  Display* second = NewDisplay(2);
  EXPECT_EQ(second->handlers[HANDLER_ONKEYDOWN].function, kNoReference);

  // Installing again without a user value keeps the old one; a number
  // removes the handler and its user value; a missing key changes nothing.
  CurrentDisplay = first;
  const int32_t userdata = first->handlers[HANDLER_ONKEYDOWN].user_data;
  VMNewTable(L);
  SetField("onkeydown", Record);
  ASSERT_EQ(Install(), 0);
  EXPECT_EQ(first->handlers[HANDLER_ONKEYDOWN].user_data, userdata);
  VMNewTable(L);
  SetField("onkeydown", nullptr);
  ASSERT_EQ(Install(), 0);
  EXPECT_EQ(first->handlers[HANDLER_ONKEYDOWN].function, kNoReference);
  EXPECT_EQ(first->handlers[HANDLER_ONKEYDOWN].user_data, kNoReference);
  // Neither of the two later tables named onsampleend, so the global handler is still there.
  EXPECT_TRUE(HandlerInstalled(GlobalHandler(GLOBAL_ONSAMPLEEND)));

  // A close handler marks the display.
  VMNewTable(L);
  SetField("closewindow", Record);
  ASSERT_EQ(Install(), 0);
  EXPECT_EQ(first->close_handler_set, 1u);

  // Anything but nil, a number or a function is refused.
  VMNewTable(L);
  VMPushString(L, "onkeyup");
  VMPushString(L, "not a function");
  VMRawSet(L, -3);
  EXPECT_EQ(Install(), ERR_FUNCEXPECTED);
}

TEST_F(Handlers, CustomEventNamesAreCutToTheActionFieldAndKeysToTheirBuffer) {
  // 200 characters in mixed case.
  std::string name;
  // Gives "AbCdEf" and so on, so that both the lower-casing and the cut can be seen.
  for (int i = 0; i < 200; ++i) name += static_cast<char>((i % 2 ? 'a' : 'A') + i % 26);
  const CustomEventFunction none[3] = {nullptr, nullptr, nullptr};
  const int32_t number = RegisterCustomEvent(name.c_str(), CUSTOM_EVENT_FILL, none, 0);
  ASSERT_EQ(number, FIRST_CUSTOM_EVENT);
  // The name of a built-in event is refused with 0 and uses up no number: the next registration
  // gets the one right after the first.
  EXPECT_EQ(RegisterCustomEvent("OnKeyDown", CUSTOM_EVENT_FILL, none, 0), 0);
  EXPECT_EQ(RegisterCustomEvent("Second", CUSTOM_EVENT_FILL, none, 0), FIRST_CUSTOM_EVENT + 1);

  // The handler key is the name lower-cased into 151 characters.
  std::string key;
  for (size_t i = 0; i < kHandlerKeySize - 1; ++i) key += static_cast<char>(std::tolower(name[i]));
  VMNewTable(L);
  SetField(name.c_str(), Record);  // the whole name is not the key
  // An unknown key is no error: the install succeeds and the slot stays empty.
  ASSERT_EQ(Install(), 0);
  EXPECT_FALSE(HandlerInstalled(FindCustomEventType(number)->handler));
  VMNewTable(L);
  VMPushString(L, key.c_str());
  VMPushCFunction(L, Record);
  VMRawSet(L, -3);
  ASSERT_EQ(Install(), 0);
  EXPECT_TRUE(HandlerInstalled(FindCustomEventType(number)->handler));

  // Dispatched, the action is the name's first 31 characters.
  PostEvent(nullptr, number, 0, 0, 0, nullptr);
  EventMessage msg{};
  ASSERT_EQ(DispatchEvent(L, 0, 0, &msg), 0);
  EXPECT_EQ(msg.kind, MSG_CUSTOM);
  EXPECT_EQ(std::string(msg.action), name.substr(0, kActionTextSize - 1));
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].action, name.substr(0, kActionTextSize - 1));
}

TEST_F(Handlers, CheckEventWithNothingPendingAndWaitEventInsideACallback) {
  // Without an event the command still returns a table, with triggered at 0 and an empty action,
  // and does not wait.
  ASSERT_EQ(Call("checkevent"), 0);
  ASSERT_EQ(VMGetTop(L), 1);
  EXPECT_EQ(Field(1, "triggered"), "0");
  EXPECT_EQ(Field(1, "action"), "");
  EXPECT_EQ(Field(1, "nresults"), "0");
  EXPECT_EQ(Field(1, "id"), "0");
  VMSetTop(L, 0);
  // Pretends that a callback is running, in which both commands are refused. The depth is set back
  // at the end so that the state is as before.
  SetRuntimeAttrs(L, RTATTR_CALLBACK_DEPTH, 1, RTATTR_END);
  EXPECT_EQ(Call("waitevent"), ERR_WRONGUSAGE);
  EXPECT_EQ(Call("checkevent"), ERR_WRONGUSAGE);
  SetRuntimeAttrs(L, RTATTR_CALLBACK_DEPTH, 0, RTATTR_END);
}

TEST_F(Handlers, ACallbacksResultsComeBackWithItsTable) {
  Display* d = NewDisplay(3);
  d->handlers[HANDLER_SHOWWINDOW] = {Ref(TwoResults), -1};
  PostEvent(d, EVENT_SHOWWINDOW, 0, 0, 0, nullptr);
  ASSERT_EQ(Call("waitevent"), 0);
  // The handler's two values do not come back as values of their own; they are packed into the
  // results field of the one table.
  ASSERT_EQ(VMGetTop(L), 1);
  EXPECT_EQ(Field(1, "action"), "ShowWindow");
  EXPECT_EQ(Field(1, "triggered"), "1");
  EXPECT_EQ(Field(1, "nresults"), "2");
  EXPECT_EQ(Field(1, "results"), "{first,2}");
  EXPECT_EQ(Field(1, "id"), "3");
}

// The pump posts what the window system delivers and never calls the
// script; only the dispatcher does.
TEST_F(Handlers, ThePumpNeverCallsTheScript) {
  WindowedDisplay w(1, 200, 200);
  ASSERT_EQ(w.Open(0, 0, false), 0);
  CurrentDisplay = &w.display;
  (&w.display)->handlers[HANDLER_ONKEYDOWN] = {Ref(Record), -1};
  ASSERT_TRUE(w.XDoTool("windowfocus --sync %w key q"));
  // The key press reaches the window through the X server at some later time, so the loop pumps
  // until it is queued or five seconds have passed.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool queued = false;
  while (!queued && std::chrono::steady_clock::now() < limit) {
    int32_t error = 0;
    PumpEvents(L, PUMP_RUN_HOOKS, nullptr, &error);
    // Taken after the pump and released at the end of each round, so the pump runs without this
    // lock held.
    EventQueueLock hold;
    PeekedEvent e{};
    for (int32_t i = 0; PeekEvent(nullptr, i, &e, 0) != 0; ++i) queued = queued || e.type == EVENT_KEY;
  }
  // Checked first, because an empty g_seen proves nothing unless the key has really arrived.
  ASSERT_TRUE(queued);
  EXPECT_TRUE(g_seen.empty());
  // The same queued key now reaches the handler, so it was installed properly and the pump had
  // simply left it alone.
  ASSERT_EQ(Call("waitevent"), 0);
  EXPECT_EQ(Field(1, "action"), "OnKeyDown");
  EXPECT_EQ(g_seen.size(), 1u);
}

}  // namespace
}  // namespace ov::test

namespace ov::test {
namespace {

// Counts the passes of the event loop through the audio sweep hook.
std::atomic<int> g_sweeps{0};
void CountSweep() { g_sweeps.fetch_add(1); }

// The OS layer's timed waits (Wait, WaitTimer, the network waits) block and
// pump through the event loop that the event group installs.
TEST_F(Handlers, TimedWaitsRunPassesOfTheEventLoop) {
  SetEventPumpAudioSweep(CountSweep);
  g_sweeps = 0;
  // Posted before the wait begins, so the wait has something to wake up for and runs a pass
  // instead of just letting its time run out.
  PostPipeMessage(PIPE_WAKEUP, 0);
  EXPECT_EQ(OSWaitEventTimeout(L, 30), 0);
  EXPECT_GE(g_sweeps.load(), 1);
  // A pass that finds the abort flag ends the wait as a user abort.
  VMSetAbortFlag(1);
  // The wakeup brings the pass that sees the flag, so the wait need not last its full 5000.
  PostPipeMessage(PIPE_WAKEUP, 0);
  EXPECT_EQ(OSWaitEventTimeout(L, 5000), ERR_USERABORT);
  // The abort flag and the sweep hook are global; left set, they would carry over into later
  // tests.
  VMSetAbortFlag(0);
  SetEventPumpAudioSweep(nullptr);
}

}  // namespace
}  // namespace ov::test
