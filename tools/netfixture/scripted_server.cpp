/*
 * Plays the server side of TCP and UDP conversations inside the test process, including replies
 * that stop short, stall or contradict themselves. PeerConnection buffers what a client sends and
 * hands it out as lines or blocks. ScriptedServer runs one script per connection, one after
 * another, while SessionServer gives each connection its own thread and is the base of the line
 * and FTP servers. The server threads poll with short timeouts so that they notice stop_, and each
 * destructor sets that flag, joins its threads and only then closes the socket they use.
 */
#include "netfixture/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <map>
#include <sstream>

#include "netfixture/net_servers.h"

namespace ov::testnet {

namespace {

// False means a timeout or a failed poll. A hang-up counts as readable, so the caller's next recv
// or accept reports it.
bool Readable(int fd, double seconds) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, static_cast<int>(seconds * 1000)) > 0;
}

bool SendAllBytes(int fd, const char* data, size_t size) {
  while (size > 0) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
    // departed client into an error instead of a SIGPIPE that would end the process.
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

PeerConnection::~PeerConnection() { Close(); }

// Resetting fd_ makes a second call harmless, as when the destructor follows an explicit Close.
void PeerConnection::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// Adds one chunk to pending_. False covers five seconds of silence, an orderly close and an error
// alike, so callers cannot tell them apart.
bool PeerConnection::Fill() {
  if (fd_ < 0 || !Readable(fd_, 5)) return false;
  char buffer[16384];
  const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
  if (n <= 0) return false;
  pending_.append(buffer, static_cast<size_t>(n));
  return true;
}

// A line may arrive in several chunks, and one chunk may hold several lines; what follows the
// newline stays in pending_ for the next call. "abc\r\n" gives "abc". On failure an unfinished
// line also stays there, where ReadToEnd can still fetch it.
bool PeerConnection::ReadLine(std::string* line) {
  for (;;) {
    const size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      *line = pending_.substr(0, end);
      if (!line->empty() && line->back() == '\r') line->pop_back();
      pending_.erase(0, end + 1);
      return true;
    }
    if (!Fill()) return false;
  }
}

// When the peer stops before n bytes have come, nothing is consumed and *out is untouched.
bool PeerConnection::ReadBytes(size_t n, std::string* out) {
  while (pending_.size() < n) {
    if (!Fill()) return false;
  }
  *out = pending_.substr(0, n);
  pending_.erase(0, n);
  return true;
}

// Ends when the peer closes, or after five seconds in which nothing arrives.
std::string PeerConnection::ReadToEnd() {
  while (Fill()) {
  }
  std::string all;
  all.swap(pending_);
  return all;
}

bool PeerConnection::Send(const std::string& bytes) { return fd_ >= 0 && SendAllBytes(fd_, bytes.data(), bytes.size()); }

