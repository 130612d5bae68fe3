// The display primitives with a display adapter set up by the test: what
// reaches the adapter, the scale cache, mode lists, border strips and the
// queued video frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/display_hooks.h"
#include "display/display_primitives.h"
#include "display/display_services.h"
#include "display/monitors.h"
#include "display_test_support.h"
#include "graphics/bitmap.h"
#include "graphics/display_adapter.h"
#include "os/os_memory.h"
#include "runtime/error_codes.h"

namespace ov::test {
namespace {

// Runs the display primitives against an adapter made of lambdas that write each call as a line of
// text. Log appends through this pointer to the running fixture's log_, and NoteHook writes to the
// same log, so a test can check the order of adapter calls and hook calls. The scaling and video
// tests at the end use no adapter; they install display services and count calls in globals. An
// adapter or service put in by a test is taken out again before the test ends, since both are
// shared by the whole process.
std::vector<std::string>* g_log = nullptr;

// Without a fixture there is no log and the line is dropped. The scaling test needs this, because
// it uses NoteHook with g_log unset.
void Log(const std::string& line) {
  if (g_log != nullptr) g_log->push_back(line);
}

class WithAdapter : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = &log_;
    adapter_.flags = ADAPTERFLAG_MONITOR_INFO;
    adapter_.Line = [](void*, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t, uint32_t, uintptr_t) {
      Log("line " + std::to_string(x1) + "," + std::to_string(y1) + "-" + std::to_string(x2) + "," +
          std::to_string(y2));
      return 0;
    };
    adapter_.RectFill = [](void*, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, uint32_t, uintptr_t) {
      Log("fill " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(h) +
          " " + std::to_string(colour));
      return 0;
    };
    // Kind 1 asks for modes and any other kind gets the monitors. The arrays are static because
    // the caller reads them after this call has returned.
    adapter_.GetMonitorInfo = [](int32_t kind, int32_t, void** information, uintptr_t) {
      // Modes {width, height, depth}, ended by a zero entry.
      static int32_t modes[] = {1024, 768, 32, 800, 600, 32, 1024, 600, 32, 0, 0, 0};
      // Four words for each monitor: x, y, width, height. The second is 1280 x 1024 and starts at
      // x 1920, right beside the first; a zero entry ends the list.
      static int32_t monitors[] = {0, 0, 1920, 1080, 1920, 0, 1280, 1024, 0, 0, 0, 0};
      *information = kind == 1 ? static_cast<void*>(modes) : static_cast<void*>(monitors);
      return 0;
    };
    // The arrays are static, so nothing is freed; the log line shows that the information was
    // handed back.
    adapter_.FreeMonitorInfo = [](int32_t kind, void*) {
      Log("free info " + std::to_string(kind));
      return 0;
    };
    SetActiveDisplayAdapter(&adapter_);
  }
  void TearDown() override {
    // The active adapter points into this fixture, so it has to be unset before adapter_ is
    // destroyed.
    SetActiveDisplayAdapter(nullptr);
    g_log = nullptr;
  }
  DisplayAdapter adapter_{};
  std::vector<std::string> log_;
};

int32_t NoteHook(DisplayHook*, int32_t operation, void*, void*) {
  Log("hook " + std::to_string(operation));
  return 0;
}

TEST_F(WithAdapter, DrawingOnAClosedDisplayReachesOnlyTheHooks) {
  ListedDisplay one(1);
  ASSERT_NE(AddDisplayHook(ObjectID{1, nullptr}, NoteHook, nullptr, nullptr, 0), nullptr);
  DispLine(&one.display, 1, 2, 3, 4, 0);
  // The display is closed, so the adapter's Line is not called, yet the hook still hears of the
  // operation.
  EXPECT_EQ(log_, (std::vector<std::string>{"hook 2"}));
  log_.clear();
  one.display.state = DISPSTATE_OPEN;
  DispLine(&one.display, 1, 2, 3, 4, 0);
  // For an open display the adapter draws first and the hook is told afterwards.
  EXPECT_EQ(log_, (std::vector<std::string>{"line 1,2-3,4", "hook 2"}));
  one.display.state = DISPSTATE_CLOSED;
}

