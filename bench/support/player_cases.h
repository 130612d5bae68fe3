// Cases of a benchmark run in fresh players, this build beside others (the
// code before a change, say), alternating between them on the same files.
// Each run of a case prints the time of its first operation and the time of
// one after it, in milliseconds; printed are their median and range and the
// medians of the run's wall clock, processor time and page faults.
//
//   TOOL [--runs N] [--baseline [NAME=]PLAYER]... [--only TEXT] [--keep]
//
// --only runs the cases whose name holds TEXT.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/timed_run.h"

namespace ov::bench {

struct PlayerOptions {
  int runs = 5;
  // Named players, this build first.
  std::vector<std::pair<std::string, std::string>> players;
  // Empty for every case.
  std::string only;
  // The files made for the cases stay.
  bool keep = false;
};

// Reads the options after this build's player; false (with the usage
// printed) for an unknown one.
inline bool ReadPlayerOptions(int argc, char** argv, const char* tool, const std::string& player,
                              PlayerOptions* options) {
  options->players = {{"this", player}};
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--runs" && a + 1 < argc) {
      options->runs = std::max(1, std::atoi(argv[++a]));
    } else if (arg == "--baseline" && a + 1 < argc) {
      const std::string given = argv[++a];
      const size_t named = given.find('=');
      if (named == std::string::npos) options->players.push_back({"baseline", given});
      else options->players.push_back({given.substr(0, named), given.substr(named + 1)});
    } else if (arg == "--only" && a + 1 < argc) {
      options->only = argv[++a];
    } else if (arg == "--keep") {
      options->keep = true;
    } else {
      std::fprintf(stderr, "usage: %s [--runs N] [--baseline [NAME=]PLAYER]... [--only TEXT] [--keep]\n", tool);
      return false;
    }
  }
  return true;
}

// The figures of one player on one case, one entry per run.
struct Figures {
  std::vector<double> first, later, wall, cpu, faults;
  bool failed = false;
};

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline std::string Spread(const std::vector<double>& v, const char* format) {
  if (v.empty()) return "-";
  char text[96];
  const auto [low, high] = std::minmax_element(v.begin(), v.end());
  const std::string f = std::string(format) + " (" + format + "-" + format + ")";
  std::snprintf(text, sizeof text, f.c_str(), Median(v), *low, *high);
  return text;
}

// Runs each case `runs` times in each player, alternating, and prints the
// figures under the heading of the first and the later operations. `run`
// runs case `index` in a player. Answers the count of cases a player failed.
inline int CompareCases(const PlayerOptions& options, const std::vector<std::string>& names, const char* first_heading,
                        const char* later_heading, const std::function<Run(const std::string&, size_t)>& run) {
  std::printf("%-18s %-9s %-20s %-24s %7s %7s %8s\n", "case", "player", first_heading, later_heading, "run s", "cpu s",
              "faults");
  int failures = 0;
  for (size_t c = 0; c < names.size(); ++c) {
    if (names[c].find(options.only) == std::string::npos) continue;
    std::vector<Figures> figures(options.players.size());
    for (int r = 0; r < options.runs; ++r) {
      for (size_t p = 0; p < options.players.size(); ++p) {
        Figures& f = figures[p];
        if (f.failed) continue;
        const Run done = run(options.players[p].second, c);
        std::istringstream out(done.out);
        double first = 0, later = 0;
        if (!done.ok || !(out >> first)) {
          f.failed = true;
          continue;
        }
        f.first.push_back(first);
        if (out >> later) f.later.push_back(later);
        f.wall.push_back(done.seconds);
        f.cpu.push_back(done.cpu_seconds);
        f.faults.push_back(static_cast<double>(done.minor_faults));
      }
    }
    for (size_t p = 0; p < options.players.size(); ++p) {
      const std::string& name = p == 0 ? names[c] : std::string();
      const Figures& f = figures[p];
      failures += f.failed;
      if (f.failed) {
        std::printf("%-18s %-9s failed\n", name.c_str(), options.players[p].first.c_str());
        continue;
      }
      std::printf("%-18s %-9s %-20s %-24s %7.2f %7.2f %8.0f\n", name.c_str(), options.players[p].first.c_str(),
                  Spread(f.first, "%.1f").c_str(), f.later.empty() ? "-" : Spread(f.later, "%.2f").c_str(),
                  Median(f.wall), Median(f.cpu), Median(f.faults));
    }
    std::fflush(stdout);
  }
  return failures;
}

}  // namespace ov::bench
