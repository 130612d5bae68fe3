// Peers in the test process: a TCP server thread that hands each accepted
// connection to a script of the test (crafted replies), the line server the
// script tests talk to, and a UDP echo. All on 127.0.0.1, all stopped by
// their destructors.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ov::testnet {

// One accepted connection, blocking, with a time limit on every read.
class PeerConnection {
 public:
  explicit PeerConnection(int fd) : fd_(fd) {}
  ~PeerConnection();
  PeerConnection(const PeerConnection&) = delete;
  PeerConnection& operator=(const PeerConnection&) = delete;
  int fd() const { return fd_; }
  // A line without its line end; false at the end or after 5 seconds.
  bool ReadLine(std::string* line);
  // Exactly n bytes; false when they do not come.
  bool ReadBytes(size_t n, std::string* out);
  // Everything until the peer closes (at most 5 seconds).
  std::string ReadToEnd();
  bool Send(const std::string& bytes);
  void Close();

 private:
  bool Fill();
  int fd_;
  std::string pending_;
};

// A listening socket on 127.0.0.1 (port 0: any free port).
int ListenLoopback(const char* address, int port, int* bound_port);
// Accepts one connection within 5 seconds; -1 when none came.
int AcceptWithin(int listening, double seconds);

class ScriptedServer {
 public:
  using Script = std::function<void(PeerConnection&)>;
  // Each accepted connection runs the next script; connections beyond the
  // list get the last one.
  explicit ScriptedServer(std::vector<Script> scripts);
  explicit ScriptedServer(Script script) : ScriptedServer(std::vector<Script>{std::move(script)}) {}
  ~ScriptedServer();
  int port() const { return port_; }
  int connections() const { return accepted_.load(); }
  // True once `count` scripts have run to their end (at most 5 seconds).
  bool WaitForScripts(int count);
  // What a script wants the test to see.
  void Note(const std::string& text);
  std::vector<std::string> notes();

 private:
  void Run();
  int listening_ = -1;
  int port_ = 0;
  std::vector<Script> scripts_;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> completed_{0};
  std::mutex notes_lock_;
  std::vector<std::string> notes_;
  std::thread thread_;
};

// Accepts connections on 127.0.0.1 and runs the session on a thread of its
// own for each; `stop` turns true when the server goes.
class SessionServer {
 public:
  using Session = void (*)(PeerConnection& peer, const std::atomic<bool>& stop);
  explicit SessionServer(Session session);
  ~SessionServer();
  SessionServer(const SessionServer&) = delete;
  SessionServer& operator=(const SessionServer&) = delete;
  int port() const { return port_; }

 private:
  int listening_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> sessions_;
  std::thread thread_;
};

// The line server of the script tests. Commands, one per line:
// "ECHO text" answers the text and CR LF; "LINES" sends "abc\r\ndef\n";
// "BINARY" sends the 256 byte values; "BYTES n" sends n pattern bytes;
// "PARTIAL" sends "1234" and stays silent; "SENDCLOSE text" sends the text
// and closes; "CLOSE" closes.
// An HTTP request ("GET path ...", up to its empty line) is answered as its
// path says, the path's escapes undone: "/raw/REPLY" sends REPLY and
// closes; "/cut/LENGTH/SENT" sends a reply with a Content-Length of LENGTH
// and SENT bytes of its body and closes, "/cut/LENGTH/SENT/MS" not before MS
// milliseconds after the request; "/stall/LENGTH/SENT" does the same but
// holds the connection open until the client closes it.
class LineServer : public SessionServer {
 public:
  LineServer();
};

// An FTP server (any user, any password, passive mode) whose downloads send
// what their path says, in pairs of words and numbers: "send/N" sends N
// pattern bytes on the data connection and closes it, "announce/A" names A
// bytes in the 150 reply ("(A bytes)"; none without it), "end/CODE" ends
// with the reply CODE (226 without it). "retr /announce/100000/send/50000"
// announces 100000 bytes and sends 50000.
class ScriptedFtpServer : public SessionServer {
 public:
  ScriptedFtpServer();
};

// Answers every datagram with "echo:" and the datagram, to its sender; the
// datagram "EMPTY" with an empty datagram and then "after empty".
class UdpEcho {
 public:
  UdpEcho();
  ~UdpEcho();
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace ov::testnet
