#include "xserver/xvfb_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

namespace ov::test {

namespace {

// How long the server and the window manager may take to start: 20
// seconds, ORVELLA_TEST_TIME_SCALE times longer where that is set (a test
// tree several times slower than the normal one). Only a guard against a
// server that never answers.
std::chrono::steady_clock::duration StartLimit() {
  const char* scale = std::getenv("ORVELLA_TEST_TIME_SCALE");
  const int times = scale != nullptr ? std::max(1, std::atoi(scale)) : 1;
  return std::chrono::seconds(20) * times;
}

// Starts a program whose output goes nowhere; it ends with the process
// that started it, even when that one crashes. `keep_fd` stays open.
pid_t Spawn(const std::vector<std::string>& argv, int keep_fd, const std::string& display) {
  // Everything the child needs is made before the fork: a child of a
  // process with threads may only make async-signal-safe calls.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> environment_text;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string_view(*entry).starts_with("DISPLAY=")) continue;
    environment_text.emplace_back(*entry);
  }
  if (!display.empty()) environment_text.push_back("DISPLAY=" + display);
  std::vector<char*> environment;
  for (std::string& e : environment_text) environment.push_back(e.data());
  environment.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(127);
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != keep_fd) close(fd);
  }
  execvpe(args[0], args.data(), environment.data());
  _exit(127);
}

void EndProcess(pid_t pid, int signal) {
  if (pid <= 0) return;
  kill(pid, signal);
  // A server that ignores the request is ended for good after a while.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (waitpid(pid, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > limit) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool HasProperty(::Display* display, Window window, const char* name, Atom type) {
  Atom property = XInternAtom(display, name, False);
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(display, window, property, 0, 4, False, type, &actual, &format, &count,
                                        &remaining, &data) == Success &&
                     actual == type && count > 0;
  if (data != nullptr) XFree(data);
  return found;
}

// The window manager is ready once it answers requests: it tells a new
// window the frame it would give it.
bool WindowManagerAnswers(const std::string& display_name) {
  ::Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return false;
  bool answered = false;
  const Window root = DefaultRootWindow(display);
  if (HasProperty(display, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW)) {
    Window window = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    message.xclient.format = 32;
    XSendEvent(display, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &message);
    XSync(display, False);
    for (int i = 0; i < 50 && !answered; ++i) {
      answered = HasProperty(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
      if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XDestroyWindow(display, window);
  }
  XCloseDisplay(display);
  return answered;
}

}  // namespace

std::unique_ptr<XvfbServer> XvfbServer::Start(const XvfbOptions& options, std::string* error) {
  int ends[2];
  if (pipe(ends) != 0) {
    *error = "no pipe";
    return nullptr;
  }
  std::unique_ptr<XvfbServer> server(new XvfbServer);
  // The server picks a free display number and writes it to the pipe once
  // it accepts connections. Without -noreset it would start over whenever
  // its last client leaves, refusing the connections that arrive meanwhile.
  std::vector<std::string> argv{"Xvfb", "-displayfd", std::to_string(ends[1]), "-screen", "0", options.screen,
                                "-nolisten", "tcp", "-noreset"};
  if (!options.key_repeat) argv.push_back("-r");
  server->server_pid_ = Spawn(argv, ends[1], "");
  close(ends[1]);
  std::string number;
  const auto limit = std::chrono::steady_clock::now() + StartLimit();
  while (number.empty() || number.back() != '\n') {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
    pollfd entry{ends[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
    char c;
    const ssize_t got = read(ends[0], &c, 1);
    if (got == 1) {
      number.push_back(c);
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(ends[0]);
  if (number.size() < 2 || number.back() != '\n') {
    *error = "Xvfb did not start (is the xvfb package installed?)";
    return nullptr;
  }
  number.pop_back();
  server->display_name_ = ":" + number;
  if (options.window_manager && !server->StartWindowManager(error)) return nullptr;
  return server;
}

bool XvfbServer::StartWindowManager(std::string* error) {
  window_manager_pid_ = Spawn({"openbox", "--sm-disable"}, -1, display_name_);
  const auto limit = std::chrono::steady_clock::now() + StartLimit();
  while (!WindowManagerAnswers(display_name_)) {
    if (std::chrono::steady_clock::now() > limit || waitpid(window_manager_pid_, nullptr, WNOHANG) != 0) {
      *error = "openbox did not start";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

XvfbServer::~XvfbServer() { Stop(); }

void XvfbServer::Stop() {
  EndProcess(window_manager_pid_, SIGTERM);
  window_manager_pid_ = -1;
  EndProcess(server_pid_, SIGTERM);
  server_pid_ = -1;
}


}  // namespace ov::test
