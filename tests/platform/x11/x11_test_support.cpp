/*
 * Runs programs and sets up the state that the X11 tests share. RunWithEnvironment starts a child
 * with an edited environment and collects its output through a pipe, while StartServer turns a
 * failed server start into an exception. The fixtures start process-wide parts once per suite, and
 * WindowTest also owns the servers and displays that a test asks for and releases them after it.
 */
#include "x11_test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "core/event_queue.h"
#include "display/display_list.h"
#include "graphics/soft_pixel_bitmap.h"
#include "platform/x11/builtin_icons.h"
#include "platform/x11/desktop_libraries.h"
#include "platform/x11/platform.h"
#include "platform/x11/x11_back_end.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_window.h"

namespace ov::test {

ProgramRun RunWithEnvironment(const std::string& program, const std::vector<std::string>& args,
                              const std::vector<std::pair<std::string, const char*>>& set) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    // The "=" in the prefix keeps a variable whose name merely begins with this one.
    for (const auto& [name, value] : set) replaced = replaced || text.rfind(name + "=", 0) == 0;
    if (!replaced) environment.push_back(text);
  }
  for (const auto& [name, value] : set) {
    if (value != nullptr) environment.push_back(name + "=" + value);
  }
  std::vector<char*> envp, argv{const_cast<char*>(program.c_str())};
  // Pointers are taken only once the list is complete, because a growing vector would move the
  // strings.
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    execve(program.c_str(), argv.data(), envp.data());
    // Reached only when execve fails; _exit skips the parent's exit handlers and buffered output.
    _exit(127);
  }
  // With this end left open here, the read loop would never see the end of the output.
  close(out[1]);
  ProgramRun run;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  // Waiting comes after reading, or a child blocked on a full pipe would never end.
  waitpid(pid, &status, 0);
  // A signal gives 128 plus its number, so SIGKILL (9) becomes 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

std::unique_ptr<XvfbServer> StartServer(const std::string& screen, bool window_manager) {
  std::string error;
  // Without key repeat, as the binary's shared server (see x_environment).
  auto server = XvfbServer::Start(XvfbOptions{screen, window_manager, false}, &error);
  // The test that asked for it fails, not every test after it: the test
  // framework reports the exception as the test's failure.
  if (!server) throw std::runtime_error("the X server did not start: " + error);
  return server;
}

void PumpTest::SetUpTestSuite() {
  ASSERT_EQ(InitPlatform(), 0);
  ASSERT_EQ(InitXEventPipe(), 0);
  ASSERT_EQ(InitEventQueue(), 0);
}

void PumpTest::TearDownTestSuite() {
  ShutdownEventQueue(nullptr);
  ShutdownPlatform();
}

void WindowTest::SetUpTestSuite() {
  LoadSystemLibraries();
  SwapIconBlock();
}

void WindowTest::TearDownTestSuite() { CloseSystemLibraries(); }

void WindowTest::SetUp() { SetConfiguredPixelFormat(-1); }

void WindowTest::TearDown() {
  // Displays use the connections, and connections need a running server, so the servers go last.
  displays_.clear();
  CloseXConnections();
  servers_.clear();
  SetConfiguredPixelFormat(-1);
}

XvfbServer* WindowTest::Server(const std::string& screen, bool window_manager) {
  servers_.push_back(StartServer(screen, window_manager));
  return servers_.back().get();
}

WindowedDisplay& WindowTest::NewDisplay(int32_t width, int32_t height, const char* title, const char* server) {
  // Displays are numbered from 1 in order of creation. The returned reference survives later
  // calls, since the vector holds pointers.
  displays_.push_back(
      std::make_unique<WindowedDisplay>(static_cast<int32_t>(displays_.size() + 1), width, height, title, server));
  return *displays_.back();
}

}  // namespace ov::test
