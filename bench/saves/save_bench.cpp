// Files saved again and again over themselves through the player, small and
// large, by the commands that write a whole file: SaveBrush of a picture of
// 64 x 64 and of 4096 x 4096 pixels as PNG and as BMP, StringToFile of 100
// bytes and of 100 MB, CopyFile of 1 KB and of 500 MB, SaveSample of a
// sound of ten minutes (44.1 kHz, 16-bit stereo, 106 MB). Each case runs in
// a fresh player, N times; printed are the median and the range of the
// script's own times (the first save, which makes the file, and a save
// over it after that) and the medians of the run's wall clock, processor
// time and page faults.
// With --baseline, another player (the code before a change, say) runs each
// case too, alternating with this one, in the same folder; it may be given
// several times, each player named by NAME= or else "baseline".
//
//   save_bench [--runs N] [--baseline [NAME=]PLAYER]... [--only TEXT] [--keep]
//
// The files go into a new folder below /var/tmp (on the disk, where /tmp
// may lie in memory), removed at the end unless --keep.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/player_cases.h"

namespace {

struct Case {
  std::string name;
  std::string kind;    // SAVE_BENCH_KIND
  int64_t size;        // SAVE_BENCH_SIZE; for a copy, the source's
  std::string format;  // SAVE_BENCH_FORMAT
  std::string source;  // SAVE_BENCH_SOURCE
  int count;           // SAVE_BENCH_COUNT
};

constexpr int64_t kMB = 1000000;

std::vector<Case> Cases() {
  return {
      {"png 64 SaveBrush", "brush", 64, "png", "", 500},
      {"bmp 64 SaveBrush", "brush", 64, "bmp", "", 500},
      {"png 4096 SaveBrush", "brush", 4096, "png", "", 3},
      {"bmp 4096 SaveBrush", "brush", 4096, "bmp", "", 6},
      {"100 B StringToFile", "string", 100, "", "", 1000},
      {"100 MB StringToFile", "string", 100 * kMB, "", "", 6},
      {"1 KB CopyFile", "copy", 1000, "", "1k.bin", 500},
      {"500 MB CopyFile", "copy", 500 * kMB, "", "500m.bin", 3},
      {"106 MB SaveSample", "sample", 0, "", "long.wav", 6},
  };
}

// A file of `size` bytes that no two blocks repeat exactly.
void MakeFile(const std::string& name, int64_t size, const std::string& head = "") {
  std::ofstream out(name, std::ios::binary);
  out << head;
  std::vector<char> block(1 << 20);
  uint64_t state = 0x9E3779B97F4A7C15u;
  for (int64_t left = size; left > 0;) {
    for (char& c : block) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      c = static_cast<char>(state >> 56);
    }
    const auto n = static_cast<std::streamsize>(std::min<int64_t>(left, static_cast<int64_t>(block.size())));
    out.write(block.data(), n);
    left -= n;
  }
}

// Ten minutes of 16-bit stereo sound at 44.1 kHz.
void MakeWave(const std::string& name) {
  const uint32_t data = 600u * 44100u * 4u;
  std::string head;
  const auto le = [&](uint32_t value, int count) {
    for (int i = 0; i < count; ++i) head += static_cast<char>(value >> (8 * i));
  };
  head += "RIFF";
  le(36 + data, 4);
  head += "WAVEfmt ";
  le(16, 4), le(1, 2), le(2, 2), le(44100, 4), le(44100 * 4, 4), le(4, 2), le(16, 2);
  head += "data";
  le(data, 4);
  MakeFile(name, data, head);
}

ov::bench::Run RunCase(const std::string& player, const Case& c) {
  setenv("SAVE_BENCH_KIND", c.kind.c_str(), 1);
  setenv("SAVE_BENCH_SIZE", std::to_string(c.size).c_str(), 1);
  setenv("SAVE_BENCH_FORMAT", c.format.c_str(), 1);
  setenv("SAVE_BENCH_SOURCE", c.source.c_str(), 1);
  setenv("SAVE_BENCH_COUNT", std::to_string(c.count).c_str(), 1);
  return ov::bench::Execute({player, "-QUIET", "-DEBUGDEVICE", "x", "repeated_saves.ova"});
}

}  // namespace

int main(int argc, char** argv) {
  ov::bench::PlayerOptions options;
  if (!ov::bench::ReadPlayerOptions(argc, argv, "save_bench", SAVE_BENCH_PLAYER, &options)) return 2;
  char folder[] = "/var/tmp/save_bench.XXXXXX";
  if (!mkdtemp(folder) || chdir(folder) != 0) {
    std::perror("save_bench");
    return 1;
  }
  // The player works in its applet's folder.
  std::filesystem::copy_file(SAVE_BENCH_APPLET, "repeated_saves.ova");
  const std::vector<Case> cases = Cases();
  std::vector<std::string> names;
  for (const Case& c : cases) {
    names.push_back(c.name);
    // The sources of the cases that run.
    if (c.source.empty() || c.name.find(options.only) == std::string::npos || std::filesystem::exists(c.source)) {
      continue;
    }
    if (c.kind == "sample") MakeWave(c.source);
    else MakeFile(c.source, c.size);
  }
  const int failures = ov::bench::CompareCases(options, names, "first save ms", "later saves ms/save",
                                               [&](const std::string& player, size_t c) { return RunCase(player, cases[c]); });
  if (options.keep) std::printf("files kept in %s\n", folder);
  else std::filesystem::remove_all(folder);
  return failures == 0 ? 0 : 1;
}