TEST_F(WithAdapter, ModeListsAreSortedByWidthThenHeight) {
  DisplayModeEntry* modes = nullptr;
  int32_t count = 0;
  ASSERT_EQ(GetDisplayModeList(nullptr, &modes, &count), 0);
  ASSERT_EQ(count, 3);
  // The adapter gives 1024x768, 800x600, 1024x600. Sorted by width, 800 comes first; the two of
  // width 1024 are then ordered by height, 600 before 768.
  EXPECT_EQ(modes[0].width, 800);
  EXPECT_EQ(modes[1].width, 1024);
  EXPECT_EQ(modes[1].height, 600);
  EXPECT_EQ(modes[2].height, 768);
  // The list belongs to the caller and is separate from the adapter's information, which has
  // already been handed back by now.
  OSFree(modes);
  EXPECT_EQ(log_, (std::vector<std::string>{"free info 1"}));
}

TEST_F(WithAdapter, MonitorListsComeFromTheAdapter) {
  MonitorNode* list = GetMonitorList(nullptr);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list->next, nullptr);
  EXPECT_EQ(list->width, 1920);
  EXPECT_EQ(list->next->x, 1920);
  EXPECT_EQ(list->next->height, 1024);
  EXPECT_EQ(list->next->next, nullptr);
  FreeMonitorList(list);
}

TEST_F(WithAdapter, NoModesIsAnError) {
  adapter_.GetMonitorInfo = [](int32_t, int32_t, void** information, uintptr_t) {
    // The first entry is already the end mark, so the list holds no modes.
    static int32_t none[] = {0, 0, 0};
    *information = none;
    return 0;
  };
  DisplayModeEntry* modes = nullptr;
  int32_t count = 0;
  EXPECT_EQ(GetDisplayModeList(nullptr, &modes, &count), ERR_NODISPMODES);
  EXPECT_EQ(modes, nullptr);
}

TEST_F(WithAdapter, LetterboxStripsAreFilledBlack) {
  ListedDisplay one(1, 100, 80);
  // Only the state is changed, no window exists; it is enough for the fills to reach the adapter.
  one.display.state = DISPSTATE_OPEN;
  one.display.letterbox_left = 5;
  one.display.letterbox_right = 7;
  ClearDisplayBorders(&one.display);
  // Positions count from the picture, not from the window. The picture is 100 - 5 - 7 = 88 wide,
  // so the left strip starts at -5 and the right one at 88. Top and bottom are 0 and cause no
  // fill.
  EXPECT_EQ(log_, (std::vector<std::string>{"fill -5,0 5x80 0", "fill 88,0 7x80 0"}));
  one.display.state = DISPSTATE_CLOSED;
}

TEST_F(WithAdapter, TheEventLoopIsWokenThroughTheAdapter) {
  adapter_.ForceEventLoopIteration = [](uintptr_t) {
    Log("force");
    return 0;
  };
  EXPECT_EQ(DispForceEventLoopIteration(), 1);
  EXPECT_EQ(log_, (std::vector<std::string>{"force"}));
  SetActiveDisplayAdapter(nullptr);
  // The result tells whether an adapter was there to wake the loop: 1 with one, 0 without.
  EXPECT_EQ(DispForceEventLoopIteration(), 0);
}

int g_scales = 0;

