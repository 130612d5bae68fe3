// The buttons of background pictures made by the real event commands in the
// picture a display shows: placement, refusals, the dump, hit tests against
// letterbox and scale, and the handlers a real pointer driven by xdotool
// calls through the dispatcher.
#include "display/event_test_support.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "display/button_commands.h"
#include "graphics/geometry.h"
#include "pictures/bgpic_record.h"
#include "pictures/output_target.h"
#include "pictures/picture_buttons.h"
#include "runtime/error_codes.h"
#include "support/windowed_display.h"

namespace ov::test {
namespace {

constexpr int32_t kCenter = COORD_CENTER;

class PictureButtons : public EventTest {
 protected:
  void SetUp() override {
    EventTest::SetUp();
    InstallOutputServices();
    InstallPictureButtonServices();
    picture_.header.type = OBJ_BGPIC;
    picture_.header.id_number = 4;
    picture_.drawing_width = picture_.display_width = 300;
    picture_.drawing_height = picture_.display_height = 200;
  }
  void TearDown() override {
    FreeBGPicButtons(L, &picture_);
    EventTest::TearDown();
  }
  // A display record that shows the picture and draws into it.
  void Show(Display* d) {
    d->bgpic = &picture_;
    d->output_kind = OUTPUT_DISPLAY;
    d->scale_x = d->scale_y = 1.0;
  }
  // Pushes a handler table with the recording callback under each key.
  void PushHandlers(std::initializer_list<const char*> keys) {
    VMNewTable(L);
    for (const char* key : keys) {
      VMPushString(L, key);
      VMPushCFunction(L, Record);
      VMRawSet(L, -3);
    }
  }
  // MakeButton(id, SIMPLEBUTTON, x, y, width, height, handlers): its error.
  int32_t MakeSimple(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height,
                     std::initializer_list<const char*> keys = {"onmousedown"}) {
    VMSetTop(L, 0);
    VMPushNumber(L, id);
    VMPushNumber(L, SIMPLEBUTTON);
    VMPushNumber(L, x);
    VMPushNumber(L, y);
    VMPushNumber(L, width);
    VMPushNumber(L, height);
    PushHandlers(keys);
    const int32_t error = Call("makebutton", 7);
    VMSetTop(L, 0);
    return error;
  }
  ovBGPicButton* Buttons() { return picture_.buttons; }

