// The X server of the tests: a private Xvfb on a display number the server
// picks itself (so that parallel tests never meet), started, waited for
// until it accepts connections, and stopped again; with openbox as window
// manager when a test needs one. Every test that opens windows or runs the
// player gets its server from here: GoogleTest binaries through
// tests/support's environment, script tests through the ovxrun command.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace ov::test {

struct XvfbOptions {
  std::string screen = "1280x720x24";  // WIDTHxHEIGHTxDEPTH of screen 0
  bool window_manager = false;          // start openbox too
  bool key_repeat = true;               // a held key repeats (Xvfb's -r turns it off)
};

class XvfbServer {
 public:
  // Null with a reason in *error when the server does not come up within a
  // few seconds.
  static std::unique_ptr<XvfbServer> Start(const XvfbOptions& options, std::string* error);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // ":N", for DISPLAY or XOpenDisplay.
  const std::string& DisplayName() const { return display_name_; }
  pid_t ServerPid() const { return server_pid_; }

  // Ends the window manager and the server and waits for them.
  void Stop();

 private:
  XvfbServer() = default;
  bool StartWindowManager(std::string* error);

  std::string display_name_;
  pid_t server_pid_ = -1;
  pid_t window_manager_pid_ = -1;
};

}  // namespace ov::test
