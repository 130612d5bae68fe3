// Real servers for the network tests, on 127.0.0.1 only: nginx (static
// files, 404, basic authentication, a redirect chain, a forward proxy),
// vsftpd (anonymous download and upload, passive mode) and pyftpdlib (a
// login with a password). Each runs in a private folder on ports chosen at
// run time, in its own process group, and is stopped by its destructor (and
// killed with the test process if that dies first).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace ov::testnet {

// A new folder under TMPDIR (or /tmp), removed with its contents by the
// destructor.
class PrivateDir {
 public:
  explicit PrivateDir(const char* tag);
  ~PrivateDir();
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A port on 127.0.0.1 that nothing listens on just now.
int FreePort();
// True once something accepts connections on 127.0.0.1:port.
bool WaitForPort(int port, double seconds);

bool WriteFile(const std::string& path, const std::string& contents);
std::string ReadFile(const std::string& path);
// Bytes of every value in a fixed pseudo-random order.
std::string PatternBytes(size_t size, unsigned seed);

class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess() { Stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  // Starts argv[0] with its output in `log`; false when it cannot run.
  bool Start(const std::vector<std::string>& argv, const std::string& log);
  bool Running();
  // Ends the process group: a polite signal, then a hard one.
  void Stop();

 private:
  pid_t pid_ = -1;
};

class NginxServer {
 public:
  explicit NginxServer(const std::string& folder) : folder_(folder) {}
  // Start = Launch (on fresh ports), then Ready (ports answer), retried.
  // Launching several servers before waiting starts them side by side.
  bool Launch();
  bool Ready();
  bool Start();
  int port() const { return port_; }
  int proxy_port() const { return proxy_port_; }
  std::string www() const { return folder_ + "/www"; }
  // One line per request: request line|Host|Authorization|Proxy-Authorization.
  std::string OriginLog() const;
  std::string ProxyLog() const;
  std::string url(const std::string& path) const;

 private:
  std::string folder_;
  int port_ = 0, proxy_port_ = 0;
  ServerProcess process_;
};

class VsftpdServer {
 public:
  explicit VsftpdServer(const std::string& folder) : folder_(folder) {}
  // Start = Launch (on fresh ports), then Ready (ports answer), retried.
  // Launching several servers before waiting starts them side by side.
  bool Launch();
  bool Ready();
  bool Start();
  int port() const { return port_; }
  std::string root() const { return folder_ + "/ftp"; }
  std::string upload_dir() const { return root() + "/upload"; }

 private:
  std::string folder_;
  int port_ = 0;
  ServerProcess process_;
};

class PyFtpServer {
 public:
  explicit PyFtpServer(const std::string& folder) : folder_(folder) {}
  // Start = Launch (on fresh ports), then Ready (ports answer), retried.
  // Launching several servers before waiting starts them side by side.
  bool Launch();
  bool Ready();
  bool Start();
  int port() const { return port_; }
  std::string home() const { return folder_ + "/pyftp"; }
  static constexpr const char* kUser = "pyuser";
  static constexpr const char* kPassword = "pypass";

 private:
  std::string folder_;
  int port_ = 0;
  ServerProcess process_;
};

// The fixed files every server offers.
inline constexpr const char* kHelloText = "Hello, world!\n";
inline constexpr size_t kDataSize = 1 << 20;
std::string DataBytes();  // PatternBytes(kDataSize, 7)

}  // namespace ov::testnet
