// Shared pieces of the X11 platform tests: running a program with a changed
// environment, and a private X server per test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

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

}  // namespace ov::test
