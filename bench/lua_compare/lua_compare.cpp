// Runs each program of this folder in the player (its compiled applet) and
// in the reference Lua 5.1 interpreter (its .lua twin), interleaved, five
// times each, and prints the best wall-clock time of each side, their ratio
// (player / lua5.1) and the geometric mean of the ratios; beside them the
// same for the processor time (user + system) of the runs, which a busy
// machine disturbs less. Both sides must print the same text, so the two
// programs are known to compute the same.
//
//   lua_compare [--player PATH] [--lua COMMAND] [--runs N] [NAME...]
//
// COMMAND is the reference interpreter with its options, split at spaces:
// `--lua "luajit -joff"` compares with LuaJIT's interpreter.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>

#include "support/timed_run.h"

namespace {

const char* const kPrograms[] = {"closures", "fib", "loop", "strings", "tables"};

using ov::bench::Execute;
using ov::bench::Run;

}  // namespace

int main(int argc, char** argv) {
  std::string player = LUA_COMPARE_PLAYER;
  std::string lua = "lua5.1";
  int runs = 5;
  std::vector<std::string> names;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--player" && a + 1 < argc) {
      player = argv[++a];
    } else if (arg == "--lua" && a + 1 < argc) {
      lua = argv[++a];
    } else if (arg == "--runs" && a + 1 < argc) {
      runs = std::atoi(argv[++a]);
    } else if (!arg.empty() && arg[0] != '-') {
      names.push_back(arg);
    } else {
      std::fprintf(stderr, "usage: lua_compare [--player PATH] [--lua PATH] [--runs N] [NAME...]\n");
      return 2;
    }
  }
  if (names.empty()) names.assign(std::begin(kPrograms), std::end(kPrograms));
  if (runs < 1) runs = 1;
  std::vector<std::string> lua_command;
  for (size_t at = 0; at < lua.size();) {
    const size_t end = std::min(lua.find(' ', at), lua.size());
    if (end > at) lua_command.push_back(lua.substr(at, end - at));
    at = end + 1;
  }
  if (lua_command.empty()) lua_command.push_back("lua5.1");
  std::vector<std::string> probe = lua_command;
  probe.insert(probe.end(), {"-e", ""});
  if (!Execute(probe).ok) {
    std::fprintf(stderr, "lua_compare: cannot run %s (bench/setup installs lua5.1)\n", lua.c_str());
    return 2;
  }

  const std::string reference = lua_command[0];
  std::printf("%-10s %12s %12s %8s   %12s %12s %8s\n", "program", "player (s)", (reference + " (s)").c_str(), "ratio",
              "player cpu", (reference + " cpu").c_str(), "ratio");
  double log_sum = 0, cpu_log_sum = 0;
  int failures = 0;
  for (const std::string& name : names) {
    const std::vector<std::string> player_args = {player, "-QUIET", std::string(LUA_COMPARE_APPLETS) + "/" + name + ".ova"};
    std::vector<std::string> lua_args = lua_command;
    lua_args.push_back(std::string(LUA_COMPARE_SCRIPTS) + "/" + name + ".lua");
    double best_player = INFINITY, best_lua = INFINITY, cpu_player = INFINITY, cpu_lua = INFINITY;
    std::string player_out, lua_out;
    bool ok = true;
    for (int r = 0; r < runs && ok; ++r) {
      const Run p = Execute(player_args);
      const Run l = Execute(lua_args);
      ok = p.ok && l.ok;
      player_out = p.out;
      lua_out = l.out;
      best_player = std::min(best_player, p.seconds);
      best_lua = std::min(best_lua, l.seconds);
      cpu_player = std::min(cpu_player, p.cpu_seconds);
      cpu_lua = std::min(cpu_lua, l.cpu_seconds);
    }
    if (!ok || player_out != lua_out) {
      std::printf("%-10s failed: %s\n", name.c_str(),
                  !ok ? "a run ended with an error" : ("outputs differ: " + player_out + " / " + lua_out).c_str());
      ++failures;
      continue;
    }
    const double ratio = best_player / best_lua;
    const double cpu_ratio = cpu_player / cpu_lua;
    log_sum += std::log(ratio);
    cpu_log_sum += std::log(cpu_ratio);
    std::printf("%-10s %12.3f %12.3f %8.2f   %12.3f %12.3f %8.2f\n", name.c_str(), best_player, best_lua, ratio,
                cpu_player, cpu_lua, cpu_ratio);
  }
  const int measured = static_cast<int>(names.size()) - failures;
  if (measured > 0)
    std::printf("%-10s %12s %12s %8.2f   %12s %12s %8.2f\n", "geomean", "", "", std::exp(log_sum / measured), "", "",
                std::exp(cpu_log_sum / measured));
  return failures == 0 ? 0 : 1;
}
