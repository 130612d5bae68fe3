// ovxrun [--screen WxHxD] [--wm] [--] PROGRAM [ARGUMENTS...]
//
// Runs the program under a private Xvfb (and openbox with --wm) and stops
// the server afterwards. The program finds the server in DISPLAY and the
// server's process id in ORVELLA_XVFB_PID. The exit status is the
// program's (128 + the signal when a signal ended it), 125 when the server
// did not start or the program could not run.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "xserver/xvfb_server.h"

int main(int argc, char** argv) {
  ov::test::XvfbOptions options;
  int i = 1;
  for (; i < argc; ++i) {
    if (std::strcmp(argv[i], "--screen") == 0 && i + 1 < argc) {
      options.screen = argv[++i];
    } else if (std::strcmp(argv[i], "--wm") == 0) {
      options.window_manager = true;
    } else if (std::strcmp(argv[i], "--") == 0) {
      ++i;
      break;
    } else {
      break;
    }
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: ovxrun [--screen WxHxD] [--wm] [--] program [arguments...]\n");
    return 125;
  }
  std::string error;
  auto server = ov::test::XvfbServer::Start(options, &error);
  if (!server) {
    std::fprintf(stderr, "ovxrun: %s\n", error.c_str());
    return 125;
  }
  setenv("DISPLAY", server->DisplayName().c_str(), 1);
  setenv("ORVELLA_XVFB_PID", std::to_string(server->ServerPid()).c_str(), 1);
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[i], argv + i);
    std::fprintf(stderr, "ovxrun: cannot run %s\n", argv[i]);
    _exit(125);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) < 0) return 125;
  server->Stop();
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
