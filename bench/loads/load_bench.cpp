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
//   load_bench [--runs N] [--baseline [NAME=]PLAYER]... [--only TEXT] [--keep]
//
// The pictures are written by this player's savers into a new folder below
// /tmp, removed at the end unless --keep.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/player_cases.h"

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

}  // namespace

int main(int argc, char** argv) {
  ov::bench::PlayerOptions options;
  if (!ov::bench::ReadPlayerOptions(argc, argv, "load_bench", LOAD_BENCH_PLAYER, &options)) return 2;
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
  const std::vector<Case> cases = Cases();
  std::vector<std::string> names;
  for (const Case& c : cases) names.push_back(c.name);
  const int failures = ov::bench::CompareCases(options, names, "first load ms", "later loads ms/load",
                                               [&](const std::string& player, size_t c) { return RunCase(player, cases[c]); });
  if (options.keep) std::printf("pictures kept in %s\n", folder);
  else std::filesystem::remove_all(folder);
  return failures == 0 ? 0 : 1;
}
