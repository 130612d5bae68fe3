// Plugins' hooks on displays: the calling protocol (each hook once per
// operation even when the list changes, the exclusive hook), what a hook is
// refused for, the input it reports, and the handle queries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/event_queue.h"
#include "display/display_hooks.h"
#include "display/display_primitives.h"
#include "display/display_services.h"
#include "display/display_size.h"
#include "display_test_support.h"
#include "graphics/bitmap.h"
#include "orvella/plugin.h"
#include "runtime/error_codes.h"

namespace ov::test {
namespace {

// Attaches plugin hooks to displays and compares what they were told with a log. A test puts a
// ListedDisplay in the display list, adds hooks by the display's number and runs a display
// operation; Record then logs the hook's name and the operation code, as in "a:0". Record is a
// plain function, so it finds the running test's Calls through g_calls, which SetUp sets and
// TearDown clears. Other tests go the opposite way: a hook reports input or asks for a size, and
// the display record and event queue are checked. TearDown resets the services and flushes the
// queue so that event counts start at zero.
struct Calls {
  std::vector<std::string> log;
  DisplayHook* remove_on_call = nullptr;
  DisplayBlitMessage last_blit{};
};
Calls* g_calls = nullptr;

// user_data is the name given to Hook(), and message is read only for a blit, where it is copied
// so that the test can look at it after the operation has returned.
int32_t Record(DisplayHook* hook, int32_t operation, void* message, void* user_data) {
  g_calls->log.push_back(std::string(static_cast<const char*>(user_data)) + ":" + std::to_string(operation));
  if (operation == HOOKOP_BLIT) g_calls->last_blit = *static_cast<DisplayBlitMessage*>(message);
  // Runs while the caller is still going through the display's hooks, which is the list change the
  // first test needs. The call has been logged by then, so a hook that removes itself still shows
  // up once.
  if (hook == g_calls->remove_on_call) RemoveDisplayHook(hook);
  return 0;
}

class DisplayHooks : public ::testing::Test {
 protected:
  // The queue is started once for the whole suite; between tests it is only flushed.
  static void SetUpTestSuite() { ASSERT_EQ(InitEventQueue(), 0); }
  static void TearDownTestSuite() { ShutdownEventQueue(nullptr); }
  void SetUp() override { g_calls = &calls_; }
  void TearDown() override {
    g_calls = nullptr;
    ResetDisplayServices();
    FlushEvents(nullptr, -1, 1);
  }
  // Returns null when the hook is refused, which the refusal test relies on. The name is kept as a
  // pointer in user_data, so it has to outlive the hook; string literals do.
  DisplayHook* Hook(const char* name, int32_t frame_wait = 0, int32_t number = 1) {
    // Tag 3 tells whether the hook handles frame waits, and the {0, 0} entry ends the list.
    PluginTagItem tags[] = {{3, static_cast<uint64_t>(frame_wait)}, {0, 0}};
    return AddDisplayHook(ObjectID{number, nullptr}, Record, const_cast<char*>(name), tags, 0);
  }
  Calls calls_;
};

TEST_F(DisplayHooks, AHookThatRemovesItselfLeavesTheOthersCalledOnceEach) {
  ListedDisplay one(1, 8, 4);
  Hook("a");
  // The middle hook removes itself, so there is a neighbour on both sides that could be skipped or
  // called twice.
  calls_.remove_on_call = Hook("b");
  Hook("c");
  BitmapHandle* bitmap = CreateBitmap(8, 4, 0, nullptr);
  DispBltBitMap(bitmap, 1, 2, &one.display, 3, 0, 4, 2, 0, 0, 0, nullptr, nullptr);
  EXPECT_EQ(calls_.log, (std::vector<std::string>{"a:0", "b:0", "c:0"}));
  EXPECT_EQ(calls_.last_blit.source_kind, 1);
  // The message carries the start of the bitmap's pixels and its full row length of 8; the offset
  // stays separate in source_x and is not added to the pointer.
  EXPECT_EQ(calls_.last_blit.source, reinterpret_cast<const void*>(GetBitmapAttr(bitmap, BMATTR_PIXELS)));
  EXPECT_EQ(calls_.last_blit.source_row_length, 8);
  EXPECT_EQ(calls_.last_blit.source_x, 1);
  EXPECT_EQ(calls_.last_blit.dest_x, 3);
  EXPECT_EQ(calls_.last_blit.width, 4);
  calls_.log.clear();
  DispLine(&one.display, 0, 0, 1, 1, 0xFF0000);
  // The second operation shows that b is really gone, while a and c keep their order.
  EXPECT_EQ(calls_.log, (std::vector<std::string>{"a:2", "c:2"}));
  // Without hooks when told so.
  calls_.log.clear();
  DispBltBitMap(bitmap, 0, 0, &one.display, 0, 0, 8, 4, 0, 0, DISPBLT_NO_HOOKS, nullptr, nullptr);
  EXPECT_TRUE(calls_.log.empty());
  DeleteBitmap(bitmap);
}

// Service lambdas have to convert to plain function pointers and cannot capture, so the display
// comes back through a global.
Display* g_refreshed = nullptr;

TEST_F(DisplayHooks, RefreshingForOneHookTellsOnlyThatHook) {
  ListedDisplay one(1);
  Hook("a");
  DisplayHook* b = Hook("b");
  Hook("c");
  DisplayServices services{};
  services.refresh_display = [](VMState*, Display* display, uint32_t) {
    g_refreshed = display;
    // Drawing from inside the refresh is the point of the test: this fill (operation 1) must reach
    // b and not a or c.
    DispRectFill(display, 0, 0, 10, 10, 0);
    return 0;
  };
  InstallDisplayServices(services);
  RefreshDisplayForHook(b);
  EXPECT_EQ(g_refreshed, &one.display);
  EXPECT_EQ(calls_.log, (std::vector<std::string>{"b:1"}));
  // If the exclusive hook stayed set after the refresh, a and c would miss later drawing, such as
  // the pixel written below.
  EXPECT_EQ(one.display.exclusive_hook, nullptr);
  calls_.log.clear();
  DispWritePixel(&one.display, 1, 1, 0);
  EXPECT_EQ(calls_.log, (std::vector<std::string>{"a:3", "b:3", "c:3"}));
}

TEST_F(DisplayHooks, FrameWaitsGoOnlyToHooksThatHandleThem) {
  ListedDisplay one(1);
  Hook("plain");
  Hook("waits", 1);
  DispVWait(nullptr, &one.display, 0);
  EXPECT_EQ(calls_.log, (std::vector<std::string>{"waits:5"}));
}

TEST_F(DisplayHooks, SizeChangesReachEveryHookInOrder) {
  ListedDisplay one(1, 320, 200);
  Hook("a");
  Hook("b");
  NotifyHooksOfSize(&one.display);
  EXPECT_EQ(calls_.log, (std::vector<std::string>{"a:4", "b:4"}));
}

// Answers of the service lambdas below. They are raised one at a time, so a refusal can be put
// down to a single cause.
bool g_transparent = false, g_recording = false, g_video = false;

TEST_F(DisplayHooks, HooksAreRefusedWhereTheyCannotSeeEverything) {
  ListedDisplay one(1, 320, 200);
  EXPECT_EQ(Hook("x", 0, 9), nullptr);  // no such display
  DisplayServices services{};
  services.bgpic_is_transparent = [](const BGPic*) { return g_transparent; };
  services.recording_active = [] { return g_recording; };
  services.video_on_display = [](const Display*, bool, bool) { return g_video; };
  // 1000 x 800 differs from the display's 320 x 200, so the sizes read later show where they came
  // from.
  services.bgpic_size = [](const BGPic*, int32_t, int32_t* w, int32_t* h) {
    *w = 1000;
    *h = 800;
  };
  InstallDisplayServices(services);
  // Any non-null address will do as a picture, because the services installed here never look
  // behind it.
  one.display.bgpic = reinterpret_cast<BGPic*>(&one);
  for (bool* refusal : {&g_transparent, &g_recording, &g_video}) {
    *refusal = true;
    EXPECT_EQ(Hook("x"), nullptr);
    *refusal = false;
  }
  one.display.hardware_double_buffer = 1;
  EXPECT_EQ(Hook("x"), nullptr);
  one.display.hardware_double_buffer = 0;

  int32_t width = 0, height = 0;
  // Tags 1 and 2 hold addresses that AddDisplayHook fills with the width and height the hook will
  // draw in.
  PluginTagItem tags[] = {{1, reinterpret_cast<uint64_t>(&width)}, {2, reinterpret_cast<uint64_t>(&height)}, {0, 0}};
  ASSERT_NE(AddDisplayHook(ObjectID{1, nullptr}, Record, const_cast<char*>("a"), tags, 0), nullptr);
  EXPECT_EQ(width, 1000);  // the picture's drawing size
  EXPECT_EQ(height, 800);
  one.display.auto_scale = 1;
  one.display.scaled_width = 640;
  one.display.scaled_height = 400;
  // With auto_scale on, the same tags give the scaled size, 640 x 400, in place of the picture's
  // 1000 x 800.
  ASSERT_NE(AddDisplayHook(ObjectID{1, nullptr}, Record, const_cast<char*>("b"), tags, 0), nullptr);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 400);
  // The address is not a real picture, so it is taken out before the display record goes away.
  one.display.bgpic = nullptr;
}

TEST_F(DisplayHooks, RemovingAnUnknownHookChangesNothing) {
  ListedDisplay one(1);
  DisplayHook* a = Hook("a");
  // Never added to a display, so removing it has to leave the list as it is.
  DisplayHook stranger{};
  RemoveDisplayHook(&stranger);
  RemoveDisplayHook(nullptr);
  EXPECT_EQ(one.display.hooks, a);
  RemoveDisplayHook(a);
  EXPECT_EQ(one.display.hooks, nullptr);
}

// Counts by peeking at rising positions under the queue lock. Nothing is taken out, so counts add
// up within a test. The last event is read again because the loop ends on a peek that found
// nothing.
int QueuedEvents(PeekedEvent* last) {
  EventQueueLock hold;
  int count = 0;
  while (PeekEvent(nullptr, count, last, 0)) ++count;
  if (count > 0) PeekEvent(nullptr, count - 1, last, 0);
  return count;
}

TEST_F(DisplayHooks, HooksReportInputOfTheirDisplay) {
  ListedDisplay one(1);
  DisplayHook* hook = Hook("a");
  // For pointer reports the first two words are x and y.
  const int32_t left_down[3] = {10, 20, 1};
  ReportHookInput(hook, 1, left_down);
  EXPECT_EQ(one.display.button_states[0], 1u);
  EXPECT_EQ(one.display.reported_pointer_x, 10);
  PeekedEvent event{};
  EXPECT_EQ(QueuedEvents(&event), 1);
  EXPECT_EQ(event.type, 1);

  const int32_t wheel[3] = {1, 2, 1};
  ReportHookInput(hook, 4, wheel);
  // The button event is still queued, so the wheel event makes two.
  EXPECT_EQ(QueuedEvents(&event), 2);
  EXPECT_EQ(event.type, 12);

  const int32_t moved[3] = {33, 44, 0};
  ReportHookInput(hook, 0, moved);
  EXPECT_EQ(one.display.pointer_moved, 1u);
  int32_t x = 0, y = 0;
  DispGetMousePos(&one.display, &x, &y);  // closed: what the hook reported
  EXPECT_EQ(x, 33);
  EXPECT_EQ(y, 44);
}

TEST_F(DisplayHooks, KeyReportsAreBoundedByTheKeyTable) {
  ListedDisplay one(1);
  DisplayHook* hook = Hook("a");
  // Key code 0 drops the whole report: the qualifiers in the third word are not stored either.
  const int32_t no_key[3] = {0, 1, static_cast<int32_t>(0x80010000)};
  ReportHookInput(hook, 5, no_key);
  PeekedEvent event{};
  EXPECT_EQ(QueuedEvents(&event), 0);
  EXPECT_EQ(one.display.reported_qualifiers, 0u);

  const int32_t a_key[3] = {65, 1, static_cast<int32_t>(0x80010000)};
  ReportHookInput(hook, 5, a_key);
  EXPECT_EQ(one.display.key_states[65], 1);
  EXPECT_EQ(one.display.reported_qualifiers, 0x80010000u);
  EXPECT_EQ(DispGetQualifiers(&one.display), 0x80010000u);
  EXPECT_EQ(QueuedEvents(&event), 1);
  EXPECT_EQ(event.type, 3);

  // A code beyond the table writes no state (the record after it stays
  // intact) but is still reported.
  const uint32_t requester_open = one.display.requester_open;
  for (int32_t code : {300, 5000}) {
    const int32_t far_key[3] = {code, 1, 0};
    ReportHookInput(hook, 5, far_key);
  }
  EXPECT_EQ(one.display.requester_open, requester_open);
  // One event from key 65 and one each from codes 300 and 5000.
  EXPECT_EQ(QueuedEvents(&event), 3);
}

TEST_F(DisplayHooks, NothingIsReportedForUnknownHooks) {
  ListedDisplay one(1);
  DisplayHook stranger{};
  const int32_t left_down[3] = {1, 1, 1};
  ReportHookInput(&stranger, 1, left_down);
  PeekedEvent event{};
  EXPECT_EQ(QueuedEvents(&event), 0);
  // Unlike the input report, which is dropped silently, a resize for an unknown hook returns an
  // error.
  EXPECT_EQ(ResizeDisplayForHook(&stranger, 10, 10), ERR_FINDDISPLAY);
}

TEST_F(DisplayHooks, ASizeAHookAsksForIsNotToldBackToTheHooks) {
  ListedDisplay one(1, 8, 4);
  DisplayServices services{};
  // ResizeDisplayForHook works through this service, so the test installs the function it is meant
  // to reach.
  services.resize_display_for_hook = ResizeAskedByHook;
  InstallDisplayServices(services);
  DisplayHook* asking = Hook("a");
  Hook("b");
  ASSERT_EQ(ResizeDisplayForHook(asking, 16, 12), 0);
  EXPECT_EQ(one.display.width, 16);
  EXPECT_EQ(one.display.height, 12);
  // Neither the asking hook nor b gets the size operation, 4; the change shows up as one queued
  // event instead.
  EXPECT_TRUE(calls_.log.empty());
  PeekedEvent event{};
  ASSERT_EQ(QueuedEvents(&event), 1);
  EXPECT_EQ(event.type, EVENT_SIZEWINDOW);
}

TEST_F(DisplayHooks, HandlesAnswerTheirDisplaysAttributes) {
  ListedDisplay one(1, 320, 200);
  int handle = 0;
  one.display.platform_window = &handle;
  one.display.scaled_width = 640;
  one.display.smooth_scale = 1;
  one.display.flags = DISPF_SIZEABLE;
  int32_t width = 0, height = 0, picture = 0, flags = 0, scaled = 0, smooth = 0;
  auto at = [](int32_t* word) { return reinterpret_cast<uint64_t>(word); };
  // Tag 99 is unknown and must be skipped without ending the list, as the tags after it are still
  // answered.
  PluginTagItem tags[] = {{1, at(&width)}, {2, at(&height)}, {3, at(&picture)}, {99, 0},
                          {5, at(&flags)},  {6, at(&scaled)}, {8, at(&smooth)},  {0, 0}};
  // The result counts the tags answered: 1, 2, 3, 5, 6 and 8.
  EXPECT_EQ(GetDisplayAttrsByHandle(&handle, tags), 6);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 200);
  EXPECT_EQ(picture, 320);
  EXPECT_EQ(flags, 2);
  EXPECT_EQ(scaled, 640);
  EXPECT_EQ(smooth, 1);
  int other = 0;
  EXPECT_EQ(GetDisplayAttrsByHandle(&other, tags), -1);
  EXPECT_EQ(RefreshDisplayByHandle(&other), ERR_FINDDISPLAY);
  EXPECT_EQ(RefreshDisplayByHandle(&handle), 0);
  // The handle is a local variable's address, so the record must not keep it.
  one.display.platform_window = nullptr;
}

}  // namespace
}  // namespace ov::test
