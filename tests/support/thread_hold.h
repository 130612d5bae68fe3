// Holds one thread of another process stopped while the rest of that
// process runs on, as a busy machine may keep a single thread from running
// for a while: the thread (found by the name the kernel keeps for it under
// /proc/PID/task) is seized with ptrace and interrupted, and runs again
// once released. The kernel takes every ptrace call on a thread only from
// the thread that seized it, so one thread of the hold's own makes them
// all; Hold and Release only ask it to.
#pragma once

#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "support/run_delays.h"

namespace ov::test {

// The thread of `pid` named `name`, 0 for none.
inline pid_t ThreadNamed(pid_t pid, const std::string& name) {
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm == name) return static_cast<pid_t>(std::atol(task.path().filename().c_str()));
  }
  return 0;
}

class ThreadHold {
 public:
  ThreadHold() : worker_([this] { Work(); }) {}
  ~ThreadHold() {
    {
      std::lock_guard hold(lock_);
      quit_ = true;
    }
    wake_.notify_all();
    worker_.join();
  }
  ThreadHold(const ThreadHold&) = delete;
  ThreadHold& operator=(const ThreadHold&) = delete;

  // The thread `name` of `pid` stops as soon as it can, for `longest`
  // seconds at most: a thread stopped while it holds a lock that the rest
  // of the process then waits for must not keep it waiting for ever.
  void Hold(pid_t pid, const std::string& name, double longest = 2.0) {
    {
      std::lock_guard hold(lock_);
      pid_ = pid;
      name_ = name;
      hold_ = true;
      release_at_ = MonotonicNow() + longest;
    }
    wake_.notify_all();
  }
  // It runs again `after` seconds from now (not later than it would).
  void Release(double after) {
    {
      std::lock_guard hold(lock_);
      release_at_ = std::min(release_at_, MonotonicNow() + after);
    }
    wake_.notify_all();
  }
  // Whether it was held stopped, and when it ran again (0: not yet).
  bool WasHeld() const { return held_.load(); }
  // Whether the system refuses this process the ptrace calls.
  bool Refused() const { return refused_.load(); }
  double ReleasedAt() const { return released_at_.load(); }

 private:
  void Work() {
    pid_t tid = 0;
    std::unique_lock hold(lock_);
    for (;;) {
      if (tid == 0 && hold_ && !quit_) {
        hold_ = false;
        tid = ThreadNamed(pid_, name_);
        const bool seized = tid != 0 && ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) == 0;
        if (tid != 0 && !seized && errno == EPERM) refused_.store(true);
        if (seized) {
          int status = 0;
          if (ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) == 0 && waitpid(tid, &status, __WALL) == tid &&
              WIFSTOPPED(status)) {
            held_.store(true);
          }
        } else {
          tid = 0;
        }
      }
      if (tid != 0 && (quit_ || MonotonicNow() >= release_at_)) {
        ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
        released_at_.store(MonotonicNow());
        tid = 0;
      }
      if (quit_) return;
      if (tid != 0) {
        wake_.wait_for(hold, std::chrono::duration<double>(std::max(0.0, release_at_ - MonotonicNow())));
      } else {
        wake_.wait(hold);
      }
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  pid_t pid_ = 0;
  std::string name_;
  bool hold_ = false;
  bool quit_ = false;
  double release_at_ = 0;  // with a thread held
  std::atomic<bool> held_{false};
  std::atomic<bool> refused_{false};
  std::atomic<double> released_at_{0};
  std::thread worker_;
};

}  // namespace ov::test
