// The cost of the line hook on the interpreter benchmarks run by the
// player: each script as it is (events on), with the line hook switched off
// (DisableLineHook), and with the 20 ms poll interval of a network handler
// running (the hook then makes a pass of the event loop fifty times a
// second). The three are run interleaved, N times each; printed are the
// best wall-clock and processor times and the ratios to the run without
// the hook, and their geometric means.
//
//   line_hook_cost [--runs N] [NAME...]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/timed_run.h"

namespace {

const char* const kScripts[] = {"fib", "numeric_loop", "table_int_keys", "table_string_keys",
                                "string_building", "method_calls", "closures"};
const char* const kVariants[] = {"off", "on", "polled"};

struct Best {
  double wall = INFINITY;
  double cpu = INFINITY;
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  std::vector<std::string> names;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--runs" && a + 1 < argc) {
      runs = std::atoi(argv[++a]);
    } else if (!arg.empty() && arg[0] != '-') {
      names.push_back(arg);
    } else {
      std::fprintf(stderr, "usage: line_hook_cost [--runs N] [NAME...]\n");
      return 2;
    }
  }
  if (names.empty()) names.assign(std::begin(kScripts), std::end(kScripts));
  if (runs < 1) runs = 1;
  std::printf("%-18s %9s %9s %9s %7s %7s   %9s %9s %9s %7s %7s\n", "script", "off (s)", "on (s)", "polled", "on/off",
              "pol/off", "off cpu", "on cpu", "pol cpu", "on/off", "pol/off");
  double logs[4] = {0, 0, 0, 0};
  int failures = 0;
  for (const std::string& name : names) {
    Best best[3];
    bool ok = true;
    for (int r = 0; r < runs && ok; ++r) {
      for (int v = 0; v < 3 && ok; ++v) {
        const std::string applet = std::string(LINE_HOOK_APPLETS) + "/" + name + "_" + kVariants[v] + ".ova";
        const ov::bench::Run run = ov::bench::Execute({LINE_HOOK_PLAYER, "-QUIET", applet});
        ok = run.ok;
        best[v].wall = std::min(best[v].wall, run.seconds);
        best[v].cpu = std::min(best[v].cpu, run.cpu_seconds);
      }
    }
    if (!ok) {
      std::printf("%-18s failed\n", name.c_str());
      ++failures;
      continue;
    }
    const double ratios[4] = {best[1].wall / best[0].wall, best[2].wall / best[0].wall, best[1].cpu / best[0].cpu,
                              best[2].cpu / best[0].cpu};
    for (int i = 0; i < 4; ++i) logs[i] += std::log(ratios[i]);
    std::printf("%-18s %9.4f %9.4f %9.4f %7.3f %7.3f   %9.4f %9.4f %9.4f %7.3f %7.3f\n", name.c_str(), best[0].wall,
                best[1].wall, best[2].wall, ratios[0], ratios[1], best[0].cpu, best[1].cpu, best[2].cpu, ratios[2],
                ratios[3]);
  }
  const int measured = static_cast<int>(names.size()) - failures;
  if (measured > 0) {
    std::printf("%-18s %9s %9s %9s %7.3f %7.3f   %9s %9s %9s %7.3f %7.3f\n", "geomean", "", "", "",
                std::exp(logs[0] / measured), std::exp(logs[1] / measured), "", "", "", std::exp(logs[2] / measured),
                std::exp(logs[3] / measured));
  }
  return failures == 0 ? 0 : 1;
}
