// Downloads a 100 MiB file from nginx on 127.0.0.1 with DownloadFile and
// with curl, side by side, into files, and prints both rates (the median of
// several alternating runs) and their ratio.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "net/net_objects.h"
#include "net/network_group.h"
#include "netfixture/net_servers.h"
#include "runtime/char_table.h"
#include "vm/vm.h"

using namespace ov;
using Clock = std::chrono::steady_clock;

namespace {

// 104,857,600 bytes; RunPlayer expects the script function to report exactly this number.
constexpr size_t kSize = size_t{100} << 20;
// An odd count gives a true middle value: of seven sorted times, index 3 has three on either side.
constexpr int kRuns = 7;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Takes a copy, so sorting leaves the caller's list in run order. The list must not be empty.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Forks and waits for curl to exit, so its time includes starting the process.
bool RunCurl(const std::string& url, const std::string& out) {
  const pid_t pid = fork();
  if (pid == 0) {
    execlp("curl", "curl", "-s", "-o", out.c_str(), url.c_str(), static_cast<char*>(nullptr));
    // Reached only if execlp failed. _exit ends the child without running the parent's exit
    // handlers or flushing its copied output buffers.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Calls downloadfile(url, {file = out}) in the VM. The stack is emptied first, so the two results
// land at 1 and 2, and the second must equal kSize. If the call fails, index 2 is not read.
bool RunPlayer(VMState* L, const std::string& url, const std::string& out) {
  VMSetTop(L, 0);
  VMPushString(L, "downloadfile");
  VMRawGet(L, PSEUDO_GLOBALS);
  VMPushString(L, url.c_str());
  VMNewTable(L);
  VMPushString(L, "file");
  VMPushString(L, out.c_str());
  VMRawSet(L, -3);
  const bool ok = VMPCall(L, 2, 2, 0) == 0 && VMToNumber(L, 2) == static_cast<double>(kSize);
  VMSetTop(L, 0);
  return ok;
}

}  // namespace

int main() {
  testnet::PrivateDir dir("net-bench");
  testnet::NginxServer nginx(dir.path());
  if (!nginx.Start()) {
    std::fprintf(stderr, "nginx did not start\n");
    return 1;
  }
  testnet::WriteFile(nginx.www() + "/big.bin", testnet::PatternBytes(kSize, 11));
  const std::string url = nginx.url("/big.bin");
  const std::string out = dir / "out.bin";

  VMState* L = VMOpen();
  VMPushValue(L, PSEUDO_GLOBALS);
  OpenNetworkLib(L);
  VMSetTop(L, 0);

  std::vector<double> curl_times, player_times;
  // Taking turns spreads slow changes in machine load over both sides.
  for (int i = 0; i < kRuns; ++i) {
    auto start = Clock::now();
    if (!RunCurl(url, out)) {
      std::fprintf(stderr, "curl failed\n");
      return 1;
    }
    curl_times.push_back(Seconds(start));
    start = Clock::now();
    if (!RunPlayer(L, url, out)) {
      std::fprintf(stderr, "DownloadFile failed\n");
      return 1;
    }
    player_times.push_back(Seconds(start));
  }
  // Both sides write to the same path, so this checks the last DownloadFile run. The pattern is
  // made again from the same size and seed.
  const bool same = testnet::ReadFile(out) == testnet::PatternBytes(kSize, 11);
  NetShutdown(L);
  VMClose(L);
  const double mib = static_cast<double>(kSize) / (1 << 20);
  // A median of 0.5 s for 100 MiB gives 200 MiB/s.
  const double curl_rate = mib / Median(curl_times), player_rate = mib / Median(player_times);
  std::printf("100 MiB from nginx on 127.0.0.1, median of %d runs\n", kRuns);
  std::printf("curl          %8.1f MiB/s\n", curl_rate);
  std::printf("DownloadFile  %8.1f MiB/s\n", player_rate);
  std::printf("ratio         %8.2f (DownloadFile / curl)%s\n", player_rate / curl_rate, same ? "" : "  CONTENTS DIFFER");
  return same ? 0 : 1;
}