// Port 0 lets the kernel choose, and bound_port, which may be null, receives the result. The
// caller owns the returned descriptor; -1 means that bind or listen failed.
int ListenLoopback(const char* address_text, int port, int* bound_port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  inet_aton(address_text, &address.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  if (bound_port) *bound_port = ntohs(address.sin_port);
  return fd;
}

int AcceptWithin(int listening, double seconds) {
  if (!Readable(listening, seconds)) return -1;
  return accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
}

ScriptedServer::ScriptedServer(std::vector<Script> scripts) : scripts_(std::move(scripts)) {
  // Listening starts before the thread does, so port() is valid when the constructor returns and
  // early clients wait in the queue.
  listening_ = ListenLoopback("127.0.0.1", 0, &port_);
  thread_ = std::thread([this] { Run(); });
}

ScriptedServer::~ScriptedServer() {
  stop_ = true;
  // The thread uses listening_ until it ends, so the join must come before the close. A script
  // still running is waited for.
  thread_.join();
  close(listening_);
}

void ScriptedServer::Run() {
  while (!stop_) {
    if (!Readable(listening_, 0.02)) continue;
    const int fd = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const size_t index = static_cast<size_t>(accepted_++);
    PeerConnection peer(fd);
    // The last script serves all further connections: with two scripts, connections 0, 1, 2 and 3
    // get scripts 0, 1, 1 and 1. The list must hold at least one.
    scripts_[index < scripts_.size() ? index : scripts_.size() - 1](peer);
    // Counted before peer goes out of scope, so WaitForScripts may return slightly before the
    // connection closes.
    ++completed_;
  }
}

// Waits about five seconds at most, in 500 steps of 10 ms. The count is the total since
// construction, not since the previous call.
bool ScriptedServer::WaitForScripts(int count) {
  for (int i = 0; i < 500 && completed_.load() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return completed_.load() >= count;
}

void ScriptedServer::Note(const std::string& text) {
  // Scripts run on the server's thread while the test reads from its own, so both sides take this
  // lock and notes() returns a copy.
  std::lock_guard<std::mutex> hold(notes_lock_);
  notes_.push_back(text);
}

std::vector<std::string> ScriptedServer::notes() {
  std::lock_guard<std::mutex> hold(notes_lock_);
  return notes_;
}

SessionServer::SessionServer(Session session) {
  listening_ = ListenLoopback("127.0.0.1", 0, &port_);
  thread_ = std::thread([this, session] {
    while (!stop_) {
      if (!Readable(listening_, 0.02)) continue;
      const int fd = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // The session function is copied into each thread. sessions_ needs no lock, because only the
      // accepting thread touches it until the destructor has joined that thread.
      sessions_.emplace_back([fd, session, this] {
        PeerConnection peer(fd);
        session(peer, stop_);
      });
    }
  });
}

SessionServer::~SessionServer() {
  stop_ = true;
  // Joining the accepting thread first ensures that sessions_ no longer grows during the loop
  // below. A session waiting for input sees stop_ only after a line arrives or Fill gives up.
  thread_.join();
  for (std::thread& session : sessions_) session.join();
  close(listening_);
}

namespace {

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Decodes only a percent sign with two hex digits after it: "%41" becomes "A", while "%4" at
    // the end stays as it is.
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The numbers after the words of a path of "word/number" pairs.
std::map<std::string, size_t> PathNumbers(const std::string& path) {
  // "/send/400/end/426" gives send = 400 and end = 426. A last word without a number is dropped.
  std::map<std::string, size_t> numbers;
  std::istringstream parts(path);
  std::string word, number;
  std::getline(parts, word, '/');  // before the leading "/"
  while (std::getline(parts, word, '/') && std::getline(parts, number, '/')) numbers[word] = std::stoul(number);
  return numbers;
}

// Answers an HTTP request as its path says (see LineServer).
void AnswerHttp(PeerConnection& peer, const std::string& request_line) {
  std::string line;
  // The headers are read up to the blank line even though they are not used, since closing a
  // socket with unread input can reset the connection and lose the reply.
  while (peer.ReadLine(&line) && !line.empty()) {
  }
  // For "GET /cut/10/4/0 HTTP/1.1" the path starts at 4 and the search from the right finds 15,
  // which leaves the 11 characters "/cut/10/4/0".
  const size_t from = request_line.find(' ') + 1;
  const std::string path = Unescape(request_line.substr(from, request_line.rfind(" HTTP/") - from));
  if (path.rfind("/raw/", 0) == 0) {
    // The unescaped rest of the path is the entire reply, status line included, so %0D%0A in the
    // request becomes a real line end.
    peer.Send(path.substr(5));
    return;
  }
  const bool stall = path.rfind("/stall/", 0) == 0;
  if (!stall && path.rfind("/cut/", 0) != 0) {
    peer.Send("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  // "/cut/10/4/0" announces 10 bytes, sends 4 and closes without delay. The third number is the
  // least time in milliseconds, counted from before the send, that the connection stays open.
  // Numbers left out remain 0.
  std::istringstream sizes(path.substr(stall ? 7 : 5));
  size_t length = 0, sent = 0, hold = 0;
  char slash = 0;
  sizes >> length >> slash >> sent >> slash >> hold;
  const auto started = std::chrono::steady_clock::now();
  peer.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" + PatternBytes(sent, 3));
  // A stall keeps the connection open after the partial body until the client leaves or stays
  // silent for five seconds.
  if (stall) peer.ReadToEnd();
  std::this_thread::sleep_until(started + std::chrono::milliseconds(hold));
}

// An unknown command gets no answer and the session goes on. Leaving the loop returns to the
// thread in SessionServer, whose PeerConnection then closes the socket.
void LineSession(PeerConnection& peer, const std::atomic<bool>& stop) {
  std::string line;
  while (!stop && peer.ReadLine(&line)) {
    if (line.rfind("ECHO ", 0) == 0) {
      peer.Send(line.substr(5) + "\r\n");
    } else if (line == "LINES") {
      // Mixes a CRLF and a bare LF ending on purpose, so a client's line reader meets both.
      peer.Send("abc\r\ndef\n");
    } else if (line == "BINARY") {
      std::string all(256, '\0');
      for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<char>(i);
      peer.Send(all);
    } else if (line.rfind("BYTES ", 0) == 0) {
      peer.Send(PatternBytes(std::stoul(line.substr(6)), 3));
    } else if (line == "PARTIAL") {
      // Sent without a line end while the connection stays open, so a client waiting for a full
      // line gets only these four characters.
      peer.Send("1234");
    } else if (line.rfind("SENDCLOSE ", 0) == 0) {
      peer.Send(line.substr(10));
      break;
    } else if (line == "CLOSE") {
      break;
    } else if (line.rfind("GET ", 0) == 0) {
      AnswerHttp(peer, line);
      break;
    }
  }
}

// Commands are matched in lower case only; "USER" would get the 502 reply.
void FtpSession(PeerConnection& peer, const std::atomic<bool>& stop) {
  int data_listener = -1;
  peer.Send("220 Scripted FTP server ready\r\n");
  std::string line;
  while (!stop && peer.ReadLine(&line)) {
    if (line.rfind("user ", 0) == 0) {
      peer.Send("331 Password please\r\n");
    } else if (line.rfind("pass ", 0) == 0) {
      peer.Send("230 Logged in\r\n");
    } else if (line == "pasv") {
      int port = 0;
      if (data_listener >= 0) close(data_listener);
      data_listener = ListenLoopback("127.0.0.1", 0, &port);
      // The port travels as two decimal bytes: 50000 is sent as 195,80, since 195 * 256 + 80 =
      // 50000.
      peer.Send("227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                std::to_string(port % 256) + ")\r\n");
    } else if (line.rfind("type ", 0) == 0) {
      peer.Send("200 Type set\r\n");
    } else if (line.rfind("retr ", 0) == 0) {
      // The path sets the transfer: "/announce/1000/send/400/end/426" promises 1000 bytes,
      // delivers 400 and finishes with reply 426. Without "send" the transfer is empty, and
      // without "end" the reply is 226.
      std::map<std::string, size_t> numbers = PathNumbers(line.substr(5));
      const std::string size = numbers.count("announce") ? " (" + std::to_string(numbers["announce"]) + " bytes)" : "";
      peer.Send("150 Opening BINARY mode data connection" + size + "\r\n");
      const int data_fd = data_listener >= 0 ? AcceptWithin(data_listener, 5) : -1;
      if (data_fd < 0) {
        peer.Send("425 No data connection\r\n");
        continue;
      }
      PeerConnection data(data_fd);
      data.Send(PatternBytes(numbers["send"], 3));
      // Closing the data connection marks the end of the file for the client, so it comes before
      // the final reply on the control connection.
      data.Close();
      const size_t end = numbers.count("end") ? numbers["end"] : 226;
      peer.Send(std::to_string(end) + (end == 226 ? " Transfer complete\r\n" : " Transfer aborted\r\n"));
    } else if (line == "quit") {
      peer.Send("221 Goodbye\r\n");
      break;
    } else {
      peer.Send("502 Command not implemented\r\n");
    }
  }
  if (data_listener >= 0) close(data_listener);
}

}  // namespace

LineServer::LineServer() : SessionServer(LineSession) {}

ScriptedFtpServer::ScriptedFtpServer() : SessionServer(FtpSession) {}

UdpEcho::UdpEcho() {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] {
    // A datagram longer than 9000 bytes is cut to this size before it is echoed.
    char buffer[9000];
    while (!stop_) {
      if (!Readable(fd_, 0.02)) continue;
      sockaddr_in sender{};
      socklen_t sender_length = sizeof sender;
      const ssize_t n = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &sender_length);
      // Zero is a valid length here: an empty datagram is answered with "echo:".
      if (n < 0) continue;
      const std::string datagram(buffer, static_cast<size_t>(n));
      auto send = [&](const std::string& reply) {
        sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&sender), sender_length);
      };
      if (datagram == "EMPTY") {
        // The second datagram lets a client show that it keeps reading after an empty one.
        send("");
        send("after empty");
      } else {
        send("echo:" + datagram);
      }
    }
  });
}

UdpEcho::~UdpEcho() {
  stop_ = true;
  thread_.join();
  close(fd_);
}

}  // namespace ov::testnet
