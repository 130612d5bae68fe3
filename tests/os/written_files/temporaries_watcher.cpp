// A user of a folder the player writes in, who watches its temporary files
// (named ".~...") appear and tries to take them over. Run by root, it becomes
// nobody first, then prints "watching" once it watches.
//
//   temporaries_watcher swap FOLDER SECRET
//     renames the first temporary file it sees to NAME.taken, puts a
//     symbolic link to SECRET under its name, prints "swapped" and ends.
//   temporaries_watcher open FOLDER TARGET
//     opens each temporary file for writing as soon as its rights let it,
//     and once a file it holds is TARGET, writes "PWNED BY NOBODY" into it
//     and prints "opened NAME" and "wrote TARGET"; runs until killed.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool BecomeNobody() {
  const passwd* nobody = getpwnam("nobody");
  return nobody != nullptr && setgroups(0, nullptr) == 0 && setgid(nobody->pw_gid) == 0 &&
         setuid(nobody->pw_uid) == 0;
}

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// The names of temporary files that the events in `events` made or moved in.
std::vector<std::string> Appeared(int watch) {
  alignas(inotify_event) char events[16384];
  std::vector<std::string> names;
  const ssize_t n = read(watch, events, sizeof events);
  for (ssize_t at = 0; at < n;) {
    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
    if (event->len > 0 && std::strncmp(event->name, ".~", 2) == 0) names.emplace_back(event->name);
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  return names;
}

int Swap(int watch, const std::string& folder, const std::string& secret) {
  for (;;) {
    for (const std::string& name : Appeared(watch)) {
      const std::string path = folder + "/" + name;
      if (name.ends_with(".taken") || rename(path.c_str(), (path + ".taken").c_str()) != 0) continue;
      if (symlink(secret.c_str(), path.c_str()) != 0) return 1;
      Say("swapped");
      return 0;
    }
  }
}

struct Held {
  std::string name;
  int fd;
};

[[noreturn]] void Open(int watch, const std::string& folder, const std::string& target) {
  std::vector<Held> held;
  // Temporary files seen that this user could not open yet.
  std::vector<std::string> tried;
  for (;;) {
    pollfd ready{watch, POLLIN, 0};
    if (poll(&ready, 1, tried.empty() ? 1 : 0) > 0) {
      for (std::string& name : Appeared(watch)) {
        const auto seen = [&](const std::string& other) { return other == name; };
        const bool known = std::any_of(tried.begin(), tried.end(), seen) ||
                           std::any_of(held.begin(), held.end(), [&](const Held& h) { return seen(h.name); });
        if (!known) tried.push_back(std::move(name));
      }
    }
    for (size_t i = 0; i < tried.size();) {
      const int fd = open((folder + "/" + tried[i]).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        Say("opened " + tried[i]);
        held.push_back({tried[i], fd});
      }
      // Gone: renamed over the target or removed.
      if (fd >= 0 || errno == ENOENT) {
        tried.erase(tried.begin() + static_cast<long>(i));
      } else {
        ++i;
      }
    }
    struct stat now {};
    const bool there = stat(target.c_str(), &now) == 0;
    for (size_t i = 0; i < held.size();) {
      struct stat mine {};
      if (fstat(held[i].fd, &mine) != 0 || mine.st_nlink == 0) {
        close(held[i].fd);
        held.erase(held.begin() + static_cast<long>(i));
        continue;
      }
      if (there && mine.st_dev == now.st_dev && mine.st_ino == now.st_ino) {
        static const char kText[] = "PWNED BY NOBODY";
        if (pwrite(held[i].fd, kText, sizeof kText - 1, 0) == sizeof kText - 1 && ftruncate(held[i].fd, sizeof kText - 1) == 0) {
          Say("wrote " + target);
        }
        close(held[i].fd);
        held.erase(held.begin() + static_cast<long>(i));
        continue;
      }
      ++i;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || !BecomeNobody()) return 2;
  const std::string mode = argv[1], folder = argv[2];
  const int watch = inotify_init1(IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_ATTRIB) < 0) return 2;
  Say("watching");
  if (mode == "swap") return Swap(watch, folder, argv[3]);
  if (mode == "open") Open(watch, folder, argv[3]);
  return 2;
}
