/*
 * Wraps the environment calls and starts other programs. OSExecute picks one of three routes:
 * documents go to "xdg-open", waited-for programs go through the shell, and the rest are split by
 * OSSplitArguments and started by OSSpawnProgram. Children nobody waits for are kept in a shared
 * list under a mutex, and each OSExecute call first collects those that have ended.
 */
#include "os/os_programs.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "os/os_memory.h"
#include "os/os_paths.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

constexpr size_t kMaxArguments = 127;

// Children started without waiting are reaped on later starts, so they do
// not linger as zombies while the player runs.
std::mutex children_lock;
std::vector<pid_t> children;

void ReapFinishedChildren() {
  std::lock_guard<std::mutex> hold(children_lock);
  // With WNOHANG, 0 means the child is still running. A process id (just reaped) or -1 (nothing
  // left to wait for) both drop the entry.
  std::erase_if(children, [](pid_t child) { return waitpid(child, nullptr, WNOHANG) != 0; });
}

bool IsDocument(const std::string& path) {
  const char* file_part = GetFilePart(path.c_str());
  if (std::strchr(file_part, '.') == nullptr) return false;
  // The ending is compared without regard to case, so "SETUP.EXE" is a program too.
  return path.size() <= 5 || strcasecmp(path.c_str() + path.size() - 4, ".exe") != 0;
}

}  // namespace

char* OSGetEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return nullptr;
  size_t length = std::strlen(value) + 1;
  // Copied because a later setenv or unsetenv may invalidate the text getenv returned.
  auto* copy = static_cast<char*>(OSAlloc(length, 0));
  if (copy != nullptr) std::memcpy(copy, value, length);
  return copy;
}

int32_t OSSetEnv(const char* name, const char* value) {
  return setenv(name, value, 1) == 0 ? 0 : ERR_SETENV;
}

int32_t OSUnsetEnv(const char* name) { return unsetenv(name) == 0 ? 0 : ERR_UNSETENV; }

int32_t OSSplitArguments(const char* text, std::vector<std::string>* arguments, std::string* output_file) {
  arguments->clear();
  output_file->clear();
  bool output_next = false;
  const char* p = text == nullptr ? "" : text;
  for (;;) {
    while (*p == ' ') ++p;
    if (*p == '\0') break;
    std::string token;
    // A quote counts only at the start of a token: a"b is one token holding the quote, while "a"b
    // yields the two tokens a and b.
    bool quoted = *p == '"';
    if (quoted) {
      const char* close = std::strchr(p + 1, '"');
      if (close == nullptr) return ERR_WRONGUSAGE;
      token.assign(p + 1, close);
      p = close + 1;
    } else {
      const char* end = std::strchr(p, ' ');
      if (end == nullptr) end = p + std::strlen(p);
      token.assign(p, end);
      p = end;
    }
    if (output_next) {
      *output_file = token;
      output_next = false;
    } else if (!quoted && token == ">") {
      // Only an unquoted ">" redirects; in quotes it is passed on as an ordinary argument.
      output_next = true;
    } else if (!quoted && token[0] == '>') {
      *output_file = token.substr(1);
    } else {
      if (arguments->size() == kMaxArguments) return ERR_WRONGUSAGE;
      arguments->push_back(std::move(token));
    }
  }
  // A text that ends right after a lone ">" still has this flag set.
  return output_next ? ERR_WRONGUSAGE : 0;
}

pid_t OSSpawnProgram(const std::vector<std::string>& argv, const std::string& output_file, bool wait,
                     int* status) {
  if (argv.empty()) return -1;
  // Built before fork, since the child of a multithreaded process should not allocate memory. The
  // pointers borrow from argv, and execvp needs the closing null.
  std::vector<char*> vector;
  vector.reserve(argv.size() + 1);
  for (const std::string& argument : argv) vector.push_back(const_cast<char*>(argument.c_str()));
  vector.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    if (!output_file.empty()) {
      int output = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // _exit skips the exit handlers and the buffered output that the child inherited from the
      // player.
      if (output == -1) _exit(127);
      dup2(output, STDOUT_FILENO);
      dup2(output, STDERR_FILENO);
      // If open returned 1 or 2, the descriptor is itself one of the two streams, and closing it
      // would undo the redirection.
      if (output > STDERR_FILENO) close(output);
    }
    execvp(vector[0], vector.data());
    _exit(127);
  }
  if (child == -1) return -1;
  if (wait) {
    int result = 0;
    // A signal can interrupt the wait before the child has ended, so it is tried again.
    while (waitpid(child, &result, 0) == -1 && errno == EINTR) {
    }
    if (status != nullptr) *status = result;
  } else {
    std::lock_guard<std::mutex> hold(children_lock);
    children.push_back(child);
  }
  return child;
}

int32_t OSExecute(const char* program, const char* arguments, int do_not_wait) {
  ReapFinishedChildren();
  char normalised[kPathBufferSize];
  std::string path = OSNormalizePath(program, normalised);
  if (IsDocument(path)) {
    // A document is one argument, whatever characters its name holds.
    int status = 0;
    return OSSpawnProgram({"xdg-open", path}, "", do_not_wait == 0, &status) == -1 ? ERR_MEM : 0;
  }
  if (do_not_wait == 0) {
    std::string line = path;
    if (arguments != nullptr) line += std::string(" ") + arguments;
    int ignored = std::system(line.c_str());
    (void)ignored;
    // The shell's result is dropped, so 0 on this route does not tell whether the program ran or
    // succeeded.
    return 0;
  }
  std::vector<std::string> argv;
  std::string output_file;
  int32_t error = OSSplitArguments(arguments, &argv, &output_file);
  if (error != 0) return error;
  // The program name goes in after splitting and so does not count towards the argument limit.
  argv.insert(argv.begin(), path);
  return OSSpawnProgram(argv, output_file, false, nullptr) == -1 ? ERR_MEM : 0;
}

}  // namespace ov
