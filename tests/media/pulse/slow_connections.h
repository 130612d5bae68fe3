// A sound server that takes each new client only after a while, as one on a
// busy machine does (a stream of the player's made anew there took up to
// 1.3 s to open, almost all of it its connection): clients of the socket
// `path` are relayed to the server's socket `server` once `delay` seconds
// have passed since they connected; what they send meanwhile waits, and
// from then on bytes go both ways at once.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace ov::test {

class SlowConnections {
 public:
  SlowConnections(const std::string& path, const std::string& server, double delay)
      : server_(server), delay_(delay) {
    listener_ = Socket(path, true);
    if (listener_ >= 0 && pipe(stop_) == 0) accepter_ = std::thread([this] { Accept(); });
  }
  ~SlowConnections() {
    if (stop_[1] >= 0) close(stop_[1]);
    if (accepter_.joinable()) accepter_.join();
    for (std::thread& relay : relays_) relay.join();
    if (stop_[0] >= 0) close(stop_[0]);
    if (listener_ >= 0) close(listener_);
  }
  SlowConnections(const SlowConnections&) = delete;
  SlowConnections& operator=(const SlowConnections&) = delete;
  bool Listening() const { return accepter_.joinable(); }

 private:
  // A socket bound to (or connected to) `path`, -1 on failure.
  static int Socket(const std::string& path, bool listen_there) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const auto* a = reinterpret_cast<const sockaddr*>(&address);
    const bool ok = fd >= 0 && (listen_there ? bind(fd, a, sizeof address) == 0 && listen(fd, 16) == 0
                                             : connect(fd, a, sizeof address) == 0);
    if (!ok && fd >= 0) close(fd);
    return ok ? fd : -1;
  }
  // Whether the test is done with the server: waits up to `ms` for it.
  bool Stopped(int ms) {
    pollfd stop{stop_[0], POLLIN, 0};
    return poll(&stop, 1, ms) > 0;
  }
  void Accept() {
    for (;;) {
      pollfd fds[2] = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 || fds[0].revents != 0) return;
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      relays_.emplace_back([this, client] { Relay(client); });
    }
  }
  void Relay(int client) {
    const int server = Stopped(static_cast<int>(delay_ * 1000)) ? -1 : Socket(server_, false);
    char buffer[65536];
    while (server >= 0) {
      pollfd fds[3] = {{stop_[0], POLLIN, 0}, {client, POLLIN, 0}, {server, POLLIN, 0}};
      if (poll(fds, 3, -1) < 0 || fds[0].revents != 0) break;
      bool open = true;
      for (const auto& [from, to] : {std::pair{1, server}, std::pair{2, client}}) {
        if (fds[from].revents == 0) continue;
        const ssize_t n = read(fds[from].fd, buffer, sizeof buffer);
        for (ssize_t sent = 0, w = 0; n > 0 && sent < n; sent += w) {
          w = send(to, buffer + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
          if (w <= 0) break;
        }
        if (n <= 0) open = false;
      }
      if (!open) break;
    }
    if (server >= 0) close(server);
    close(client);
  }

  std::string server_;
  double delay_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::thread accepter_;
  std::vector<std::thread> relays_;  // the accepting thread's
};

}  // namespace ov::test
