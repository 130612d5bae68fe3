#include "support/x_environment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>

namespace ov::test {

namespace {

std::string g_display_name;

class XServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // As in the player: a helper program (xclip, say) that goes away while
    // it is written to is an error to report, not the end of the tests.
    std::signal(SIGPIPE, SIG_IGN);
    std::string error;
    // The tests type with xdotool: a key they hold down while a busy
    // machine is slow to let it go again must not repeat into presses that
    // no test typed.
    XvfbOptions options;
    options.key_repeat = false;
    server_ = XvfbServer::Start(options, &error);
    ASSERT_TRUE(server_) << error;
    g_display_name = server_->DisplayName();
    setenv("DISPLAY", g_display_name.c_str(), 1);
  }
  void TearDown() override {
    if (server_) server_->Stop();
    unsetenv("DISPLAY");
  }

 private:
  std::unique_ptr<XvfbServer> server_;
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new XServerEnvironment);

}  // namespace

const std::string& SharedXDisplayName() { return g_display_name; }

}  // namespace ov::test
