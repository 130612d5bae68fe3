// How long the threads of a process waited for a processor while they
// could run: the kernel counts each thread's waits in its run queue
// (/proc/PID/task/TID/schedstat, the second field, in nanoseconds). A busy
// machine keeps a player's threads, its X server and its sound server from
// running without any fault of theirs, and a sleeping probe of the test's
// own does not see how long: a time limit in a test comes from these waits.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ov::test {

// Seconds on the monotonic clock.
inline double MonotonicNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A wait: when it ended (the thread ran again), and how long it was.
using NotedWaits = std::vector<std::pair<double, double>>;

class RunDelays {
 public:
  explicit RunDelays(pid_t pid) : task_dir_("/proc/" + std::to_string(pid) + "/task") {}
  // Notes in `out` each thread's wait of more than a millisecond since the
  // last look: by the time noted it ran again.
  void Look(NotedWaits& out) {
    DIR* dir = opendir(task_dir_.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const std::string path = task_dir_ + "/" + entry->d_name + "/schedstat";
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      char text[128];
      const ssize_t n = read(fd, text, sizeof text - 1);
      close(fd);
      if (n <= 0) continue;
      text[n] = '\0';
      unsigned long long running = 0, waiting = 0;
      if (std::sscanf(text, "%llu %llu", &running, &waiting) != 2) continue;
      const auto [last, fresh] = waited_.emplace(std::atol(entry->d_name), waiting);
      if (fresh) continue;
      const double waited = static_cast<double>(waiting - last->second) / 1e9;
      last->second = waiting;
      if (waited > 0.001) out.emplace_back(MonotonicNow(), waited);
    }
    closedir(dir);
  }

 private:
  std::string task_dir_;
  std::map<long, unsigned long long> waited_;
};

// How long, from `from` to `to`, the noted waits cover, each overlap
// counted once; waits under 2 ms (the scheduler's ordinary delays) are none.
inline double StalledTime(std::initializer_list<const NotedWaits*> noted, double from, double to) {
  std::vector<std::pair<double, double>> stretches;
  for (const NotedWaits* waits : noted) {
    for (const auto& [at, by] : *waits) {
      if (by < 0.002) continue;
      const double begin = std::max(from, at - by), end = std::min(to, at);
      if (end > begin) stretches.emplace_back(begin, end);
    }
  }
  std::sort(stretches.begin(), stretches.end());
  double stalled = 0, reached = from;
  for (const auto& [begin, end] : stretches) {
    if (end <= reached) continue;
    stalled += end - std::max(begin, reached);
    reached = end;
  }
  return stalled;
}

// Looks at the waits of a process's threads every millisecond, on a thread
// of its own, for as long as it lives.
class WaitWatch {
 public:
  explicit WaitWatch(pid_t pid) : delays_(pid), thread_([this] {
    while (!stop_.load()) {
      {
        std::lock_guard hold(lock_);
        delays_.Look(waits_);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }) {}
  ~WaitWatch() {
    stop_.store(true);
    thread_.join();
  }
  WaitWatch(const WaitWatch&) = delete;
  WaitWatch& operator=(const WaitWatch&) = delete;
  // How long, from `from` to `to` (MonotonicNow), the threads waited.
  double Stalled(double from, double to) {
    std::lock_guard hold(lock_);
    return StalledTime({&waits_}, from, to);
  }

 private:
  std::mutex lock_;
  RunDelays delays_;
  NotedWaits waits_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace ov::test
