// The X server of a GoogleTest binary: linking orvella_x_test_environment
// into a test binary starts one private Xvfb before its first test, points
// DISPLAY at it, and stops it after the last; a key held there does not
// repeat. Tests that need a server of their own (another depth, a window
// manager, one they stop) start an XvfbServer themselves.
#pragma once

#include <string>

#include "xserver/xvfb_server.h"

namespace ov::test {

// The binary's shared server, ":N".
const std::string& SharedXDisplayName();

}  // namespace ov::test
