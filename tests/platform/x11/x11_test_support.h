// Shared pieces of the X11 platform tests: running a program with a changed
// environment, and a private X server per test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>
#include <string>
#include <utility>
#include <vector>

#include "display/display_record.h"
#include "support/windowed_display.h"
#include "xserver/xvfb_server.h"

namespace ov::test {

struct ProgramRun {
  int status = -1;
  std::string out;
};

// Runs the program with `set` added to the environment (a value of null
// removes the variable); standard output is captured.
ProgramRun RunWithEnvironment(const std::string& program, const std::vector<std::string>& args,
                              const std::vector<std::pair<std::string, const char*>>& set);

// A private Xvfb for one test; fails the test when it does not start.
std::unique_ptr<XvfbServer> StartServer(const std::string& screen = "640x480x24", bool window_manager = false);

// Tests of windows: the desktop libraries loaded for the suite, and the
// displays, connections and private servers a test makes, closed in that
// order after it.
class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;
  XvfbServer* Server(const std::string& screen = "640x480x24", bool window_manager = false);
  WindowedDisplay& NewDisplay(int32_t width, int32_t height, const char* title = "Orvella test",
                              const char* server = "");
  std::vector<std::unique_ptr<XvfbServer>> servers_;
  std::vector<std::unique_ptr<WindowedDisplay>> displays_;
};

// Tests that run passes of the X event pump: the platform, the wake-up
// pipe and the event queue for the suite.
class PumpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
};

}  // namespace ov::test