TEST(ScaledBlits, TheScaleCacheIsKeptWhileItsSizeStays) {
  DisplayServices services{};
  // Draws nothing. It checks that the destination already has the new size when scaling starts,
  // and counts the call.
  services.scale_bitmap = [](const BitmapHandle*, const BitmapHandle*, const BitmapHandle*, int32_t, int32_t,
                             BitmapHandle* dest, int32_t, int32_t, int32_t new_width, int32_t new_height, int32_t,
                             const void*, BitmapHandle**, BitmapHandle**, BitmapHandle**) {
    ++g_scales;
    EXPECT_EQ(dest->width, new_width);
    EXPECT_EQ(dest->height, new_height);
    return 0;
  };
  InstallDisplayServices(services);
  ListedDisplay one(1, 40, 30);
  // A hook makes the host scale even for a closed display.
  ASSERT_NE(AddDisplayHook(ObjectID{1, nullptr}, NoteHook, nullptr, nullptr, 0), nullptr);
  BitmapHandle* source = CreateBitmap(40, 30, 0, nullptr);
  DispBltBitMap(source, 0, 0, &one.display, 0, 0, 40, 30, 80, 60, 0, nullptr, nullptr);
  const BitmapHandle* first = DisplayScaleCache();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->width, 80);
  DispBltBitMap(source, 0, 0, &one.display, 0, 0, 40, 30, 80, 60, 0, nullptr, nullptr);
  // The same size again gives the same bitmap, not a new one of equal size.
  EXPECT_EQ(DisplayScaleCache(), first);
  DispBltBitMap(source, 0, 0, &one.display, 0, 0, 40, 30, 20, 15, 0, nullptr, nullptr);
  EXPECT_EQ(DisplayScaleCache()->width, 20);
  // One scaling for each of the three blits: the cache saves the allocation, not the work, so the
  // repeated 80 x 60 blit was scaled anew.
  EXPECT_EQ(g_scales, 3);
  // Without hooks a closed display's blit goes on unscaled: nothing to scale.
  RemoveDisplayHook(one.display.hooks);
  DispBltBitMap(source, 0, 0, &one.display, 0, 0, 40, 30, 80, 60, 0, nullptr, nullptr);
  EXPECT_EQ(g_scales, 3);
  DeleteBitmap(source);
  // The cache belongs to no single display and would outlive this one, so it is freed by hand.
  FreeDisplayScaleCache();
  ResetDisplayServices();
}

int32_t g_layer_frames = 0;

TEST(VideoFrames, QueuedFramesAreDrawnOrAppliedAndFreed) {
  ListedDisplay one(1, 64, 48);
  EXPECT_EQ(DrawQueuedVideoFrames(nullptr), 0);
  DisplayServices services{};
  // The service takes over the frame and has to delete it.
  services.apply_video_frame_to_layer = [](VMState*, Display*, int32_t*, BitmapHandle* frame) {
    ++g_layer_frames;
    DeleteBitmap(frame);
    return 0;
  };
  InstallDisplayServices(services);
  int32_t layer_word = 1;
  // The last field chooses the way: with a layer word the frame goes to the layer service, with
  // null it is drawn to the display.
  auto* to_layer = new VideoFrameRequest{nullptr, nullptr, CreateBitmap(8, 8, 0, nullptr), 0, 0, 8, 8, &layer_word};
  // At x 60 the 8 pixel wide frame ends at 68, past the display's 64, so drawing also meets the
  // right edge.
  auto* to_window = new VideoFrameRequest{nullptr, nullptr, CreateBitmap(8, 8, 0, nullptr), 60, 40, 8, 8, nullptr};
  QueueVideoFrame(&one.display, to_layer);
  QueueVideoFrame(&one.display, to_window);
  EXPECT_EQ(DrawQueuedVideoFrames(nullptr), 0);
  EXPECT_EQ(g_layer_frames, 1);
  // Both requests were allocated here but are not deleted here: drawing the queue consumes them.
  EXPECT_EQ(one.display.frame_queue, nullptr);
  // Frames still queued when the display goes are freed with it.
  QueueVideoFrame(&one.display,
                  new VideoFrameRequest{nullptr, nullptr, CreateBitmap(8, 8, 0, nullptr), 0, 0, 8, 8, nullptr});
  ResetDisplayServices();
}

}  // namespace
}  // namespace ov::test
