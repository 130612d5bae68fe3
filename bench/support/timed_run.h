// A program run as a benchmark tool times it: fork, exec with standard
// input empty, standard output collected, wall clock from the fork to the
// end of the wait, the processor time and the page faults of the child.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace ov::bench {

struct Run {
  bool ok = false;
  double seconds = 0;      // wall clock
  double cpu_seconds = 0;  // user + system
  long minor_faults = 0;   // pages the system gave the child on first touch
  std::string out;
};

inline double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Starts the program with its arguments, standard input empty and standard
// output into `out` (closed in the parent by the caller); the child's pid,
// or -1.
inline pid_t Start(const std::vector<std::string>& args, int out, int other_end = -1) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    if (other_end >= 0) close(other_end);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Waits for the program started at `start` and fills in its times and
// whether it ended well.
inline void Finish(pid_t pid, double start, Run* run) {
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run->seconds = Now() - start;
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  run->cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run->minor_faults = usage.ru_minflt;
  run->ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the program with its arguments, standard input empty, and times it
// from the fork to the end of the wait.
inline Run Execute(const std::vector<std::string>& args) {
  Run run;
  int out[2];
  if (pipe(out) != 0) return run;
  const double start = Now();
  const pid_t pid = Start(args, out[1], out[0]);
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return run;
  }
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  Finish(pid, start, &run);
  return run;
}

}  // namespace ov::bench
