// ovpeak MIB COMMAND [ARG...]: runs COMMAND and passes on its exit status;
// when the largest resident size that COMMAND or any process below it
// reached was above MIB mebibytes, says so on standard error and exits 1.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  char* end = nullptr;
  const long limit = argc >= 3 ? std::strtol(argv[1], &end, 10) : 0;
  if (argc < 3 || *end != '\0' || limit <= 0) {
    std::fprintf(stderr, "usage: ovpeak MIB COMMAND [ARG...]\n");
    return 2;
  }
  const pid_t child = fork();
  if (child < 0) {
    std::perror("ovpeak: fork");
    return 2;
  }
  if (child == 0) {
    execvp(argv[2], argv + 2);
    std::perror("ovpeak: exec");
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      std::perror("ovpeak: wait");
      return 2;
    }
  }
  // The children's figure is the largest of every process waited for below
  // this one, in kibibytes.
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const long peak = usage.ru_maxrss / 1024;
  if (peak > limit) {
    std::fprintf(stderr, "ovpeak: the resident size reached %ld MiB, more than %ld MiB\n", peak, limit);
    return 1;
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