  BGPic picture_{};
};

TEST_F(PictureButtons, PlacementIsResolvedAgainstTheOutputTarget) {
  Show(NewDisplay(1));
  ASSERT_EQ(MakeSimple(1, kCenter, kCenter, 100, 50), 0);
  ASSERT_EQ(MakeSimple(2, 5, 6, 1, 1), 0);
  // The newest button lies first.
  ovBGPicButton* second = Buttons();
  ASSERT_NE(second, nullptr);
  ovBGPicButton* first = second->next;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(second->id.number, 2);
  EXPECT_EQ((std::array{first->x1, first->y1, first->x2, first->y2}), (std::array{100, 75, 199, 124}));
  EXPECT_EQ((std::array{second->x1, second->y1, second->x2, second->y2}), (std::array{5, 6, 5, 6}));
  EXPECT_EQ(first->enabled, 1u);
  EXPECT_EQ(first->handlers[BUTTON_ONMOUSEDOWN] != kNoReference, true);
  EXPECT_EQ(first->handlers[BUTTON_ONMOUSEOVER], kNoReference);
  EXPECT_EQ(first->userdata, kNoReference);
  // The same identifier replaces the button; Nil asks for an automatic one.
  ASSERT_EQ(MakeSimple(1, 0, 0, 10, 10), 0);
  int count = 0;
  for (ovBGPicButton* b = Buttons(); b != nullptr; b = b->next) ++count;
  EXPECT_EQ(count, 2);
  EXPECT_EQ(Buttons()->x2, 9);
}

TEST_F(PictureButtons, RefusalsOfTheButtonCommands) {
  Display* d = NewDisplay(1);
  Show(d);
  struct Case {
    const char* what;
    int32_t width, height;
    std::initializer_list<const char*> keys;
    int32_t error;
  };
  const Case cases[] = {
      {"no handler at all", 10, 10, {}, ERR_WRONGUSAGE},
      {"a zero width", 0, 10, {"onmouseup"}, ERR_WRONGUSAGE},
      {"a negative height", 10, -1, {"onmouseup"}, ERR_WRONGUSAGE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeSimple(9, 0, 0, c.width, c.height, c.keys), c.error) << c.what;
  }
  EXPECT_EQ(Buttons(), nullptr);
  // A handler that is no function.
  VMSetTop(L, 0);
  for (double v : {9.0, double(SIMPLEBUTTON), 0.0, 0.0, 5.0, 5.0}) VMPushNumber(L, v);
  VMNewTable(L);
  VMPushString(L, "onmouseover");
  VMPushNumber(L, 3);
  VMRawSet(L, -3);
  EXPECT_EQ(Call("makebutton", 7), ERR_FUNCEXPECTED);
  VMSetTop(L, 0);
  // An unknown type.
  for (double v : {9.0, 7.0, 0.0, 0.0, 5.0, 5.0}) VMPushNumber(L, v);
  PushHandlers({"onmouseup"});
  EXPECT_EQ(Call("makebutton", 7), ERR_WRONGUSAGE);
  VMSetTop(L, 0);
  // Buttons that are not there.
  VMPushNumber(L, 12);
  EXPECT_EQ(Call("deletebutton", 1), ERR_FINDBUTTON);
  VMSetTop(L, 0);
  VMPushLightUserdata(L, &picture_);
  EXPECT_EQ(Call("enablebutton", 1), ERR_FINDARRAY);
  VMSetTop(L, 0);
  // Drawing that goes into a brush has no buttons.
  d->output_kind = OUTPUT_SELECTION;
  EXPECT_EQ(MakeSimple(1, 0, 0, 5, 5), ERR_BGPICBUTTON);
  VMPushNumber(L, 1);
  EXPECT_EQ(Call("disablebutton", 1), ERR_BGPICBUTTON);
  VMSetTop(L, 0);
}

TEST_F(PictureButtons, EnablingClearsTheDownStatesAndDeletingFreesTheButton) {
  Show(NewDisplay(1));
  ASSERT_EQ(MakeSimple(3, 0, 0, 10, 10), 0);
  ovBGPicButton* b = Buttons();
  b->down[MOUSE_LEFT] = b->down[MOUSE_MIDDLE] = 1;
  VMPushNumber(L, 3);
  ASSERT_EQ(Call("disablebutton", 1), 0);
  EXPECT_EQ(b->enabled, 0u);
  EXPECT_EQ(b->down[MOUSE_LEFT] + b->down[MOUSE_MIDDLE], 0u);
  VMSetTop(L, 0);
  VMPushNumber(L, 3);
  ASSERT_EQ(Call("enablebutton", 1), 0);
  EXPECT_EQ(b->enabled, 1u);
  VMSetTop(L, 0);
  // So does clearing the display's input state.
  b->down[MOUSE_RIGHT] = 1;
  ASSERT_EQ(Call("resetkeystates"), 0);
  EXPECT_EQ(b->down[MOUSE_RIGHT], 0u);
  VMSetTop(L, 0);
  VMPushNumber(L, 3);
  ASSERT_EQ(Call("deletebutton", 1), 0);
  EXPECT_EQ(Buttons(), nullptr);
  VMSetTop(L, 0);
}

TEST_F(PictureButtons, TheDumpGivesTheRecordSizeOfTheButtonLayout) {
  Show(NewDisplay(1));
  ASSERT_EQ(MakeSimple(1, 1, 2, 3, 4), 0);
  ASSERT_EQ(MakeSimple(2, 10, 20, 30, 40), 0);
  char path[] = "/tmp/dumpbuttonsXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  fflush(stdout);
  const int saved = dup(1);
  dup2(fd, 1);
  const int32_t status = Call("dumpbuttons");
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  ASSERT_EQ(status, 0);
  char text[512] = {};
  pread(fd, text, sizeof text - 1, 0);
  close(fd);
  unlink(path);
  char expected[512];
  std::snprintf(expected, sizeof expected,
                "BUTTON SYSTEM INFO - BGPIC: 4 (%p)\nsizeof(ovBGPicButton): 100\nButtons: 2\n"
                "(1) Type: 0 - X1: 10 - Y1: 20 - X2: 39 - Y2: 59\n"
                "(2) Type: 0 - X1: 1 - Y1: 2 - X2: 3 - Y2: 5\n",
                static_cast<void*>(&picture_));
  EXPECT_STREQ(text, expected);
}

// Window coordinates of the pointer against a simple button at display
// corners (10, 20) - (59, 39): the letterbox goes first, then the scale,
// truncated toward zero.
TEST_F(PictureButtons, HitTestsThroughLetterboxAndScale) {
  Display* d = NewDisplay(1);
  Show(d);
  ASSERT_EQ(MakeSimple(1, 10, 20, 50, 20), 0);
  const ovBGPicButton* b = Buttons();
  struct Case {
    int32_t left, top;
    double scale;
    int32_t x, y;
    int hit;
  };
  const Case cases[] = {
      {0, 0, 1.0, 10, 20, 1},   {0, 0, 1.0, 59, 39, 1},  {0, 0, 1.0, 60, 39, 0},  {0, 0, 1.0, 9, 20, 0},
      {0, 0, 1.0, 10, 19, 0},   {30, 0, 1.0, 40, 20, 1}, {30, 0, 1.0, 39, 20, 0}, {0, 8, 1.0, 10, 47, 1},
      {0, 8, 1.0, 10, 48, 0},   {0, 0, 2.0, 20, 40, 1},  {0, 0, 2.0, 19, 40, 0},  {0, 0, 2.0, 119, 79, 1},
      {0, 0, 2.0, 120, 79, 0},  {4, 4, 0.5, 9, 14, 1},   {4, 4, 0.5, 8, 14, 0},
  };
  for (const Case& c : cases) {
    d->letterbox_left = c.left;
    d->letterbox_top = c.top;
    d->scale_x = d->scale_y = c.scale;
    EXPECT_EQ(HitTestButton(L, c.x, c.y, b), c.hit)
        << "letterbox " << c.left << "," << c.top << " scale " << c.scale << " at " << c.x << "," << c.y;
  }
}

// What the real pointer makes of two overlapping buttons: the later one is
// over, pressed and released; leaving calls its OnMouseOut.
TEST_F(PictureButtons, TheLaterOfTwoOverlappingButtonsGetsThePointer) {
  WindowedDisplay w(1, 300, 200);
  ASSERT_EQ(w.Open(0, 0, false), 0);
  Display* d = &w.display;
  for (HandlerSlot& slot : d->handlers) slot = {kNoReference, kNoReference};
  CurrentDisplay = d;
  Show(d);
  const auto all = {"onmouseover", "onmouseout", "onmousedown", "onmouseup"};
  ASSERT_EQ(MakeSimple(1, 0, 0, 200, 100, all), 0);
  ASSERT_EQ(MakeSimple(2, 50, 20, 100, 60, all), 0);

  auto run_until = [&](size_t calls) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (g_seen.size() < calls && std::chrono::steady_clock::now() < limit) {
      int32_t error = 0;
      PumpEvents(L, PUMP_ONE_PASS, nullptr, &error);
      EventMessage msg{};
      DispatchEvent(L, 0, 0, &msg);
      VMSetTop(L, 0);
    }
    return g_seen.size();
  };
  ASSERT_TRUE(w.XDoTool("mousemove --window %w 70 40"));
  ASSERT_EQ(run_until(1), 1u);
  ASSERT_TRUE(w.XDoTool("click 1"));
  ASSERT_EQ(run_until(3), 3u);
  ASSERT_TRUE(w.XDoTool("mousemove --window %w 250 150"));
  ASSERT_EQ(run_until(4), 4u);
  EXPECT_EQ(g_seen, (std::vector<Seen>{
                        {"OnMouseOver", "2"}, {"OnMouseDown", "2"}, {"OnMouseUp", "2"}, {"OnMouseOut", "2"}}));
  d->bgpic = nullptr;
}

}  // namespace
}  // namespace ov::test
