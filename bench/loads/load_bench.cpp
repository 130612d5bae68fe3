// Ordinary pictures loaded and freed again and again through the player:
// the same 1024 x 1025 file 15 times as a brush from each format (PNG,
// JPEG, BMP, GIF, ILBM), the PNG 15 times by each other command that loads
// pictures, and 52 pictures from 160 x 160 to 1200 x 1000 loaded once each.
// Each case runs in a fresh player, N times; printed are the median and the
// range of the script's own times (the first load, and a load after it; for
// the 52 pictures, all their loads) and the medians of the run's wall
// clock, processor time and page faults.
// With --baseline, another player (the code before a change, say) runs each
// case too, alternating with this one, on the same files; it may be given
// several times, each player named by NAME= or else "baseline".
//
//   load_bench [--runs N] [--baseline [NAME=]PLAYER]... [--keep]
//
// The pictures are written by this player's savers into a new folder below
// /tmp, removed at the end unless --keep.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/timed_run.h"

namespace {

struct Case {
  std::string name;
  std::string applet;  // in LOAD_BENCH_APPLETS
  std::string file;    // LOAD_BENCH_FILE
  std::string loader;  // LOAD_BENCH_LOADER
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const char* format : {"png", "jpg", "bmp", "gif", "iff"})
    cases.push_back({std::string(format) + " LoadBrush", "repeated_loads", std::string("repeat.") + format, "brush"});
  for (const char* loader : {"scaled", "bgpic", "anim", "animdisk", "sprite"})
    cases.push_back({std::string("png ") + loader, "repeated_loads", "repeat.png", loader});
  cases.push_back({"52 pictures once", "mixed_loads", "", ""});
  return cases;
}

std::string AppletPath(const std::string& name) { return std::string(LOAD_BENCH_APPLETS) + "/" + name + ".ova"; }

ov::bench::Run RunCase(const std::string& player, const Case& c) {
  setenv("LOAD_BENCH_FILE", c.file.c_str(), 1);
  setenv("LOAD_BENCH_LOADER", c.loader.c_str(), 1);
  setenv("LOAD_BENCH_COUNT", "15", 1);
  return ov::bench::Execute({player, "-QUIET", "-DEBUGDEVICE", "x", AppletPath(c.applet)});
}

// The figures of one player on one case, one entry per run.
struct Figures {
  std::vector<double> first, later, wall, cpu, faults;
  bool failed = false;
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Spread(const std::vector<double>& v, const char* format) {
  if (v.empty()) return "-";
  char text[96];
  const auto [low, high] = std::minmax_element(v.begin(), v.end());
  const std::string f = std::string(format) + " (" + format + "-" + format + ")";
  std::snprintf(text, sizeof text, f.c_str(), Median(v), *low, *high);
  return text;
}

void Print(const std::string& name, const std::string& player, const Figures& f) {
  if (f.failed) {
    std::printf("%-18s %-9s failed\n", name.c_str(), player.c_str());
    return;
  }
  std::printf("%-18s %-9s %-20s %-24s %7.2f %7.2f %8.0f\n", name.c_str(), player.c_str(),
              Spread(f.first, "%.0f").c_str(), f.later.empty() ? "-" : Spread(f.later, "%.1f").c_str(), Median(f.wall),
              Median(f.cpu), Median(f.faults));
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::vector<std::pair<std::string, std::string>> players = {{"this", LOAD_BENCH_PLAYER}};
  bool keep = false;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--runs" && a + 1 < argc) runs = std::max(1, std::atoi(argv[++a]));
    else if (arg == "--baseline" && a + 1 < argc) {
      const std::string given = argv[++a];
      const size_t named = given.find('=');
      if (named == std::string::npos) players.push_back({"baseline", given});
      else players.push_back({given.substr(0, named), given.substr(named + 1)});
    }
    else if (arg == "--keep") keep = true;
    else {
      std::fprintf(stderr, "usage: load_bench [--runs N] [--baseline [NAME=]PLAYER]... [--keep]\n");
      return 2;
    }
  }
  char folder[] = "/tmp/load_bench.XXXXXX";
  if (!mkdtemp(folder) || chdir(folder) != 0) {
    std::perror("load_bench");
    return 1;
  }
  const ov::bench::Run made = ov::bench::Execute({LOAD_BENCH_PLAYER, "-QUIET", AppletPath("make_pictures")});
  if (!made.ok) {
    std::fprintf(stderr, "load_bench: the pictures could not be made in %s\n", folder);
    return 1;
  }
  std::printf("%-18s %-9s %-20s %-24s %7s %7s %8s\n", "case", "player", "first load ms", "later loads ms/load",
              "run s", "cpu s", "faults");
  int failures = 0;
  for (const Case& c : Cases()) {
    std::vector<Figures> figures(players.size());
    for (int r = 0; r < runs; ++r) {
      for (size_t p = 0; p < players.size(); ++p) {
        Figures& f = figures[p];
        if (f.failed) continue;
        const ov::bench::Run run = RunCase(players[p].second, c);
        std::istringstream out(run.out);
        double first = 0, later = 0;
        if (!run.ok || !(out >> first)) {
          f.failed = true;
          continue;
        }
        f.first.push_back(first);
        if (out >> later) f.later.push_back(later);
        f.wall.push_back(run.seconds);
        f.cpu.push_back(run.cpu_seconds);
        f.faults.push_back(static_cast<double>(run.minor_faults));
      }
    }
    for (size_t p = 0; p < players.size(); ++p) {
      Print(p == 0 ? c.name : "", players[p].first, figures[p]);
      failures += figures[p].failed;
    }
  }
  if (keep) std::printf("pictures kept in %s\n", folder);
  else std::filesystem::remove_all(folder);
  return failures == 0 ? 0 : 1;
}
