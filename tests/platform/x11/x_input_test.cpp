// Keys and buttons pressed with xdotool on a focused display window, as the
// platform hooks answer them: the qualifier word and the three quit
// options.
// GoogleTest comes before the X headers, whose None would clash with it.
#include "x11_test_support.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "display/display_primitives.h"
#include "graphics/soft_pixel_bitmap.h"
#include "platform/x11/platform_hooks.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_event_pump.h"
#include "platform/x11/x_window.h"
#include "vm/vm.h"

namespace ov::test {
namespace {

class XInput : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = std::make_unique<WindowedDisplay>(1, 120, 80, "input");
    ASSERT_EQ(display_->Open(0, 0, true), 0);
    display_->display.activate_on_open = 1;
  }
  void TearDown() override {
    Xdotool("keyup Shift_L Shift_R Control_L ISO_Level3_Shift");
    Pump([] { return false; }, std::chrono::milliseconds(50));
    display_.reset();
    CloseXConnections();
    SetConfiguredPixelFormat(-1);
    VMSetAbortFlag(0);
    SetPlatformOption(nullptr, PLATFORMOPT_CTRLC_QUIT, 1);
    SetPlatformOption(nullptr, PLATFORMOPT_ESCAPE_QUIT, 0);
    SetPlatformOption(nullptr, PLATFORMOPT_LEFTMOUSE_QUIT, 0);
  }
  static void Xdotool(const std::string& arguments) {
    ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments;
  }
  // Runs passes of the event pump until `done` holds or the time is up;
  // whether some pass asked to quit.
  static bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    bool quit = false;
    while (!done() && std::chrono::steady_clock::now() < end) {
      int32_t error = 0;
      quit = HandleXEvents(nullptr, &error) != 0 || quit;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return quit;
  }
  uint32_t Qualifiers() { return DispGetQualifiers(&display_->display); }
  std::unique_ptr<WindowedDisplay> display_;
};

TEST_F(XInput, QualifiersFollowTheModifierKeysHeld) {
  EXPECT_EQ(Qualifiers(), 0x80000000u);
  Xdotool("keydown Shift_L");
  Pump([&] { return Qualifiers() == 0x80010000u; });
  EXPECT_EQ(Qualifiers(), 0x80010000u);
  Xdotool("keydown Shift_R");
  Pump([&] { return Qualifiers() == 0x80030000u; });
  EXPECT_EQ(Qualifiers(), 0x80030000u);
  Xdotool("keyup Shift_L Shift_R");
  Pump([&] { return Qualifiers() == 0x80000000u; });
  EXPECT_EQ(Qualifiers(), 0x80000000u);
  // AltGr counts as the right Alt key.
  Xdotool("keydown ISO_Level3_Shift");
  Pump([&] { return Qualifiers() == 0x80080000u; });
  EXPECT_EQ(Qualifiers(), 0x80080000u);
}

TEST_F(XInput, ControlCEndsTheScriptUnlessTurnedOff) {
  SetPlatformOption(nullptr, PLATFORMOPT_CTRLC_QUIT, 0);
  Xdotool("key ctrl+c");
  // Control went down and up again: the keys were seen, and nothing quit.
  EXPECT_FALSE(Pump([] { return false; }, std::chrono::milliseconds(300)));
  EXPECT_FALSE(AbortFlag);

  SetPlatformOption(nullptr, PLATFORMOPT_CTRLC_QUIT, 1);
  Xdotool("key ctrl+c");
  EXPECT_TRUE(Pump([] { return AbortFlag != 0; }));
  EXPECT_TRUE(AbortFlag);
}

TEST_F(XInput, EscapeEndsTheScriptWhenAsked) {
  Xdotool("key Escape");
  EXPECT_FALSE(Pump([] { return false; }, std::chrono::milliseconds(300)));
  SetPlatformOption(nullptr, PLATFORMOPT_ESCAPE_QUIT, 1);
  Xdotool("key Escape");
  EXPECT_TRUE(Pump([] { return AbortFlag != 0; }));
}

TEST_F(XInput, ThePointerIsReportedInTheWindow) {
  Xdotool("mousemove 60 40");
  int32_t x = 0, y = 0;
  Pump([&] {
    DispGetMousePos(&display_->display, &x, &y);
    return x == 60 && y == 40;
  });
  EXPECT_EQ(x, 60);
  EXPECT_EQ(y, 40);
  EXPECT_EQ(GetXDisplayAttr(&display_->display, 6), 60u);
  EXPECT_EQ(GetXDisplayAttr(&display_->display, 7), 40u);
  // A closed display answers what a hook reported last.
  display_->display.state = DISPSTATE_CLOSED;
  display_->display.reported_pointer_x = 3;
  DispGetMousePos(&display_->display, &x, &y);
  EXPECT_EQ(x, 3);
  display_->display.state = DISPSTATE_OPEN;
}

TEST_F(XInput, ALeftClickEndsTheScriptWhenAsked) {
  SetPlatformOption(nullptr, PLATFORMOPT_LEFTMOUSE_QUIT, 1);
  Xdotool("mousemove 60 40 mousedown 1");
  EXPECT_TRUE(Pump([] { return AbortFlag != 0; }));
  Xdotool("mouseup 1");
}

}  // namespace
}  // namespace ov::test
