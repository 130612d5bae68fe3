// Time to the first window: a watcher of MapNotify on the root window
// starts a program and notes when the server reports a top-level window of
// it mapped, and when the program ended. Runs the player on an empty applet
// and the minimal Xlib program (map_reference) interleaved, N times each,
// and prints for both the best and the median time to the map and to the
// end, the best processor time of a whole run (which a busy machine
// disturbs less), and the ratios player / reference. Needs an X server without
// a window manager (run_startup_bench starts a private Xvfb).
//
//   startup_bench [--runs N] [--player PATH]... [--applet PATH]
//
// Each --player adds a player to the comparison (two builds side by side).
#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/timed_run.h"

namespace {

using ov::bench::Now;

struct Timing {
  double mapped = INFINITY;  // seconds from the fork to the MapNotify
  double ended = INFINITY;   // seconds from the fork to the end of the wait
  double cpu = INFINITY;     // processor time of the whole run (user + system)
  unsigned width = 0, height = 0;
};

// Waits for the next MapNotify of a top-level window at most `limit`
// seconds after `start`; returns its time after start, or infinity.
double AwaitMap(Display* dpy, double start, double limit, unsigned* width, unsigned* height) {
  const int fd = ConnectionNumber(dpy);
  for (;;) {
    while (XPending(dpy) > 0) {
      XEvent event;
      XNextEvent(dpy, &event);
      if (event.type == CreateNotify) {
        *width = static_cast<unsigned>(event.xcreatewindow.width);
        *height = static_cast<unsigned>(event.xcreatewindow.height);
      }
      if (event.type == MapNotify && !event.xmap.override_redirect) return Now() - start;
    }
    const double left = limit - (Now() - start);
    if (left <= 0) return INFINITY;
    fd_set read_set;
    FD_ZERO(&read_set);
    FD_SET(fd, &read_set);
    timeval timeout{static_cast<time_t>(left), static_cast<suseconds_t>((left - std::floor(left)) * 1e6)};
    select(fd + 1, &read_set, nullptr, nullptr, &timeout);
  }
}

Timing Measure(Display* dpy, const std::vector<std::string>& args) {
  Timing timing;
  // Events of earlier runs must not count for this one.
  XSync(dpy, True);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const double start = Now();
  const pid_t pid = ov::bench::Start(args, null);
  close(null);
  if (pid < 0) return timing;
  timing.mapped = AwaitMap(dpy, start, 10.0, &timing.width, &timing.height);
  ov::bench::Run run;
  ov::bench::Finish(pid, start, &run);
  timing.ended = run.seconds;
  timing.cpu = run.cpu_seconds;
  if (!run.ok) timing.mapped = INFINITY;
  return timing;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Best(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

}  // namespace

int main(int argc, char** argv) {
  int runs = 15;
  std::vector<std::string> players;
  std::string applet = STARTUP_BENCH_APPLET;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--runs" && a + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++a]));
    } else if (arg == "--player" && a + 1 < argc) {
      players.emplace_back(argv[++a]);
    } else if (arg == "--applet" && a + 1 < argc) {
      applet = argv[++a];
    } else {
      std::fprintf(stderr,
                   "usage: startup_bench [--runs N] [--player PATH]... "
                   "[--applet PATH]\n");
      return 2;
    }
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    std::fprintf(stderr, "startup_bench: no X server\n");
    return 2;
  }
  XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);

  struct Side {
    std::string name;
    std::vector<std::string> args;
    std::vector<double> mapped, ended, cpu;
    unsigned width = 0, height = 0;
  };
  if (players.empty()) players.emplace_back(STARTUP_BENCH_PLAYER);
  std::vector<Side> sides = {{"xlib", {STARTUP_BENCH_REFERENCE}, {}, {}, {}}};
  for (size_t p = 0; p < players.size(); ++p)
    sides.push_back(
        {players.size() == 1 ? "player" : "player" + std::to_string(p + 1), {players[p], applet}, {}, {}, {}});
  for (int r = 0; r < runs; ++r) {
    for (Side& side : sides) {
      const Timing t = Measure(dpy, side.args);
      if (!std::isfinite(t.mapped)) {
        std::fprintf(stderr, "startup_bench: %s mapped no window or failed\n", side.name.c_str());
        return 1;
      }
      side.mapped.push_back(t.mapped);
      side.ended.push_back(t.ended);
      side.cpu.push_back(t.cpu);
      side.width = t.width;
      side.height = t.height;
    }
  }
  std::printf("%-8s %9s %14s %14s %14s %14s %14s\n", "program", "window", "mapped best", "mapped median", "ended best",
              "ended median", "cpu best");
  for (const Side& side : sides)
    std::printf("%-8s %4ux%-4u %11.2f ms %11.2f ms %11.2f ms %11.2f ms %11.2f ms\n", side.name.c_str(), side.width,
                side.height, Best(side.mapped) * 1e3, Median(side.mapped) * 1e3, Best(side.ended) * 1e3,
                Median(side.ended) * 1e3, Best(side.cpu) * 1e3);
  const Side& x = sides[0];
  for (size_t i = 1; i < sides.size(); ++i) {
    const Side& p = sides[i];
    std::printf("%-8s %9s %14.2f %14.2f %14.2f %14.2f %14.2f\n", "ratio", p.name.c_str(),
                Best(p.mapped) / Best(x.mapped), Median(p.mapped) / Median(x.mapped), Best(p.ended) / Best(x.ended),
                Median(p.ended) / Median(x.ended), Best(p.cpu) / Best(x.cpu));
  }
  XCloseDisplay(dpy);
  return 0;
}
